// The host object driven through its method table with a recording main window, over real
// photos, a real imagecache.db and the real ExifTool: start-up arguments, folder opening, the
// push sequences of the background load, the silencing of an overtaken load, hostile texts,
// the refresh of photos changed on disk and the orphan cleanup.
#include "vistaro/host/tests/host_fixture.hpp"

#include "suite/cache/file_stamp.hpp"
#include "suite/thumbnails/thumbnail_entry.hpp"
#include "suite/thumbnails/thumbnail_key.hpp"
#include "testing/exiftool_cli.hpp"
#include "testing/file_io.hpp"
#include "testing/photo_fixtures.hpp"
#include "testing/solid_photos.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <future>
#include <numeric>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using nlohmann::ordered_json;
using vistaro::testing::calls_of;
using vistaro::testing::call_arguments;
using vistaro::testing::HostTest;
using vistaro::testing::trace;

// This script opens every load of a folder that holds photos, so the tests use it as the mark
// between loads. A trace must begin with it, and a second one shows where a newer folder took
// over. An empty folder sends none, which is why that test expects no scripts at all.
const std::string RESET = "S.thumbCache.clear(); S.thumbPending.clear(); S.thumbFailed.clear();";

// Writes `count` files named p0000.jpg, p0001.jpg, ... into `folder` (not photos: the scan
// does not open them) and returns their paths.
std::vector<fs::path> name_only_photos(const fs::path& folder, int count, const std::string& prefix = "p")
{
    std::vector<fs::path> paths;
    for (int i = 0; i < count; ++i) {
        // The number is padded to four digits, so the names sort in the order of their numbers up
        // to p9999. A prefix has to leave room in these 32 bytes for the digits, ".jpg" and the
        // closing zero, because snprintf cuts a longer name short.
        char name[32];
        std::snprintf(name, sizeof name, "%s%04d.jpg", prefix.c_str(), i);
        paths.push_back(testing_kit::write_file(folder / name, "x"));
    }
    return paths;
}

// Copies one real photo to `count` names r0000.jpg, ... in `folder`.
void copies_of_a_photo(const fs::path& folder, int count)
{
    // The model lies in the same folder as its copies and is removed at the end. If it stayed, the
    // folder would hold count + 1 photos, and the counts and percentages the callers expect would
    // be off.
    const fs::path model = testing_kit::make_photo(folder, "model.jpg");
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "r%04d.jpg", i);
        fs::copy_file(model, folder / name);
    }
    fs::remove(model);
}

// The part of a trace from the first script equal to `from` on.
std::vector<std::string> from_script(const std::vector<std::string>& scripts, const std::string& from)
{
    // When `from` does not occur, find returns the end and the result is an empty list, so a check
    // on its batches fails on their count instead of reading past the end.
    const auto start = std::find(scripts.begin(), scripts.end(), from);
    return {start, scripts.end()};
}

// Three calls walk through the order of the sources: arguments set on the host win, then the
// handoff file, then the empty answer. The handoff file is there from the start, so the first call
// shows that it is passed over and not merely absent.
TEST_F(HostTest, StartupArgumentsComeFromTheCommandLineElseFromTheHandoffFile)
{
    const fs::path handoff = data.path() / ".vistaro_open";
    testing_kit::write_file(handoff, R"({"folder": "/from/ortelo", "subfolders": true})");

    api->set_startup_args({"/from/command line", false});
    auto answer = api->methods().call("get_startup_args", json::array());
    EXPECT_EQ(answer.value.dump(), R"({"folder":"/from/command line","subfolders":false})");
    // An answer from the command line leaves the handoff file where it is; the next step depends
    // on that.
    EXPECT_TRUE(fs::exists(handoff));

    // Empty arguments count as none given, so this call falls through to the file.
    api->set_startup_args({});
    answer = api->methods().call("get_startup_args", json::array());
    EXPECT_EQ(answer.value.dump(), R"({"folder":"/from/ortelo","subfolders":true})");
    // Reading the handoff file uses it up. Were it left behind, the following call would name
    // /from/ortelo again instead of an empty folder.
    EXPECT_FALSE(fs::exists(handoff));

    answer = api->methods().call("get_startup_args", json::array());
    EXPECT_EQ(answer.value.dump(), R"({"folder":"","subfolders":false})");
    EXPECT_TRUE(page->scripts().empty());
    EXPECT_TRUE(api->methods().has("get_startup_args"));
    EXPECT_TRUE(api->methods().has("open_folder"));
}

// Each refused call must answer with an error and leave the page alone. A script sent before the
// checks were done would clear the thumbnails of the folder still on show.
TEST_F(HostTest, OpenFolderRefusesWrongArgumentsAndFoldersThatCannotBeScanned)
{
    // One call and the start of its error text.
    struct Refused {
        json args;
        std::string error;
    };
    const std::string missing = (photos.path() / "missing").string();
    // The first three cases fail on the type of an argument, the last two on the folder itself.
    // The third passes a folder that exists, so only the second argument can be what is refused.
    const Refused cases[] = {
        {json::array(), "open_folder: argument 1 (path) must be a text"},
        {json::array({42}), "open_folder: argument 1 (path) must be a text"},
        {json::array({photos.path().string(), "yes"}), "open_folder: argument 2 (subfolders) must be true or false"},
        {json::array({""}), "No folder was given."},
        {json::array({missing}), "Cannot open the folder \"" + missing + "\": No such file or directory"},
    };
    // The whole error text is compared, including the system's own words for a missing folder.
    for (const auto& c : cases) {
        const auto answer = api->methods().call("open_folder", c.args);
        EXPECT_EQ(answer.error, c.error) << c.args.dump();
    }
    EXPECT_TRUE(page->scripts().empty());
}

// Nothing is loaded here, yet the folder still counts as opened: the base address carries the
// generation, 1 after the first call and 2 after the second.
TEST_F(HostTest, AnEmptyFolderAnswersWithoutLoadButStillRaisesTheGeneration)
{
    const auto reply = open_and_finish(photos.path());
    // Comparing the dumped texts checks the order of the keys as well as their values, which is
    // why the expected answer is an ordered_json.
    EXPECT_EQ(reply.dump(), ordered_json({{"count", 0}, {"port", 0}, {"base", server->base_address(1)}}).dump());
    EXPECT_EQ(api->folder_generation(), 1U);
    EXPECT_TRUE(page->scripts().empty());
    EXPECT_EQ(api->methods().call("open_folder", json::array({photos.path().string(), true})).value["base"],
              server->base_address(2));
}

// A folder of cached photos and the trace its load and maintenance give.
struct CachedCase {
    // The number of photos in the folder, all of which get a cache row before it is opened.
    int photos;
    // The pushes expected, each written as "batch", the number of records and the percentage sent
    // along.
    std::vector<std::string> pushes;
};

// All cases share one host and one page, so each looks only at the scripts added since its own
// start. The fixed scripts around the pushes are the same for every size; only the batches differ.
TEST_F(HostTest, CachedRecordsArePushedInFiveHundredsThenTheRestWithItsPercentage)
{
    // A full batch of 500 goes out with percentage 0, and only the remainder carries the real one.
    // 1200 photos give 500, 500 and a rest of 200 at 100; 1000 divide evenly, so there is no rest
    // and no push with 100.
    const CachedCase cases[] = {
        {1200, {"batch 500 0", "batch 500 0", "batch 200 100"}},
        {1000, {"batch 500 0", "batch 500 0"}},
        {3, {"batch 3 100"}},
    };
    std::vector<std::unique_ptr<testing_kit::TempFolder>> folders;  // kept, so no row goes stale
    for (const auto& c : cases) {
        const auto& folder = *folders.emplace_back(std::make_unique<testing_kit::TempFolder>());
        // With a row for every file, nothing is left for ExifTool, so the expected trace has no
        // "Reading metadata for ..." activity. The files hold just an "x" and could not be read as
        // photos anyway.
        cache_rows(name_only_photos(folder.path(), c.photos));
        const std::size_t before = page->scripts().size();
        const auto reply = open_and_finish(folder.path());
        EXPECT_EQ(reply["count"], c.photos);

        auto scripts = page->scripts();
        // The page keeps the scripts of the earlier cases too, so those are cut off before the
        // traces are compared.
        scripts.erase(scripts.begin(), scripts.begin() + static_cast<std::ptrdiff_t>(before));
        std::vector<std::string> expected{RESET, R"(setWorkerStatus(1, "Reading metadata"))"};
        expected.insert(expected.end(), c.pushes.begin(), c.pushes.end());
        expected.insert(expected.end(), {R"(setWorkerStatus(0, ""))", "onLoadingComplete()",
                                         R"(setWorkerStatus(1, "Cache maintenance"))",
                                         R"(setActivity("Checking for updated images..."))",
                                         R"(setActivity("All metadata up to date"))",
                                         R"(setActivity("Verifying thumbnail cache..."))",
                                         R"(setActivity("Verifying metadata cache..."))", R"(setActivity(""))",
                                         R"(setWorkerStatus(0, ""))"});
        EXPECT_EQ(trace(scripts), expected) << c.photos << " photos";

        // Every record once, in index order.
        std::vector<long long> indices;
        // The trace shows only the sizes of the batches. This looks inside them, since batches of
        // the right size could still repeat or skip a record.
        for (const auto& batch : calls_of(scripts, "onMetadataBatch")) {
            const auto args = call_arguments(batch);
            for (const auto& record : args[0]) {
                indices.push_back(record["idx"].get<long long>());
            }
        }
        ASSERT_EQ(indices.size(), static_cast<std::size_t>(c.photos));
        for (std::size_t i = 0; i < indices.size(); ++i) {
            ASSERT_EQ(indices[i], static_cast<long long>(i));
        }
    }
}

// The copies have no cache rows, so every record comes from ExifTool. The percentage counts the
// photos done so far, rounded down: 200 of 450 is 44, 400 of 450 is 88, and the last 50 make it
// 100.
TEST_F(HostTest, StalePhotosAreReadAndPushedInSlicesOfTwoHundred)
{
    copies_of_a_photo(photos.path(), 450);
    const auto reply = open_and_finish(photos.path());
    EXPECT_EQ(reply["count"], 450);

    const std::vector<std::string> expected{
        RESET,
        R"(setWorkerStatus(1, "Reading metadata"))",
        R"(setActivity("Reading metadata for 450 new images..."))",
        "batch 200 44",
        "batch 200 88",
        "batch 50 100",
        R"(setWorkerStatus(0, ""))",
        "onLoadingComplete()",
        R"(setWorkerStatus(1, "Cache maintenance"))",
        R"(setActivity("Checking for updated images..."))",
        R"(setActivity("All metadata up to date"))",
        R"(setActivity("Verifying thumbnail cache..."))",
        R"(setActivity("Verifying metadata cache..."))",
        R"(setActivity(""))",
        R"(setWorkerStatus(0, ""))",
    };
    EXPECT_EQ(trace(page->scripts()), expected);
    // The pauses are compared in their order as well as their lengths, so adding, dropping or
    // moving one in the load or in the maintenance pass fails here.
    EXPECT_EQ(pauses(), (std::vector<std::chrono::milliseconds>{3s, 50ms, 50ms, 50ms, 50ms, 1s}));
    // What was read must also have been stored, one row for each photo, so that a later load can
    // take it from the cache.
    EXPECT_EQ(cache->count_cached(), 450);
}

// An ExifTool whose first run waits (up to 30 s) until another run has begun, then notes in
// "verdict" whether one did ("overlapped") or not ("alone"), and runs the real ExifTool.
fs::path overlap_exiftool(const fs::path& folder)
{
    // mkdir succeeds for one process only, which makes that run the first; any other run leaves
    // the file "second" instead. The first looks for it 300 times, 0.1 s apart, and gives up after
    // 30 s with "alone". The closing exec hands the arguments and the input on unchanged, so both
    // runs still deliver real metadata.
    const std::string dir = folder.string();
    return testing_kit::write_file(folder / "overlap-exiftool",
                                   "#!/bin/sh\n"
                                   "if mkdir '" + dir + "/first' 2>/dev/null; then\n"
                                   "  i=0\n"
                                   "  while [ ! -e '" + dir + "/second' ] && [ $i -lt 300 ]; do sleep 0.1; i=$((i+1)); done\n"
                                   "  if [ -e '" + dir + "/second' ]; then echo overlapped; else echo alone; fi > '" + dir + "/verdict'\n"
                                   "else\n"
                                   "  touch '" + dir + "/second'\n"
                                   "fi\n"
                                   "exec '" + testing_kit::exiftool_program().string() + "' \"$@\"\n",
                                   0755);
}

// Two things are checked that pull against each other: the slices are read side by side, yet the
// pushes look as if they had been read one by one. The script's verdict proves the first, the
// indices and percentages the second.
TEST_F(HostTest, StaleSlicesAreReadAtOnceAndStillPushedInTheirOrder)
{
    const testing_kit::TempFolder tools;
    // The config file names the script before init_exiftool is called, and the host is built after
    // both. The verdict read further down also shows that the load really ran the script and not
    // the plain ExifTool.
    testing_kit::write_file(startup->config_file(), json{{"exiftool_path", overlap_exiftool(tools.path()).string()}}.dump());
    startup->exiftool().init_exiftool();
    make_api(2s, 3);
    copies_of_a_photo(photos.path(), 450);
    open_and_finish(photos.path());

    // The first slice's run waited for another one: the slices were read at once.
    EXPECT_EQ(testing_kit::read_file(tools.path() / "verdict"), "overlapped\n");
    // Yet the pushes are those of reading one slice after the other.
    const auto batches = calls_of(page->scripts(), "onMetadataBatch");
    ASSERT_EQ(batches.size(), 3U);
    std::vector<std::size_t> pushed;
    std::vector<json> percentages;
    for (const auto& batch : batches) {
        const auto args = call_arguments(batch);
        for (const auto& record : args[0])
            pushed.push_back(record["idx"].get<std::size_t>());
        // The percentage is the second argument of the push, after the list of records.
        percentages.push_back(args[1]);
    }
    std::vector<std::size_t> every(450);
    std::iota(every.begin(), every.end(), 0);
    EXPECT_EQ(pushed, every);
    // Pushing slices as their reads end could send the second before the first, which would change
    // the order of the indices or of these percentages.
    EXPECT_EQ(percentages, (std::vector<json>{44, 88, 100}));
    EXPECT_EQ(calls_of(page->scripts(), "onLoadingComplete").size(), 1U);
    EXPECT_EQ(cache->count_cached(), 450);
}

// An ExifTool that notes each start in "runs"; a run whose argument file names the photo in
// "held" waits (at most 20 s) until "go" exists; then it runs the real ExifTool.
fs::path holding_exiftool(const fs::path& folder)
{
    // The script stands between the host and ExifTool and copies the requests line by line. A
    // photo's path comes before the -execute line that ends its request, so a held request is not
    // counted in "reads" until "go" exists. The wait ends after 1000 rounds of 0.02 s, 20 s in
    // all. Reading with an empty IFS and -r keeps blanks and backslashes in paths as they are.
    const std::string dir = folder.string();
    // Each start adds a line to "runs"; each request passed on to ExifTool a line to "reads". A
    // request naming the photo in "held" waits there until "go" exists.
    return testing_kit::write_file(folder / "holding-exiftool",
                                   "#!/bin/sh\n"
                                   "echo run >> '" + dir + "/runs'\n"
                                   "held=$(cat '" + dir + "/held')\n"
                                   "while IFS= read -r line; do\n"
                                   "  if [ \"$line\" = \"$held\" ]; then\n"
                                   "    i=0\n"
                                   "    while [ ! -e '" + dir + "/go' ] && [ $i -lt 1000 ]; do sleep 0.02; i=$((i+1)); done\n"
                                   "  fi\n"
                                   "  case \"$line\" in -execute*) echo read >> '" + dir + "/reads' ;; esac\n"
                                   "  printf '%s\\n' \"$line\"\n"
                                   "done | exec '" + testing_kit::exiftool_program().string() + "' \"$@\"\n",
                                   0755);
}

// The first piece is held back while the test counts how many other requests get through. That
// count shows both that a slow read does not stop the other readers and that they do not run ahead
// without limit.
TEST_F(HostTest, ALoadReadsSmallPiecesThroughOneProcessPerReaderAndASlowReadHoldsUpOnlyItsOwnPush)
{
    const testing_kit::TempFolder tools;
    testing_kit::write_file(startup->config_file(),
                            json{{"exiftool_path", holding_exiftool(tools.path()).string()}}.dump());
    startup->exiftool().init_exiftool();
    // With three readers, the load is cut into twelve pieces of at most 50 photos, twelve read
    // ahead of their push: while the first piece is held, the other two readers read the other
    // eleven (300 photos: all of them; 900 photos: pieces of 50, as many as may wait to be pushed).
    for (const int photos_in_folder : {300, 900}) {
        SCOPED_TRACE(photos_in_folder);
        const fs::path folder = photos.path() / std::to_string(photos_in_folder);
        fs::create_directories(folder);
        copies_of_a_photo(folder, photos_in_folder);
        // The photo to hold must belong to the first piece. The first entry of the directory
        // listing is taken for it, and index_of confirms after the opening that it really has
        // index 0.
        fs::path first;
        for (const auto& entry : fs::directory_iterator(folder)) {
            first = entry.path();
            break;
        }
        testing_kit::write_file(tools.path() / "held", first.string());
        // All three files are left over from the round before. An old "go" would let the held read
        // through at once, and old lines in "runs" and "reads" would be added to the new counts.
        fs::remove(tools.path() / "go");
        fs::remove(tools.path() / "runs");
        fs::remove(tools.path() / "reads");
        // Counts the lines of a file the script writes. A file that does not exist yet cannot be
        // opened and gives 0, which is the right count before the first request.
        const auto lines_of = [&tools](const char* name) {
            std::ifstream in(tools.path() / name);
            int count = 0;
            for (std::string line; std::getline(in, line);)
                ++count;
            return count;
        };
        make_api(2s, 3);
        const vistaro::MethodAnswer answer = api->methods().call("open_folder", json::array({folder.string(), false}));
        ASSERT_FALSE(answer.error) << answer.error.value_or("");
        ASSERT_EQ(index_of(first), 0U);
        // These 15 s plus the 200 ms below stay under the 20 s after which the script stops
        // holding by itself, so the count is taken while the first piece is still waiting.
        const auto until = std::chrono::steady_clock::now() + 15s;
        while (lines_of("reads") < 11 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(10ms);
        // The loop above ends as soon as eleven reads are seen. This extra time lets a twelfth
        // show itself, so the check below also catches reading too far ahead.
        std::this_thread::sleep_for(200ms);
        // The count has to be taken before "go" is written, because the held request adds its own
        // line from then on.
        const int read_while_held = lines_of("reads");
        testing_kit::write_file(tools.path() / "go", "");
        api->_join_background();
        // 300 photos make twelve pieces of 25: one held, eleven read. 900 would make pieces of 75,
        // so the limit of 50 gives eighteen, and only twelve of them, the held one included, may
        // be under way before the first push.
        EXPECT_EQ(read_while_held, 11) << "reads made while the first waited";
        // Each reader keeps its one process for all its pieces. A process per piece would give
        // twelve or eighteen lines here.
        EXPECT_EQ(lines_of("runs"), 3) << "ExifTool processes started";
        // Pushed in slices of 200, every record once and in order.
        std::vector<std::size_t> pushed;
        for (const auto& batch : calls_of(page->scripts(), "onMetadataBatch")) {
            const auto args = call_arguments(batch);
            for (const auto& record : args[0])
                pushed.push_back(record["idx"].get<std::size_t>());
        }
        std::vector<std::size_t> every(static_cast<std::size_t>(photos_in_folder));
        std::iota(every.begin(), every.end(), 0);
        EXPECT_EQ(pushed, every);
        // The division rounds up: 300 photos give 499 / 200 = 2 pushes, 900 give 1099 / 200 = 5.
        // The size of the pieces read has no effect on the size of the pushes.
        EXPECT_EQ(calls_of(page->scripts(), "onMetadataBatch").size(),
                  static_cast<std::size_t>((photos_in_folder + 199) / 200));
        // The host goes before its page is replaced. The next round then starts with a new page,
        // so its pushes are counted from zero.
        api.reset();
        page = std::make_shared<vistaro::testing::RecordingPageWindow>();
    }
}

// The page is told to hold its calls, which makes the limit visible: the load must stop after four
// pushes and go on by exactly one when one is taken.
TEST_F(HostTest, ALoadKeepsAtMostFourPushesWaitingInThePageUntilItTakesThem)
{
    // Five pushes of cached records (500, 500, 500, 500, 200), read without ExifTool.
    copies_of_a_photo(photos.path(), 2200);
    std::vector<fs::path> paths;
    for (const auto& entry : fs::directory_iterator(photos.path()))
        paths.push_back(entry.path());
    cache_rows(paths);
    // Only the page taking a push lets the next one go within the test, never the wait running out.
    push_wait = 60s;
    // The host is built after push_wait is set and before the folder is opened, so the load runs
    // with the long wait.
    make_api();
    // Holding starts before the folder opens. Otherwise the page could take the first pushes at
    // once and the limit would never be reached.
    page->hold_calls(true);
    const vistaro::MethodAnswer answer = api->methods().call("open_folder", json::array({photos.path().string(), false}));
    ASSERT_FALSE(answer.error) << answer.error.value_or("");
    // Four pushes wait untaken; the fifth goes only once the page takes one.
    const auto pushes_seen = [this](std::size_t count) {
        // The count starts at zero in every call and goes through the scripts from the first one.
        // The second wait therefore counts the four earlier pushes again and ends at the fifth.
        std::size_t seen = 0;
        return page->wait_for([&seen, count](const std::string& script) {
            seen += script.starts_with("onMetadataBatch(") ? 1 : 0;
            return seen == count;
        });
    };
    ASSERT_TRUE(pushes_seen(vistaro::PUSHES_IN_PAGE));
    page->take_oldest_call();
    ASSERT_TRUE(pushes_seen(vistaro::PUSHES_IN_PAGE + 1));
    // After one push is taken, three are left and the fifth makes four again. A load that did not
    // wait would have had all five untaken at the same time.
    EXPECT_EQ(page->most_held_calls(), vistaro::PUSHES_IN_PAGE) << "a push went past four untaken ones";

    // Once the page takes them all, the load goes on to its end, every record once and in order.
    page->hold_calls(false);
    // The hold is lifted before this wait. A load that still had pushes to send into a full page
    // would otherwise keep the test waiting for push_wait.
    api->_join_background();
    const auto batches = calls_of(page->scripts(), "onMetadataBatch");
    ASSERT_EQ(batches.size(), 5U);
    std::vector<std::size_t> pushed;
    for (const auto& batch : batches) {
        const auto args = call_arguments(batch);
        for (const auto& record : args[0])
            pushed.push_back(record["idx"].get<std::size_t>());
    }
    std::vector<std::size_t> every(2200);
    std::iota(every.begin(), every.end(), 0);
    EXPECT_EQ(pushed, every);
    EXPECT_EQ(calls_of(page->scripts(), "onLoadingComplete").size(), 1U);
}

// The text travels two ways, through a real photo's metadata and straight through the activity and
// worker calls. Each script must be plain on the outside and still give back the exact text when
// its arguments are parsed.
TEST_F(HostTest, HostileTextsReachThePageUnchanged)
{
    // Each part is a character that could end something too early: quotes and the backslash a
    // string, the newline and U+2028 a line of script, "</script>" the script element. The
    // accented letter checks that other non-ASCII text survives as well.
    const std::string hostile = "He said \"it's\" \\ fine\nnext line\u2028</script><img src=x onerror=alert(1)> caf\u00e9";
    testing_kit::make_photo(photos.path(), "hostile.jpg",
                            {.tags = {{"IPTC:CodedCharacterSet", "UTF8"},
                                      {"IPTC:Caption-Abstract", hostile},
                                      {"IPTC:Keywords", "</script>"},
                                      {"IPTC:City", "l'\u00eele"}}});
    open_and_finish(photos.path());
    api->_set_activity(hostile);
    api->_worker_start(hostile);
    api->_worker_end();

    const auto scripts = page->scripts();
    // With only ASCII, no newline and no "</", a script reads the same whatever encoding or page
    // it is placed in. The texts above can meet this only in escaped form.
    for (const auto& script : scripts) {
        EXPECT_EQ(script.find("</"), std::string::npos) << script;
        EXPECT_EQ(script.find('\n'), std::string::npos) << script;
        // The cast matters where char is signed: a byte such as 0xE2 would be negative there, so
        // it would count as below 0x80 and pass.
        EXPECT_TRUE(std::all_of(script.begin(), script.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
            << script;
    }
    const auto batches = calls_of(scripts, "onMetadataBatch");
    ASSERT_EQ(batches.size(), 1U);
    // The first index picks the push's list of records, the second the only record in it.
    const auto record = call_arguments(batches[0])[0][0];
    EXPECT_EQ(record["description"], hostile);
    EXPECT_EQ(record["keywords"], json::array({"</script>"}));
    EXPECT_EQ(record["city"], "l'\u00eele");
    EXPECT_EQ(call_arguments(calls_of(scripts, "setActivity").back())[0], hostile);
    const auto statuses = calls_of(scripts, "setWorkerStatus");
    // The last status is the (0, "") sent by _worker_end, so the one carrying the text is the last
    // but one.
    EXPECT_EQ(call_arguments(statuses[statuses.size() - 2]), json::array({1, hostile}));
}

// An ExifTool that holds its first run until the test lets it go: the run announces itself
// through one named pipe and waits on another, then runs the real ExifTool. Only the run whose
// removal of the mark succeeds is held, however many start at once.
class HeldExiftool {
public:
    // Sets up everything the script needs before any run can begin. The pipes must exist first:
    // without them, the shell's "echo started >" would create an ordinary file and the two sides
    // would no longer wait for each other.
    explicit HeldExiftool(const fs::path& folder) : folder_{folder}
    {
        const fs::path program = folder_ / "held-exiftool";
        testing_kit::write_file(program,
                                "#!/bin/sh\n"
                                "if rm '" + (folder_ / "armed").string() + "' 2>/dev/null; then\n"
                                "  echo started > '" + started().string() + "'\n"
                                "  read line < '" + release().string() + "'\n"
                                "fi\n"
                                "exec '" + testing_kit::exiftool_program().string() + "' \"$@\"\n",
                                0755);
        EXPECT_EQ(::mkfifo(started().c_str(), 0600), 0);
        EXPECT_EQ(::mkfifo(release().c_str(), 0600), 0);
        // While this file exists, the next run is the one to be held. That run removes it, so
        // later runs go straight on to ExifTool.
        testing_kit::write_file(folder_ / "armed", "");
    }
    [[nodiscard]] fs::path program() const { return folder_ / "held-exiftool"; }
    // Waits until the held run has begun.
    void wait_started() const
    {
        // Opening a named pipe for reading blocks until some process opens it for writing. The
        // test therefore stops here until the script reaches its echo, with no polling and no time
        // limit.
        std::ifstream in{started()};
        std::string line;
        std::getline(in, line);
    }
    // Lets the held run go on.
    void let_go() const
    {
        // This open blocks in the same way until the script is reading. Calling it when no run is
        // held would wait without end.
        std::ofstream out{release()};
        out << "go\n";
    }

private:
    [[nodiscard]] fs::path started() const { return folder_ / "started"; }
    [[nodiscard]] fs::path release() const { return folder_ / "release"; }
    // Holds the script, the mark and both pipes. The folder belongs to the caller and has to
    // outlive this object and the runs it holds.
    fs::path folder_;
};

// The order of the steps makes the overlap certain: the old read is known to have begun, the new
// folder is opened and answered, and only then may the old read finish. Whatever the old load
// would push now comes too late.
TEST_F(HostTest, AFolderOpenedDuringALongReadSilencesTheOldLoad)
{
    const testing_kit::TempFolder tools;
    const HeldExiftool held{tools.path()};
    testing_kit::write_file(startup->config_file(), json{{"exiftool_path", held.program().string()}}.dump());
    startup->exiftool().init_exiftool();
    make_api(0ms, 1);  // not waited for, as when its read outlasts the wait; one read of all three

    const testing_kit::TempFolder old_folder;
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
        testing_kit::make_photo(old_folder.path(), name, {.tags = {{"IPTC:City", "Old"}}});
    }
    testing_kit::make_photo(photos.path(), "new.jpg", {.tags = {{"IPTC:City", "New"}}});

    auto answer = api->methods().call("open_folder", json::array({old_folder.path().string()}));
    ASSERT_FALSE(answer.error);
    // Kept from before the second opening, which puts another list in the store. The end of the
    // test uses it to see what the old read did.
    const auto old_list = store->current();
    held.wait_started();
    answer = api->methods().call("open_folder", json::array({photos.path().string()}));
    ASSERT_FALSE(answer.error);
    EXPECT_EQ(answer.value["base"], server->base_address(2));
    // Letting go earlier could let the old read end while its folder is still the current one, and
    // its push would then be rightful.
    held.let_go();
    api->_join_background();

    const auto scripts = page->scripts();
    EXPECT_EQ(std::count(scripts.begin(), scripts.end(), RESET), 2);
    // The search starts one past the beginning, because the first script is itself a RESET. What
    // is found is the second one, so this slice holds everything the page got from the old load
    // alone.
    const auto before_second = std::vector<std::string>(scripts.begin(), std::find(scripts.begin() + 1, scripts.end(), RESET));
    EXPECT_TRUE(calls_of(before_second, "onMetadataBatch").empty());
    EXPECT_TRUE(calls_of(before_second, "onLoadingComplete").empty());
    // Again the first RESET is skipped, so this part begins where the new folder took over.
    const auto after_second = from_script(std::vector<std::string>(scripts.begin() + 1, scripts.end()), RESET);
    const auto batches = calls_of(after_second, "onMetadataBatch");
    ASSERT_EQ(batches.size(), 1U);
    EXPECT_EQ(call_arguments(batches[0])[0].size(), 1U);
    EXPECT_EQ(call_arguments(batches[0])[0][0]["city"], "New");
    // Two loads ran but one completion is reported: the overtaken load must not tell the page that
    // loading is done.
    EXPECT_EQ(calls_of(scripts, "onLoadingComplete").size(), 1U);
    EXPECT_EQ(scripts.back(), R"(setWorkerStatus(0, ""))");

    // The old read finished on its own list; the new list holds only the new folder.
    EXPECT_TRUE(old_list->record(0)->meta_loaded);
    EXPECT_EQ(old_list->record(0)->meta.city, "Old");
    EXPECT_EQ(store->current()->size(), 1U);
    EXPECT_EQ(store->current()->record(0)->meta.city, "New");
}

// The counterpart of the test above: here the wait is long enough, so the second opening must let
// the old load push and complete before it sends its own RESET.
TEST_F(HostTest, AReadEndingWithinTheWaitIsPushedAndCompletedBeforeTheNewFolderOpens)
{
    const testing_kit::TempFolder tools;
    const HeldExiftool held{tools.path()};
    testing_kit::write_file(startup->config_file(), json{{"exiftool_path", held.program().string()}}.dump());
    startup->exiftool().init_exiftool();
    make_api(10min, 1);  // one read of all three, ending long before this limit: the wait ends with it
    // Keeps the maintenance pass at its starting pause until release_pause is set. Its scripts
    // thus cannot get in among the seven compared below.
    hold_starting_pause = true;

    const testing_kit::TempFolder old_folder;
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
        testing_kit::make_photo(old_folder.path(), name, {.tags = {{"IPTC:City", "Old"}}});
    }
    testing_kit::make_photo(photos.path(), "new.jpg", {.tags = {{"IPTC:City", "New"}}});

    ASSERT_FALSE(api->methods().call("open_folder", json::array({old_folder.path().string()})).error);
    held.wait_started();
    vistaro::MethodAnswer second;
    // The second opening waits for the old read, which waits for let_go. Made on the test's own
    // thread, the call would never return, because let_go comes after it. `second` is read only
    // after the join.
    std::thread opener{[&] { second = api->methods().call("open_folder", json::array({photos.path().string()})); }};
    held.let_go();
    opener.join();
    ASSERT_FALSE(second.error);
    auto scripts = page->scripts();  // the new load may have begun already
    // Six scripts of the old load and the RESET of the new one make seven. The smaller of the two
    // sizes is used because resize would fill up a shorter list with empty texts.
    scripts.resize(std::min<std::size_t>(scripts.size(), 7));
    EXPECT_EQ(trace(scripts), (std::vector<std::string>{
                                          RESET,
                                          R"(setWorkerStatus(1, "Reading metadata"))",
                                          R"(setActivity("Reading metadata for 3 new images..."))",
                                          "batch 3 100",
                                          R"(setWorkerStatus(0, ""))",
                                          "onLoadingComplete()",
                                          RESET,
                                      }));
    // Set only after the trace has been compared; the wait for the background work could not end
    // while the pause is held.
    release_pause.set();
    api->_join_background();

    // The old folder's maintenance pass saw the new generation after its pause and did nothing.
    const auto statuses = calls_of(page->scripts(), "setWorkerStatus");
    // Two loads completed, but only the new folder's maintenance pass announces itself.
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), R"(setWorkerStatus(1, "Cache maintenance"))"), 1);
    EXPECT_EQ(calls_of(page->scripts(), "onLoadingComplete").size(), 2U);
    EXPECT_EQ(page->scripts().back(), R"(setWorkerStatus(0, ""))");
}

// The worker is started while there is no window, so its status can reach the page only if the
// host remembered it. The activity text has no such memory: it is gone, and the later window never
// sees it.
TEST_F(HostTest, WithoutAWindowNothingIsPushedButWorkersAreStillCounted)
{
    api->set_window(nullptr);
    api->_worker_start("AI analysis");
    api->_set_activity("lost");
    api->set_window(page);
    // Asks for the current status to be sent again. The count of 1 and the name both come from the
    // start made without a window.
    api->_push_worker_status();
    api->_worker_end();
    EXPECT_EQ(page->scripts(), (std::vector<std::string>{R"(setWorkerStatus(1, "AI analysis"))",
                                                         R"(setWorkerStatus(0, ""))"}));
}

TEST_F(HostTest, APhotoChangedOnDiskIsReadAgainWithOnlyItsExistingThumbnailsRewritten)
{
    const fs::path changed = testing_kit::make_photo(photos.path(), "changed.jpg", {.tags = {{"IPTC:City", "Before"}}});
    const fs::path kept = testing_kit::make_photo(photos.path(), "kept.jpg", {.tags = {{"IPTC:City", "Same"}}});
    open_and_finish(photos.path());

    const auto key = [](const fs::path& photo, int width) { return suite::thumb_cache_key(photo.string(), width); };
    // Short texts take the place of thumbnails, so a rewritten file is told from an untouched one
    // by its content. The changed photo has a file for width 300 only, while memory holds 300 and
    // 600.
    testing_kit::write_file(thumb_dir() / key(changed, 300), "old");
    testing_kit::write_file(thumb_dir() / key(kept, 300), "old kept");
    auto& memory = thumbs->_thumb_mem_cache();
    memory.put(key(changed, 300), "old");
    memory.put(key(changed, 600), "old");
    memory.put(key(kept, 300), "old kept");
    (void)testing_kit::run_exiftool({"-overwrite_original", "-IPTC:City=After", changed.string()});
    // Moving the time ten seconds on makes the photo differ from its stored stamp even where the
    // file system keeps times coarsely.
    fs::last_write_time(changed, fs::last_write_time(changed) + 10s);

    const std::size_t before = page->scripts().size();
    open_and_finish(photos.path());
    auto scripts = page->scripts();
    scripts.erase(scripts.begin(), scripts.begin() + static_cast<std::ptrdiff_t>(before));

    // The scan takes no row its photo has moved past: the page gets the photo's new values from
    // the load's read, and the cached ones of the other photo.
    const auto list = store->current();
    const std::size_t idx = list->index_of(changed.string()).value();
    std::map<std::size_t, std::vector<std::string>> cities;
    // Gathers every city pushed for each index. The lists of exactly one entry below show that no
    // record was pushed twice, first with the old value and then with the new.
    for (const auto& push : vistaro::testing::pushes(scripts)) {
        for (const auto& record : push[0]) {
            cities[record["idx"].get<std::size_t>()].push_back(record["city"].get<std::string>());
        }
    }
    EXPECT_EQ(cities[idx], std::vector<std::string>{"After"});
    // The folder holds two photos, so their indices are 0 and 1, and 1 - idx is the other one.
    EXPECT_EQ(cities[1 - idx], std::vector<std::string>{"Same"});
    EXPECT_EQ(list->record(idx)->meta.city, "After");
    EXPECT_EQ(list->record(1 - idx)->meta.city, "Same");
    // The row is asked for with the stamp the file has now, so a row left from before the change
    // would not answer.
    EXPECT_TRUE(cache->get_cached_meta(changed.string(), *suite::file_stamp(changed)));
    const auto activities = calls_of(scripts, "setActivity");
    ASSERT_GE(activities.size(), 3U);
    EXPECT_EQ(activities.at(0), R"(setActivity("Reading metadata for 1 new images..."))");
    EXPECT_EQ(activities.at(2), R"(setActivity("Refreshed 1 updated images"))");
    EXPECT_EQ(pauses().at(pauses().size() - 1), 2s);

    const std::string rewritten = testing_kit::read_file(thumb_dir() / key(changed, 300));
    // FF D8 are the first two bytes of every JPEG, so the text "old" has been replaced by a real
    // picture.
    EXPECT_EQ(rewritten.substr(0, 2), "\xff\xd8");
    // Width 600 was known only in memory and 1200 nowhere. The refresh makes no file for a width
    // that had none on disk.
    EXPECT_FALSE(fs::exists(thumb_dir() / key(changed, 600)));
    EXPECT_FALSE(fs::exists(thumb_dir() / key(changed, 1200)));
    EXPECT_EQ(testing_kit::read_file(thumb_dir() / key(kept, 300)), "old kept");
    // Both entries in memory are dropped, also the 600 one without a file. Left in place, they
    // would go on serving the old picture.
    EXPECT_FALSE(memory.get(key(changed, 300)));
    EXPECT_FALSE(memory.get(key(changed, 600)));
    EXPECT_EQ(memory.get(key(kept, 300)), "old kept");
}

// Three parts follow each other: the folder answers while the cache is locked, the rows that still
// fit their photos are pushed first, and the two rewritten photos follow after a new read.
TEST_F(HostTest, TheFolderAnswersBeforeAnyCacheRowAndEveryPhotoRewrittenSinceWithItsTimeKeptShowsWhatItHoldsNow)
{
    std::vector<fs::path> all;
    for (int i = 0; i < 6; ++i) {
        all.push_back(testing_kit::make_photo(photos.path(), "p" + std::to_string(i) + ".jpg",
                                              {.tags = {{"IPTC:City", "Before"}}}));
    }
    open_and_finish(photos.path());  // every row read from its photo and stored
    // Another program rewrites two photos and keeps their time, as ExifTool's -P does.
    const std::vector<fs::path> rewritten{all[1], all[4]};
    for (const fs::path& photo : rewritten) {
        // With -P the modification time stays what it was, so that time alone cannot reveal the
        // change. -overwrite_original keeps ExifTool from leaving a backup copy beside the photo.
        const auto run = testing_kit::run_exiftool({"-P", "-overwrite_original", "-IPTC:City=After", photo.string()});
        ASSERT_EQ(run.exit_code, 0) << run.err;
    }

    const std::size_t before = page->scripts().size();
    // While the cache cannot be asked at all, the folder still answers: its first screen waits
    // for the listing only.
    std::unique_lock held{cache->lock()};
    // The opening runs on another thread while this one keeps the cache locked. An opening that
    // needs the cache then shows up as a missed time limit instead of stopping the test.
    auto opened = std::async(std::launch::async, [&] {
        return api->methods().call("open_folder", json::array({photos.path().string(), false}));
    });
    const bool answered = opened.wait_for(10s) == std::future_status::ready;
    EXPECT_TRUE(answered) << "the folder's answer waited for the cache";
    // Copied before the lock is given back, so it holds only what the page got while no row could
    // be looked at.
    const auto while_held = page->scripts();
    const std::vector<std::string> since{while_held.begin() + static_cast<std::ptrdiff_t>(before), while_held.end()};
    EXPECT_TRUE(vistaro::testing::pushes(since).empty()) << "no record before its row was checked";
    // The lock has to go before get(): an opening stuck on the cache would otherwise be waited for
    // without end.
    held.unlock();
    const vistaro::MethodAnswer answer = opened.get();
    ASSERT_FALSE(answer.error) << answer.error.value_or("");
    EXPECT_EQ(answer.value["count"], 6);
    api->_join_background();

    auto scripts = page->scripts();
    scripts.erase(scripts.begin(), scripts.begin() + static_cast<std::ptrdiff_t>(before));
    const auto list = store->current();
    std::set<std::size_t> changed;
    for (const fs::path& photo : rewritten) {
        changed.insert(index_of(photo));
    }
    // The first push holds the unchanged photos from their rows, before any read; each rewritten
    // photo is pushed once, with what it holds now, after its read.
    const auto batches = vistaro::testing::pushes(scripts);
    // Four photos match their rows and two do not, which gives one push from the cache and one
    // from ExifTool.
    ASSERT_EQ(batches.size(), 2U) << ::testing::PrintToString(trace(scripts));
    std::set<std::size_t> first;
    for (const auto& record : batches[0][0]) {
        first.insert(record["idx"].get<std::size_t>());
        EXPECT_EQ(record["city"], "Before");
    }
    EXPECT_EQ(first.size(), 4U);
    for (const std::size_t idx : changed) {
        EXPECT_FALSE(first.contains(idx)) << idx;
    }
    std::set<std::size_t> second;
    for (const auto& record : batches[1][0]) {
        second.insert(record["idx"].get<std::size_t>());
        EXPECT_EQ(record["city"], "After");
    }
    EXPECT_EQ(second, changed);
    const auto reading = std::find(scripts.begin(), scripts.end(), R"(setActivity("Reading metadata for 2 new images..."))");
    ASSERT_NE(reading, scripts.end());
    // The first push must come before the announcement of the read, so the unchanged photos do not
    // wait for ExifTool.
    EXPECT_LT(std::find_if(scripts.begin(), scripts.end(), [](const std::string& script) {
                  return script.starts_with("onMetadataBatch(");
              }),
              reading);
    // No row stays trusted past its photo: the records and rows hold what every photo holds now.
    for (std::size_t idx = 0; idx < list->size(); ++idx) {
        const std::string want = changed.contains(idx) ? "After" : "Before";
        EXPECT_EQ(list->record(idx)->meta.city, want) << idx;
        // Each row is looked up with the photo's present stamp. A rewritten photo whose row still
        // had its earlier stamp would find nothing here.
        const auto row = cache->get_cached_meta(list->path(idx), *suite::file_stamp(list->path(idx)));
        ASSERT_TRUE(row) << idx;
        EXPECT_EQ(row->city, want) << idx;
    }
}

// The thumbnails are judged by their colour. Whether a file was written again says little, while a
// blue thumbnail can only come from the new picture.
TEST_F(HostTest, APhotoReplacedByAnotherPictureGetsItsThumbnailsMadeAgainByTheMaintenancePass)
{
    const fs::path photo = testing_kit::make_photo(photos.path(), "photo.jpg", {.width = 640, .height = 480});
    open_and_finish(photos.path());
    // Both widths made as Tagmend's cache build makes them, from the grey photo.
    const auto thumb = [&](int width) { return thumb_dir() / suite::thumb_cache_key(photo.string(), width); };
    for (const int width : {300, 600}) {
        ASSERT_TRUE(suite::make_thumbnail_entry(cache.get(), thumb_dir(), photo.string(), width));
    }

    // The new picture is blue and has the same size as before, so the size of the picture gives no
    // hint of the change. The time is moved on in the next step.
    testing_kit::write_solid_jpeg(photo, 640, 480, {0, 0, 255});
    fs::last_write_time(photo, fs::last_write_time(photo) + 10s);
    open_and_finish(photos.path());
    for (const int width : {300, 600}) {
        const testing_kit::Rgb colour = testing_kit::average_colour(thumb(width));
        // JPEG does not keep colours exactly, so limits are used instead of equal values. A grey
        // picture has about the same value in all three channels and cannot pass both checks.
        EXPECT_GT(colour[2], 200) << width;
        EXPECT_LT(colour[0], 40) << width;
    }
}

TEST_F(HostTest, TheCleanupKeepsTheRowsOfAPhotoItCannotExamine)
{
    // A path the system cannot answer for (a link to itself on the way) may still hold a photo; a
    // path under a file certainly holds none.
    fs::create_directory_symlink(photos.path() / "loop", photos.path() / "loop");
    // Following the link never arrives anywhere, so the system reports an error other than "not
    // found". That leaves open whether the photo exists, and its rows and thumbnail must stay.
    const std::string unexamined = (photos.path() / "loop" / "photo.jpg").string();
    const fs::path file = testing_kit::write_file(photos.path() / "file.jpg", "x");
    // A regular file cannot contain anything, so this path certainly names no photo, although the
    // system's error differs from that of a plain missing file.
    const std::string under_a_file = (file / "photo.jpg").string();
    cache_rows({file});
    cache->store_batch({{unexamined, {}}, {under_a_file, {}}});
    const fs::path kept_thumb = testing_kit::write_file(thumb_dir() / suite::thumb_cache_key(unexamined, 300), "t");
    const fs::path gone_thumb = testing_kit::write_file(thumb_dir() / suite::thumb_cache_key(under_a_file, 300), "t");
    cache->store_thumb_path(unexamined, 300, kept_thumb.string());
    cache->store_thumb_path(under_a_file, 300, gone_thumb.string());

    api->_cleanup_orphan_thumbs();

    EXPECT_TRUE(fs::exists(kept_thumb));
    EXPECT_FALSE(fs::exists(gone_thumb));
    EXPECT_EQ(cache->all_thumb_entries(), (std::vector<suite::ThumbEntry>{{unexamined, 300, kept_thumb.string()}}));
    // Both lists are sorted before they are compared, so the test does not depend on the order in
    // which the cache returns its rows.
    auto rows = cache->all_meta_paths();
    std::sort(rows.begin(), rows.end());
    auto expected = std::vector<std::string>{file.string(), unexamined};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(rows, expected);
}

// One photo exists and two do not, and one of the missing photos has a recorded thumbnail outside
// the thumbnail folder. Its row must go like the others, but the file it names must stay, because
// the cleanup deletes only inside its own folder.
TEST_F(HostTest, TheCleanupDropsRowsOfDeletedPhotosAndDeletesOnlyFilesInTheThumbnailFolder)
{
    const fs::path alive = testing_kit::write_file(photos.path() / "alive.jpg", "x");
    const std::string gone = (photos.path() / "gone.jpg").string();
    // A path whose whole drive is absent counts as a missing photo like any other, so its row is
    // one of the two stale entries in the texts below.
    const std::string unplugged = "/media/unplugged-drive/photo.jpg";
    cache_rows({alive});
    cache->store_batch({{gone, {}}, {unplugged, {}}});

    const testing_kit::TempFolder elsewhere;
    const fs::path gone_thumb = testing_kit::write_file(thumb_dir() / suite::thumb_cache_key(gone, 300), "t");
    const fs::path outside = testing_kit::write_file(elsewhere.path() / suite::thumb_cache_key(gone, 600), "t");
    const fs::path alive_thumb = testing_kit::write_file(thumb_dir() / suite::thumb_cache_key(alive.string(), 300), "t");
    cache->store_thumb_path(gone, 300, gone_thumb.string());
    cache->store_thumb_path(gone, 600, outside.string());
    cache->store_thumb_path(alive.string(), 300, alive_thumb.string());

    api->_cleanup_orphan_thumbs();

    EXPECT_FALSE(fs::exists(gone_thumb));
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_TRUE(fs::exists(alive_thumb));
    EXPECT_EQ(cache->all_thumb_entries(),
              (std::vector<suite::ThumbEntry>{{alive.string(), 300, alive_thumb.string()}}));
    EXPECT_EQ(cache->all_meta_paths(), std::vector<std::string>{alive.string()});
    // The last summary counts deleted files, not dropped rows: two thumbnail rows of the missing
    // photo went, but only the one file in the thumbnail folder was removed.
    EXPECT_EQ(page->scripts(), (std::vector<std::string>{
                                   R"(setActivity("Verifying thumbnail cache..."))",
                                   R"(setActivity("Verifying metadata cache..."))",
                                   R"(setActivity("Removing 2 stale metadata entries..."))",
                                   R"(setActivity("1 orphan thumbnails removed; 2 stale metadata entries removed"))",
                                   R"(setActivity(""))",
                               }));
    EXPECT_EQ(pauses(), std::vector<std::chrono::milliseconds>{3s});
}

// A missing thumbnail folder stops the cleanup before it judges any row. The photo of both rows is
// really gone, so they would be dropped if the cleanup went on.
TEST_F(HostTest, WithoutTheThumbnailFolderTheCleanupTouchesNothing)
{
    const std::string gone = (photos.path() / "gone.jpg").string();
    cache->store_batch({{gone, {}}});
    cache->store_thumb_path(gone, 300, (thumb_dir() / suite::thumb_cache_key(gone, 300)).string());
    fs::remove_all(data.path() / "thumbcache");

    api->_cleanup_orphan_thumbs();

    EXPECT_EQ(cache->count_cached(), 1);
    EXPECT_EQ(cache->count_thumbs(), 1);
    // The activity is cleared straight after the first step, and "Verifying metadata cache..."
    // never appears: the metadata rows are not examined either.
    EXPECT_EQ(page->scripts(),
              (std::vector<std::string>{R"(setActivity("Verifying thumbnail cache..."))", R"(setActivity(""))"}));
}

} // namespace
