#include "ortelo/pipeline/process_images.hpp"

#include "ortelo/core/app_paths.hpp"
#include "ortelo/core/corrupt_registry.hpp"
#include "ortelo/core/settings.hpp"
#include "ortelo/location/geo_cache.hpp"
#include "ortelo/location/overpass_pool.hpp"
#include "ortelo/location/tests/web_test_support.hpp"
#include "ortelo/pipeline/tests/pipeline_test_support.hpp"
#include "testing/photo_fixtures.hpp"
#include "testing/real_files.hpp"

#include <gmock/gmock.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <SQLiteCpp/SQLiteCpp.h>

#include <fstream>
#include <thread>

namespace ortelo {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing_kit::FakeRequest;
using testing_kit::FakeResponse;
using testing_kit::GpsPosition;
using testing_kit::PhotoSpec;
namespace fs = std::filesystem;

constexpr GpsPosition TURKU{60.4518, 22.2666};
constexpr GpsPosition HELSINKI{60.1699, 24.9384};
constexpr GpsPosition TAMPERE{61.4978, 23.7610};

// What a run reported through its callbacks.
struct Recorder {
    pipeline_test::LogLines lines;
    std::vector<std::pair<int, int>> progress;
    std::vector<std::string> phases;
    std::vector<RunStats> done;
    std::vector<std::pair<std::string, bool>> thumbnails;  // (file name, has_gps)
    int max_thumb_side = 0;

    // Forgets everything recorded.
    void reset()
    {
        lines.clear();
        progress.clear();
        phases.clear();
        done.clear();
        thumbnails.clear();
        max_thumb_side = 0;
    }
};

// Returns a photo spec with a GPS position.
PhotoSpec at(GpsPosition position, std::vector<testing_kit::TagAssignment> tags = {})
{
    PhotoSpec spec;
    spec.gps = position;
    spec.tags = std::move(tags);
    return spec;
}

// A started Ortelo with a fresh data folder, a photo folder, a fake Nominatim (Turku answers,
// Helsinki fails) on a fake clock, and a dead Overpass pool.
class ProcessImagesTest : public web_test::WebServiceTest {
protected:
    ProcessImagesTest()
        : pool_(OverpassEndpoints{{overpass_.base_url() + "/api/interpreter", "http://127.0.0.1:9/api/interpreter"}, {}},
                OverpassTiming{{}, {}, 60s, 60s})
    {
        pool_.set_state(overpass_.base_url() + "/api/interpreter", EndpointState::dead());
        nominatim_.on("GET", "/reverse", [](const FakeRequest& request) {
            const double lat = std::stod(request.param("lat"));
            if (std::abs(lat - HELSINKI.latitude) < 0.01) {
                return FakeResponse::status_only(500, "down");
            }
            return FakeResponse::text(nlohmann::json{{"address",
                                                      {{"tourism", "Turku Castle"},
                                                       {"city", "Turku"},
                                                       {"state", "Southwest Finland"},
                                                       {"country", "Finland"},
                                                       {"country_code", "fi"}}}}
                                          .dump());
        });
        options_.folder = photos_.path();
        options_.cache_db_path = geocache_db_path();
        environment_.geocoder_timing =
            GeocoderTiming{[this] { return clock_.now(); }, [this](std::chrono::milliseconds d) { clock_.sleep(d); }, 60s};
        environment_.nominatim_url = nominatim_.base_url();
        environment_.overpass_pool = &pool_;
    }

    // Writes a fixture photo into the photo folder and remembers the listing order.
    fs::path photo(const std::string& name, const PhotoSpec& spec = {})
    {
        order_.push_back(name);
        return testing_kit::make_photo(photos_.path(), name, spec);
    }

    // Lists the photo folder in the order the photos were made (the real order is arbitrary).
    void use_made_order()
    {
        environment_.lister = [this](const fs::path& folder) {
            std::vector<DirectoryEntry> entries;
            if (folder != photos_.path()) {
                throw fs::filesystem_error("not scripted", std::make_error_code(std::errc::permission_denied));
            }
            for (const auto& name : order_) {
                entries.push_back({name, true, false});
            }
            return entries;
        };
    }

    // Returns callbacks that record into `record_`, with `chooser` as the POI chooser.
    RunCallbacks callbacks(PoiChooserCallback chooser = {})
    {
        RunCallbacks c;
        c.log = [this](const std::string& level, const std::string& message) { record_.lines.add(level, message); };
        c.progress = [this](int current, int total) { record_.progress.emplace_back(current, total); };
        c.done = [this](const RunStats& stats) { record_.done.push_back(stats); };
        c.poi_chooser = std::move(chooser);
        c.phase = [this](const std::string& phase) { record_.phases.push_back(phase); };
        c.thumbnail = [this](const std::string& path, const vips::VImage& image, bool has_gps) {
            record_.thumbnails.emplace_back(fs::path(path).filename().string(), has_gps);
            record_.max_thumb_side = std::max({record_.max_thumb_side, image.width(), image.height()});
        };
        return c;
    }

    // Runs process_images on a worker thread, as the window does, and waits for it.
    void run(const RunCallbacks& c)
    {
        std::thread worker{[&] { process_images(options_, c, control_, environment_); }};
        worker.join();
    }

    testing_kit::TempFolder photos_;
    testing_kit::FakeHttpService nominatim_;
    testing_kit::FakeHttpService overpass_;
    web_test::FakeClock clock_;
    OverpassPool pool_;
    RunOptions options_;
    RunControl control_ = RunControl::fresh();
    RunEnvironment environment_;
    Recorder record_;
    std::vector<std::string> order_;
};

TEST_F(ProcessImagesTest, EmptyFolderEndsAfterTheScan)
{
    std::ofstream{photos_.path() / "notes.txt"} << "not a photo";
    run(callbacks());
    EXPECT_THAT(record_.lines.all(), ElementsAre(std::pair<std::string, std::string>{"info", "Scanning for images..."},
                                                 std::pair<std::string, std::string>{"info", "Found 0 image(s)."}));
    EXPECT_THAT(record_.done, ElementsAre(RunStats{}));
    EXPECT_THAT(record_.phases, IsEmpty());
    EXPECT_THAT(record_.progress, IsEmpty());
}

TEST_F(ProcessImagesTest, FailuresOutsideTheClusterGuardEndTheRunWithDone)
{
    photo("a.jpg", at(TURKU));
    struct Case {
        const char* what;
        std::function<void()> arrange;
    };
    const std::vector<Case> cases{
        {"vanished folder", [&] { options_.folder = photos_.path() / "gone"; }},
        {"store that cannot open", [&] { options_.cache_db_path = photos_.path(); }},
        {"failing phase callback", [] {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        options_.folder = photos_.path();
        options_.cache_db_path = geocache_db_path();
        c.arrange();
        record_.reset();
        RunCallbacks cb = callbacks();
        if (std::string{c.what} == "failing phase callback") {
            cb.phase = [](const std::string&) { throw std::runtime_error("window gone"); };
        }
        run(cb);
        ASSERT_EQ(record_.done.size(), 1U);
        const auto lines = record_.lines.all();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back().first, "error");
        EXPECT_THAT(lines.back().second, HasSubstr("Processing failed: "));
        // The end says the run failed, and why, so the window never shows it as complete.
        EXPECT_TRUE(record_.done.front().run_failed());
        EXPECT_EQ("Processing failed: " + record_.done.front().failure, lines.back().second);
    }
    EXPECT_EQ(log_count("process_images failed: "), 3);
    // The store was closed: it opens again at once.
    GeoCache reopened{geocache_db_path()};
}

TEST_F(ProcessImagesTest, MissingFolderWithSubfoldersIsAnEmptyScan)
{
    options_.folder = photos_.path() / "gone";
    options_.include_subfolders = true;
    run(callbacks());
    EXPECT_TRUE(record_.lines.has("info", "Found 0 image(s)."));
    EXPECT_THAT(record_.done, ElementsAre(RunStats{}));
}

TEST_F(ProcessImagesTest, PhotosWithoutPositionEndTheRunUnlessAnAiKeyIsSet)
{
    photo("a.jpg");
    photo("null.jpg", at({0.0004, -0.0009}));
    use_made_order();
    run(callbacks());
    EXPECT_EQ(record_.done.size(), 1U);
    EXPECT_EQ(record_.done.at(0).total, 2);
    EXPECT_EQ(record_.done.at(0).skipped_no_gps, 2);
    EXPECT_TRUE(record_.lines.has("skip", "2 image(s) without GPS data"));
    EXPECT_THAT(record_.phases, ElementsAre("gps_read"));
    EXPECT_THAT(record_.progress, ElementsAre(std::pair{2, 2}));
    EXPECT_THAT(record_.thumbnails, ElementsAre(std::pair<std::string, bool>{"a.jpg", false}));
    EXPECT_EQ(log_count("process_images DONE"), 0);

    // A key alone, with AI analysis off, leaves nothing to do: the run ends without a word of AI.
    record_.reset();
    S.set("ai_api_key", "sk-test");
    run(callbacks());
    EXPECT_EQ(record_.lines.count("No GPS images to geocode. Proceeding to AI analysis..."), 0);
    EXPECT_THAT(record_.phases, ElementsAre("gps_read"));
    EXPECT_EQ(record_.done.size(), 1U);

    // The point near 0,0 counts as no position, yet its filmstrip image shows that it had one.
    order_ = {"null.jpg", "a.jpg"};
    record_.reset();
    options_.ai_analyze = true;
    run(callbacks());
    EXPECT_THAT(record_.thumbnails, ElementsAre(std::pair<std::string, bool>{"null.jpg", true}));
    EXPECT_TRUE(record_.lines.has("info", "No GPS images to geocode. Proceeding to AI analysis..."));
    EXPECT_TRUE(record_.lines.has("info", "Found 0 location cluster(s)."));
    EXPECT_EQ(record_.lines.count("Clustering 0 images by location (30m)..."), 0);
    EXPECT_THAT(record_.phases, ElementsAre("gps_read", "processing", "ai"));
    EXPECT_EQ(log_count("0 images -> 0 clusters"), 1);
    EXPECT_EQ(log_count("process_images DONE: {'total': 2, 'updated': 0, 'skipped_no_gps': 2, 'skipped_complete': 0, "
                        "'cached': 0, 'api_calls': 0, 'errors': 0, 'no_new_data': 0, 'write_failed': 0, "
                        "'ai_tasks': 2, 'ai_written': 0, 'ai_failed': 0}"),
              1);
    EXPECT_EQ(record_.done.size(), 1U);
}

TEST_F(ProcessImagesTest, FilmstripLeavesDocumentsUnflaggedAndReadsPhotosPastABrokenPreview)
{
    // An SVG under a photo's name is not decoded and not a corrupt photo.
    std::ofstream{photos_.path() / "holiday.png"}
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"60000\" height=\"60000\"><rect width=\"9\" height=\"9\"/></svg>\n";
    // A phone HEIC whose own thumbnail points past the end of the file shows its main image.
    (void)testing_kit::copy_real_file("phone-heic-broken-preview.heic", photos_.path(), "broken.heic");
    for (const std::string name : {"holiday.png", "broken.heic"}) {
        SCOPED_TRACE(name);
        order_ = {name};
        use_made_order();
        record_.reset();
        run(callbacks());
        EXPECT_EQ(record_.thumbnails.size(), name == "holiday.png" ? 0U : 1U);
    }
    ASSERT_TRUE(corrupt_registry().wait_until_idle(10s));
    if (fs::exists(app_paths().CORRUPT_DB)) {
        SQLite::Database db{app_paths().CORRUPT_DB.string(), SQLite::OPEN_READONLY};
        if (db.tableExists("corrupt_images")) {
            SQLite::Statement count{db, "SELECT COUNT(*) FROM corrupt_images"};
            ASSERT_TRUE(count.executeStep());
            EXPECT_EQ(count.getColumn(0).getInt(), 0);
        }
    }
}

TEST_F(ProcessImagesTest, GpsReadReportsEveryHundredPhotosAndStopsBeforeTheNextPhoto)
{
    const auto first = photo("p000.jpg", PhotoSpec{.width = 800, .height = 600});
    for (int i = 1; i < 250; ++i) {
        fs::copy_file(first, photos_.path() / fmt::format("p{:03}.jpg", i));
    }
    run(callbacks());
    EXPECT_THAT(record_.progress, ElementsAre(std::pair{100, 250}, std::pair{200, 250}, std::pair{250, 250}));
    EXPECT_EQ(record_.thumbnails.size(), 13U);  // the 1st, 21st, ... 241st
    EXPECT_EQ(record_.max_thumb_side, 300);
    EXPECT_EQ(record_.done.at(0).skipped_no_gps, 250);

    record_.reset();
    RunCallbacks cb = callbacks();
    cb.progress = [this](int current, int total) {
        record_.progress.emplace_back(current, total);
        control_.cancel_flag->set();
    };
    run(cb);
    EXPECT_THAT(record_.progress, ElementsAre(std::pair{100, 250}));
    ASSERT_EQ(record_.done.size(), 1U);
    EXPECT_EQ(record_.done[0].total, 250);
    EXPECT_EQ(record_.done[0].skipped_no_gps, 100);
    EXPECT_THAT(record_.phases, ElementsAre("gps_read"));
}

TEST_F(ProcessImagesTest, ClustersAreGeocodedCountedAndProgressed)
{
    photo("t1.jpg", at(TURKU));
    photo("none.jpg");
    photo("h1.jpg", at(HELSINKI));
    photo("t2.jpg", at({TURKU.latitude + 0.0001, TURKU.longitude}));  // 11 m north
    photo("h2.jpg", at(HELSINKI));
    photo("tre.jpg", at(TAMPERE));
    use_made_order();
    {
        GeoCache cache{geocache_db_path()};
        cache.store(TAMPERE.latitude, TAMPERE.longitude, "Finland", "Pirkanmaa", "Tampere", "");
    }
    run(callbacks());

    ASSERT_EQ(record_.done.size(), 1U);
    RunStats expected;
    expected.total = 6;
    expected.updated = 3;  // the two Turku photos and the Tampere one get their place
    expected.skipped_no_gps = 1;
    expected.cached = 1;
    expected.api_calls = 1;
    expected.errors = 2;
    EXPECT_EQ(record_.done[0], expected);
    EXPECT_TRUE(record_.lines.has("info", "Clustering 5 images by location (30m)..."));
    EXPECT_TRUE(record_.lines.has("info", "Found 3 location cluster(s)."));
    EXPECT_TRUE(record_.lines.has("info", "Cluster 1/3: 2 image(s) at 60.45185, 22.26660"));
    EXPECT_TRUE(record_.lines.has("info", "Cluster 2/3: 2 image(s) at 60.16990, 24.93840"));
    EXPECT_TRUE(record_.lines.has("error", "  Geocoding failed for cluster 2"));
    // The geocoder's status lines reach the on-screen log through the cluster's sink.
    const auto lines = record_.lines.all();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const auto& line) {
        return line.first == "info" && line.second.starts_with("  Nominatim error: ");
    }));
    EXPECT_THAT(record_.progress, ElementsAre(std::pair{6, 6}, std::pair{1, 5}, std::pair{2, 5}, std::pair{4, 5},
                                              std::pair{5, 5}));
    EXPECT_THAT(record_.phases, ElementsAre("gps_read", "processing"));
    EXPECT_EQ(log_count("5 images -> 3 clusters"), 1);
    EXPECT_EQ(log_count("Geocoding None for cluster 2 at 60.16990,24.93840"), 1);
    EXPECT_EQ(log_count(" needs_poi=True poi_sweep=False quick_poi=False"), 2);  // clusters 1 and 3
    EXPECT_EQ(log_count("Cluster center=61.4978,23.7610 needs_poi=True"), 1);
    EXPECT_EQ(log_count("process_images DONE: {'total': 6, 'updated': 3, 'skipped_no_gps': 1, 'skipped_complete': 0, "
                        "'cached': 1, 'api_calls': 1, 'errors': 2, 'no_new_data': 0, 'write_failed': 0, "
                        "'ai_tasks': 0, 'ai_written': 0, 'ai_failed': 0}"),
              1);
    EXPECT_EQ(nominatim_.requests("/reverse").size(), 2U);
}

TEST_F(ProcessImagesTest, ClusterNeedsAPoiWhenAnyPhotoLacksOneOrOverwriteIsSet)
{
    const std::string poi_tag = "XMP-iptcExt:LocationShownLocationName";
    photo("a.jpg", at(TURKU, {{poi_tag, "Castle"}}));
    photo("b.jpg", at(TURKU, {{poi_tag, "Harbour"}}));
    photo("c.jpg", at(HELSINKI, {{poi_tag, "Cathedral"}}));
    photo("d.jpg", at(HELSINKI, {{poi_tag, "   "}}));
    use_made_order();
    nominatim_.on("GET", "/reverse", FakeResponse::text(R"({"address":{"country":"Finland","country_code":"fi"}})"));
    run(callbacks());
    EXPECT_EQ(log_count("Cluster center=60.4518,22.2666 needs_poi=False"), 1);
    EXPECT_EQ(log_count("Cluster center=60.1699,24.9384 needs_poi=True"), 1);

    options_.overwrite = true;
    run(callbacks());
    EXPECT_EQ(log_count("Cluster center=60.4518,22.2666 needs_poi=True"), 1);
}

TEST_F(ProcessImagesTest, StopWhileTheChooserIsOpenKeepsTheAnswerAndEndsNormally)
{
    photo("a.jpg", at(TURKU));
    photo("b.jpg", at(TAMPERE));
    use_made_order();
    options_.poi_sweep = true;
    nominatim_.on("GET", "/reverse", FakeResponse::text(R"({"address":{"country":"Finland","country_code":"fi"}})"));
    int asked = 0;
    run(callbacks([&](const PoiChooserRequest&) -> std::optional<std::string> {
        ++asked;
        control_.cancel_flag->set();
        return "Old Town";
    }));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(record_.lines.count("Processing stopped by user."), 0);
    EXPECT_EQ(record_.lines.count("Cluster 2/2: 1 image(s) at 61.49780, 23.76100"), 0);
    EXPECT_TRUE(record_.lines.has("info", "Overpass: 0/2 server(s) available"));
    EXPECT_EQ(log_count("process_images DONE: "), 1);
    EXPECT_EQ(record_.done.size(), 1U);
    GeoCache cache{geocache_db_path()};
    EXPECT_EQ(cache.lookup_custom_poi(TURKU.latitude, TURKU.longitude), "Old Town");
}

TEST_F(ProcessImagesTest, StopAtTheHeadOfAClusterIsReported)
{
    photo("a.jpg", at(TURKU));
    photo("b.jpg", at(TAMPERE));
    use_made_order();
    RunCallbacks cb = callbacks();
    cb.progress = [this](int current, int total) {
        record_.progress.emplace_back(current, total);
        if (record_.phases.size() == 2) {  // the first photo of the cluster phase
            control_.cancel_flag->set();
        }
    };
    run(cb);
    EXPECT_TRUE(record_.lines.has("warn", "Processing stopped by user."));
    EXPECT_EQ(record_.lines.count("Cluster 2/2: 1 image(s) at 61.49780, 23.76100"), 0);
    EXPECT_EQ(log_count("process_images DONE: "), 1);
    EXPECT_EQ(record_.done.size(), 1U);
}

TEST_F(ProcessImagesTest, AFailingClusterIsCountedAndTheNextOneRuns)
{
    photo("a.jpg", at(TURKU));
    photo("b.jpg", at({TURKU.latitude + 0.0001, TURKU.longitude}));
    photo("c.jpg", at(TAMPERE));
    use_made_order();
    options_.poi_sweep = true;
    nominatim_.on("GET", "/reverse", FakeResponse::text(R"({"address":{"country":"Finland","country_code":"fi"}})"));
    int asked = 0;
    run(callbacks([&](const PoiChooserRequest&) -> std::optional<std::string> {
        if (++asked == 1) {
            throw std::runtime_error("dialog broke");
        }
        return std::string{POI_SKIP};
    }));
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(record_.lines.has("error", "  Cluster 1 failed: dialog broke"));
    EXPECT_EQ(log_count("UNHANDLED EXCEPTION in cluster 1: dialog broke"), 1);
    ASSERT_EQ(record_.done.size(), 1U);
    EXPECT_EQ(record_.done[0].errors, 2);
    EXPECT_EQ(record_.done[0].api_calls, 2);
    EXPECT_EQ(record_.progress.back(), (std::pair{3, 3}));
}

TEST_F(ProcessImagesTest, TheCurrentClusterRadiusIsUsed)
{
    photo("a.jpg", at(TURKU));
    photo("b.jpg", at({TURKU.latitude + 0.0002, TURKU.longitude}));  // 22 m north
    use_made_order();
    S.set("cluster_radius_m", 5);
    _apply_settings();
    run(callbacks());
    EXPECT_TRUE(record_.lines.has("info", "Clustering 2 images by location (5m)..."));
    EXPECT_TRUE(record_.lines.has("info", "Found 2 location cluster(s)."));
}

TEST_F(ProcessImagesTest, APausedRunWakesForTheStop)
{
    photo("a.jpg", at(TURKU));
    photo("b.jpg", at(TAMPERE));
    use_made_order();
    std::thread stopper;
    RunCallbacks cb = callbacks();
    cb.phase = [&](const std::string& phase) {
        record_.phases.push_back(phase);
        if (phase == "processing") {
            control_.pause_flag->set();
            stopper = std::thread{[this] {
                std::this_thread::sleep_for(300ms);
                control_.cancel_flag->set();
            }};
        }
    };
    run(cb);
    stopper.join();
    EXPECT_EQ(record_.lines.count("Cluster 2/2: 1 image(s) at 61.49780, 23.76100"), 0);
    EXPECT_EQ(record_.done.size(), 1U);
}

} // namespace
} // namespace ortelo
