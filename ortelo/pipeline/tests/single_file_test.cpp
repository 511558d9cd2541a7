#include "ortelo/pipeline/single_file.hpp"

#include "ortelo/core/settings.hpp"
#include "ortelo/location/tests/web_test_support.hpp"
#include "ortelo/core/app_paths.hpp"
#include "ortelo/location/geo_cache.hpp"
#include "testing/damaged_database.hpp"
#include "testing/file_io.hpp"
#include "testing/photo_fixtures.hpp"
#include "testing/tag_reader.hpp"

#include <gmock/gmock.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <sstream>

namespace ortelo {
namespace {

using ::testing::ElementsAre;
using testing_kit::FakeResponse;
using testing_kit::PhotoSpec;
namespace fs = std::filesystem;

// One box the run showed.
struct Box {
    BoxKind kind;
    std::string title;
    std::string text;

    bool operator==(const Box&) const = default;
};

// Prints a box in failure messages.
void PrintTo(const Box& box, std::ostream* out)
{
    *out << static_cast<int>(box.kind) << " " << box.title << " / " << box.text;
}

// Single-photo runs in this process without --headless, their boxes recorded.
class SingleFileBoxes : public web_test::WebServiceTest {
protected:
    SingleFileBoxes()
    {
        ::setenv("ORTELO_NOMINATIM_URL", nominatim_.base_url().c_str(), 1);
        nominatim_.on("GET", "/reverse", FakeResponse::text(R"({"address":{"city":"Turku","country":"Finland"}})"));
    }

    // Runs one photo in `mode` without --headless; returns the exit status.
    int run(const fs::path& photo, const std::string& mode)
    {
        const SingleFileOutput output{out_, err_, [this](BoxKind kind, std::string_view title, std::string_view text) {
                                          boxes_.push_back({kind, std::string{title}, std::string{text}});
                                      }};
        return _process_single_file(photo, mode, false, output);
    }

    testing_kit::TempFolder photos_;
    testing_kit::FakeHttpService nominatim_;
    std::ostringstream out_;
    std::ostringstream err_;
    std::vector<Box> boxes_;
};

TEST_F(SingleFileBoxes, EveryOutcomeIsOneBoxAndStatusZero)
{
    const auto placed = testing_kit::make_photo(photos_.path(), "placed.jpg", {.gps = testing_kit::GpsPosition{60.45, 22.27}});
    const auto bare = testing_kit::make_photo(photos_.path(), "bare.jpg");
    struct Case {
        fs::path photo;
        std::string mode;
        Box box;
    };
    const std::vector<Case> cases{
        {placed, "geocode",
         {BoxKind::info, "Ortelo — Geocode", "placed.jpg\n\nCountry: Finland\nState: \nCity: Turku\nSublocation: "}},
        {bare, "geocode", {BoxKind::info, "No GPS", "bare.jpg has no GPS data."}},
        {bare, "ai", {BoxKind::warning, "No API Key", "AI API key not configured.\nGo to Settings > AI to add one."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.box.title);
        boxes_.clear();
        EXPECT_EQ(run(c.photo, c.mode), 0);
        EXPECT_THAT(boxes_, ElementsAre(c.box));
    }
    EXPECT_EQ(out_.str(), "");
    EXPECT_EQ(err_.str(), "");
    EXPECT_EQ(testing_kit::read_tag(placed, "IPTC:City"), "Turku");
}

TEST_F(SingleFileBoxes, AGeocodeWriteThatTimesOutIsReportedAsAFailedWrite)
{
    // An ExifTool that answers its version but never finishes a write.
    const auto slow = photos_.path() / "tools" / "exiftool";
    fs::create_directories(slow.parent_path());
    testing_kit::write_file(slow, "#!/bin/sh\nif [ \"$1\" = \"-ver\" ]; then echo 12.57; exit 0; fi\nexec sleep 60\n", 0700);
    testing_kit::write_file(ortelo::app_paths().CONFIG_FILE, nlohmann::json{{"exiftool_path", slow.string()}}.dump(),
                            0600);
    const auto placed = testing_kit::make_photo(photos_.path(), "placed.jpg", {.gps = testing_kit::GpsPosition{60.45, 22.27}});
    const SingleFileOutput output{out_, err_, {}};
    EXPECT_EQ(_process_single_file(placed, "geocode", true, output, std::chrono::milliseconds{300}), EXIT_NOT_WRITTEN);
    EXPECT_EQ(out_.str(), "Write failed: exiftool timeout\n");
    EXPECT_EQ(err_.str(), "");
}

TEST_F(SingleFileBoxes, AGeocodeWriteExifToolRefusesEndsWithItsReason)
{
    // A PNG named .jpg: ExifTool refuses to write it as a JPEG.
    const auto png = testing_kit::make_photo(
        photos_.path(), "disguised.png", {.format = testing_kit::PhotoFormat::Png, .gps = testing_kit::GpsPosition{60.45, 22.27}});
    const auto disguised = photos_.path() / "disguised.jpg";
    fs::rename(png, disguised);
    const SingleFileOutput output{out_, err_, {}};
    EXPECT_EQ(_process_single_file(disguised, "geocode", true, output), EXIT_NOT_WRITTEN);
    EXPECT_TRUE(out_.str().starts_with("Write failed: Error: Not a valid JPG")) << out_.str();
    EXPECT_TRUE(out_.str().ends_with(" - " + disguised.string() + "\n")) << out_.str();
}

TEST_F(SingleFileBoxes, ALocationStoreThatCannotBeUsedEndsEitherModeWithOneBoxOrLineThatNamesIt)
{
    const auto placed = testing_kit::make_photo(photos_.path(), "placed.jpg", {.gps = testing_kit::GpsPosition{60.45, 22.27}});
    testing_kit::write_file(ortelo::app_paths().CONFIG_FILE,
                            nlohmann::json{{"settings", {{"ai_api_key", "sk-test"}}}}.dump(), 0600);
    const fs::path store = geocache_db_path();
    const std::string bytes = testing_kit::write_damaged_database(store, testing_kit::Damage::garbage);
    const std::string why = "The file \"" + store.string() +
                            "\" is damaged (file is not a database). It was left as it is, since it holds your "
                            "custom places.";
    for (const std::string mode : {"geocode", "ai"}) {
        SCOPED_TRACE(mode);
        boxes_.clear();
        EXPECT_EQ(run(placed, mode), EXIT_STORE_FAILED);
        EXPECT_THAT(boxes_, ElementsAre(Box{BoxKind::error, "Error", "placed.jpg\n\n" + why}));

        std::ostringstream out;
        std::ostringstream err;
        EXPECT_EQ(_process_single_file(placed, mode, true, SingleFileOutput{out, err, {}}), EXIT_STORE_FAILED);
        EXPECT_EQ(out.str(), "");
        EXPECT_EQ(err.str(), "ERROR: " + why + "\n");
    }
    EXPECT_EQ(out_.str(), "");
    // Neither the photo nor the store was touched, and Nominatim was never asked.
    EXPECT_EQ(testing_kit::read_tag(placed, "IPTC:City"), std::nullopt);
    EXPECT_EQ(testing_kit::read_file(store), bytes);
    EXPECT_TRUE(nominatim_.requests().empty());
}

} // namespace
} // namespace ortelo
