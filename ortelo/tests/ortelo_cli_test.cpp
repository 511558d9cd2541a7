/*
 * Runs the built ortelo program as a child process and checks its exit status, printed text, the
 * tags read back from the photos and what it leaves in the data folder. The fixture's constructor
 * points the program at a fake Nominatim through an environment variable, while the chat service
 * is reached through config.json, so a test that needs AI writes that file before it starts the
 * program. Photos go into the child's working folder, so arguments can be bare file names. The
 * last tests are about config.json itself: a malformed file, a key that cannot be unlocked, and
 * two processes saving at once.
 */
#include "platform/base64.hpp"
#include "platform/child_process.hpp"
#include "platform/file_lock.hpp"
#include "platform/secret_box.hpp"
#include "suite/cache/metadata_cache.hpp"
#include "suite/path_key.hpp"
#include "testing/fake_http_service.hpp"
#include "testing/file_io.hpp"
#include "testing/full_filesystem.hpp"
#include "testing/photo_fixtures.hpp"
#include "testing/tag_reader.hpp"
#include "testing/temp_folder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <thread>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing_kit::FakeRequest;
using testing_kit::FakeResponse;
using testing_kit::PhotoSpec;

// The default position of photos made by the fixture. Tests that use it share one place, so a
// second photo can be answered from the geocoding cache; a photo without GPS needs an explicit
// empty PhotoSpec.
const PhotoSpec AT_TURKU{.gps = testing_kit::GpsPosition{60.4518, 22.2666}};

// Returns a chat-completions answer whose message is `content`.
FakeResponse chat_answer(const std::string& content)
{
    // The extra braces round the choice make "choices" an array of one object: nlohmann turns a
    // list made up of string-keyed pairs into an object and other lists into arrays.
    return FakeResponse::text(
        nlohmann::json{{"choices", {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", content}}},
                                     {"finish_reason", "stop"}}}}}
            .dump());
}

// Runs of the built program against a fresh data folder, fake Nominatim and chat services, with
// photos in a folder that is also the program's working folder.
class OrteloCli : public ::testing::Test {
protected:
    // The members are already constructed when this body runs, so the service has its address. The
    // last argument of setenv replaces the value an earlier test in the same process left behind.
    OrteloCli()
    {
        ::setenv("ORTELO_NOMINATIM_URL", nominatim_.base_url().c_str(), 1);
        // The default answer has a city, a state and a country but nothing below the city, which
        // is why the expected output ends with a bare "Sublocation: " line.
        nominatim_.on("GET", "/reverse",
                      FakeResponse::text(R"({"address":{"city":"Turku","state":"Southwest Finland",)"
                                         R"("country":"Finland","country_code":"fi"}})"));
        // An output stream does not create missing folders, so the folder must exist before a test
        // writes config.json into it.
        fs::create_directories(data_.data_folder());
    }

    // Writes config.json with these settings.
    void configure(const nlohmann::json& settings) const
    {
        // The file is replaced as a whole, so a second call drops the earlier settings instead of
        // merging with them. The temporary stream closes at the end of the statement, so the text
        // is on disk before the program can start.
        std::ofstream{data_.data_folder() / "config.json"} << nlohmann::json{{"settings", settings}}.dump(2);
    }

    // Sets an AI key and the fake chat service as the endpoint.
    void configure_ai() const
    {
        // The endpoint ends in "/v1" and the tests register their answers under
        // "/v1/chat/completions", so the program must add the rest of the path itself. The key is
        // a recognisable text that a test can search for in the output.
        configure({{"ai_api_key", "sk-test-cli-0123"}, {"ai_endpoint", chat_.base_url() + "/v1"}});
    }

    // Runs the program with these arguments in the photo folder.
    platform::ProcessResult ortelo(std::vector<std::string> args) const
    {
        // The arguments are taken by value, so putting the program's path in front does not change
        // the caller's list, which some tests reuse as trace text.
        args.insert(args.begin(), (fs::path{SUITE_BINARY_DIR} / "bin" / "ortelo").string());
        platform::SpawnOptions options;
        options.working_dir = photos_.path();
        // Blocks until the program ends, for at most 120 seconds. A program that does not start
        // fails the test here; the exit status is left to the caller, since many tests expect one
        // other than 0. EXPECT is needed because the ASSERT macros cannot be used in a method that
        // returns a value.
        auto result = platform::run_process(args, 120s, options);
        EXPECT_TRUE(result.started) << result.error;
        return result;
    }

    // Starts the program with these arguments in the photo folder and returns at once.
    platform::ChildProcess start_ortelo(std::vector<std::string> args) const
    {
        args.insert(args.begin(), (fs::path{SUITE_BINARY_DIR} / "bin" / "ortelo").string());
        platform::SpawnOptions options;
        options.working_dir = photos_.path();
        // Unlike ortelo(), this checks nothing: the caller holds the child and has to read its
        // output and wait for its end.
        return platform::ChildProcess{args, options};
    }

    // Returns the names in the data folder that start with `prefix`.
    std::vector<std::string> data_files(const std::string& prefix) const
    {
        std::vector<std::string> names;
        // The order of a directory iterator is unspecified, so callers check the number of names
        // before they use one.
        for (const auto& entry : fs::directory_iterator{data_.data_folder()}) {
            if (entry.path().filename().string().starts_with(prefix)) {
                names.push_back(entry.path().filename().string());
            }
        }
        return names;
    }

    // Returns the text of the run logs.
    std::string run_logs() const
    {
        std::string text;
        // The logs of several runs are joined in no particular order, so callers search or count
        // text and do not rely on its position. The iterator throws if the log folder does not
        // exist, so a run must have come first.
        for (const auto& entry : fs::directory_iterator{data_.data_folder() / "log"}) {
            text += testing_kit::read_file(entry.path());
        }
        return text;
    }

    // Writes a fixture photo.
    fs::path photo(const std::string& name, const PhotoSpec& spec = AT_TURKU) const
    {
        return testing_kit::make_photo(photos_.path(), name, spec);
    }

    testing_kit::TempDataFolder data_;
    testing_kit::TempFolder photos_;
    testing_kit::FakeHttpService nominatim_;
    testing_kit::FakeHttpService chat_;
};

TEST_F(OrteloCli, HeadlessGeocodeWritesThePlaceOfARelativePathAndPrintsItsLines)
{
    const auto file = photo("photo.jpg");
    const auto db = data_.data_folder() / suite::IMAGE_CACHE_FILE_NAME;
    {
        // An entry for the photo is stored first, so that its absence after the run shows that the
        // program removed it. The cache is closed before the program opens the same file.
        suite::MetadataCache cache{db};
        // The key is the normalised full path, while the program is given just "photo.jpg". The
        // entry disappears only if the program resolves its argument against the working folder
        // and arrives at the same key.
        cache.store_batch({{suite::normalise_path(file), {}}});
        cache.close();
    }
    const std::string lines = "Country: Finland\nState: Southwest Finland\nCity: Turku\nSublocation: \n";
    const auto result = ortelo({"--headless", "--mode", "geocode", "photo.jpg"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, lines);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(testing_kit::read_tag(file, "IPTC:City"), "Turku");
    EXPECT_EQ(testing_kit::read_tag(file, "IPTC:Province-State"), "Southwest Finland");
    EXPECT_EQ(testing_kit::read_tag(file, "IPTC:Country-PrimaryLocationName"), "Finland");
    // A part of the place that the service did not give is left out of the photo altogether, not
    // written as an empty tag.
    EXPECT_EQ(testing_kit::read_tag(file, "IPTC:Sub-location"), std::nullopt);
    EXPECT_EQ(nominatim_.requests("/reverse").size(), 1U);
    {
        suite::MetadataCache cache{db};
        EXPECT_THAT(cache.all_meta_paths(), IsEmpty());  // the written photo is read again by the browser
        cache.close();
    }

    // The second photo at the same place comes from the geocoding cache; --headless may stand last.
    photo("again.jpg");
    // This is a new process, so an answer without a further request must come from what the first
    // run stored on disk. The count of requests below therefore stays at 1.
    const auto cached = ortelo({"--mode", "geocode", "./again.jpg", "--headless"});
    EXPECT_EQ(cached.exit_code, 0) << cached.err;
    EXPECT_EQ(cached.out, lines);
    EXPECT_EQ(nominatim_.requests("/reverse").size(), 1U);
}

TEST_F(OrteloCli, HeadlessGeocodeOfAHeicPhotoWritesTheXmpCopies)
{
    // Making the fixture needs a HEIC encoder, which not every machine has, so the test is skipped
    // there instead of failing.
    if (!testing_kit::heic_encoding_available()) {
        GTEST_SKIP() << "no HEIC encoder";
    }
    PhotoSpec spec = AT_TURKU;
    spec.format = testing_kit::PhotoFormat::Heic;
    const auto file = photo("photo.heic", spec);
    const auto result = ortelo({"--headless", "--mode", "geocode", "photo.heic"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "Country: Finland\nState: Southwest Finland\nCity: Turku\nSublocation: \n");
    // For this format the place is looked up in the XMP tags, where the JPEG tests read the IPTC
    // ones.
    EXPECT_EQ(testing_kit::read_tag(file, "XMP-photoshop:City"), "Turku");
    EXPECT_EQ(testing_kit::read_tag(file, "XMP-photoshop:Country"), "Finland");
}

// Covers two ways to end up without a place: the photo has no position, or the service gives no
// result. Both are reported on standard output with status 2.
TEST_F(OrteloCli, HeadlessGeocodeWithoutAPlaceOrPositionEndsWithStatusTwo)
{
    photo("nogps.jpg", PhotoSpec{});
    const auto no_gps = ortelo({"--headless", "--mode", "geocode", "nogps.jpg"});
    EXPECT_EQ(no_gps.exit_code, 2);
    EXPECT_EQ(no_gps.out, "nogps.jpg has no GPS data.\n");
    // This check has to stand before the second run, which does ask the service. It shows that a
    // missing position ends the run before any request.
    EXPECT_THAT(nominatim_.requests(), IsEmpty());

    const auto file = photo("photo.jpg");
    // Replaces the good answer that the constructor registered for the same method and path.
    nominatim_.on("GET", "/reverse", FakeResponse::status_only(500, "down"));
    const auto failed = ortelo({"--headless", "--mode", "geocode", "photo.jpg"});
    EXPECT_EQ(failed.exit_code, 2);
    EXPECT_EQ(failed.out, "Geocoding failed — no result from Nominatim\n");
    EXPECT_EQ(testing_kit::read_tag(file, "IPTC:City"), std::nullopt);
}

TEST_F(OrteloCli, AGeocodeWriteThatFailsEndsWithStatusTwo)
{
    // An ExifTool that answers its version but refuses every write. (A write that times out is
    // shown by the single-file tests, whose time-out is short.)
    testing_kit::TempFolder tools;
    const auto failing = tools.path() / "exiftool";
    // The version query succeeds, so the program accepts the script as an ExifTool and gets as far
    // as the write. Any other call prints an error and ends with 1.
    std::ofstream{failing} << "#!/bin/sh\nif [ \"$1\" = \"-ver\" ]; then echo 12.57; exit 0; fi\n"
                              "echo 'Error: disk full' >&2\nexit 1\n";
    // A file made by an output stream is not executable, so the owner's permissions are set before
    // the program tries to run the script.
    fs::permissions(failing, fs::perms::owner_all);
    // The path stands at the top level of config.json, not under "settings", so configure() cannot
    // be used here.
    std::ofstream{data_.data_folder() / "config.json"} << nlohmann::json{{"exiftool_path", failing.string()}}.dump();
    const auto file = photo("photo.jpg");
    const auto result = ortelo({"--headless", "--mode", "geocode", "photo.jpg"});
    EXPECT_EQ(result.exit_code, 2) << result.err;
    // The reason for a failed write belongs to the result and goes to standard output; standard
    // error stays free for errors of the run itself.
    EXPECT_THAT(result.out, ::testing::StartsWith("Write failed: "));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(testing_kit::read_tag(file, "IPTC:City"), std::nullopt);
}

TEST_F(OrteloCli, WithoutHeadlessAndWithoutADisplayTheResultBoxTextIsPrinted)
{
    ::unsetenv("DISPLAY");
    photo("photo.jpg");
    const auto result = ortelo({"--mode", "geocode", "photo.jpg"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    // The box's title, the file name and a blank line come first, then the same four lines that a
    // headless run prints.
    EXPECT_EQ(result.out, "Ortelo — Geocode\nphoto.jpg\n\nCountry: Finland\nState: Southwest Finland\nCity: Turku\n"
                          "Sublocation: \n");
}

TEST_F(OrteloCli, AGeocodeOnAFullDiskSaysSoAndNamesThePhotoFolderOrTheLocationStore)
{
    // Without a display the box's title and text are printed: the one box of the run.
    ::unsetenv("DISPLAY");
    const fs::path store = data_.data_folder() / "geocache.db";
    // One combination of the folder that is full and the way the result is shown. The full folder
    // decides which message appears; headless decides the stream and, for the photo folder, the
    // exit status.
    struct Case {
        const char* what;
        fs::path full_folder;
        bool headless;
        int exit_code;
        std::string out;  // how standard output starts; the rest is ExifTool's reason
        std::string err;  // a line standard error holds
    };
    const std::string photo_folder_full =
        "Write failed: The disk that holds the folder is full, so the photo cannot be written: " +
        photos_.path().string() + " — Error: ";
    const std::string store_full = "The disk that holds \"" + store.string() + "\" is full (";
    // A photo that cannot be written gives status 2 when headless but 0 when the box has told the
    // user. A location store that cannot be written gives 1 either way, as the run itself could
    // not go on.
    const std::vector<Case> cases{
        {"photo folder, headless", photos_.path(), true, 2, photo_folder_full, ""},
        {"photo folder, box", photos_.path(), false, 0, "Ortelo — Geocode\nphoto.jpg\n\n" + photo_folder_full, ""},
        {"data folder, headless", data_.data_folder(), true, 1, "", "ERROR: " + store_full},
        {"data folder, box", data_.data_folder(), false, 1, "Error\nphoto.jpg\n\n" + store_full, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The disk belongs to one pass of the loop and is gone before the next case sets up its
        // own, so the cases do not fill each other's folders.
        testing_kit::FullFilesystem disk{c.full_folder};
        if (!disk.available()) {
            GTEST_SKIP() << disk.failure();
        }
        // The photo is made after the disk is in place, so that it lies on it when the photo
        // folder is the full one, and before fill(), while there is still room for it.
        const auto file = photo("photo.jpg");
        disk.fill();
        std::vector<std::string> args{"--mode", "geocode", "photo.jpg"};
        if (c.headless) {
            args.insert(args.begin(), "--headless");
        }
        const auto result = ortelo(args);
        EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
        EXPECT_TRUE(result.out.starts_with(c.out)) << result.out;
        EXPECT_THAT(result.err, HasSubstr(c.err));
        // A full disk must come out as one of the messages above, not as a line with the program's
        // own "ortelo: " prefix.
        EXPECT_THAT(result.err, ::testing::Not(HasSubstr("ortelo: ")));
        EXPECT_EQ(testing_kit::read_tag(file, "IPTC:City"), std::nullopt);
        // Clears the photo away so the next case starts from a newly made one under the same name.
        fs::remove(file);
    }
}

TEST_F(OrteloCli, HeadlessAiWritesTheAnalysisOrReportsWhyNot)
{
    struct Case {
        const char* what;
        FakeResponse answer;
        std::string out;
        int exit_code;
        std::optional<std::string> keywords;  // IPTC:Keywords read back
        std::optional<std::string> rating;    // XMP-xmp:Rating read back
    };
    // The cases differ in what the service answers. "quality":"poor" adds a Rating of 1 and a line
    // that says so, while "good" leaves the rating unset. An answer without usable content and a
    // refused request both end with status 2 and write no tags.
    const std::vector<Case> cases{
        {"good", chat_answer(R"({"description":"A beach at dusk.","keywords":["beach","sunset"],"quality":"good"})"),
         "Keywords: beach, sunset\nDescription: A beach at dusk.\n", 0, "beach, sunset", std::nullopt},
        {"poor", chat_answer(R"({"description":"Blurred.","keywords":["blur"],"quality":"poor"})"),
         "Keywords: blur\nDescription: Blurred.\nQuality: poor (Rating set to 1)\n", 0, "blur", "1"},
        {"nothing to write", chat_answer(R"({"description":"","keywords":[],"quality":"good"})"),
         "Write failed: nothing to write\n", 2, std::nullopt, std::nullopt},
        {"empty answer", chat_answer("{}"), "AI analysis returned no result\n", 2, std::nullopt, std::nullopt},
        {"service error", FakeResponse::status_only(401, R"({"error":{"message":"bad key"}})"), "AI error: ", 2,
         std::nullopt, std::nullopt},
    };
    configure_ai();
    // A geocoded photo puts its place into the geocoding cache, where the AI mode finds it.
    photo("placed.jpg");
    // The later check for the location text depends on this run, so the test stops here if it
    // fails.
    ASSERT_EQ(ortelo({"--headless", "--mode", "geocode", "placed.jpg"}).exit_code, 0);
    // Forgets the request of the geocoding run, so that the check after the loop sees just what
    // the AI runs sent.
    nominatim_.clear_requests();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new photo for each case keeps tags written by one case out of the next; the first is
        // "p-good.jpg".
        const auto file = photo(std::string{"p-"} + c.what + ".jpg");
        chat_.on("POST", "/v1/chat/completions", c.answer);
        const auto result = ortelo({"--headless", "--mode", "ai", file.filename().string()});
        EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
        // An expected text that ends with a line break is the whole output. "AI error: " is just
        // its start: the service's reason follows, and that part is checked for a leaked key.
        if (c.out.ends_with("\n")) {
            EXPECT_EQ(result.out, c.out);
        } else {
            EXPECT_TRUE(result.out.starts_with(c.out)) << result.out;
            EXPECT_THAT(result.out, ::testing::Not(HasSubstr("sk-test-cli-0123")));
        }
        EXPECT_EQ(testing_kit::read_tag(file, "IPTC:Keywords"), c.keywords);
        EXPECT_EQ(testing_kit::read_tag(file, "XMP-xmp:Rating"), c.rating);
    }
    // The place the cache knows is the analysis's context; the AI mode never asks Nominatim.
    EXPECT_THAT(nominatim_.requests(), IsEmpty());
    const auto sent = chat_.requests("/v1/chat/completions");
    // Five cases must give five requests, so neither the refused request nor the empty answer is
    // sent a second time.
    ASSERT_EQ(sent.size(), cases.size());
    // The first photo has the same position as placed.jpg, so its place comes from the cache and
    // goes into the prompt from country down to city.
    EXPECT_THAT(sent.front().body, HasSubstr("Location: Finland, Southwest Finland, Turku."));
}

TEST_F(OrteloCli, HeadlessAiWithoutAKeyIsAConfigurationError)
{
    photo("photo.jpg");
    // configure_ai() is not called, so no key exists. That is an error of the set-up with status 1
    // on standard error, unlike an analysis that fails, which gives 2 on standard output.
    const auto result = ortelo({"--mode", "ai", "--headless", "photo.jpg"});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "ERROR: No AI API key configured\n");
    EXPECT_THAT(chat_.requests(), IsEmpty());
}

TEST_F(OrteloCli, CommandLinesWithoutASinglePhotoModeTouchNoPhoto)
{
    const auto file = photo("photo.jpg");
    fs::create_directory(photos_.path() / "trip");
    // Without a display the window branches end at once, saying why.
    ::unsetenv("DISPLAY");
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        std::string out;
        std::string err;
    };
    // "Tk could not start" shows that the program took a branch that opens a window. Even
    // --headless leads there when the mode is spelled "GEOCODE" or is missing, because mode names
    // are case-sensitive. A folder given to geocode is not treated as a photo, and a folder given
    // to show-location counts as not found, with status 0.
    const std::vector<Case> cases{
        {{"--headless", "--mode", "show-location", "trip/"}, 0, "File not found: trip/\n", ""},
        {{"--headless", "--mode", "show-location", "photo.jpg"}, 1, "", "Tk could not start"},
        {{"--mode", "sync", "trip"}, 1, "", "Tk could not start"},
        {{"--headless", "--mode", "GEOCODE", "photo.jpg"}, 1, "", "Tk could not start"},
        {{"--mode", "geocode"}, 1, "", "Tk could not start"},
        {{"--mode", "geocode", "trip"}, 1, "", "Tk could not start"},
        {{"photo.jpg"}, 1, "", "Tk could not start"},
        {{"--headless"}, 1, "", "Tk could not start"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const auto result = ortelo(c.args);
        EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
        EXPECT_EQ(result.out, c.out);
        EXPECT_THAT(result.err, ::testing::HasSubstr(c.err));
    }
    // Checked once after the loop, so it covers all the command lines together.
    EXPECT_THAT(nominatim_.requests(), IsEmpty());
    EXPECT_EQ(testing_kit::read_tag(file, "IPTC:City"), std::nullopt);
}

TEST_F(OrteloCli, HelpPrintsTheUsageAndAnUnknownOptionIsRefusedWithStatusTwo)
{
    ::unsetenv("DISPLAY");  // neither answer may need a window
    const std::string usage = "usage: ortelo [-h] [--headless] [--mode {show-location,geocode,ai,sync} PATH]\n";
    // The last list shows that help wins over an unknown option that stands before it.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"}, {"-h"}, {"--headless", "--help"}, {"--bogus", "--help"}}) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const auto result = ortelo(args);
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_THAT(result.out, ::testing::StartsWith(usage));
        EXPECT_THAT(result.out, HasSubstr("--mode geocode PATH"));
        EXPECT_EQ(result.err, "");
    }
    struct Refused {
        std::vector<std::string> args;
        std::string unknown;
    };
    // The unknown options are named in the order given, joined by spaces, and known arguments are
    // left out: "-x photo.jpg --Headless" reports "-x --Headless". The capital letter makes the
    // last one unknown.
    for (const auto& c : {Refused{{"--bogus"}, "--bogus"},
                          Refused{{"-x", "photo.jpg", "--Headless"}, "-x --Headless"},
                          Refused{{"--headless", "--verbose", "--mode", "ai", "photo.jpg"}, "--verbose"}}) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const auto result = ortelo(c.args);
        EXPECT_EQ(result.exit_code, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, usage + "ortelo: error: unrecognized arguments: " + c.unknown + "\n");
    }
    EXPECT_FALSE(fs::exists(data_.data_folder() / "log"));  // answered before the start-up made anything
    EXPECT_THAT(nominatim_.requests(), IsEmpty());
}

// Returns whether some process waits for the flock on `file` (the kernel lists waiters in
// /proc/locks with "->", naming the file by device and inode).
bool someone_waits_for_lock_on(const fs::path& file)
{
    // A lock file that does not exist yet has no waiters, so a failed stat is simply a "no" and
    // the caller can ask again.
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) {
        return false;
    }
    std::ifstream locks{"/proc/locks"};
    // The colon in front keeps a shorter inode number from matching the end of a longer one: ":45"
    // is not the end of "08:01:12345".
    const std::string inode = ":" + std::to_string(info.st_ino);
    for (std::string line; std::getline(locks, line);) {
        std::istringstream words{line};
        // A waiter's line has the extra word "->", which moves the inode one place along. "1: ->
        // FLOCK ADVISORY WRITE 812 08:01:4711 0 EOF" gives fields[1] "->" and fields[6]
        // "08:01:4711"; a holder's line has "FLOCK" in fields[1] and is passed over.
        std::vector<std::string> fields{std::istream_iterator<std::string>{words}, std::istream_iterator<std::string>{}};
        // "N: -> FLOCK ADVISORY WRITE pid maj:min:inode start end"
        if (fields.size() >= 7 && fields[1] == "->" && fields[2] == "FLOCK" && fields[6].ends_with(inode)) {
            return true;
        }
    }
    return false;
}

TEST_F(OrteloCli, AMalformedConfigSurvivesAHeadlessRunBesideItsNewCopy)
{
    // One trailing comma: read as it is, the settings and the AI key would be gone.
    const std::string malformed =
        "{\r\n  \"settings\": {\r\n    \"ai_api_key\": \"sk-precious\",\r\n    \"cluster_radius_m\": 45,\r\n  }\r\n}";
    // Binary mode keeps the bytes as they are, since the moved file is later compared with this
    // text byte for byte.
    std::ofstream{data_.data_folder() / "config.json", std::ios::binary} << malformed;
    photo("photo.jpg");
    const auto result = ortelo({"--headless", "--mode", "geocode", "photo.jpg"});
    EXPECT_EQ(result.exit_code, 0) << result.err;

    const auto moved = data_files("config.json.unreadable-");
    // Stops the test if no file was moved, because front() on an empty vector is undefined.
    ASSERT_EQ(moved.size(), 1U);
    EXPECT_EQ(testing_kit::read_file(data_.data_folder() / moved.front()), malformed);
    const auto config = nlohmann::json::parse(testing_kit::read_file(data_.data_folder() / "config.json"));
    // The new file holds just the ExifTool path found by this run. Settings are not carried over
    // in part; they stay in the moved file.
    ASSERT_EQ(config.size(), 1U) << config.dump();
    EXPECT_THAT(config.value("exiftool_path", ""), ::testing::EndsWith("/exiftool"));
    EXPECT_THAT(run_logs(), HasSubstr("config.json could not be read as settings; it was moved to " +
                                      (data_.data_folder() / moved.front()).string()));

    // The next run finds the same ExifTool and writes nothing.
    struct stat before {};
    // Notes the inode of config.json before the second run. A save that puts a new file in its
    // place would change it, even if the text stayed the same.
    ASSERT_EQ(::stat((data_.data_folder() / "config.json").c_str(), &before), 0);
    photo("again.jpg");
    EXPECT_EQ(ortelo({"--headless", "--mode", "geocode", "again.jpg"}).exit_code, 0);
    struct stat after {};
    ASSERT_EQ(::stat((data_.data_folder() / "config.json").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "config.json was written again";
    EXPECT_EQ(data_files("config.json.unreadable-").size(), 1U);
}

TEST_F(OrteloCli, ALockedKeyIsNeverSentAndNeverWrappedAgain)
{
    // A key protected with a key file that is gone (another computer, a lost data folder).
    testing_kit::TempFolder elsewhere;
    // The text is protected with a key file in another folder, so the program, which works with
    // its own data folder, cannot unlock it.
    const auto locked = platform::SecretBox{elsewhere.path() / "secret.key"}.protect("sk-from-elsewhere");
    const nlohmann::json settings{{"ai_api_key", locked}, {"ai_endpoint", chat_.base_url() + "/v1"}};
    configure(settings);
    // The service would answer well if it were asked, so the missing keywords at the end come from
    // the program's refusal and not from a failing service.
    chat_.on("POST", "/v1/chat/completions", chat_answer(R"({"description":"x","keywords":["y"]})"));
    const auto file = photo("photo.jpg");

    // The second run shows that the first left the stored key as it was, and that the outcome does
    // not change with a repeat.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        const auto result = ortelo({"--headless", "--mode", "ai", "photo.jpg"});
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(result.err, "ERROR: No AI API key configured\n");
        EXPECT_THAT(chat_.requests(), IsEmpty()) << "the locked text was sent as a key";
        const auto config = nlohmann::json::parse(testing_kit::read_file(data_.data_folder() / "config.json"));
        EXPECT_EQ(config["settings"], settings) << "the stored key was changed";
    }
    const auto logs = run_logs();
    const std::string warning = "The stored AI API key cannot be unlocked";
    std::size_t warnings = 0;
    // Searching on from at + 1 finds each occurrence once. Two runs must give two warnings.
    for (auto at = logs.find(warning); at != std::string::npos; at = logs.find(warning, at + 1)) {
        ++warnings;
    }
    EXPECT_EQ(warnings, 2U) << "one warning per run: " << logs;
    EXPECT_THAT(logs, ::testing::Not(HasSubstr(locked)));
    EXPECT_EQ(testing_kit::read_tag(file, "IPTC:Keywords"), std::nullopt);
}

TEST_F(OrteloCli, TwoProcessesSavingAtOnceBothKeepTheirChange)
{
    const auto config_file = data_.data_folder() / "config.json";
    const auto lock_file = data_.data_folder() / "config.json.lock";
    // The file has no ExifTool path, so the program has something to save and needs the lock.
    configure({{"cluster_radius_m", 30}});
    photo("photo.jpg");
    // Declared outside the block because the child starts while the lock is held and is read and
    // waited for after its release.
    std::optional<platform::ChildProcess> child;
    {
        // This test is the other process: it holds the lock while it reads, changes and writes.
        const platform::FileLock lock{lock_file};
        // Read under the lock and before the program starts, so this text is what a careful second
        // writer would base its change on.
        const auto text = testing_kit::read_file(config_file);
        child.emplace(start_ortelo({"--headless", "--mode", "geocode", "photo.jpg"}));
        // The program reaches its store of the ExifTool path and waits for the lock.
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        // Waiting for the kernel to list a waiter, not for a fixed time, makes sure the program
        // has reached its save before the file changes. A failed assertion leaves the block and so
        // releases the lock.
        while (!someone_waits_for_lock_on(lock_file)) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the program never waited for the lock";
            std::this_thread::sleep_for(5ms);
        }
        auto cfg = nlohmann::ordered_json::parse(text);
        cfg["settings"]["cluster_radius_m"] = 45;
        cfg["kept_by_another_program"] = true;
        // The temporary stream closes at the end of this statement, before the closing brace
        // releases the lock, so the program finds the complete text.
        std::ofstream{config_file, std::ios::binary} << cfg.dump(2);
    }
    std::string out;
    std::string err;
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    // The output is read before the wait for the end, since a child blocked on a full pipe would
    // not end.
    ASSERT_TRUE(child->read_all(out, err, deadline));
    EXPECT_EQ(child->wait_until(deadline), 0) << err;

    const auto config = nlohmann::json::parse(testing_kit::read_file(config_file));
    // The radius comes from this test and the ExifTool path from the program. Had the program
    // saved a copy it read before it got the lock, the radius would be back at 30 and the extra
    // entry gone.
    EXPECT_EQ(config["settings"]["cluster_radius_m"], 45);
    EXPECT_EQ(config["kept_by_another_program"], true);
    EXPECT_THAT(config.value("exiftool_path", ""), ::testing::EndsWith("/exiftool"));
}

} // namespace
