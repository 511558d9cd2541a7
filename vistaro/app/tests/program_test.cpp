// Vistaro's start-up in this process under a real display: the parts in order, the page loaded
// from the loopback server's origin reaching the host through window.host, the command line's
// folder opened with its count and records, hostile texts arriving as text.
#include "vistaro/app/tests/program_fixture.hpp"

#include "suite/cache/metadata_cache.hpp"
#include "testing/damaged_database.hpp"
#include "testing/file_io.hpp"
#include "testing/full_disk.hpp"
#include "testing/full_filesystem.hpp"
#include "testing/photo_fixtures.hpp"
#include "testing/tag_reader.hpp"
#include "testing/desktop_without_applications.hpp"
#include "testing/temp_folder.hpp"
#include "webview/script_literal.hpp"
#include "webview/tests/web_test_kit.hpp"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <fstream>
#include <set>

namespace {

using nlohmann::json;
using webview::testing::eval_json;
using webview::testing::wait_for_page;

// Carries what breaks out of different contexts: a closing script tag, both kinds of quote, a
// template placeholder, the line separator U+2028 and a character outside the basic plane. If it
// were ever taken as markup, the broken image would set window.hacked, which the tests look for.
const std::string HOSTILE = "</script><img src=x onerror=\"window.hacked=1\"> \u2028 it's ${x} é 😀";

using vistaro::testing::ProgramTest;

TEST_F(ProgramTest, StartsEmptyWithAFreshLogAndThePageFromTheServersOrigin)
{
    {
        // Stands in for the log of an earlier run. The start has to replace it, not append to it,
        // which the search for "old line" checks.
        std::ofstream old{data.path() / "viewer_debug.log"};
        old << "old line\n";
    }
    start();
    const std::string log = testing_kit::read_file(data.path() / "viewer_debug.log");
    EXPECT_TRUE(log.starts_with("=== Vistaro viewer debug log ===")) << log;
    EXPECT_EQ(log.find("old line"), std::string::npos) << log;
    // C functions such as strtod and printf follow this locale; one with a decimal comma would
    // change how fractions are read and written.
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    ASSERT_TRUE(wait_for_page(*app, window(), "window.S && S.galleryEl !== null"));
    EXPECT_EQ(eval_json(*app, window(), "document.getElementById('statusCount').textContent"), json("No images loaded"));
    // The port is asked of the running server, so the check holds whichever port it listens on.
    EXPECT_EQ(eval_json(*app, window(), "location.origin"),
              json("http://127.0.0.1:" + std::to_string(program->server().port())));
    EXPECT_EQ(eval_json(*app, window(), "document.title"), json("Vistaro"));
    EXPECT_EQ(eval_json(*app, window(), "typeof host.open_folder"), json("function"));
}

// Page boxes that record the alerts they were asked to show.
class RecordedAlerts final : public webview::ConfirmBoxes {
public:
    // Answers no at once, so a question cannot leave a test waiting for a user.
    void confirm(webview::WindowId, const std::string&, std::function<void(bool)> answer) override { answer(false); }
    void alert(webview::WindowId, const std::string& message, std::function<void()> closed) override
    {
        // Recorded before closed() runs, so whatever closed() sets off already finds the message
        // in the list.
        shown.push_back(message);
        closed();
    }
    std::vector<std::string> shown;
};

TEST_F(ProgramTest, WithoutExiftoolTheStartSaysSoAndHowToInstallIt)
{
    auto boxes = std::make_shared<RecordedAlerts>();
    // The recorder has to be in place before start(), or the alert about the search could go to
    // other boxes.
    app->set_confirm_boxes(boxes);
    testing_kit::TempFolder empty;
    // Has to be set before start(), which reads it while building the program; a later change
    // would have no effect on the search.
    places = suite::ExiftoolSearchPlaces{empty.path(), "", empty.path(), {}};  // a PATH and folders without it
    start();
    ASSERT_TRUE(webview::testing::pump_until([&] { return !boxes->shown.empty(); }));
    ASSERT_EQ(boxes->shown.size(), 1U);
    EXPECT_EQ(boxes->shown.front(), vistaro::exiftool_missing_text(empty.path()));
    EXPECT_NE(boxes->shown.front().find("ExifTool was not found"), std::string::npos);
    EXPECT_NE(boxes->shown.front().find("libimage-exiftool-perl"), std::string::npos);
    EXPECT_NE(boxes->shown.front().find(empty.path().string()), std::string::npos);
    EXPECT_NE(testing_kit::read_file(data.path() / "viewer_debug.log").find("ExifTool not found"), std::string::npos);
}

TEST_F(ProgramTest, WithExiftoolFoundTheStartSaysNothing)
{
    auto boxes = std::make_shared<RecordedAlerts>();
    app->set_confirm_boxes(boxes);
    start();
    // Waits for the search to succeed first; an empty list of alerts would mean nothing while the
    // search was still running.
    ASSERT_TRUE(webview::testing::pump_until([&] { return program->values().exiftool().exiftool_path().has_value(); }));
    ASSERT_TRUE(wait_for_page(*app, window(), "window.S && S.galleryEl !== null"));
    // That no alert came can be shown only after a wrong one had its chance, so the queue is
    // emptied and the page asked once more before the list is checked.
    webview::testing::pump_queue(*app);
    EXPECT_EQ(eval_json(*app, window(), "1"), json(1));  // a timer queued by the search would have run by now
    EXPECT_TRUE(boxes->shown.empty());
}

// Returns the files of `folder` whose names start with `prefix`.
std::vector<std::filesystem::path> files_starting(const std::filesystem::path& folder, const std::string& prefix)
{
    // Looks at the folder itself, not below it, and returns the entries in no fixed order, so
    // callers check that there is exactly one before they use the first.
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename().string().starts_with(prefix)) {
            found.push_back(entry.path());
        }
    }
    return found;
}

// Expects the one copy of imagecache.db set aside in `data` to hold `bytes`, and `box` and the
// debug log to say where it is.
void expect_set_aside_told(const std::string& box, const std::filesystem::path& data, const std::string& bytes)
{
    const std::filesystem::path cache = data / "imagecache.db";
    // The end of the kept file's name is not known beforehand, so the file is found by the fixed
    // start of its name.
    const auto kept = files_starting(data, "imagecache.db.damaged-");
    // Guards kept[0] below. A failed ASSERT leaves only this helper; the calling test goes on with
    // its next line.
    ASSERT_EQ(kept.size(), 1U);
    EXPECT_EQ(testing_kit::read_file(kept[0]), bytes);
    EXPECT_EQ(box, "The metadata cache \"" + cache.string() + "\" was damaged and could not be used. It was kept as \"" +
                       kept[0].string() +
                       "\", and a new one was made. The photos' details are read from the photos again.");
    EXPECT_NE(testing_kit::read_file(data / "viewer_debug.log").find(box), std::string::npos);
}

TEST_F(ProgramTest, ADamagedCacheIsSetAsideMadeAnewAndTheWindowSaysWhere)
{
    auto boxes = std::make_shared<RecordedAlerts>();
    app->set_confirm_boxes(boxes);
    const std::filesystem::path cache = data.path() / "imagecache.db";
    // The returned bytes are compared with the kept file later, to show that it was set aside
    // unchanged.
    const std::string bytes = testing_kit::write_damaged_database(cache, testing_kit::Damage::wrong_schema);
    testing_kit::make_photo(photos.path(), "a.jpg", {.tags = {{"IPTC:City", "Bergen"}}});
    start({photos.path().string(), false, false});
    ASSERT_TRUE(webview::testing::pump_until([&] { return !boxes->shown.empty(); }));
    expect_set_aside_told(boxes->shown.front(), data.path(), bytes);
    // The new cache serves the browser: the folder's photo is read and its row stored.
    ASSERT_TRUE(wait_for("Object.values(S.metadata).some(r => r.city === 'Bergen')"));
    // The page can have the record before its row is stored, so the count is polled. Each try
    // opens a new read-only connection, and one photo has to give exactly one row.
    ASSERT_TRUE(webview::testing::pump_until([&] {
        SQLite::Database db{cache.string(), SQLite::OPEN_READONLY};
        return db.execAndGet("SELECT COUNT(*) FROM image_meta").getInt() == 1;
    }));
}

TEST_F(ProgramTest, ACacheDamagedInsideItsPagesIsSetAsideByTheStartThatFindsItAndTheNextStartSaysNothing)
{
    auto boxes = std::make_shared<RecordedAlerts>();
    app->set_confirm_boxes(boxes);
    const std::filesystem::path cache = data.path() / "imagecache.db";
    {
        // A cache of other folders' photos and their thumbnails, as the programs leave it.
        suite::MetadataCache made{cache};
        std::vector<suite::MetaItem> rows;
        std::vector<suite::ThumbEntry> thumbs;
        // Makes 300 image rows and, with two widths each, 600 thumbnail rows. All paths lie under
        // /elsewhere, so none belongs to the folder opened below, and a later count of 1 can come
        // only from a cache made anew.
        for (int i = 0; i < 300; ++i) {
            const std::string path = "/elsewhere/p" + std::to_string(i) + ".jpg";
            rows.emplace_back(path, suite::ImageMeta{});
            for (const int width : {300, 600}) {
                thumbs.push_back({path, width, "/elsewhere/thumb-" + std::to_string(i) + "-" + std::to_string(width)});
            }
        }
        made.store_batch(rows);
        made.store_thumb_paths(thumbs);
    }
    // It opens and its rows read well; the first row written for this folder meets the damage.
    const std::string bytes = testing_kit::write_damaged_database(cache, testing_kit::Damage::inside);
    testing_kit::make_photo(photos.path(), "a.jpg", {.tags = {{"IPTC:City", "Bergen"}}});
    start({photos.path().string(), false, false});
    // The photo's details have to reach the page although storing its row meets the damage. The
    // box is awaited separately, so the test does not depend on which of the two comes first.
    ASSERT_TRUE(wait_for("Object.values(S.metadata).some(r => r.city === 'Bergen')"));
    ASSERT_TRUE(webview::testing::pump_until([&] { return !boxes->shown.empty(); }));
    expect_set_aside_told(boxes->shown.front(), data.path(), bytes);
    // The new cache takes the folder's row.
    ASSERT_TRUE(webview::testing::pump_until([&] {
        SQLite::Database db{cache.string(), SQLite::OPEN_READONLY};
        return db.execAndGet("SELECT COUNT(*) FROM image_meta").getInt() == 1;
    }));
    // Gives a second box the chance to appear before the count is taken; the damage has to be told
    // once, not again for later rows.
    webview::testing::pump_queue(*app);
    (void)eval("0");
    EXPECT_EQ(boxes->shown.size(), 1U);

    // Ended explicitly, because start() builds the new program before its assignment would destroy
    // the old one, and two programs would then use the same data folder at once.
    program.reset();
    // A new recorder, so that the box of the first start is not counted against the second.
    auto again = std::make_shared<RecordedAlerts>();
    app->set_confirm_boxes(again);
    start({photos.path().string(), false, false});
    ASSERT_TRUE(wait_for("Object.values(S.metadata).some(r => r.city === 'Bergen')"));
    webview::testing::pump_queue(*app);
    (void)eval("0");
    // The streamed front() is evaluated only when the check fails, that is when the list has an
    // entry, so it is not called on an empty list.
    EXPECT_TRUE(again->shown.empty()) << again->shown.front();
    // Still the one file from the first start: the second found nothing to set aside.
    EXPECT_EQ(files_starting(data.path(), "imagecache.db.damaged-").size(), 1U);
    SQLite::Database made_anew{cache.string(), SQLite::OPEN_READONLY};
    EXPECT_EQ(made_anew.execAndGet("PRAGMA integrity_check").getString(), "ok");
}

TEST_F(ProgramTest, ACacheThatCannotBeUsedIsToldAndTheBrowserWorksWithoutIt)
{
    const std::filesystem::path cache = data.path() / "imagecache.db";
    struct Case {
        const char* name;
        std::string told;  // part of the box's text
    };
    const Case locked{"locked", "The file \"" + cache.string() +
                                    "\" is locked by another program that is using it."};
    const Case full{"full", "The disk that holds \"" + cache.string() + "\" is full"};
    // A really full data folder where the cache's shared-memory index cannot be made: SQLite says
    // only "disk I/O error".
    const Case no_index{"no room for the index",
                        "The disk that holds \"" + cache.string() + "\" is full (disk I/O error)."};
    // The rounds share one App and one data folder, so each sets up its own trouble and starts its
    // own program. Pointers are used so that a round can be told by its address in the branches
    // below.
    for (const Case* c : {&locked, &full, &no_index}) {
        auto boxes = std::make_shared<RecordedAlerts>();
        app->set_confirm_boxes(boxes);
        // A new photo folder for each round, holding one photo, so the wait for its city cannot be
        // met by a photo of the round before.
        testing_kit::TempFolder folder;
        testing_kit::make_photo(folder.path(), "a.jpg", {.tags = {{"IPTC:City", "Tromsø"}}});
        std::optional<testing_kit::DatabaseHold> hold;
        std::optional<testing_kit::FullDisk> disk;
        std::optional<testing_kit::FullFilesystem> filled;
        if (c == &locked) {
            { suite::MetadataCache create{cache}; }
            // The hold needs an existing database, so the cache is created and closed just before.
            // It lasts until the end of the round, past the check that the folder opens.
            hold.emplace(cache);
        } else if (c == &no_index) {
            // The order matters: the filesystem is there first, the cache is then created while
            // there is still room, and only afterwards is the rest filled. The start thus finds a
            // cache file but no room beside it.
            filled.emplace(data.path());
            if (!filled->available()) {
                // Leaves the whole test, not just this round. The case is the last in the list, so
                // the other two have run by then.
                GTEST_SKIP() << filled->failure();
            }
            { suite::MetadataCache create{cache}; }
            filled->fill();
        } else {
            // Removes the cache left by the locked round, so that this start has to create one on
            // a full disk instead of opening one that exists.
            std::filesystem::remove(cache);
            disk.emplace(data.path());
        }
        // Does nothing in the first round, when there is no program yet. In later rounds it ends
        // the last program before start() builds the next.
        program.reset();
        start({folder.path().string(), false, false});
        // The disk has room again before the box is awaited, so the box has to come from what
        // failed during start(). The program still says it runs without the cache until it is
        // started again.
        disk.reset();
        ASSERT_TRUE(webview::testing::pump_until([&] { return !boxes->shown.empty(); })) << c->name;
        const std::string& box = boxes->shown.front();
        // rfind with position 0 can match only at the very start, so a result of 0 means that the
        // text begins with this sentence.
        EXPECT_EQ(box.rfind("Vistaro cannot use its metadata cache. ", 0), 0U) << box;
        EXPECT_NE(box.find(c->told), std::string::npos) << box;
        EXPECT_NE(box.find("Vistaro runs without it until it is started again"), std::string::npos) << box;
        // A cache that is locked or has no room is not a damaged one, so it must not be moved
        // aside.
        EXPECT_TRUE(files_starting(data.path(), "imagecache.db.damaged-").empty()) << c->name;
        // The folder opens all the same, its details read from the photo.
        ASSERT_TRUE(wait_for("Object.values(S.metadata).some(r => r.city === 'Tromsø')")) << c->name;
        hold.reset();
    }
}

// Returns how many rows the metadata reads of `log` could not store in a full cache.
std::size_t refused_rows(const std::string& log)
{
    const std::string line = "read_metadata_batch: cache not written: database or disk is full";
    std::size_t count = 0;
    // Each search begins one character after the last hit, so no line is counted twice. A log
    // without the line gives 0.
    for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) {
        ++count;
    }
    return count;
}

TEST_F(ProgramTest, ACacheThatStopsTakingWritesIsToldOnceAndEverySaveOfAPhotoStillSucceeds)
{
    auto boxes = std::make_shared<RecordedAlerts>();
    app->set_confirm_boxes(boxes);
    const std::filesystem::path cache = data.path() / "imagecache.db";
    { suite::MetadataCache create{cache}; }
    const auto photo = testing_kit::make_photo(photos.path(), "a.jpg", {.tags = {{"IPTC:City", "Bergen"}}});
    testing_kit::make_photo(photos.path(), "b.jpg");
    // The data disk is full from the start: the cache opens, but no row can be written.
    testing_kit::FullDisk disk{data.path()};
    start({photos.path().string(), false, false});
    ASSERT_TRUE(wait_for("Object.values(S.metadata).some(r => r.city === 'Bergen')"));
    ASSERT_TRUE(webview::testing::pump_until([&] { return !boxes->shown.empty(); }));
    const std::string told = "Vistaro cannot write its metadata cache. The disk that holds \"" + cache.string() +
                             "\" is full (database or disk is full).";
    // Only the beginning is compared exactly; the next check looks for the promise about the
    // photos anywhere in the text.
    EXPECT_EQ(boxes->shown.front().rfind(told, 0), 0U) << boxes->shown.front();
    EXPECT_NE(boxes->shown.front().find("The photos are written as before"), std::string::npos);

    // A rating and a save write the photo and answer so; the cache's trouble is not told again.
    const std::size_t refused_before = refused_rows(testing_kit::read_file(data.path() / "viewer_debug.log"));
    // Object.keys gives strings, so the index comes back as text and can be pasted into the
    // scripts below, where it reads as a number.
    const std::string idx = eval("Object.keys(S.metadata).find(k => S.metadata[k].city === 'Bergen')").get<std::string>();
    (void)eval("host.set_rating(" + idx + ", 4).then(r => { window.rated = r; }); 0");
    // The host answers through a promise, so the script above leaves the answer in window.rated.
    // Waiting for any value, not just for true, lets a refusal show in the comparison below
    // instead of as a wait that ran out.
    ASSERT_TRUE(wait_for("window.rated !== undefined"));
    EXPECT_EQ(eval("window.rated"), json(true));
    (void)eval("host.save_image_edits(" + idx + ", 'Harbour', null).then(r => { window.saved = r; }); 0");
    ASSERT_TRUE(wait_for("window.saved !== undefined"));
    EXPECT_EQ(eval("window.saved"), json(true));
    // Read from the photo itself, so the two answers of true are checked against what was really
    // written.
    EXPECT_EQ(testing_kit::read_tag(photo, "XMP-xmp:Rating"), "4");
    EXPECT_EQ(testing_kit::read_tag(photo, "XMP-dc:Description"), "Harbour");
    webview::testing::pump_queue(*app);
    (void)eval("0");
    EXPECT_EQ(boxes->shown.size(), 1U);
    // Shows that writes really met the full disk; without this the test could pass on a disk that
    // still had room.
    EXPECT_GT(disk.refused_writes(), 0);
    // The rows after the rating and the save come from a read after each write, which logs its
    // refused row as the folder's read does.
    const std::string log = testing_kit::read_file(data.path() / "viewer_debug.log");
    // One refused row for the rating and one for the save: with 2 lines before, there have to be
    // at least 4 now. More are allowed, since other reads may log the same line.
    EXPECT_GE(refused_rows(log), refused_before + 2) << log;
    // The disk is a local and ends before TearDown runs, so the program is ended here, while the
    // disk is still full.
    program.reset();
}

TEST_F(ProgramTest, AListOfDamagedPhotosLockedByAnotherProgramIsToldOnceAndItsPhotosAreRecordedOnceItIsFree)
{
    auto boxes = std::make_shared<RecordedAlerts>();
    app->set_confirm_boxes(boxes);
    const std::filesystem::path list = data.path() / "corrupt_images.db";
    { suite::CorruptImageStore create{list}; }
    std::optional<testing_kit::DatabaseHold> hold{list};
    start();
    ASSERT_TRUE(wait_for("window.S && S.galleryEl !== null"));
    // No files are made under these names; the test is about the paths that get recorded.
    const std::string first = (photos.path() / "first.jpg").string();
    const std::string second = (photos.path() / "second.jpg").string();
    program->values()._flag_corrupt(first);
    program->values()._flag_corrupt(second);
    // The page's loop runs meanwhile: each try waits out the busy time-out.
    const auto idle = [&] { return program->values().corrupt_registry().wait_until_idle(std::chrono::milliseconds(0)); };
    // The check asks with a wait of zero, so it returns at once and the loop keeps turning between
    // tries. The 60 seconds leave room for the busy time-outs.
    ASSERT_TRUE(webview::testing::pump_until(idle, std::chrono::seconds(60)));
    ASSERT_TRUE(webview::testing::pump_until([&] { return !boxes->shown.empty(); }));
    webview::testing::pump_queue(*app);
    (void)eval("0");
    // Two paths failed, but only one box may have come.
    ASSERT_EQ(boxes->shown.size(), 1U);
    EXPECT_EQ(boxes->shown.front().rfind("Vistaro cannot record damaged photos in its list. The file \"" + list.string() +
                                             "\" is locked by another program that is using it.", 0),
              0U)
        << boxes->shown.front();

    // Once the other program lets go, the next photo found brings the held ones along.
    hold.reset();
    // The first two paths are not flagged again, so finding them in the list later shows that they
    // were kept while it was locked.
    const std::string third = (photos.path() / "third.jpg").string();
    program->values()._flag_corrupt(third);
    ASSERT_TRUE(webview::testing::pump_until(idle, std::chrono::seconds(60)));
    // A set, because the query asks for no order of the rows.
    std::set<std::string> recorded;
    {
        SQLite::Database db{list.string(), SQLite::OPEN_READONLY};
        SQLite::Statement query{db, "SELECT filepath FROM corrupt_images"};
        while (query.executeStep())
            recorded.insert(query.getColumn(0).getString());
    }
    EXPECT_EQ(recorded, (std::set<std::string>{first, second, third}));
    // Still the one box from before: the recovery is not announced.
    EXPECT_EQ(boxes->shown.size(), 1U);
}

TEST_F(ProgramTest, ADamagedListOfDamagedPhotosIsSetAsideWhenFirstUsedAndTheWindowSaysWhere)
{
    auto boxes = std::make_shared<RecordedAlerts>();
    app->set_confirm_boxes(boxes);
    const std::filesystem::path list = data.path() / "corrupt_images.db";
    const std::string bytes = testing_kit::write_damaged_database(list, testing_kit::Damage::garbage);
    start();
    ASSERT_TRUE(wait_for("window.S && S.galleryEl !== null"));
    program->values()._flag_corrupt((photos.path() / "broken.jpg").string());
    // This wait blocks the thread that runs the loop, so the row has to be written without the
    // loop's help. The box does need the loop and is awaited after it.
    ASSERT_TRUE(program->values().corrupt_registry().wait_until_idle(std::chrono::seconds(60)));
    ASSERT_TRUE(webview::testing::pump_until([&] { return !boxes->shown.empty(); }));
    const auto kept = files_starting(data.path(), "corrupt_images.db.damaged-");
    ASSERT_EQ(kept.size(), 1U);
    EXPECT_EQ(testing_kit::read_file(kept[0]), bytes);
    EXPECT_EQ(boxes->shown.front(), "The list of damaged photos \"" + list.string() +
                                        "\" was damaged and could not be used. It was kept as \"" + kept[0].string() +
                                        "\", and a new one was made. Photos found damaged before are no longer listed.");
    SQLite::Database db{list.string(), SQLite::OPEN_READONLY};
    // The path flagged above has to be in the new list, so the photo that brought the damage to
    // light is not lost with the old file.
    EXPECT_EQ(db.execAndGet("SELECT filepath FROM corrupt_images").getString(), (photos.path() / "broken.jpg").string());
}

TEST_F(ProgramTest, AtTheSizeOfASmallScreenEveryShownControlOfThePageLiesInsideTheWindow)
{
    // The page as a 1366 x 768 screen shows it: the main window cut to that size.
    program = std::make_unique<vistaro::VistaroProgram>(*app, vistaro::CommandLine{}, data.path(), [](webview::WindowOptions options) {
        // start() offers no way to change the window's options, so the program is built directly.
        // The size is set after quiet(), so that it is the one that counts. The deferred start is
        // not run, so no ExifTool search takes part.
        options = webview::testing::quiet(std::move(options));
        options.width = 1366;
        options.height = 768;
        return options;
    });
    ASSERT_TRUE(wait_for_page(*app, window(), "window.S && S.galleryEl !== null && document.readyState === 'complete'"));
    // Checks that the page really got this size, since the bounds below are measured against the
    // window's inner size. The braces make a JSON array, as the two elements are plain numbers.
    EXPECT_EQ(eval_json(*app, window(), "[window.innerWidth, window.innerHeight]"), json({1366, 768}));
    // Controls without an area or with hidden visibility are passed over. Half a pixel is allowed
    // at the right and bottom for fractional layout: a right edge at 1366.4 passes, one at 1366.6
    // is reported. Each report gives the control's id, or its text if it has none, and its rounded
    // edges, so a failure names the control.
    const json outside = eval_json(*app, window(), R"((() => {
        const out = [];
        let shown = 0;
        for (const c of document.querySelectorAll('button, select, input')) {
            const r = c.getBoundingClientRect();
            if (r.width === 0 || r.height === 0 || getComputedStyle(c).visibility === 'hidden') continue;
            shown += 1;
            if (r.left < 0 || r.top < 0 || r.right > innerWidth + 0.5 || r.bottom > innerHeight + 0.5)
                out.push((c.id || c.textContent.trim()).slice(0, 40) + ' ' + [r.left, r.top, r.right, r.bottom].map(Math.round).join(','));
        }
        return {shown, out};
    })())");
    // Keeps an empty or unfinished page from passing: with no controls shown, the list of those
    // outside would be empty too.
    EXPECT_GT(outside["shown"].get<int>(), 5);
    EXPECT_EQ(outside["out"], json::array());
    const json bar = eval_json(*app, window(), "document.getElementById('statusCount').getBoundingClientRect().bottom");
    // The status count is not a button, select or input, so the script above does not cover it; it
    // gets the same half pixel.
    EXPECT_LE(bar.get<double>(), 768.5);
}

TEST_F(ProgramTest, OpensTheCommandLineFolderWithItsCountAndRecords)
{
    testing_kit::make_photo(photos.path(), "a.jpg");
    testing_kit::make_photo(photos.path(), "b.jpg", {.tags = {{"IPTC:Caption-Abstract", HOSTILE}}});
    testing_kit::make_photo(photos.path(), "c.jpg", {.width = 96, .height = 48});
    start({photos.path().string(), false, false});
    ASSERT_TRUE(wait_for_page(*app, window(), "document.getElementById('statusCount').textContent === '3 images'"));
    EXPECT_EQ(eval_json(*app, window(), "document.getElementById('subfolders').checked"), json(false));
    EXPECT_EQ(eval_json(*app, window(), "document.getElementById('folderPath').value"), json(photos.path().string()));
    // The count in the status bar can be there before the records, so these are awaited on their
    // own before they are read.
    ASSERT_TRUE(wait_for_page(*app, window(), "Object.keys(S.metadata).length === 3"));
    // The address is built from the folder's generation, so the page and the host have to agree on
    // which opened folder the thumbnails belong to.
    EXPECT_EQ(eval_json(*app, window(), "S.thumbBase"),
              json(program->server().base_address(program->api().folder_generation())));
    EXPECT_EQ(eval_json(*app, window(), "S.images.length"), json(3));
    const json described = eval_json(*app, window(), "Object.values(S.metadata).map(r => r.description).filter(d => d)");
    // The filter drops empty descriptions, so the one left has to be the hostile caption,
    // character for character.
    EXPECT_EQ(described, json::array({HOSTILE}));
    // With window.hacked unset the expression gives the number of images that are not card
    // pictures, which has to be 0. Had the markup run, it would give false, which does not equal
    // the number 0 in JSON.
    EXPECT_EQ(eval_json(*app, window(),
                        "window.hacked === undefined && document.querySelectorAll('img:not(.card-img)').length"),
              json(0));
    // The three cards take their pictures from the folder's thumbnail route through the page's
    // cache, each a loaded picture.
    EXPECT_TRUE(wait_for_page(*app, window(),
                              "[...document.querySelectorAll('.card-img')].filter(i => i.src.startsWith('blob:') && "
                              "(S.thumbCache.get(Number(i.closest('.card').dataset.idx)) || {}).url === i.src && "
                              "i.complete && i.naturalWidth > 0).length === 3"));
}

TEST_F(ProgramTest, AFolderOpenedFromThePageGetsItsPushesInOrderAfterItsReset)
{
    testing_kit::make_photo(photos.path(), "a.jpg");
    testing_kit::make_photo(photos.path(), "b.jpg");
    start();
    // The page has to be ready first, because the script below wraps functions that the page
    // itself defines.
    ASSERT_TRUE(wait_for_page(*app, window(), "window.S && S.galleryEl !== null"));
    const std::string folder = webview::js_literal(photos.path().string());
    // Each wrapper notes its event and then calls the original, so the page works as usual while
    // it is watched. Clearing the thumbnail cache serves as the sign of the reset, and the reply
    // is noted when openFolder's promise resolves.
    app->evaluate(window(), R"(
        window.events = [];
        const batch = window.onMetadataBatch;
        window.onMetadataBatch = (records, pct) => { events.push('batch ' + records.length + ' ' + pct); batch(records, pct); };
        const done = window.onLoadingComplete;
        window.onLoadingComplete = () => { events.push('complete'); done(); };
        const clear = S.thumbCache.clear;
        S.thumbCache.clear = function () { events.push('reset'); return clear.call(this); };
        openFolder()" + folder + R"().then(() => events.push('reply ' + S.totalImages));
    )");
    ASSERT_TRUE(wait_for_page(*app, window(), "events.includes('complete') && events.some(e => e.startsWith('reply'))"));
    const json events = eval_json(*app, window(), "events");
    // Stops here on an empty list, on which front() and back() must not be called.
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), "reset") << events.dump();
    // The wait above needs both the reply and the completion, so a completion in last place also
    // shows that the reply came before it.
    EXPECT_EQ(events.back(), "complete") << events.dump();
    EXPECT_EQ(eval_json(*app, window(), "Object.keys(S.metadata).length"), json(2));
    EXPECT_EQ(eval_json(*app, window(), "document.getElementById('statusCount').textContent"), json("2 images"));
}

TEST_F(ProgramTest, ExitFromThePageEndsTheLoopAndTheEndWritesQueuedCorruptRows)
{
    start();
    ASSERT_TRUE(wait_for_page(*app, window(), "window.S && S.galleryEl !== null"));
    EXPECT_EQ(eval_json(*app, window(), "document.querySelector('[data-action=exit]').classList.contains('disabled')"),
              json(false));
    // Twenty different paths are queued just before the exit, without waiting for them to be
    // written, so that the end of the program has to take care of any that are left.
    for (int i = 0; i < 20; ++i)
        program->values()._flag_corrupt((photos.path() / ("broken-" + std::to_string(i) + ".jpg")).string());
    app->evaluate(window(), "menuAction('exit')");
    // Returns only when the loop ends, so the test gets past this line only if the page's exit
    // entry really ended it.
    app->run();
    EXPECT_TRUE(app->windows().empty());
    // The rows are counted after end(), which has to have written the whole queue by the time it
    // returns: 20 paths, 20 rows.
    program->end();
    SQLite::Database db{(data.path() / "corrupt_images.db").string(), SQLite::OPEN_READONLY};
    EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM corrupt_images").getInt(), 20);
}

// The program on a desktop on which no application is registered, so nothing can show an HTML
// file; made before the toolkit starts.
class NoApplicationsTest : public ProgramTest {
protected:
    // As a member it is built with the fixture object, before SetUp makes the App, and it is
    // destroyed after TearDown has ended the App.
    testing_kit::DesktopWithoutApplications desktop_;
};

TEST_F(NoApplicationsTest, HelpUserManualTellsAManualThatIsMissingOrThatNoProgramCanOpen)
{
    auto boxes = std::make_shared<RecordedAlerts>();
    app->set_confirm_boxes(boxes);
    start();
    const testing_kit::TempFolder programs;
    vistaro::ChildToolSettings settings;
    // Both folders point into an empty temporary folder, and "install" is never created, so a
    // manual installed on the machine that runs the test is not found there.
    settings.program_dir = programs.path();
    settings.path_env = "";
    settings.install_dir = programs.path() / "install";
    program->api().set_child_tools(settings);
    ASSERT_TRUE(wait_for_page(*app, window(), "window.S && S.galleryEl !== null"));
    // Compares with the number of boxes before the click, so an earlier message is not taken for
    // the new one. Gives false when no box came in time.
    const auto choose_manual = [&] {
        const std::size_t before = boxes->shown.size();
        app->evaluate(window(), "document.querySelector('.menu-entry[data-action=manual]').click()");
        return webview::testing::pump_until([&] { return boxes->shown.size() > before; });
    };

    ASSERT_TRUE(choose_manual());
    EXPECT_EQ(boxes->shown.back(), "User manual not found. It is included with the installer.");

    // The manual appears while the program is running, and the next click has to find it, so the
    // first miss must not be remembered.
    std::filesystem::create_directories(programs.path() / "manual");
    const auto manual = testing_kit::write_file(programs.path() / "manual" / "manual.html", "<html></html>\n");
    ASSERT_TRUE(choose_manual());
    const std::string& told = boxes->shown.back();
    // The reason after the colon is left open, since only the fixed start and end of the message
    // are checked.
    EXPECT_TRUE(told.starts_with("The user manual could not be opened in a web browser:\ncannot open " +
                                 manual.string() + ": "))
        << told;
    EXPECT_TRUE(told.ends_with("\n\nYou can open its file yourself:\n" + manual.string())) << told;
}

} // namespace
