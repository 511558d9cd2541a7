/*
 * Runs the geocoding and AI analysis of OrteloRuns against real photos, with a child process that
 * is either the built Ortelo talking to fake web services or a small shell script. The fixture
 * keeps the threads that the runs ask for, so a test starts an AI run, joins it with finish() and
 * then polls for its outcome; the synchronous calls answer directly. Pushed scripts and threads
 * are shared with those run threads and guarded by one mutex. Where a run must be caught in the
 * middle, its script waits on a named pipe, so the order of events does not depend on timing.
 */
#include "vistaro/host/ortelo_runs.hpp"

#include "suite/exiftool/exiftool_search.hpp"
#include "testing/fake_http_service.hpp"
#include "testing/file_io.hpp"
#include "testing/read_only_folder.hpp"
#include "testing/photo_fixtures.hpp"
#include "testing/temp_folder.hpp"
#include "vistaro/server/tests/recording_host.hpp"
#include "vistaro/store/metadata_cache.hpp"
#include "vistaro/store/startup_values.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace vistaro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using testing_kit::FakeResponse;

const testing_kit::PhotoSpec AT_TURKU{.gps = testing_kit::GpsPosition{60.4518, 22.2666}};

// Returns a chat-completions answer whose message is `content`.
FakeResponse chat_answer(const std::string& content)
{
    // The extra pair of braces makes "choices" a list holding one object, which is the shape of a
    // chat-completions reply.
    return FakeResponse::text(
        nlohmann::json{{"choices", {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", content}}},
                                     {"finish_reason", "stop"}}}}}
            .dump());
}

// Waits (up to ten seconds, on the kernel's exit notice) until process `pid` has ended; returns
// whether it has. Works for processes that are not this one's children.
bool ends(pid_t pid)
{
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) {
        // ESRCH means that the process is already gone, which counts as ended. Any other error
        // leaves the question open and counts as not ended.
        return errno == ESRCH;
    }
    pollfd entry{fd, POLLIN, 0};
    // A pidfd becomes readable when its process exits. The result is 0 when the ten seconds run
    // out, so only 1 means that the process has ended.
    const int ready = ::poll(&entry, 1, 10000);
    ::close(fd);
    return ready == 1;
}

// Opens the named pipe `fifo` for writing (waiting for its reader) and writes one line, which
// lets a held stand-in go on.
void release(const fs::path& fifo)
{
    // The temporary stream is flushed and closed at the end of the statement, so the shell's read
    // gets its whole line at once.
    std::ofstream{fifo} << "go\n";
}

// Ortelo runs over a real image store and imagecache.db in a temporary data folder (the one the
// built Ortelo uses too), a recording host whose image_info is made from the store's record,
// fake Nominatim and chat services, and threads kept for the test to join.
class OrteloRunsTest : public ::testing::Test {
protected:
    OrteloRunsTest()
    {
        // The data folder and the address of the fake service have to be in place before the first
        // run, because the child processes inherit this environment.
        fs::create_directories(data.data_folder());
        ::setenv("ORTELO_NOMINATIM_URL", nominatim.base_url().c_str(), 1);
        nominatim.on("GET", "/reverse",
                     FakeResponse::text(R"({"address":{"city":"Turku","state":"Southwest Finland",)"
                                        R"("country":"Finland","country_code":"fi"}})"));
        startup = std::make_unique<StartupValues>(data.data_folder(), suite::ExiftoolSearchPlaces{});
        startup->exiftool().init_exiftool();
        cache = open_metadata_cache(data.data_folder());
        store = std::make_shared<ImageStore>(*startup, cache.get());
        host.info = [this](long long idx) -> Json {
            // A negative index turns into a huge unsigned number here, so the store finds no
            // record for it and the answer is null, as for an index past the end.
            const auto record = store->record(static_cast<std::size_t>(idx));
            if (!record) {
                return nullptr;
            }
            return Json{{"idx", idx},
                        {"name", record->name},
                        {"city", record->meta.city},
                        {"description", record->meta.description},
                        {"keywords", record->meta.keywords}};
        };
        runs = std::make_unique<OrteloRuns>(OrteloRunHost{
            store, &host, startup->config_file(),
            [this](const std::string& script) {
                // Pushes come from the run threads while a test may be reading the list, so both
                // sides take the lock.
                const std::lock_guard held{lock};
                pushes.push_back(script);
            },
            [this](std::function<void()> body) {
                // Keeping the thread instead of detaching it lets finish() wait for the run, after
                // which its outcome and its pushes are complete.
                const std::lock_guard held{lock};
                threads.emplace_back(std::move(body));
            }});
        use_programs(fs::path{SUITE_BINARY_DIR} / "bin");
    }

    ~OrteloRunsTest() override
    {
        // The run threads still work with the runs object and the fixture, so they are joined
        // before anything is taken down. A std::thread destroyed while joinable would also end the
        // whole test program.
        finish();
        runs.reset();
        EXPECT_TRUE(startup->corrupt_registry().wait_until_idle(10s));
    }

    // Has the runs look for Ortelo only in `folder` (PATH empty), with `limit`.
    void use_programs(const fs::path& folder, std::chrono::milliseconds limit = 60s)
    {
        ChildToolSettings settings;
        settings.program_dir = folder;
        settings.path_env = "";
        settings.ortelo_limit = limit;
        runs->set_settings(std::move(settings));
    }

    // Puts a stand-in "ortelo" with this script in a fresh program folder and uses it.
    void use_stand_in(const std::string& script, std::chrono::milliseconds limit = 60s)
    {
        // Every script gets its own numbered folder, so a run still executing an earlier script
        // keeps its file when a test switches to a new one.
        const fs::path folder = stand_ins.path() / std::to_string(++stand_in_count);
        fs::create_directories(folder);
        testing_kit::write_file(folder / "ortelo", "#!/bin/sh\n" + script, 0755);
        use_programs(folder, limit);
    }

    // Writes config.json with these settings.
    void configure(const nlohmann::json& settings) const
    {
        // The file is replaced as a whole, so settings from an earlier call do not survive.
        std::ofstream{startup->config_file()} << nlohmann::json{{"settings", settings}}.dump(2);
    }

    // Sets an AI key and the fake chat service as the endpoint.
    void configure_ai() const
    {
        configure({{"ai_api_key", "sk-test-runs-0123"}, {"ai_endpoint", chat.base_url() + "/v1"}});
    }

    // Makes photos in a fresh folder and scans it; returns their paths.
    std::vector<fs::path> open_photos(const std::vector<std::pair<std::string, testing_kit::PhotoSpec>>& specs)
    {
        // The folders are numbered from 1, and this number is the folder name that appears in the
        // pushed records. Each scan replaces the photos of the one before, so indices start again
        // at 0. The tests list their photos in alphabetical order and use the position as the
        // index.
        const fs::path folder = photos.path() / std::to_string(++folder_count);
        fs::create_directories(folder);
        std::vector<fs::path> paths;
        for (const auto& [name, spec] : specs) {
            paths.push_back(testing_kit::make_photo(folder, name, spec));
        }
        store->scan(folder, false);
        return paths;
    }

    // Waits for every run thread started so far.
    void finish()
    {
        for (;;) {
            std::vector<std::thread> started;
            {
                // The threads are taken out under the lock but joined without it: a run thread
                // needs the same lock to push, so joining while holding it would never end. The
                // loop goes round again in case a joined run has started another thread.
                const std::lock_guard held{lock};
                started.swap(threads);
            }
            if (started.empty()) {
                return;
            }
            for (auto& thread : started) {
                thread.join();
            }
        }
    }

    // Returns how many run threads were started so far and not joined.
    std::size_t live_threads()
    {
        // A thread that has ended but was not joined still counts, so the number tells how many
        // runs were started since the last finish().
        const std::lock_guard held{lock};
        return threads.size();
    }

    // Returns the pushes so far.
    std::vector<std::string> pushed()
    {
        const std::lock_guard held{lock};
        return pushes;
    }

    testing_kit::TempDataFolder data;
    testing_kit::TempFolder photos;
    testing_kit::TempFolder stand_ins;
    testing_kit::FakeHttpService nominatim;
    testing_kit::FakeHttpService chat;
    std::unique_ptr<StartupValues> startup;
    // The store holds only a plain pointer to this cache and a reference to the startup values.
    // Both are declared before it and are therefore destroyed after it.
    std::shared_ptr<suite::MetadataCache> cache;
    std::shared_ptr<ImageStore> store;
    vistaro_test::RecordingHost host;
    std::unique_ptr<OrteloRuns> runs;
    // Guards pushes and threads. All three are declared after runs and would be destroyed before
    // it, which is why the destructor joins the threads and resets runs by hand.
    std::mutex lock;
    std::vector<std::string> pushes;
    std::vector<std::thread> threads;
    int stand_in_count = 0;
    int folder_count = 0;
};

TEST_F(OrteloRunsTest, GeocodingWritesThePlaceAndAnswersTheReReadRecord)
{
    const auto paths = open_photos({{"a.jpg", {}}, {"turku.jpg", AT_TURKU}});
    // The built Ortelo looks up the position and writes the place into the file. The answer is
    // made from the store's record, so seeing "Turku" in it shows that the photo was read again
    // after the run.
    const Json answer = runs->run_geocode(1);
    EXPECT_EQ(answer.value("city", ""), "Turku") << answer.dump();
    EXPECT_EQ(answer.value("name", ""), "turku.jpg");
    EXPECT_EQ(store->record(1)->meta.country, "Finland");
    EXPECT_EQ(store->record(1)->meta.state, "Southwest Finland");
    EXPECT_EQ(nominatim.requests("/reverse").size(), 1U);
}

TEST_F(OrteloRunsTest, GeocodingFailuresAreErrorRecords)
{
    const auto paths = open_photos({{"bare.jpg", {}}, {"turku.jpg", AT_TURKU}});
    EXPECT_EQ(runs->run_geocode(0), (Json{{"error", "bare.jpg has no GPS data."}}));
    // This replaces the good answer set by the fixture, so the failure comes from the service and
    // not from the photo, which does have a position.
    nominatim.on("GET", "/reverse", FakeResponse::status_only(500, "down"));
    EXPECT_EQ(runs->run_geocode(1), (Json{{"error", "Geocoding failed \u2014 no result from Nominatim"}}));
    EXPECT_EQ(store->record(1)->meta.city, "");
    for (const long long idx : {-1LL, 2LL}) {
        EXPECT_EQ(runs->run_geocode(idx), (Json{{"error", "Invalid image index"}}));
    }
    // This folder holds no program, and the search path is empty, so nothing can be found even on
    // a machine with Ortelo installed.
    use_programs(stand_ins.path());
    EXPECT_EQ(runs->run_geocode(1), (Json{{"error", "Ortelo not found. It should be in the same folder as Vistaro."}}));
}

TEST_F(OrteloRunsTest, AGeocodeRefusedByAReadOnlyFolderSaysSoInPlainWordsBeforeExiftoolsLine)
{
    const auto paths = open_photos({{"turku.jpg", AT_TURKU}});
    const std::string bytes = testing_kit::read_file(paths[0]);
    // The folder is read-only while this object lives. The bytes were read before, so the last
    // check can show that the refused write left the photo untouched.
    const testing_kit::ReadOnlyFolder read_only{paths[0].parent_path()};
    ASSERT_TRUE(read_only.available()) << read_only.failure();
    const Json answer = runs->run_geocode(0);
    ASSERT_TRUE(answer.contains("error")) << answer.dump();
    // The plain reason goes between "Write failed: " and the tool's own text, which stays at the
    // end for anyone who needs the detail.
    EXPECT_THAT(answer["error"].get<std::string>(),
                StartsWith("Write failed: The folder is read-only, so the photo cannot be written: " +
                           paths[0].parent_path().string() + " — Error"));
    EXPECT_EQ(store->record(0)->meta.city, "");
    EXPECT_EQ(testing_kit::read_file(paths[0]), bytes);
}

TEST(OrteloRunTexts, OnlyAWriteFailureGainsThePlainReason)
{
    testing_kit::TempFolder folder;
    const std::string photo = (folder.path() / "a.jpg").string();
    // A folder that can be written adds nothing; other lines stay as they are.
    EXPECT_EQ(plain_write_failure(photo, "Write failed: Error: x"), "Write failed: Error: x");
    EXPECT_EQ(plain_write_failure(photo, "AI error: quota"), "AI error: quota");
    // The reason depends on the state of the folder at the time of the call: the same line that
    // passed unchanged above now gains the text. Lines with another beginning stay as they are
    // even now.
    const testing_kit::ReadOnlyFolder read_only{folder.path()};
    ASSERT_TRUE(read_only.available()) << read_only.failure();
    EXPECT_EQ(plain_write_failure(photo, "Write failed: Error: x"),
              "Write failed: The folder is read-only, so the photo cannot be written: " + folder.path().string() +
                  " — Error: x");
    EXPECT_EQ(plain_write_failure(photo, "Geocoding failed"), "Geocoding failed");
}

TEST_F(OrteloRunsTest, AnEmptyFolderHasNoValidIndex)
{
    // No scan has been made, so even 0 is out of range. Starting a run reports that as an error,
    // while polling just answers that there is nothing to collect.
    EXPECT_EQ(runs->run_geocode(0), (Json{{"error", "Invalid image index"}}));
    EXPECT_EQ(runs->start_ai_analysis(0), (Json{{"error", "Invalid image index"}}));
    EXPECT_EQ(runs->poll_ai_result(0), (Json{{"status", "none"}}));
}

TEST_F(OrteloRunsTest, AnAiRunWritesThePhotoPushesItsRecordAndIsCollectedOnce)
{
    const auto paths = open_photos({{"beach.jpg", {}}});
    configure_ai();
    chat.on("POST", "/v1/chat/completions",
            chat_answer(R"({"description":"A beach at dusk.","keywords":["beach","sunset"],"quality":"good"})"));
    EXPECT_EQ(runs->start_ai_analysis(0), (Json{{"started", true}}));
    // The start returns at once; joining the thread here makes sure that the poll sees the
    // finished outcome and not "running".
    finish();
    const Json result = runs->poll_ai_result(0);
    EXPECT_EQ(result.value("description", ""), "A beach at dusk.") << result.dump();
    EXPECT_EQ(result["keywords"], (Json{"beach", "sunset"}));
    // The first poll took the outcome away, so a second one finds nothing.
    EXPECT_EQ(runs->poll_ai_result(0), (Json{{"status", "none"}}));
    EXPECT_THAT(host.calls_of("_worker"), ElementsAre("_worker_start(AI analysis)", "_worker_end()"));
    const auto scripts = pushed();
    // One finished run gives one push: a batch holding this photo's record, with -1 as the second
    // argument. The folder "1" is the number that open_photos gave it.
    ASSERT_EQ(scripts.size(), 1U);
    EXPECT_THAT(scripts[0], StartsWith("onMetadataBatch([{\"idx\":0,"));
    EXPECT_THAT(scripts[0], HasSubstr("\"description\":\"A beach at dusk.\""));
    EXPECT_THAT(scripts[0], HasSubstr("\"personal\":0"));
    EXPECT_THAT(scripts[0], HasSubstr("\"folder\":\"1\""));
    EXPECT_THAT(scripts[0], testing::EndsWith("], -1)"));
}

TEST_F(OrteloRunsTest, AChatServiceErrorIsAFailedRunWithoutPush)
{
    const auto paths = open_photos({{"beach.jpg", {}}});
    configure_ai();
    chat.on("POST", "/v1/chat/completions", FakeResponse::status_only(500, R"({"error":"overloaded"})"));
    const Json result = runs->run_ai_analysis_sync(0);
    // The text is built in two steps: the program reports a line starting with "AI error: ", and
    // the run puts "AI analysis failed: " before it.
    EXPECT_THAT(result.value("error", ""), StartsWith("AI analysis failed: AI error: ")) << result.dump();
    EXPECT_THAT(pushed(), IsEmpty());
    EXPECT_EQ(store->record(0)->meta.description, "");
}

TEST_F(OrteloRunsTest, AiSettingsAreCheckedBeforeAnyWorkerOrChild)
{
    const auto paths = open_photos({{"beach.jpg", {}}});
    // The script leaves a line in a log for each start, so a missing log proves that no child was
    // started.
    use_stand_in("echo started >> '" + (stand_ins.path() / "log").string() + "'\n");
    const std::string no_key = "No AI API key configured.\n\nOpen Ortelo > Settings > AI tab to add your API key.";
    struct Case {
        std::optional<std::string> config;  // nothing: no config.json
        std::string error;
    };
    // Three outcomes are told apart: no file, a file without a usable key, and a file that cannot
    // be used. Broken JSON, a top level or settings of the wrong type and a key that is not a text
    // all belong to the last group.
    const std::vector<Case> cases{
        {std::nullopt, "No config.json found.\n\nRun Ortelo first and configure AI settings."},
        {R"({"settings":{"ai_api_key":""}})", no_key},
        {R"({"settings":{}})", no_key},
        {R"({"other":1})", no_key},
        {R"({"settings":{"ai_api_key":"sk-)", "Could not read config.json"},
        {R"([1, 2])", "Could not read config.json"},
        {R"({"settings":"sk-123"})", "Could not read config.json"},
        {R"({"settings":{"ai_api_key":42}})", "Could not read config.json"},
    };
    for (const auto& c : cases) {
        fs::remove(startup->config_file());
        if (c.config) {
            testing_kit::write_file(startup->config_file(), *c.config);
        }
        EXPECT_EQ(runs->run_ai_analysis_sync(0), (Json{{"error", c.error}})) << c.config.value_or("none");
    }
    fs::remove(startup->config_file());
    // The settings are checked inside the run, so the start still answers "started" and the error
    // is what the poll collects.
    EXPECT_EQ(runs->start_ai_analysis(0), (Json{{"started", true}}));
    finish();
    EXPECT_EQ(runs->poll_ai_result(0),
              (Json{{"error", "No config.json found.\n\nRun Ortelo first and configure AI settings."}}));
    EXPECT_THAT(host.calls_of("_worker"), IsEmpty());
    EXPECT_FALSE(fs::exists(stand_ins.path() / "log"));
    // A protected key counts as set: the run goes on to the program.
    testing_kit::write_file(startup->config_file(), R"({"settings":{"ai_api_key":"enc:v1:AAAA"}})");
    EXPECT_EQ(runs->run_ai_analysis_sync(0).value("name", ""), "beach.jpg");
    // Exactly one line in the log: of all the calls in this test only the last one reached the
    // program.
    EXPECT_EQ(testing_kit::read_file(stand_ins.path() / "log"), "started\n");
}

TEST_F(OrteloRunsTest, FailedRunsAnswerTheirErrorTextCutAt200Characters)
{
    const auto paths = open_photos({{"beach.jpg", {}}});
    configure_ai();
    std::string two_hundred;
    // Each of these characters takes two bytes, so the expected text is 400 bytes long. A cut that
    // counted bytes would keep 100 characters and could split one in half.
    for (int i = 0; i < 200; ++i) {
        two_hundred += "\u00e9";
    }
    const std::string long_error = "i=0\nwhile [ $i -lt 500 ]; do printf '\303\251' >&2; i=$((i+1)); done\nexit 1\n";
    struct Case {
        std::string script;
        std::string geocode_error;
    };
    // The error output is used first. When it is blank, as in the second case, the trimmed
    // standard output takes its place, and when both are empty the text is "unknown error".
    const std::vector<Case> cases{
        {long_error, two_hundred},
        {"echo '  only output  '\necho '  \t' >&2\nexit 3\n", "only output"},
        {"exit 4\n", "unknown error"},
    };
    for (const auto& c : cases) {
        use_stand_in(c.script);
        EXPECT_EQ(runs->run_geocode(0), (Json{{"error", c.geocode_error}}));
        EXPECT_EQ(runs->run_ai_analysis_sync(0), (Json{{"error", "AI analysis failed: " + c.geocode_error}}));
    }
    for (const std::string line : {"AI error: quota exceeded", "Write failed: Error: File is read-only",
                                   "AI analysis returned no result"}) {
        // The exit status is 0 here, so the run has to recognise the failure by the line in the
        // output, even with a normal line before it.
        use_stand_in("echo 'Keywords: '\necho '" + line + "'\nexit 0\n");
        EXPECT_EQ(runs->run_ai_analysis_sync(0), (Json{{"error", "AI analysis failed: " + line}}));
    }
    EXPECT_THAT(pushed(), IsEmpty());
}

TEST_F(OrteloRunsTest, ARunOutlivingItsLimitIsKilledWithItsChildren)
{
    const auto paths = open_photos({{"beach.jpg", {}}});
    configure_ai();
    const fs::path pids = stand_ins.path() / "pids";
    // The shell notes its own process id and that of the sleeping child, then waits far beyond the
    // limit of 3 seconds. Writing to a second name and renaming it means the file is either absent
    // or complete, even if the kill comes early.
    use_stand_in("sleep 600 &\necho \"$$ $!\" > '" + pids.string() + ".new'\nmv '" + pids.string() + ".new' '" +
                     pids.string() + "'\nwait\n",
                 3s);
    const struct {
        std::function<Json()> run;
        std::string error;
    } cases[] = {
        {[this] { return runs->run_geocode(0); }, "Geocoding timed out (120s)"},
        {[this] { return runs->run_ai_analysis_sync(0); }, "AI analysis timed out (120s)"},
    };
    for (const auto& c : cases) {
        // Without this the second case could read the process ids of the first one.
        fs::remove(pids);
        // The text names 120 seconds although the limit here is 3, as it is a fixed text and not
        // made from the setting.
        EXPECT_EQ(c.run(), (Json{{"error", c.error}}));
        std::istringstream numbers{testing_kit::read_file(pids)};
        pid_t program = 0;
        pid_t grandchild = 0;
        ASSERT_TRUE(numbers >> program >> grandchild);
        EXPECT_TRUE(ends(program));
        // Killing only the shell would leave the sleep running, so the grandchild is checked as
        // well.
        EXPECT_TRUE(ends(grandchild));
    }
}

TEST_F(OrteloRunsTest, OneRunPerPhotoAtATimeAndANewStartReplacesAnUncollectedOutcome)
{
    const auto paths = open_photos({{"beach.jpg", {}}});
    configure_ai();
    const fs::path hold = stand_ins.path() / "hold";
    ASSERT_EQ(::mkfifo(hold.c_str(), 0600), 0);
    use_stand_in("read line < '" + hold.string() + "'\necho 'first run failed' >&2\nexit 1\n");
    EXPECT_EQ(runs->start_ai_analysis(0), (Json{{"started", true}}));
    // The second start gets the same answer, but the single thread below shows that it joined the
    // run in progress instead of starting another.
    EXPECT_EQ(runs->start_ai_analysis(0), (Json{{"started", true}}));
    EXPECT_EQ(live_threads(), 1U);
    EXPECT_EQ(runs->poll_ai_result(0), (Json{{"status", "running"}}));
    release(hold);
    finish();
    // The failed outcome is never collected: the next start discards it.
    use_stand_in("exit 0\n");
    EXPECT_EQ(runs->start_ai_analysis(0), (Json{{"started", true}}));
    finish();
    // Getting the photo's record and not "first run failed" shows that the old outcome was
    // discarded.
    EXPECT_EQ(runs->poll_ai_result(0).value("name", ""), "beach.jpg");
    EXPECT_EQ(runs->poll_ai_result(0), (Json{{"status", "none"}}));
}

TEST_F(OrteloRunsTest, ARunForAPhotoNoLongerAtItsIndexNeverAnswersForTheNewOne)
{
    const auto first = open_photos({{"old.jpg", {}}});
    configure_ai();
    const fs::path folder = stand_ins.path() / "holds";
    fs::create_directories(folder);
    // One pipe for each photo name lets the test hold both runs and release them separately. The
    // script takes the photo's path from its fourth argument and opens the pipe with the same file
    // name.
    for (const char* name : {"old.jpg", "new.jpg"}) {
        ASSERT_EQ(::mkfifo((folder / name).c_str(), 0600), 0);
    }
    // Each run waits for the line of its own photo's pipe.
    use_stand_in("read line < \"" + folder.string() + "/$(basename \"$4\")\"\nexit 0\n");
    EXPECT_EQ(runs->start_ai_analysis(0), (Json{{"started", true}}));
    // The new folder puts new.jpg at index 0 while the run for old.jpg is still held, so one index
    // now belongs to two photos.
    const auto second = open_photos({{"new.jpg", {}}});
    // The running entry belongs to another photo: a poll drops it, a start runs the new photo.
    EXPECT_EQ(runs->poll_ai_result(0), (Json{{"status", "none"}}));
    EXPECT_EQ(runs->start_ai_analysis(0), (Json{{"started", true}}));
    EXPECT_EQ(live_threads(), 2U);
    // The old run ends too, but its photo is no longer at index 0. Its outcome must neither
    // replace the new one nor be pushed, so the list below holds only new.jpg.
    release(folder / "new.jpg");
    release(folder / "old.jpg");
    finish();
    EXPECT_EQ(runs->poll_ai_result(0).value("name", ""), "new.jpg");
    EXPECT_THAT(pushed(), ElementsAre(HasSubstr("\"name\":\"new.jpg\"")));
    // Geocoding a photo whose folder was replaced during the run answers so.
    ASSERT_EQ(::mkfifo((folder / "gps.jpg").c_str(), 0600), 0);
    const auto third = open_photos({{"gps.jpg", AT_TURKU}});
    // Geocoding blocks until its program ends, so it needs a thread of its own while the test
    // changes the folder.
    std::thread geocode{[this] { EXPECT_EQ(runs->run_geocode(0), (Json{{"error", "folder no longer open"}})); }};
    // Opening the pipe waits until the run holds it; the folder changes before it goes on.
    {
        std::ofstream pipe{folder / "gps.jpg"};
        open_photos({{"other.jpg", {}}});
        pipe << "go\n";
    }
    geocode.join();
}

TEST(OrteloErrorTexts, FailureLinesAreFoundOnlyAtALinesStart)
{
    // A failure line counts only from the start of a line, and the line end is removed, CR
    // included. "AI analysis returned no result" has to be the whole line: the same text with an
    // added "s" is no failure, nor is "AI error:" in the middle of a description.
    EXPECT_EQ(ai_failure_line("Keywords: a\nAI error: x\n"), "AI error: x");
    EXPECT_EQ(ai_failure_line("Write failed: y\r\n"), "Write failed: y");
    EXPECT_EQ(ai_failure_line("AI analysis returned no result"), "AI analysis returned no result");
    EXPECT_EQ(ai_failure_line("Description: the AI error: was shown\nAI analysis returned no results\n"), std::nullopt);
    // A first text with only blanks falls back to the second, which is trimmed.
    EXPECT_EQ(ortelo_error_text(" \n", "\n out \n"), "out");
}

} // namespace
} // namespace vistaro
