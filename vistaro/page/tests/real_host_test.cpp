// The real page against the real host calls behind the real bridge: the Corrupt Image Manager
// over a real corrupt_images.db, real photos, the real ExifTool and the real image checker, and
// the Tools and Help entries starting stand-in programs that write down how they were started.
#include "vistaro/page/tests/page_fixture.hpp"

#include "testing/file_io.hpp"
#include "testing/photo_fixtures.hpp"
#include "testing/read_only_folder.hpp"
#include "vistaro/host/corrupt_image_calls.hpp"
#include "vistaro/host/program_launchers.hpp"
#include "vistaro/host/tests/recording_desktop.hpp"
#include "webview/script_literal.hpp"
#include "webview/tests/web_test_kit.hpp"

#include <SQLiteCpp/Statement.h>
#include <gmock/gmock.h>

#include <mutex>
#include <set>

namespace vistaro::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;
using webview::js_literal;

// The fixture hands this path to ImageChecker, so analysis and scans in these tests run the
// program found under SUITE_BINARY_DIR/bin. It has to be built before the tests run.
const fs::path CHECKER = fs::path{SUITE_BINARY_DIR} / "bin" / IMAGE_CHECK_PROGRAM;

// Confirmation boxes that always agree.
class Agreeing final : public webview::ConfirmBoxes {
public:
    // Answers before it returns and ignores both the window and the message, so a step that asks
    // first goes straight on without a click.
    void confirm(webview::WindowId, const std::string&, std::function<void(bool)> answer) override { answer(true); }
};

// SetUp puts the corrupt-image calls and the program launchers into one MethodTable and offers it
// to the page through the host. It does not open the page: each test first seeds the registry or
// adds files, then calls open_page() itself.
class RealHostPageTest : public PageTest {
protected:
    void SetUp() override
    {
        PageTest::SetUp();
        // A skip in the base SetUp only leaves that function, so this override has to stop as
        // well; otherwise it would go on with members the base may not have set up.
        if (IsSkipped())
            return;
        testing_kit::start_vips();
        CorruptCallsParts parts;
        parts.values = startup.get();
        parts.store = store;
        // The desktop is shared, so a test can still read the recorded requests through its own
        // pointer after the calls object has been given one.
        parts.desktop = desktop;
        parts.checker = ImageChecker{CHECKER};
        calls = std::make_unique<CorruptImageCalls>(std::move(parts));
        calls->add_to(table);

        fs::create_directories(out);
        for (const char* name : {"ortelo", "vistaro", "tagmend", "kestrin"}) {
            // Writes its arguments (and, for a list, the list's bytes) and then renames the record
            // into place, so a record that is there is whole.
            const fs::path record = out / name;
            // The list is copied before the final mv, so once the record exists its ".list" file
            // is complete too. Arguments come one to a line: "--filelist" and "/tmp/x" give
            // "--filelist\n/tmp/x\n". Mode 0755 is what lets the script be started directly.
            testing_kit::write_file(programs.path() / name,
                                    "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record.string() + ".tmp'\n"
                                    "if [ \"$1\" = --filelist ]; then cat \"$2\" > '" + record.string() + ".list'; fi\n"
                                    "mv '" + record.string() + ".tmp' '" + record.string() + "'\n",
                                    0755);
        }
        ChildToolSettings settings;
        settings.program_dir = programs.path();
        settings.path_env = "";
        settings.install_dir = programs.path() / "installed";
        // Notes the target and reports success instead of opening anything. The lock is the one
        // the manual's test takes when it looks at `opened`, so the callback may run on another
        // thread.
        settings.open = [this](std::string_view target) {
            const std::lock_guard held{lock};
            opened.emplace_back(target);
            return platform::LaunchResult{true, {}};
        };
        launchers.set_settings(settings);
        launchers.add_methods(table);

        host->offer_table(table);
        host->offer_value("get_startup_args", ordered_json{{"folder", ""}, {"subfolders", false}});
        app->set_confirm_boxes(std::make_shared<Agreeing>());
    }

    // Returns what the stand-in `name` wrote once it has run.
    std::string started(const std::string& name)
    {
        // Keeps the window's events running while it waits for the renamed record. EXPECT is used
        // because gtest's ASSERT macros cannot be used in a function that returns a value; a
        // missing record therefore ends as an empty string, which differs from the "\n" of a
        // program started without arguments.
        EXPECT_TRUE(webview::testing::pump_until([&] { return fs::exists(out / name); })) << name;
        return fs::exists(out / name) ? testing_kit::read_file(out / name) : std::string{};
    }

    bool wait_for_status(const std::string& status) { return wait_for_text("cimStatus", status); }

    // Runs a menu entry as a click does.
    void menu(const std::string& menu_id, const std::string& action)
    {
        // Both clicks go in one script, the menu's head first and then the entry. The names stand
        // unquoted in the attribute selectors, so they must be plain CSS identifiers such as
        // "launch-ortelo"; a space or a leading digit would make the selector invalid.
        push("document.querySelector('[data-menu=" + menu_id + "]').click();"
             "document.querySelector('[data-action=" + action + "]').click();");
    }

    // Returns the registry's paths.
    std::set<std::string> registered()
    {
        // Gives the registry up to ten seconds to finish its work before the read, so the query
        // does not run ahead of changes the page has just caused.
        EXPECT_TRUE(startup->corrupt_registry().wait_until_idle(std::chrono::seconds{10}));
        suite::CorruptImageStore& registry = startup->corrupt_image_db().get();
        // Held until the function returns, since the statement steps through rows on the shared
        // connection. A caller must not already hold this lock.
        const std::lock_guard held{registry.lock()};
        SQLite::Statement query{registry.connection(), "SELECT filepath FROM corrupt_images"};
        // A set makes the comparison independent of row order; a path stored twice would show up
        // once.
        std::set<std::string> paths;
        while (query.executeStep())
            paths.insert(query.getColumn(0).getString());
        return paths;
    }

    testing_kit::TempFolder photos;
    testing_kit::TempFolder programs;
    // Members are initialised in the order they are declared, so this one must stay below
    // `programs`, whose path it uses.
    fs::path out = programs.path() / "out";
    std::shared_ptr<RecordingDesktop> desktop = std::make_shared<RecordingDesktop>();
    std::unique_ptr<CorruptImageCalls> calls;
    ProgramLaunchers launchers;
    MethodTable table;
    // Guards `opened`, which the launchers' open callback fills and the test reads.
    std::mutex lock;
    std::vector<std::string> opened;
};

// Writes a JPEG cut to its first half as `name` in `folder`.
fs::path truncated_jpeg(const fs::path& folder, const std::string& name)
{
    // Made under another name and removed again, so the folder is left with the cut file alone. A
    // leftover whole photo would be one more file for the folder scan to look at.
    const fs::path whole = testing_kit::make_photo(folder, "whole-" + name);
    const std::string bytes = testing_kit::read_file(whole);
    fs::remove(whole);
    // Integer division: a file of 1001 bytes keeps its first 500. The start of the JPEG survives,
    // so it still begins like a photo, but the rest of the image data is gone.
    return testing_kit::write_file(folder / name, std::string_view{bytes}.substr(0, bytes.size() / 2));
}

TEST_F(RealHostPageTest, TheManagerListsAnalysesScansHandsOverAndDeletesThroughTheRealHost)
{
    testing_kit::make_photo(photos.path(), "good.jpg");
    const fs::path damaged = truncated_jpeg(photos.path(), "damaged.jpg");
    const fs::path cut = truncated_jpeg(photos.path(), "cut.jpg");
    {
        suite::CorruptImageStore& registry = startup->corrupt_image_db().get();
        // The block ends this hold before the page opens. The host calls work on the same
        // registry, and registered() takes the same lock at the end of the test.
        const std::lock_guard held{registry.lock()};
        SQLite::Statement insert{registry.connection(),
                                 "INSERT INTO corrupt_images (filepath, detection_date, file_size, acknowledged) "
                                 "VALUES (?, '2026-05-06 07:08:09', ?, 0)"};
        insert.bind(1, damaged.string());
        insert.bind(2, static_cast<int64_t>(fs::file_size(damaged)));
        insert.exec();
    }
    open_page();
    menu("viewMenu", "corrupt-files");
    ASSERT_TRUE(wait_for_status("1 corrupt image"));
    EXPECT_EQ(eval("[...document.querySelectorAll('#cimTableBody td')].slice(0, 2).map(c => c.textContent)"),
              json({"damaged.jpg", photos.path().string()}));

    // A null event stands for a plain click, one without a modifier key.
    push("cimClickRow(null, 0)");
    // The thumbnail and the quick view may finish in either order, so the wait covers both.
    ASSERT_TRUE(wait_for("document.getElementById('cimThumbBox').textContent !== 'Loading...' && "
                         "document.getElementById('cimQuickBox').textContent !== 'Loading...'"));
    EXPECT_EQ(eval("document.getElementById('cimQuickBox').title"), json("Click to open image"));

    push("cimAction('analyse')");
    // Waits for the date in the row's data and for the progress display to be gone, so the cells
    // are read after the analysis has ended.
    ASSERT_TRUE(wait_for("S.cim.data[0].analysed_date !== null && "
                         "getComputedStyle(document.getElementById('cimProgress')).display === 'none'"));
    // Cells from the sixth on are the two check columns; a JPEG cut in half has to fail both.
    EXPECT_EQ(eval("[...document.querySelector('#cimTableBody tr').cells].slice(5).map(c => [c.textContent, c.className])"),
              json::parse(R"([["✗", "cim-check-fail"], ["✗", "cim-check-fail"]])"));
    EXPECT_EQ(eval("[...document.querySelectorAll('#cimInfo div')].some(d => d.textContent.startsWith('Last analysed: '))"),
              json(true));

    push("cimAction('check-path')");
    // One registered row plus cut.jpg makes two. good.jpg passes the check, and damaged.jpg,
    // already listed, is not counted again.
    ASSERT_TRUE(wait_for_status("2 images (+1 found)"));
    EXPECT_EQ(eval("S.cim.data.map(r => r.name)"), json({"damaged.jpg", "cut.jpg"}));

    // Row 0 is still selected from the earlier plain click; the click with Ctrl adds row 1, which
    // gives the two images handed over next.
    push("cimClickRow({ctrlKey: true}, 1)");
    push("cimAction('repair-batch')");
    ASSERT_TRUE(wait_for_status("Kestrin launched with 2 image(s)"));
    // Only the start of the second argument is checked: it must be an absolute path, while the
    // list file's name is left open.
    EXPECT_THAT(started("kestrin"), ::testing::StartsWith("--filelist\n/"));
    // Needs no wait of its own, because started() has already seen the record that is renamed
    // after the list is copied. The paths are joined by CRLF in table order, with none after the
    // last.
    EXPECT_EQ(testing_kit::read_file(out / "kestrin.list"), damaged.string() + "\r\n" + cut.string());

    // A plain click replaces the selection of two, so the deletion takes damaged.jpg alone.
    push("cimClickRow(null, 0)");
    push("cimAction('delete')");
    ASSERT_TRUE(wait_for_status("1 image (1 deleted)"));
    EXPECT_EQ(eval("S.cim.data.map(r => r.name)"), json({"cut.jpg"}));
    // The deletion has to agree in four places: the page's rows, the request to the desktop, the
    // disk and the registry.
    EXPECT_THAT(desktop->requests(), ::testing::ElementsAre("trash " + damaged.string()));
    EXPECT_FALSE(fs::exists(damaged));
    EXPECT_EQ(registered(), (std::set<std::string>{cut.string()}));
}

// Registers `photo` in the corrupt-image registry as detected at `date`.
void register_damaged(StartupValues& startup, const fs::path& photo, const std::string& date)
{
    suite::CorruptImageStore& registry = startup.corrupt_image_db().get();
    const std::lock_guard held{registry.lock()};
    SQLite::Statement insert{registry.connection(),
                             "INSERT INTO corrupt_images (filepath, detection_date, file_size, acknowledged) "
                             "VALUES (?, ?, ?, 0)"};
    // SQLite counts bound parameters from 1, while result columns, as in registered(), count from
    // 0.
    insert.bind(1, photo.string());
    insert.bind(2, date);
    // Read from the disk, so the photo must exist when it is registered; fs::file_size throws
    // otherwise.
    insert.bind(3, static_cast<int64_t>(fs::file_size(photo)));
    insert.exec();
}

// One selection holds a photo that cannot be moved and one that can, so the test shows that a
// failure neither stops the other deletion nor loses its own row.
TEST_F(RealHostPageTest, InAReadOnlyFolderTheManagersDeletionAndThumbnailSayWhatFailedAndWhy)
{
    startup->exiftool().init_exiftool();
    const fs::path shelf = photos.path() / "shelf";
    fs::create_directories(shelf);
    const fs::path kept = testing_kit::make_photo(shelf, "kept.jpg");
    const fs::path moved = truncated_jpeg(photos.path(), "moved.jpg");
    // Registered a day later than moved.jpg, and expected above it in the table. The clicks below
    // address the rows by number and depend on this order.
    register_damaged(*startup, kept, "2026-05-06 07:08:09");
    register_damaged(*startup, moved, "2026-05-05 07:08:09");
    // Taken before any action, to compare with the file at the very end.
    const std::string bytes = testing_kit::read_file(kept);
    // Comes after both photos are written, since kept.jpg could not be created in the folder
    // afterwards.
    const testing_kit::ReadOnlyFolder read_only{shelf};
    ASSERT_TRUE(read_only.available()) << read_only.failure();
    open_page();
    menu("viewMenu", "corrupt-files");
    ASSERT_TRUE(wait_for_status("2 corrupt images"));
    ASSERT_EQ(eval("S.cim.data.map(r => r.name)"), json({"kept.jpg", "moved.jpg"}));

    // Both go: the one in the read-only folder stays with the reason, the other is moved.
    push("cimClickRow(null, 0); cimClickRow({ctrlKey: true}, 1); cimAction('delete')");
    // One row is left of two, one photo went and one failed; each failure then has its own line
    // with file name, reason and folder.
    const std::string told = "1 image — 1 image moved to the Recycle Bin, 1 image failed:\nkept.jpg: The folder is "
                             "read-only, so the photo cannot be moved to the Recycle Bin: " + shelf.string();
    ASSERT_TRUE(wait_for_status(told)) << eval("document.getElementById('cimStatus').textContent");
    EXPECT_EQ(eval("getComputedStyle(document.getElementById('cimStatus')).color"), json("rgb(211, 47, 47)"));
    EXPECT_EQ(eval("[...document.querySelectorAll('#cimTableBody tr')].map(r => r.cells[0].textContent)"),
              json({"kept.jpg"}));
    // There is no request for kept.jpg: it was turned down before the desktop was asked to move
    // it.
    EXPECT_THAT(desktop->requests(), ::testing::ElementsAre("trash " + moved.string()));
    EXPECT_TRUE(fs::exists(kept));
    EXPECT_EQ(registered(), (std::set<std::string>{kept.string()}));
    // The whole text lies inside the window.
    EXPECT_EQ(eval("(() => { const r = document.getElementById('cimStatus').getBoundingClientRect(); "
                   "return r.top >= 0 && r.bottom <= innerHeight && document.getElementById('cimStatus').scrollHeight "
                   "<= document.getElementById('cimStatus').clientHeight + 1; })()"),
              json(true));

    // The EXIF thumbnail cannot be made in the read-only folder either: the line under the
    // previews says why, the photo stays as it was.
    push("cimClickRow(null, 0)");
    // This title marks the thumbnail box as ready, so the regeneration does not start while the
    // preview is still loading.
    ASSERT_TRUE(wait_for("document.getElementById('cimThumbBox').title === 'Click to regenerate EXIF thumbnail'"));
    push("cimRegenThumb()");
    const std::string line = "document.querySelector('#cimInfo .cim-info-rewrite')";
    ASSERT_TRUE(wait_for(line + " !== null"));
    const std::string shown = eval(line + ".textContent").get<std::string>();
    // Whatever follows the dash is left unchecked.
    EXPECT_THAT(shown, ::testing::StartsWith("EXIF thumbnail not created: The folder is read-only, so the photo "
                                             "cannot be written: " + shelf.string() + " — "));
    EXPECT_EQ(eval("document.querySelector('#cimThumbBox .cim-box-error').textContent"), json("Failed"));
    EXPECT_EQ(testing_kit::read_file(kept), bytes);
}

TEST_F(RealHostPageTest, TheToolsAndHelpEntriesStartTheSuitesProgramsAndOpenTheManual)
{
    // Written before the page opens, because the menu entries' state is read straight afterwards.
    const fs::path manual = programs.path() / "manual" / "manual.html";
    fs::create_directories(manual.parent_path());
    testing_kit::write_file(manual, "<p>manual</p>");
    open_page();
    EXPECT_EQ(eval("['launch-ortelo', 'launch-vistaro', 'launch-sync', 'manual', 'launch-ravelle']"
                   ".map(a => document.querySelector('[data-action=' + a + ']').classList.contains('disabled'))"),
              json({false, false, false, false, true}));

    // Pairs the menu action with the program it must start. The names differ for launch-sync,
    // which starts tagmend.
    const std::pair<const char*, const char*> entries[] = {
        {"launch-ortelo", "ortelo"}, {"launch-vistaro", "vistaro"}, {"launch-sync", "tagmend"}};
    for (const auto& [action, program] : entries) {
        menu("toolsMenu", action);
        // Started with no arguments: the record is empty.
        EXPECT_EQ(started(program), "\n") << action;
    }
    // A superset, because the page makes other calls as well. The tool goes over the bridge under
    // its action's name, "sync", and not as tagmend.
    EXPECT_THAT(host->calls(), ::testing::IsSupersetOf({"launch_tool [\"ortelo\"]", "launch_tool [\"vistaro\"]",
                                                        "launch_tool [\"sync\"]"}));

    menu("helpMenu", "manual");
    // The lock is taken anew for each look and released in between, so the open callback can get
    // in to add its entry.
    ASSERT_TRUE(webview::testing::pump_until([&] {
        const std::lock_guard held{lock};
        return !opened.empty();
    }));
    const std::lock_guard held{lock};
    EXPECT_THAT(opened, ::testing::ElementsAre(manual.string()));
}

} // namespace
} // namespace vistaro::testing
