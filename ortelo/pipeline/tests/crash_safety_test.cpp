// Ortelo's batch run ended with SIGKILL after a cluster's photos were written and before their
// imagecache.db rows were dropped: the rows that still say what the photos held before are not
// trusted. The real run in a process of its own, the real ExifTool, a fake Nominatim on loopback.
#include "platform/child_process.hpp"
#include "suite/cache/file_stamp.hpp"
#include "suite/cache/metadata_cache.hpp"
#include "suite/path_key.hpp"
#include "testing/fake_exiftool.hpp"
#include "testing/fake_http_service.hpp"
#include "testing/file_io.hpp"
#include "testing/photo_fixtures.hpp"
#include "testing/scoped_env.hpp"
#include "testing/tag_reader.hpp"
#include "testing/temp_folder.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(OrteloRunKilledAfterAClustersWrite, ThePhotosOldCacheRowsAreNotTrusted)
{
    testing_kit::TempDataFolder data;
    fs::create_directories(data.data_folder());
    testing_kit::TempFolder photos;
    testing_kit::TempFolder tools;
    testing_kit::FakeHttpService nominatim;
    nominatim.on("GET", "/reverse",
                 testing_kit::FakeResponse::text(R"({"address":{"city":"Turku","state":"Southwest Finland",)"
                                                 R"("country":"Finland","country_code":"fi"}})"));
    const testing_kit::ScopedEnv nominatim_url{"ORTELO_NOMINATIM_URL", nominatim.base_url()};
    const testing_kit::ScopedEnv overpass_urls{"ORTELO_OVERPASS_URLS", "http://127.0.0.1:9/api/interpreter"};

    // One cluster of two photos, each with a row as a reader stored it: no place yet.
    const testing_kit::PhotoSpec at_turku{.gps = testing_kit::GpsPosition{60.4518, 22.2666}};
    const std::vector<fs::path> cluster{testing_kit::make_photo(photos.path(), "a.jpg", at_turku),
                                        testing_kit::make_photo(photos.path(), "b.jpg", at_turku)};
    const fs::path db = data.data_folder() / suite::IMAGE_CACHE_FILE_NAME;
    {
        suite::MetadataCache cache{db};
        for (const auto& photo : cluster) {
            cache.store_batch({{suite::normalise_path(photo), {}}});
        }
    }
    testing_kit::write_file(data.data_folder() / "config.json",
                            nlohmann::json{{"exiftool_path", testing_kit::make_killing_exiftool(tools.path()).string()}}.dump());

    const auto run = platform::run_process(
        {(fs::path{SUITE_BINARY_DIR} / "bin" / "ortelo-run-child").string(), photos.path().string()}, 120s);
    ASSERT_TRUE(run.started) << run.error;
    ASSERT_EQ(run.exit_code, 128 + 9) << run.out << run.err;

    suite::MetadataCache cache{db};
    for (const auto& photo : cluster) {
        SCOPED_TRACE(photo.filename().string());
        EXPECT_EQ(testing_kit::read_tag(photo, "IPTC:City"), "Turku");
        const std::string key = suite::normalise_path(photo);
        EXPECT_TRUE(cache.has_meta_row(key)) << "killed before the rows were dropped";
        EXPECT_FALSE(cache.get_cached_meta(key, *suite::file_stamp(photo)).has_value());
    }
}

} // namespace
