#include "ortelo/pipeline/process_images.hpp"

#include "ortelo/core/exiftool_discovery.hpp"
#include "ortelo/core/settings.hpp"
#include "ortelo/location/geo_cache.hpp"
#include "ortelo/location/overpass_pool.hpp"
#include "ortelo/location/tests/web_test_support.hpp"
#include "ortelo/pipeline/tests/pipeline_test_support.hpp"
#include "ortelo/pipeline/tests/recording_exiftool.hpp"
#include "ortelo/pipeline/write_plan.hpp"
#include "suite/cache/metadata_cache.hpp"
#include "suite/path_key.hpp"
#include "testing/photo_fixtures.hpp"
#include "testing/tag_reader.hpp"

#include <gmock/gmock.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <thread>

namespace ortelo {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using testing_kit::FakeResponse;
using testing_kit::GpsPosition;
using testing_kit::PhotoSpec;
using testing_kit::TagAssignment;
namespace fs = std::filesystem;

constexpr GpsPosition TURKU{60.4518, 22.2666};
constexpr GpsPosition TAMPERE{61.4978, 23.7610};
const std::string POI_TAG = "XMP-iptcExt:LocationShownLocationName";

// Returns a photo spec at a position with further tags.
PhotoSpec at(GpsPosition position, std::vector<TagAssignment> tags = {})
{
    PhotoSpec spec;
    spec.gps = position;
    spec.tags = std::move(tags);
    return spec;
}

// Returns the tags of a photo that holds all five location fields.
std::vector<TagAssignment> all_fields(const std::string& poi = "Old Castle")
{
    return {{"IPTC:Country-PrimaryLocationName", "Suomi"},
            {"IPTC:Province-State", "Varsinais-Suomi"},
            {"IPTC:City", "Åbo"},
            {"IPTC:Sub-location", "Linnanniemi"},
            {POI_TAG, poi}};
}

// Returns the file names of the photos a recorded write call names.
std::vector<std::string> files_of(const std::string& call, const std::vector<std::string>& names)
{
    std::vector<std::string> found;
    for (const auto& name : names) {
        if (call.find("/" + name + "\n") != std::string::npos) {
            found.push_back(name);
        }
    }
    return found;
}

// A started Ortelo whose ExifTool is a recording wrapper of the real one, with a fake Nominatim
// that places everything in Turku (with the POI "Turku Castle") and a dead Overpass pool.
class PipelineWriteTest : public web_test::WebServiceTest {
protected:
    PipelineWriteTest()
        : exiftool_(tools_.path()),
          pool_(OverpassEndpoints{{"http://127.0.0.1:9/api/interpreter"}, {}}, OverpassTiming{{}, {}, 60s, 60s})
    {
        pool_.set_state("http://127.0.0.1:9/api/interpreter", EndpointState::dead());
        nominatim_.on("GET", "/reverse",
                      FakeResponse::text(nlohmann::json{{"address",
                                                         {{"tourism", "Turku Castle"},
                                                          {"city", "Turku"},
                                                          {"state", "Southwest Finland"},
                                                          {"country", "Finland"},
                                                          {"country_code", "fi"}}}}
                                             .dump()));
        options_.folder = photos_.path();
        options_.cache_db_path = geocache_db_path();
        environment_.geocoder_timing =
            GeocoderTiming{[this] { return clock_.now(); }, [this](std::chrono::milliseconds d) { clock_.sleep(d); }, 60s};
        environment_.nominatim_url = nominatim_.base_url();
        environment_.overpass_pool = &pool_;
        environment_.gps_read_threads = 1;
    }

    void SetUp() override
    {
        ASSERT_TRUE(set_exiftool_path(exiftool_.program().string()));
        exiftool_.clear();
    }

    // Writes a fixture photo into the photo folder.
    fs::path photo(const std::string& name, const PhotoSpec& spec = {})
    {
        return testing_kit::make_photo(photos_.path(), name, spec);
    }

    // Returns callbacks that record lines, progress, phases and the end.
    RunCallbacks callbacks()
    {
        RunCallbacks c;
        c.log = [this](const std::string& level, const std::string& message) { lines_.add(level, message); };
        c.progress = [this](int current, int total) { progress_.emplace_back(current, total); };
        c.done = [this](const RunStats& stats) { done_.push_back(stats); };
        c.phase = [this](const std::string& phase) { phases_.push_back(phase); };
        return c;
    }

    // Runs process_images on a worker thread and waits for it; returns the final counters.
    RunStats run(const RunCallbacks& c)
    {
        done_.clear();
        std::thread worker{[&] { process_images(options_, c, control_, environment_); }};
        worker.join();
        EXPECT_EQ(done_.size(), 1U);
        return done_.empty() ? RunStats{} : done_.back();
    }

    // Returns the location counts and the POI counts of geocache.db.
    std::pair<std::vector<LocationCount>, std::vector<NameCount>> store_statistics()
    {
        GeoCache cache{geocache_db_path()};
        auto result = std::pair{cache.get_stats_locations(), cache.get_stats_pois()};
        cache.close();
        return result;
    }

    testing_kit::TempFolder tools_;
    testing_kit::TempFolder photos_;
    pipeline_test::RecordingExiftool exiftool_;
    testing_kit::FakeHttpService nominatim_;
    web_test::FakeClock clock_;
    OverpassPool pool_;
    RunOptions options_;
    RunControl control_ = RunControl::fresh();
    RunEnvironment environment_;
    pipeline_test::LogLines lines_;
    std::vector<std::pair<int, int>> progress_;
    std::vector<std::string> phases_;
    std::vector<RunStats> done_;
};

TEST_F(PipelineWriteTest, PhotosWithTheSameNeedsAreWrittenInOneBatchCall)
{
    const auto a = photo("a.jpg", at(TURKU));
    const auto b = photo("b.jpg", at({pipeline_test::north(TURKU.latitude, 10), TURKU.longitude}));
    const auto c = photo("c.jpg", at({pipeline_test::north(TURKU.latitude, 20), TURKU.longitude}));
    const RunStats stats = run(callbacks());

    EXPECT_EQ(stats.updated, 3);
    EXPECT_EQ(stats.errors, 0);
    const auto writes = exiftool_.write_calls();
    ASSERT_EQ(writes.size(), 1U);
    EXPECT_THAT(files_of(writes[0], {"a.jpg", "b.jpg", "c.jpg"}), ElementsAre("a.jpg", "b.jpg", "c.jpg"));
    EXPECT_TRUE(lines_.has("success", "  Batch updated 3 file(s): country=Finland, state=Southwest Finland, "
                                      "city=Turku, poi=Turku Castle"));
    for (const auto& file : {a, b, c}) {
        EXPECT_EQ(testing_kit::read_tag(file, "IPTC:City"), "Turku");
        EXPECT_EQ(testing_kit::read_tag(file, "IPTC:Country-PrimaryLocationName"), "Finland");
        EXPECT_EQ(testing_kit::read_tag(file, POI_TAG), "Turku Castle");
    }
    const auto [locations, pois] = store_statistics();
    EXPECT_THAT(locations, ElementsAre(LocationCount{"Finland", "Southwest Finland", "Turku", 3}));
    EXPECT_THAT(pois, ElementsAre(NameCount{"Turku Castle", 3}));
    EXPECT_THAT(progress_, ElementsAre(std::pair{3, 3}, std::pair{1, 3}, std::pair{2, 3}, std::pair{3, 3}));
}

TEST_F(PipelineWriteTest, ALongPlaceNameIsCutForIptcAndTheLogSaysSo)
{
    const std::string state = "Province/State (Core) (ref2019.1)"; // 33 characters
    nominatim_.on("GET", "/reverse",
                  FakeResponse::text(nlohmann::json{{"address",
                                                     {{"city", "Turku"}, {"state", state}, {"country", "Finland"},
                                                      {"country_code", "fi"}}}}
                                         .dump()));
    const auto a = photo("a.jpg", at(TURKU));
    const auto b = photo("b.jpg", at({pipeline_test::north(TURKU.latitude, 10), TURKU.longitude}));
    EXPECT_EQ(run(callbacks()).updated, 2);
    EXPECT_TRUE(lines_.has("success", "  Batch updated 2 file(s): country=Finland, state=" + state +
                                          " (cut to 32 bytes for IPTC), city=Turku"));
    for (const auto& file : {a, b}) {
        EXPECT_EQ(testing_kit::read_tag(file, "IPTC:Province-State"), state.substr(0, 32));
        EXPECT_EQ(testing_kit::read_tag(file, "XMP-photoshop:State"), state);
    }
}

TEST_F(PipelineWriteTest, PhotosWithDifferentNeedsAreWrittenOneByOne)
{
    photo("a.jpg", at(TURKU));                                                   // lacks everything
    const auto b = photo("b.jpg", at(TURKU, all_fields("   ")));                 // a POI of blanks only
    photo("c.jpg", at(TURKU, all_fields()));                                     // complete
    auto only_sublocation = all_fields();
    only_sublocation.erase(only_sublocation.begin() + 3);
    photo("d.jpg", at(TURKU, only_sublocation));                                 // lacks only the sublocation
    const RunStats stats = run(callbacks());

    EXPECT_EQ(stats.updated, 2);
    EXPECT_EQ(stats.skipped_complete, 1);
    EXPECT_EQ(stats.errors, 0);
    const auto writes = exiftool_.write_calls();
    ASSERT_EQ(writes.size(), 2U);
    std::vector<std::string> written;
    for (const auto& call : writes) {
        const auto files = files_of(call, {"a.jpg", "b.jpg", "c.jpg", "d.jpg"});
        ASSERT_EQ(files.size(), 1U) << call;
        written.push_back(files[0]);
    }
    EXPECT_THAT(written, UnorderedElementsAre("a.jpg", "b.jpg"));
    EXPECT_TRUE(lines_.has("success",
                           "  a.jpg - Updated: country=Finland, state=Southwest Finland, city=Turku, poi=Turku Castle"));
    EXPECT_TRUE(lines_.has("success", "  b.jpg - Updated: poi=Turku Castle"));
    EXPECT_TRUE(lines_.has("skip", "  c.jpg - All fields present"));
    EXPECT_TRUE(lines_.has("skip", "  d.jpg - No new data"));
    // The photo that got only its POI keeps its own place and counts for the POI alone.
    EXPECT_EQ(testing_kit::read_tag(b, "IPTC:City"), "Åbo");
    EXPECT_EQ(testing_kit::read_tag(b, POI_TAG), "Turku Castle");
    const auto [locations, pois] = store_statistics();
    EXPECT_THAT(locations, ElementsAre(LocationCount{"Finland", "Southwest Finland", "Turku", 1}));
    EXPECT_THAT(pois, ElementsAre(NameCount{"Turku Castle", 2}));
}

TEST_F(PipelineWriteTest, OverwriteWritesTheWholeWriteSetOverExistingFields)
{
    const auto a = photo("a.jpg", at(TURKU, all_fields()));
    const auto b = photo("b.jpg", at(TURKU, all_fields()));
    options_.overwrite = true;
    const RunStats stats = run(callbacks());
    EXPECT_EQ(stats.updated, 2);
    EXPECT_EQ(stats.skipped_complete, 0);
    EXPECT_EQ(exiftool_.write_calls().size(), 1U);
    for (const auto& file : {a, b}) {
        EXPECT_EQ(testing_kit::read_tag(file, "IPTC:City"), "Turku");
        EXPECT_EQ(testing_kit::read_tag(file, POI_TAG), "Turku Castle");
        EXPECT_EQ(testing_kit::read_tag(file, "IPTC:Sub-location"), "Linnanniemi");  // no value in the write set
    }

    // With nothing to write, every photo is "No new data" and counted as such: the parts add up.
    nominatim_.on("GET", "/reverse", FakeResponse::text(R"({"address":{"road":"Linnankatu"}})"));
    fs::remove(geocache_db_path());
    exiftool_.clear();
    lines_.clear();
    const RunStats empty = run(callbacks());
    EXPECT_EQ(empty.updated, 0);
    EXPECT_EQ(empty.skipped_complete, 0);
    EXPECT_EQ(empty.no_new_data, 2);
    EXPECT_EQ(empty.total, 2);
    EXPECT_EQ(empty.not_handled(), 0);
    EXPECT_TRUE(lines_.has("skip", "  a.jpg - No new data"));
    EXPECT_TRUE(lines_.has("skip", "  b.jpg - No new data"));
    EXPECT_THAT(exiftool_.write_calls(), IsEmpty());
}

TEST_F(PipelineWriteTest, ABatchThatPartlyFailsCountsBothSides)
{
    const auto first = photo("a.jpg", at(TURKU));
    photo("b.jpg", at(TURKU));
    photo("c.jpg", at(TURKU));
    fs::copy_file(first, photos_.path() / "bad\nname.jpg");  // ExifTool cannot be given this path
    const RunStats stats = run(callbacks());
    EXPECT_EQ(stats.updated, 3);
    EXPECT_EQ(stats.write_failed, 1);
    EXPECT_EQ(stats.errors, 0);
    EXPECT_EQ(exiftool_.write_calls().size(), 1U);
    EXPECT_TRUE(lines_.has("success", "  Batch updated 3 file(s): country=Finland, state=Southwest Finland, "
                                      "city=Turku, poi=Turku Castle"));
    const auto all = lines_.all();
    EXPECT_EQ(std::count_if(all.begin(), all.end(),
                            [](const auto& line) {
                                return line.first == "error" && line.second.starts_with("  Batch failed for 1 file(s): ");
                            }),
              1);
    const auto [locations, pois] = store_statistics();
    EXPECT_THAT(locations, ElementsAre(LocationCount{"Finland", "Southwest Finland", "Turku", 3}));
}

TEST_F(PipelineWriteTest, WrittenPhotosLeaveTheSharedMetadataCache)
{
    const auto a = photo("a.jpg", at(TURKU));
    const auto c = photo("c.jpg", at(TURKU, all_fields()));
    const auto db = data_.data_folder() / suite::IMAGE_CACHE_FILE_NAME;
    ASSERT_FALSE(fs::exists(db));
    run(callbacks());
    EXPECT_FALSE(fs::exists(db));  // no cache file is made by a write

    {
        suite::MetadataCache cache{db};
        cache.store_batch({{suite::normalise_path(a), {}}, {suite::normalise_path(c), {}}});
        cache.close();
    }
    options_.overwrite = true;
    nominatim_.on("GET", "/reverse", FakeResponse::text(R"({"address":{"country":"Finland","city":"Turku"}})"));
    fs::remove(geocache_db_path());
    auto cb = callbacks();
    run(cb);
    suite::MetadataCache cache{db};
    EXPECT_THAT(cache.all_meta_paths(), IsEmpty());

    // A photo that was not written keeps its row.
    cache.store_batch({{suite::normalise_path(a), {}}, {suite::normalise_path(c), {}}});
    options_.overwrite = false;
    fs::remove(a);
    photo("a.jpg", at(TURKU));
    run(callbacks());
    EXPECT_THAT(cache.all_meta_paths(), ElementsAre(suite::normalise_path(c)));
    cache.close();
}

TEST_F(PipelineWriteTest, AWrittenHeicPhotoIsSeenAsCompleteByTheNextRun)
{
    if (!testing_kit::heic_encoding_available()) {
        GTEST_SKIP() << "no HEIC encoder";
    }
    nominatim_.on("GET", "/reverse",
                  FakeResponse::text(R"({"address":{"tourism":"Turku Castle","suburb":"Linnanniemi","city":"Turku",)"
                                     R"("state":"Southwest Finland","country":"Finland","country_code":"fi"}})"));
    PhotoSpec spec = at(TURKU);
    spec.format = testing_kit::PhotoFormat::Heic;
    const auto file = photo("a.heic", spec);
    EXPECT_EQ(run(callbacks()).updated, 1);
    EXPECT_EQ(testing_kit::read_tag(file, "XMP-photoshop:City"), "Turku");
    EXPECT_EQ(testing_kit::read_tag(file, POI_TAG), "Turku Castle");

    exiftool_.clear();
    const RunStats again = run(callbacks());
    EXPECT_EQ(again.updated, 0);
    EXPECT_EQ(again.skipped_complete, 1);
    EXPECT_TRUE(lines_.has("skip", "  a.heic - All fields present"));
    EXPECT_THAT(exiftool_.write_calls(), IsEmpty());
}

TEST_F(PipelineWriteTest, StopWhileWorkingOutTheNeedsWritesNothing)
{
    photo("a.jpg", at(TURKU));
    photo("b.jpg", at(TURKU));
    photo("c.jpg", at(TURKU));
    auto cb = callbacks();
    cb.progress = [this](int current, int total) {
        progress_.emplace_back(current, total);
        if (progress_.size() == 2) {  // the first photo of the cluster
            control_.cancel_flag->set();
        }
    };
    const RunStats stats = run(cb);
    EXPECT_EQ(stats.updated, 0);
    EXPECT_THAT(exiftool_.write_calls(), IsEmpty());
    EXPECT_THAT(progress_, ElementsAre(std::pair{3, 3}, std::pair{1, 3}));
}

// ---- the AI phase ----

// What the AI window launcher of a test was given.
struct LaunchRecord {
    std::vector<AiWindowRequest> requests;
    std::vector<std::shared_ptr<platform::Event>> events;
};

// Returns a launcher that records its requests and, when `finish` is set, reports the window done at once.
AiWindowLauncher recording_launcher(LaunchRecord& record, bool finish = true)
{
    return [&record, finish](AiWindowRequest request, std::shared_ptr<platform::Event> done) {
        record.requests.push_back(std::move(request));
        record.events.push_back(done);
        if (finish) {
            done->set();
        }
    };
}

// Returns the file names of a request's tasks, each with whether it carries a city.
std::vector<std::pair<std::string, std::string>> task_names(const AiWindowRequest& request)
{
    std::vector<std::pair<std::string, std::string>> names;
    for (const auto& [path, geo] : request.image_tasks) {
        names.emplace_back(fs::path{path}.filename().string(), geo.city);
    }
    return names;
}

class AiPhaseTest : public PipelineWriteTest {
protected:
    void SetUp() override
    {
        PipelineWriteTest::SetUp();
        S.set("ai_api_key", "sk-test");
        options_.ai_analyze = true;
    }
};

TEST_F(AiPhaseTest, PhotosWithAiDataAMarkerOrThePrivateLabelAreLeftOutUnlessOverwriteIsSet)
{
    photo("t1.jpg", at(TURKU));
    photo("t2.jpg", at(TURKU, {{"IPTC:Caption-Abstract", "Already described"}}));
    photo("s.jpg", at(TAMPERE, {{"XMP-photoshop:Instructions", "Ortelo:AI-Skip"}}));
    photo("p.jpg", at(TAMPERE, {{"XMP-xmp:Label", "private"}}));
    photo("n.jpg");
    LaunchRecord record;
    auto cb = callbacks();
    // The window analyses and writes both photos it is given.
    cb.ai_window = [launch = recording_launcher(record)](AiWindowRequest request,
                                                        std::shared_ptr<platform::Event> done) {
        request.outcome->written = static_cast<int>(request.image_tasks.size());
        launch(std::move(request), std::move(done));
    };
    const RunStats stats = run(cb);
    EXPECT_EQ(stats.ai_tasks, 2);
    EXPECT_EQ(stats.ai_written, 2);
    EXPECT_EQ(stats.ai_failed, 0);

    ASSERT_EQ(record.requests.size(), 1U);
    using Task = std::pair<std::string, std::string>;
    EXPECT_THAT(task_names(record.requests[0]), UnorderedElementsAre(Task{"t1.jpg", "Turku"}, Task{"n.jpg", ""}));
    EXPECT_EQ(fs::path{record.requests[0].image_tasks.back().first}.filename(), "n.jpg");  // GPS-less photos last
    EXPECT_FALSE(record.requests[0].overwrite);
    EXPECT_EQ(record.requests[0].control.cancel_flag, control_.cancel_flag);
    EXPECT_TRUE(lines_.has("info", "Adding 1 GPS-less images to AI queue..."));
    EXPECT_TRUE(lines_.has("info", "Checking which images need AI analysis (5 total)..."));
    EXPECT_TRUE(lines_.has("info", "Pre-checking AI status... 5 / 5"));
    EXPECT_TRUE(lines_.has("info", "Skipped 3 images (already have AI data), 2 to analyze"));
    EXPECT_TRUE(lines_.has("info", "Starting AI analysis for 2 images..."));
    EXPECT_EQ(lines_.all().back(), (std::pair<std::string, std::string>{"info", "AI analysis complete."}));
    EXPECT_THAT(phases_, ElementsAre("gps_read", "processing", "ai"));
    EXPECT_EQ(progress_.back(), (std::pair{5, 5}));
    EXPECT_EQ(log_count("AI phase: pre-checking 5 images..."), 1);
    EXPECT_EQ(log_count("AI phase: 3 images already have AI data, 2 remaining"), 1);
    EXPECT_EQ(log_count("AI phase: 2 images to analyze"), 1);

    options_.overwrite = true;
    record = {};
    run(cb);
    ASSERT_EQ(record.requests.size(), 1U);
    EXPECT_EQ(record.requests[0].image_tasks.size(), 5U);
    EXPECT_TRUE(record.requests[0].overwrite);
}

TEST(TickedFields, ThePlaceFieldsNeedTheLocationBoxAndThePoiEitherBox)
{
    const FieldMap all{{"country", "Finland"}, {"state", "Southwest Finland"}, {"city", "Turku"},
                       {"sublocation", "Linnanniemi"}, {"poi", "Turku Castle"}};
    struct Case {
        bool tag_location;
        bool tag_poi;
        FieldMap expected;
    };
    const Case cases[] = {
        {true, false, all},
        {true, true, all},
        {false, true, {{"poi", "Turku Castle"}}},
        {false, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("location {} poi {}", c.tag_location, c.tag_poi));
        EXPECT_EQ(ticked_fields(all, c.tag_location, c.tag_poi), c.expected);
    }
}

TEST_F(AiPhaseTest, WithTheLocationBoxOffNoLocationFieldIsWrittenAndTheAiPhaseStillRuns)
{
    const auto a = photo("a.jpg", at(TURKU));
    const auto b = photo("b.jpg", at({pipeline_test::north(TURKU.latitude, 10), TURKU.longitude},
                                     {{"IPTC:City", "Åbo"}}));
    options_.tag_location = false;
    for (const bool overwrite : {false, true}) {
        SCOPED_TRACE(overwrite);
        options_.overwrite = overwrite;
        lines_.clear();
        LaunchRecord record;
        auto cb = callbacks();
        cb.ai_window = recording_launcher(record);
        const RunStats stats = run(cb);

        EXPECT_THAT(exiftool_.write_calls(), IsEmpty());
        EXPECT_EQ(stats.updated, 0);
        EXPECT_EQ(stats.errors, 0);
        for (const auto& tag : {"IPTC:Country-PrimaryLocationName", "IPTC:Province-State", "XMP-photoshop:City",
                                POI_TAG.c_str()}) {
            EXPECT_EQ(testing_kit::read_tag(a, tag), std::nullopt) << tag;
            EXPECT_EQ(testing_kit::read_tag(b, tag), std::nullopt) << tag;
        }
        EXPECT_EQ(testing_kit::read_tag(a, "IPTC:City"), std::nullopt);
        EXPECT_EQ(testing_kit::read_tag(b, "IPTC:City"), "Åbo");
        EXPECT_EQ(lines_.count("  a.jpg - No new data"), 0);
        // The place still reaches the AI service as the photos' context.
        ASSERT_EQ(record.requests.size(), 1U);
        using Task = std::pair<std::string, std::string>;
        EXPECT_THAT(task_names(record.requests[0]), UnorderedElementsAre(Task{"a.jpg", "Turku"}, Task{"b.jpg", "Turku"}));
        EXPECT_EQ(progress_.back(), (std::pair{2, 2}));
    }
}

TEST_F(AiPhaseTest, NothingLeftToAnalyseOpensNoWindow)
{
    photo("a.jpg", at(TURKU, {{"IPTC:Keywords", "castle"}}));
    photo("b.jpg", {.tags = {{"IPTC:Caption-Abstract", "Described"}}});
    LaunchRecord record;
    auto cb = callbacks();
    cb.ai_window = recording_launcher(record);
    run(cb);
    EXPECT_THAT(record.requests, IsEmpty());
    EXPECT_TRUE(lines_.has("success", "All 2 images already have AI data — nothing to analyze!"));
    EXPECT_EQ(lines_.count("AI analysis complete."), 0);
    EXPECT_THAT(phases_, ElementsAre("gps_read", "processing"));
    EXPECT_EQ(log_count("AI phase: all images already processed, skipping AI window"), 1);
}

TEST_F(AiPhaseTest, NoPhaseWithoutAKeyWithoutTheOptionOrAfterAStop)
{
    photo("a.jpg", at(TURKU));
    photo("n.jpg");
    struct Case {
        const char* what;
        std::function<void()> arrange;
    };
    const std::vector<Case> cases{
        {"no key", [] { S.set("ai_api_key", ""); }},
        {"option off", [this] { options_.ai_analyze = false; }},
        {"stopped", [this] { control_.cancel_flag->set(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        S.set("ai_api_key", "sk-test");
        options_.ai_analyze = true;
        control_ = RunControl::fresh();
        lines_.clear();
        c.arrange();
        LaunchRecord record;
        auto cb = callbacks();
        cb.ai_window = recording_launcher(record);
        run(cb);
        EXPECT_THAT(record.requests, IsEmpty());
        EXPECT_EQ(lines_.count("Checking which images need AI analysis (2 total)..."), 0);
        EXPECT_EQ(lines_.count("Adding 1 GPS-less images to AI queue..."), 0);
    }
}

TEST_F(AiPhaseTest, TheRunWaitsForTheWindowAndEndsSoonAfterAStop)
{
    photo("n.jpg");
    environment_.ai_wait_step = 20ms;
    LaunchRecord record;
    auto cb = callbacks();
    cb.ai_window = recording_launcher(record, false);
    std::atomic<bool> ended{false};
    cb.done = [&](const RunStats& stats) {
        done_.push_back(stats);
        ended = true;
    };
    std::thread stopper;
    auto launcher = cb.ai_window;
    cb.ai_window = [&](AiWindowRequest request, std::shared_ptr<platform::Event> done) {
        launcher(std::move(request), done);
        stopper = std::thread{[&] {
            std::this_thread::sleep_for(100ms);
            EXPECT_FALSE(ended.load());  // still waiting for the window
            control_.cancel_flag->set();
        }};
    };
    run(cb);
    stopper.join();
    ASSERT_EQ(record.requests.size(), 1U);
    EXPECT_FALSE(record.events[0]->is_set());
    // Stopped before the window had an outcome: the photo got no AI fields, and the run says so.
    EXPECT_EQ(lines_.all().back(), (std::pair<std::string, std::string>{
                                       "warn", "AI analysis ended: 1 of 1 photo(s) got no AI fields (0 failed)."}));
    EXPECT_EQ(done_.back().ai_tasks, 1);
    EXPECT_EQ(done_.back().ai_written, 0);

    // Without a window to open, the run does not wait at all.
    control_ = RunControl::fresh();
    lines_.clear();
    cb.ai_window = {};
    run(cb);
    EXPECT_TRUE(lines_.has("info", "Starting AI analysis for 1 images..."));
    EXPECT_EQ(lines_.all().back(), (std::pair<std::string, std::string>{
                                       "warn", "AI analysis ended: 1 of 1 photo(s) got no AI fields (0 failed)."}));
}

TEST_F(AiPhaseTest, ThePreCheckReportsEveryFiftyPhotos)
{
    const auto first = photo("p000.jpg");
    for (int i = 1; i < 120; ++i) {
        fs::copy_file(first, photos_.path() / fmt::format("p{:03}.jpg", i));
    }
    LaunchRecord record;
    auto cb = callbacks();
    cb.ai_window = recording_launcher(record);
    run(cb);
    EXPECT_TRUE(lines_.has("info", "Pre-checking AI status... 50 / 120"));
    EXPECT_TRUE(lines_.has("info", "Pre-checking AI status... 100 / 120"));
    EXPECT_TRUE(lines_.has("info", "Pre-checking AI status... 120 / 120"));
    EXPECT_THAT(std::vector(progress_.end() - 3, progress_.end()),
                ElementsAre(std::pair{50, 120}, std::pair{100, 120}, std::pair{120, 120}));
    ASSERT_EQ(record.requests.size(), 1U);
    EXPECT_EQ(record.requests[0].image_tasks.size(), 120U);
}

} // namespace
} // namespace ortelo
