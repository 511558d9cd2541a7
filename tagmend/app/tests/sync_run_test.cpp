/*
 * Drives the application's two sync tabs, IPTC/XMP and face tags, through real button clicks on
 * real photo files, then checks the log, the status line, the message boxes and the tags left in
 * the files. Tests put photos in a temporary folder, build the window, press Sync and handle Tk
 * events until the button is enabled again. Conflict dialogs block inside the run, so their
 * answers must be queued with answer_dialogs() before the run starts. ExifTool writes the starting
 * tags and reads them back, which keeps the checks independent of the application's own readout.
 */
#include <filesystem>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tagmend/app/tests/tagmend_app_fixture.hpp"
#include "tk/testing/screen_fit.hpp"
#include "suite/cache/file_stamp.hpp"
#include "suite/cache/metadata_cache.hpp"
#include "tagmend/sync/face_exiftool.hpp"
#include "testing/exiftool_cli.hpp"
#include "testing/file_io.hpp"
#include "testing/refusing_folder.hpp"
#include "testing/iptc_check.hpp"
#include "testing/photo_fixtures.hpp"
#include "testing/read_only_folder.hpp"
#include "testing/real_files.hpp"
#include "testing/tag_reader.hpp"

namespace {

using namespace tagmend_test;
using testing_kit::PhotoSpec;
using testing_kit::TagAssignment;

// Returns a JPEG spec carrying `tags`.
PhotoSpec with_tags(std::vector<TagAssignment> tags)
{
    PhotoSpec spec;
    spec.tags = std::move(tags);
    return spec;
}

// Writes face regions as another program would: MWG "Anna" and, at the same place, Microsoft
// "Bob" (a conflict), plus MWG "Carl" elsewhere; `mp_name` replaces "Bob".
void write_conflicting_faces(const fs::path& photo, const std::string& mp_name = "Bob")
{
    // Stays in scope until the ExifTool run that is given its path has ended.
    const tagmend::AcdseeRegionsConfig config;
    // The two formats describe one square differently. MWG gives the centre, so X=0.3 with W=0.2
    // spans 0.2 to 0.4; the Microsoft rectangle gives left, top, width and height, so 0.2, 0.2,
    // 0.2, 0.2 is the same square. That overlap is what makes two different names a conflict. In
    // ExifTool's structure syntax "|" escapes the commas inside the rectangle, which would
    // otherwise end the field.
    const auto run = testing_kit::run_exiftool(
        {"-config", config.path().string(), "-overwrite_original",
         "-XMP-mwg-rs:RegionInfo={AppliedToDimensions={W=64,H=48,Unit=pixel},RegionList=["
         "{Area={X=0.3,Y=0.3,W=0.2,H=0.2,Unit=normalized},Name=Anna,Type=Face},"
         "{Area={X=0.8,Y=0.8,W=0.1,H=0.1,Unit=normalized},Name=Carl,Type=Face}]}",
         "-XMP-MP:RegionInfoMP={Regions=[{PersonDisplayName=" + mp_name + ",Rectangle=0.2|, 0.2|, 0.2|, 0.2}]}",
         photo.string()});
    // ASSERT needs a function that returns void, and on failure it leaves only this helper: the
    // calling test goes on.
    ASSERT_EQ(run.exit_code, 0) << run.err;
}

// The MWG region names a photo holds, in order.
std::vector<std::string> mwg_names(const fs::path& photo)
{
    return testing_kit::read_list(photo, "XMP-mwg-rs:RegionName");
}

// Runs the window and the test on one thread: a press is a click on the widget, and waiting means
// handling Tk events. Code added here must not simply sleep, because timers and the updates of a
// run arrive only while events are handled.
class SyncRunTest : public TagmendAppTest {
protected:
    // Lets a run still working end before the window goes.
    void TearDown() override
    {
        // A test that skips before build() has no app to wait for. Both tabs are waited for
        // because a test may stop early with either run still working.
        if (app_) {
            wait_for_end(*app_, false);
            wait_for_end(*app_, true);
        }
        TagmendAppTest::TearDown();
    }

    // Shows the tab and clicks its Sync button.
    void press_sync(TagmendApp& app, bool face)
    {
        // The update lets Tk lay out the newly selected tab before its button is clicked.
        tcl({app._notebook, "select", face ? app._face_page : app._iptc_page});
        interp_->update();
        click(face ? app._face_sync_btn : app._sync_btn);
    }

    // Sets the folder, clicks the tab's Sync button and handles events until the run has ended.
    void run_sync(TagmendApp& app, bool face)
    {
        // Points the app at folder_. Tests that use another folder, or that act while the run is
        // working, set the variable themselves and call press_sync() and wait_for_end()
        // separately.
        app.folder_var.set(tk::Obj(folder_.path().string()));
        press_sync(app, face);
        wait_for_end(app, face);
    }

    // Handles events until the tab's Sync button is enabled again.
    void wait_for_end(TagmendApp& app, bool face)
    {
        // The button's state is the only sign of the end that is used. A press that was refused
        // leaves the button enabled, so this returns at once instead of waiting for a run that
        // never began. The update afterwards handles events still queued.
        pump_until([&] { return option(face ? app._face_sync_btn : app._sync_btn, "-state") != "disabled"; });
        interp_->update();
    }

    // Returns the path of the open conflict dialog, "" when there is none.
    std::string dialog_path()
    {
        // Dialogs are found as children of the main window whose path begins with ".conflict". One
        // that exists but is not yet on the screen does not count, so that an action never works
        // on a half-built dialog.
        for (const std::string& child : interp_->call_obj({"winfo", "children", "."}).elements()) {
            const std::string path = child;
            if (path.rfind(".conflict", 0) == 0 && tcl({"winfo", "viewable", path}) == "1") {
                return path;
            }
        }
        return "";
    }

    // Answers the next conflict dialogs, one action each, in order: a timer looks for an open dialog
    // from inside the dialog's own wait, as a user's clicks would arrive.
    void answer_dialogs(std::vector<std::function<void(const std::string&)>> actions)
    {
        // Replaces what is left of an earlier queue. Call it before the step that opens the
        // dialog, since that step does not return until the dialog is closed.
        answers_ = std::make_shared<std::deque<std::function<void(const std::string&)>>>(actions.begin(), actions.end());
        look_for_dialog();
    }

    // Closes a dialog with its close box.
    void close_box(const std::string& dialog)
    {
        // Does what the window manager's close request would do: it runs the registered handler at
        // global level, or destroys the window when there is no handler, which is Tk's default.
        const std::string handler = tcl({"wm", "protocol", dialog, "WM_DELETE_WINDOW"});
        if (handler.empty()) {
            tcl({"destroy", dialog});
        } else {
            tcl({"uplevel", "#0", handler});
        }
    }

    // The actions still to be used, null until answer_dialogs() is first called. A test can check
    // that it is empty to know that each expected dialog did open.
    std::shared_ptr<std::deque<std::function<void(const std::string&)>>> answers_;
    std::vector<std::string> answered_;  // the dialogs answered, in order
    // The photo folder that run_sync() hands to the app, new for each test.
    testing_kit::TempFolder folder_;

private:
    // Answers an open dialog not answered yet, then looks again until every action is used.
    void look_for_dialog()
    {
        // An empty queue ends the chain of timers, so a dialog beyond the expected ones gets no
        // answer.
        if (answers_->empty()) {
            return;
        }
        const std::string dialog = dialog_path();
        if (!dialog.empty()) {  // every action closes its dialog: an open one is new
            // The action leaves the queue before it runs, so the queue holds only answers still to
            // come.
            auto act = std::move(answers_->front());
            answers_->pop_front();
            answered_.push_back(dialog);
            act(dialog);
        }
        // The next look is set only after the action has returned, so each look leads to at most
        // one more. After the last action one further look finds the queue empty and stops.
        interp_->after(5ms, [this] { look_for_dialog(); });
    }

};

// Of the three photos only differ.jpg has sides that disagree. With "iptc" as master its City
// becomes Paris on both sides, with "xmp" Lyon. The PNG without tags has nothing to disagree about
// and counts as in sync, hence 1 synced and 2 in sync.
TEST_F(SyncRunTest, IptcRunWritesTheMasterSideAndSummarisesForBothMasters)
{
    struct Case {
        const char* master;
        const char* synced_line;
        const char* xmp_city;
        const char* iptc_city;
    };
    for (const Case& c : {Case{"iptc", "  1 images synced (IPTC → XMP)", "Paris", "Paris"},
                          Case{"xmp", "  1 images synced (XMP → IPTC)", "Lyon", "Lyon"}}) {
        SCOPED_TRACE(c.master);
        const testing_kit::TempFolder photos;
        const auto differ = testing_kit::make_photo(
            photos.path(), "differ.jpg", with_tags({{"IPTC:City", "Paris"}, {"XMP-photoshop:City", "Lyon"}}));
        testing_kit::make_photo(photos.path(), "same.jpg",
                                with_tags({{"IPTC:City", "Rome"}, {"XMP-photoshop:City", "Rome"}}));
        testing_kit::make_photo(photos.path(), "bare.png");
        // The window is built once and used for both masters. The exact log comparison below
        // therefore also shows that a new run starts with a cleared log.
        if (!app_) {
            build();
        }
        auto& app = *app_;
        app.master_var.set(tk::Obj(c.master));
        app.folder_var.set(tk::Obj(photos.path().string()));
        // Press and wait are separate here so that the Quit button can be seen while the run is
        // on; it has to be gone again afterwards.
        press_sync(app, false);
        EXPECT_TRUE(placed(app._iptc_quit_btn));
        wait_for_end(app, false);

        EXPECT_EQ(log_text(app._log), "\n────────────────────────────────────────\n" + std::string(c.synced_line) +
                                          "\n  2 images already in sync\n  3 images total\n");
        EXPECT_EQ(option(app._iptc_status_lbl, "-text"), "Done: 1 synced, 2 in sync, 0 failed.");
        // The bar counts photos handled, not photos written: the two already in sync move it as
        // well.
        EXPECT_EQ(option(app._iptc_progress, "-value"), "3");
        EXPECT_FALSE(placed(app._iptc_quit_btn));
        EXPECT_EQ(testing_kit::read_tag(differ, "XMP-photoshop:City"), c.xmp_city);
        EXPECT_EQ(testing_kit::read_tag(differ, "IPTC:City"), c.iptc_city);

        // A second run finds everything in step.
        press_sync(app, false);
        wait_for_end(app, false);
        EXPECT_EQ(log_text(app._log), "✓ All 3 images already in sync!\n");
        EXPECT_EQ(option(app._iptc_status_lbl, "-text"), "All 3 images already in sync.");
    }
}

// Compares each file's IPTC state before and after the run, so a sync that rewrites or drops a
// neighbouring field shows up under that file's name.
TEST_F(SyncRunTest, AnXmpToIptcSyncOfEveryRealFileChangesOnlyTheFieldsItSyncs)
{
    // Another program gave each photo's XMP a city and a keyword; its IPTC is its own.
    std::map<std::string, testing_kit::IptcState> before;
    for (const auto& name : testing_kit::real_file_names()) {
        const auto photo = testing_kit::copy_real_file(name, folder_.path(), name);
        const auto prepared = testing_kit::run_exiftool({"-q", "-overwrite_original", "-XMP-photoshop:City=Los Angeles",
                                                         "-XMP-dc:Subject=football", photo.string()});
        if (prepared.exit_code == 0) {  // not for what ExifTool cannot write (a BigTIFF, a video)
            before[name] = testing_kit::iptc_state(photo);
        }
    }
    // The last check reads this file, so it must be among those ExifTool could prepare. The
    // assertion also keeps the loop below from passing with nothing to compare.
    ASSERT_TRUE(before.contains("agency-photo-blank-second-iptc.jpg"));
    auto& app = build();
    app.master_var.set(tk::Obj("xmp"));
    run_sync(app, false);
    for (const auto& [name, state] : before) {
        SCOPED_TRACE(name);
        const auto photo = folder_.path() / name;
        const auto after = testing_kit::iptc_state(photo);
        // City and Keywords are the two fields set in the XMP beforehand, so they are the ones
        // allowed to differ.
        EXPECT_EQ(testing_kit::unwritten_iptc_changes(state, after, {"IPTC:City", "IPTC:Keywords"}),
                  std::vector<std::string>{});
        EXPECT_EQ(testing_kit::new_warnings(state, after), std::vector<std::string>{});
        EXPECT_FALSE(testing_kit::has_empty_keyword(after));
        // HEIC files still go through the change, warning and empty-keyword checks above; only the
        // two written values are not expected of them.
        if (!name.ends_with(".heic")) {
            EXPECT_EQ(after.datasets.value("IPTC:City", ""), "Los Angeles");
            EXPECT_EQ(after.datasets.value("IPTC:Keywords", ""), "football");
        }
    }
    // The fields the XMP lacked were filled from the first record, never from the second.
    EXPECT_EQ(testing_kit::read_tag(folder_.path() / "agency-photo-blank-second-iptc.jpg", "XMP-photoshop:State"), "CA");
}

// The two runs count such a photo differently: the IPTC run has an "unreadable" figure of its own
// and leaves "failed" at 0, while the face run counts it as failed.
TEST_F(SyncRunTest, BothRunsCountAPhotoTheyCannotReadApart)
{
    // ExifTool is never given a path with a line break: such a photo cannot be read.
    testing_kit::write_file(folder_.path() / "line\nbreak.jpg", "not read");
    testing_kit::make_photo(folder_.path(), "fine.jpg");
    auto& app = build();
    run_sync(app, false);
    const std::string log = log_text(app._log);
    EXPECT_NE(log.find("✗ line\nbreak.jpg — unreadable\n"), std::string::npos) << log;
    EXPECT_NE(log.find("  1 images unreadable\n"), std::string::npos) << log;
    // The one readable photo is in sync, yet the line that claims this for all of them must not
    // appear.
    EXPECT_EQ(log.find("already in sync!"), std::string::npos) << log;
    EXPECT_EQ(option(app._iptc_status_lbl, "-text"), "Done: 0 synced, 1 in sync, 1 unreadable, 0 failed.");

    run_sync(app, true);
    const std::string face_log = log_text(app._face_log);
    EXPECT_NE(face_log.find("✗ line\nbreak.jpg: read failed"), std::string::npos) << face_log;
    EXPECT_EQ(option(app._face_status_lbl, "-text"), "Done: 0 synced, 1 skipped, 1 failed");
}

TEST_F(SyncRunTest, AFileExiftoolCannotReadIsListedAsUnreadableNeverInSync)
{
    // Random bytes under a photo's name: ExifTool answers with its read error.
    std::string noise(4096, '\0');
    for (std::size_t i = 0; i < noise.size(); ++i) {
        // A fixed formula gives the same bytes on each run, beginning 13, 151, 38. The remainder
        // is at most 250, so the byte 255 that opens every JPEG marker never occurs and the
        // content cannot pass for a JPEG.
        noise[i] = static_cast<char>((i * 7919 + 13) % 251);
    }
    testing_kit::write_file(folder_.path() / "noise.jpg", noise);
    auto& app = build();
    run_sync(app, false);
    const std::string log = log_text(app._log);
    EXPECT_EQ(log.find("already in sync!"), std::string::npos) << log;
    EXPECT_NE(log.find("✗ noise.jpg — unreadable: File format error\n"), std::string::npos) << log;
    // An unreadable photo alone is enough for the "finished with failures" heading, although the
    // status line below still says 0 failed.
    EXPECT_NE(log.find("  Sync finished with failures\n  0 images synced (IPTC → XMP)\n  0 images already in sync\n"
                       "  1 images unreadable\n  1 images total\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(option(app._iptc_status_lbl, "-text"), "Done: 0 synced, 0 in sync, 1 unreadable, 0 failed.");
}

// Each refusal is a test of its own, so a full disk that cannot be mounted skips only itself.
class SyncRefusedWriteTest : public SyncRunTest, public ::testing::WithParamInterface<testing_kit::Refusal> {};

TEST_P(SyncRefusedWriteTest, WritesRefusedByAReadOnlyFolderOrAFullDiskFailThePlainlyExplainedRun)
{
    auto& app = build();
    const bool full = GetParam() == testing_kit::Refusal::full;
    // Set up before the photos are made, but refusing only from refuse() on: the photos and their
    // tags have to be written into the folder first.
    testing_kit::RefusingFolder refusing{folder_.path(), GetParam()};
    if (!refusing.available()) {
        GTEST_SKIP() << refusing.failure();
    }
    const auto differ = testing_kit::make_photo(folder_.path(), "differ.jpg",
                                                with_tags({{"IPTC:City", "Paris"}, {"XMP-photoshop:City", "Lyon"}}));
    const auto faces = testing_kit::make_photo(folder_.path(), "faces.jpg");
    // "Anna" in both formats leaves no conflict, so no dialog opens and no answer is queued. The
    // Microsoft side still lacks Carl, which gives the face run something to write and so
    // something to be refused.
    write_conflicting_faces(faces, "Anna");
    const auto faces_before = mwg_names(faces);
    refusing.refuse();
    const std::string refused =
        (full ? "The disk that holds the folder is full, so the photo cannot be written: "
              : "The folder is read-only, so the photo cannot be written: ") +
        folder_.path().string();
    // Each tab's run: its log, the line that names the refused photo, the summary's head and the status.
    struct Case {
        bool face;
        std::string log_path;
        std::string photo_line;
        std::string summary_head;
        std::string status;
    };
    // Each run has one photo to write and passes over the other. To the IPTC run faces.jpg is in
    // sync, as it has no fields that differ; to the face run differ.jpg has no faces and is
    // skipped.
    const Case cases[] = {
        {false, app._log, "✗ differ.jpg — " + refused + " — exiftool: ",
         "────\n  Sync finished with failures\n  0 images synced (IPTC → XMP)\n",
         "Done: 0 synced, 1 in sync, 1 failed."},
        {true, app._face_log, "✗ faces.jpg: " + refused + " — exiftool: ",
         "────\n  Sync finished with failures\n  1 images with face tags\n", "Done: 0 synced, 1 skipped, 1 failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.face ? "face run" : "IPTC run");
        run_sync(app, c.face);
        const std::string log = log_text(c.log_path);
        EXPECT_NE(log.find(c.photo_line), std::string::npos) << log;
        EXPECT_NE(log.find(c.summary_head), std::string::npos) << log;
        EXPECT_NE(log.find("  1 images failed\n"), std::string::npos) << log;
        // The text widget's search returns the position of the first match, or an empty string.
        // That position is then used to ask which tags colour the heading, so it must not be
        // empty.
        const std::string at = tcl({c.log_path, "search", "  Sync finished with failures", "1.0"});
        ASSERT_FALSE(at.empty()) << log;
        EXPECT_EQ(tcl({c.log_path, "tag", "names", at}), "err");
        EXPECT_EQ(option(c.face ? app._face_status_lbl : app._iptc_status_lbl, "-text"), c.status);
    }
    // A refused write has to leave both photos as they were, not only report the failure.
    EXPECT_EQ(testing_kit::read_tag(differ, "XMP-photoshop:City"), "Lyon");
    EXPECT_EQ(mwg_names(faces), faces_before);
}

INSTANTIATE_TEST_SUITE_P(Refusals, SyncRefusedWriteTest,
                         ::testing::Values(testing_kit::Refusal::full, testing_kit::Refusal::read_only),
                         [](const auto& info) { return testing_kit::refusal_test_name(info.param); });

// Follows one conflict from its answer to a refused write. The answer alone must not be counted:
// "conflicts resolved" belongs to photos that were really written.
TEST_F(SyncRunTest, AConflictAnsweredForAPhotoWhoseWriteThenFailsCountsOnlyAsAFailure)
{
    const auto photo = testing_kit::make_photo(folder_.path(), "p.jpg");
    write_conflicting_faces(photo);
    const auto before = mwg_names(photo);
    // Made only after the tags are in place, since writing them needs a writable folder.
    const testing_kit::ReadOnlyFolder read_only{folder_.path()};
    ASSERT_TRUE(read_only.available()) << read_only.failure();
    auto& app = build();
    // Row 1 is the Microsoft name, "Bob". Choosing it would change the MWG list, so the unchanged
    // names at the end show that nothing was written.
    answer_dialogs({[&](const std::string& dialog) { tcl({dialog + ".options.row1.use", "invoke"}); }});
    run_sync(app, true);
    EXPECT_EQ(answered_.size(), 1U);

    const std::string log = log_text(app._face_log);
    EXPECT_NE(log.find("✗ p.jpg: The folder is read-only, so the photo cannot be written: " + folder_.path().string()),
              std::string::npos)
        << log;
    // Three regions were written but two are counted: Anna and Bob lie at the same place and make
    // one, Carl makes the other.
    EXPECT_NE(log.find("  Sync finished with failures\n  1 images with face tags\n  2 total face regions found\n"
                       "  1 images failed\n  1 images scanned total"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("conflicts resolved"), std::string::npos) << log;
    EXPECT_EQ(option(app._face_status_lbl, "-text"), "Done: 0 synced, 0 skipped, 1 failed");
    EXPECT_EQ(mwg_names(photo), before);
}

TEST_F(SyncRunTest, AWrittenPhotoGetsANewFileTimeSoItsCacheRowTurnsStale)
{
    const auto differ = testing_kit::make_photo(folder_.path(), "differ.jpg",
                                                with_tags({{"IPTC:City", "Paris"}, {"XMP-photoshop:City", "Lyon"}}));
    const auto faces = testing_kit::make_photo(folder_.path(), "faces.jpg");
    write_conflicting_faces(faces, "Anna");
    const testing_kit::TempFolder data;
    suite::MetadataCache cache(data.path() / "imagecache.db");
    for (const auto& photo : {differ, faces}) {
        // Puts the file time back an hour before the row is stored. The runs follow within
        // moments, and without this gap a new time could equal the old one on a file system with
        // coarse times.
        fs::last_write_time(photo, fs::last_write_time(photo) - std::chrono::hours(1));
        cache.store_batch_at({{photo.string(), {}}}, {suite::file_stamp(photo)});
        // The row has to be valid before the runs; otherwise its absence afterwards would prove
        // nothing.
        ASSERT_TRUE(cache.get_cached_meta(photo.string(), *suite::file_stamp(photo)));
    }
    auto& app = build();
    run_sync(app, false);
    run_sync(app, true);
    EXPECT_EQ(option(app._iptc_status_lbl, "-text"), "Done: 1 synced, 1 in sync, 0 failed.");
    EXPECT_EQ(option(app._face_status_lbl, "-text"), "Done: 1 synced, 1 skipped");
    // Each run wrote one of the two photos, so together they cover both ways of writing. The
    // lookup uses the stamp the file has now, which the stored row no longer matches.
    for (const auto& photo : {differ, faces}) {
        EXPECT_FALSE(cache.get_cached_meta(photo.string(), *suite::file_stamp(photo))) << photo;
    }
}

// Three presses meet three obstacles: no folder set, a folder that does not exist, and a good
// folder without ExifTool. The first two show the folder box although ExifTool is missing then as
// well, so the folder is checked first.
TEST_F(SyncRunTest, StartChecksShowTheirBoxesAndLeaveTheTabAlone)
{
    auto& app = build(false);
    // This line must survive the presses: the log may be cleared only once the start checks have
    // passed.
    app._log_msg("earlier line");
    press_sync(app, false);
    app.folder_var.set(tk::Obj((folder_.path() / "missing").string()));
    press_sync(app, true);
    app.folder_var.set(tk::Obj(folder_.path().string()));
    press_sync(app, false);
    const auto& shown = dialogs_.shown();
    ASSERT_EQ(shown.size(), 3U);
    EXPECT_EQ(shown[0].kind + "|" + shown[0].title + "|" + shown[0].message,
              "warning|No folder|Please select a valid folder.");
    EXPECT_EQ(shown[1].title, "No folder");
    EXPECT_EQ(shown[2].kind + "|" + shown[2].title + "|" + shown[2].message,
              "error|exiftool not found|Cannot find exiftool.\nPlace exiftool in the same folder as Tagmend "
              "(/nonexistent/tagmend folder).\nOr install the Debian package libimage-exiftool-perl "
              "(sudo apt-get install libimage-exiftool-perl).");
    EXPECT_EQ(log_text(app._log), "earlier line\n");
    EXPECT_NE(option(app._sync_btn, "-state"), "disabled");
}

TEST_F(SyncRunTest, AFolderWithoutPhotosEndsWithOneWarningAndNoExiftool)
{
    testing_kit::write_file(folder_.path() / "notes.txt", "text");
    auto& app = build();
    for (const bool face : {false, true}) {
        run_sync(app, face);
        EXPECT_EQ(log_text(face ? app._face_log : app._log), "No images found.\n");
        EXPECT_FALSE(placed(face ? app._face_quit_btn : app._iptc_quit_btn));
    }
    // The status line shows the prompt to begin, not a "Done" line with zeros.
    EXPECT_EQ(option(app._iptc_status_lbl, "-text"), "Select a folder and click Sync.");
    EXPECT_EQ(option(app._face_status_lbl, "-text"), "Select a folder and click Sync Face Tags.");
}

TEST_F(SyncRunTest, TheOtherTabsSyncIsRefusedWhileARunWorks)
{
    testing_kit::make_photo(folder_.path(), "a.jpg");
    auto& app = build();
    app.folder_var.set(tk::Obj(folder_.path().string()));
    press_sync(app, false);
    // Pressed without waiting for the first run, so that it arrives while that run holds the
    // place.
    press_sync(app, true);
    ASSERT_EQ(dialogs_.shown().size(), 1U);
    EXPECT_EQ(dialogs_.shown()[0].kind + "|" + dialogs_.shown()[0].title + "|" + dialogs_.shown()[0].message,
              "info|Sync running|Another sync is still running. Wait for it to end or quit it.");
    // The second tab is refused by the message box alone. Its button stays enabled and no Quit
    // button appears, because no run was started there.
    EXPECT_NE(option(app._face_sync_btn, "-state"), "disabled");
    EXPECT_FALSE(placed(app._face_quit_btn));
    wait_for_end(app, false);
    EXPECT_EQ(log_text(app._face_log), "");
    // The same press is accepted once the first run has ended, and the number of boxes stays at
    // one.
    run_sync(app, true);
    EXPECT_EQ(dialogs_.shown().size(), 1U);
}

TEST_F(SyncRunTest, QuitWhilePausedHandlesNoFurtherPhoto)
{
    const auto photo = testing_kit::make_photo(folder_.path(), "differ.jpg",
                                               with_tags({{"IPTC:City", "Paris"}, {"XMP-photoshop:City", "Lyon"}}));
    auto& app = build();
    app.folder_var.set(tk::Obj(folder_.path().string()));
    press_sync(app, false);
    click(app._iptc_pause_btn);
    EXPECT_EQ(option(app._iptc_pause_btn, "-text"), "Resume");
    // Quit comes without Resume, so the run has to end from its paused state; if it stayed paused,
    // the Sync button would not be enabled again.
    click(app._iptc_quit_btn);
    wait_for_end(app, false);
    EXPECT_EQ(log_text(app._log),
              "\n────────────────────────────────────────\n  Sync cancelled by user.\n  0 synced, 0 in sync before cancel\n");
    EXPECT_EQ(option(app._iptc_status_lbl, "-text"), "Cancelled: 0 synced, 0 in sync.");
    // The master side says Paris, so Lyon still being here shows that the photo was not written.
    EXPECT_EQ(testing_kit::read_tag(photo, "XMP-photoshop:City"), "Lyon");
}

TEST_F(SyncRunTest, ExiftoolGoneWhenTheWorkerStartsItEndsTheRunWithItsLine)
{
    testing_kit::make_photo(folder_.path(), "a.jpg");
    const testing_kit::TempFolder tools;
    const auto program = tools.path() / "exiftool";
    fs::copy_file(testing_kit::exiftool_program(), program);
    fs::permissions(program, fs::perms::owner_all);
    tagmend::ExiftoolSearchPlaces places;
    // With no install folders and a search path of one temporary folder, the locator can find only
    // the copy made above. Removing that copy then cannot make it fall back on an ExifTool
    // installed on the machine.
    places.install_folders.clear();
    places.path_env = tools.path().string();
    locator_.emplace(places);
    tagmend::TagmendAppServices services;
    services.dialogs = &dialogs_;
    services.locator = &*locator_;
    services.program_dir = programs_.path();
    services.path_env = path_env_;
    // Built by hand instead of with build(), because the locator must be the one just set up. The
    // services hold pointers to fixture members, which have to outlive the app.
    auto& app = app_.emplace(*interp_, std::move(services));
    // The program is there while the app is constructed and gone before the first click. The run
    // gets as far as its opening status line and ends with a line in the log, not with the box of
    // the start check.
    fs::remove(program);
    for (const bool face : {false, true}) {
        run_sync(app, face);
        EXPECT_EQ(log_text(face ? app._face_log : app._log), "exiftool not found!\n");
    }
    // No closing status is written on this path, so the text from the start of the run remains.
    EXPECT_EQ(option(app._iptc_status_lbl, "-text"), "Syncing 1 images (IPTC as master)...");
    EXPECT_EQ(option(app._face_status_lbl, "-text"), "Reading face tags from 1 images...");
    // The bar must not be left in ttk's indeterminate mode, which would look like work still going
    // on.
    EXPECT_EQ(option(app._face_progress, "-mode"), "determinate");
}

TEST_F(SyncRunTest, FaceRunListsAsksWritesAndASecondRunWritesNothing)
{
    const auto photo = testing_kit::make_photo(folder_.path(), "p.jpg");
    write_conflicting_faces(photo);
    testing_kit::make_photo(folder_.path(), "plain.jpg");
    auto& app = build();
    std::string log_at_dialog;
    // The checks run while the dialog is open and the run waits for its answer. The grab shows
    // that the dialog keeps input from the main window, and the region line shows the MWG centre,
    // 0.30, and size, 0.20, as written into the photo.
    answer_dialogs({[&](const std::string& dialog) {
        EXPECT_EQ(tcl({"wm", "title", dialog}), "Face Tag Conflict");
        EXPECT_EQ(option(dialog + ".file", "-text"), "File: p.jpg");
        EXPECT_EQ(option(dialog + ".region", "-text"), "Region at (0.30, 0.30) — size 0.20 × 0.20");
        EXPECT_EQ(option(dialog + ".options.row0.source", "-text"), "MWG (Lightroom):");
        EXPECT_EQ(option(dialog + ".options.row1.source", "-text"), "Microsoft:");
        EXPECT_EQ(tcl({"grab", "current"}), dialog);
        EXPECT_EQ(tcl({"winfo", "width", dialog}), "480");
        // Copied now because the finished log holds more lines and could not show what was there
        // when the dialog opened.
        log_at_dialog = log_text(app._face_log);
        tcl({dialog + ".options.row1.use", "invoke"});
    }});
    run_sync(app, true);
    // The found list is in the log before the dialog opens.
    EXPECT_EQ(log_at_dialog, "  p.jpg: Anna, Bob, Carl  [MWG, MP]\n");
    EXPECT_EQ(answered_.size(), 1U);

    // Bob takes Anna's place in the list, and Carl, who was in no conflict, keeps his.
    EXPECT_EQ(mwg_names(photo), (std::vector<std::string>{"Bob", "Carl"}));
    const std::string log = log_text(app._face_log);
    EXPECT_NE(log.find("✓ p.jpg: Bob, Carl ("), std::string::npos) << log;
    EXPECT_NE(log.find("  1 images with face tags\n  2 total face regions found\n  1 images synced\n"
                       "  1 conflicts resolved\n  2 images scanned total"),
              std::string::npos)
        << log;
    EXPECT_EQ(option(app._face_status_lbl, "-text"), "Done: 1 synced, 1 skipped, 1 conflicts");

    // The photo now agrees with itself: nothing is asked or written again.
    const auto before = fs::last_write_time(photo);
    // No answers are queued for this run, so a dialog that opened by mistake would stay open and
    // keep the run from ending.
    run_sync(app, true);
    EXPECT_EQ(option(app._face_status_lbl, "-text"), "Done: 0 synced, 2 skipped");
    EXPECT_EQ(fs::last_write_time(photo), before);
    EXPECT_EQ(answered_.size(), 1U);
}

TEST_F(SyncRunTest, ApplyAllAnswersTheSameConflictOnceAndSkipRemembersNothing)
{
    for (const char* name : {"a.jpg", "b.jpg"}) {
        write_conflicting_faces(testing_kit::make_photo(folder_.path(), name));
    }
    auto& app = build();

    // Skip with apply-all ticked: the second photo asks again; "Use this" with apply-all is
    // remembered for the rest of the run.
    answer_dialogs({[&](const std::string& dialog) {
                        // The box is ticked before the closing button, since that button ends the
                        // dialog and fixes the choice.
                        tcl({dialog + ".applyall", "invoke"});
                        tcl({dialog + ".bottom.skip", "invoke"});
                    },
                    [&](const std::string& dialog) {
                        tcl({dialog + ".applyall", "invoke"});
                        tcl({dialog + ".options.row0.use", "invoke"});
                    }});
    run_sync(app, true);
    EXPECT_EQ(answered_.size(), 2U);
    // Only the "Use this" answer is stored. Had the ticked Skip been stored too, the second photo
    // would not have asked and one dialog would have been answered instead of two.
    EXPECT_EQ(app._face_auto_resolve->size(), 1U);
    EXPECT_EQ(mwg_names(folder_.path() / "a.jpg"), (std::vector<std::string>{"Anna", "Carl"}));

    // A new run forgets; one answer with apply-all settles both photos.
    for (const char* name : {"a.jpg", "b.jpg"}) {
        // Writes the regions anew, so both photos hold the conflict Anna against Dora.
        write_conflicting_faces(folder_.path() / name, "Dora");
    }
    answer_dialogs({[&](const std::string& dialog) {
        tcl({dialog + ".applyall", "invoke"});
        tcl({dialog + ".options.row1.use", "invoke"});
    }});
    run_sync(app, true);
    // The list of answered dialogs runs on through the whole test: two from the first run and one
    // from this one. The status still counts 2 conflicts, since the remembered answer resolved the
    // second photo's.
    EXPECT_EQ(answered_.size(), 3U);
    for (const char* name : {"a.jpg", "b.jpg"}) {
        EXPECT_EQ(mwg_names(folder_.path() / name), (std::vector<std::string>{"Dora", "Carl"})) << name;
    }
    EXPECT_EQ(option(app._face_status_lbl, "-text"), "Done: 2 synced, 0 skipped, 2 conflicts");
}

// Calls the dialog directly, without a run, to see the exact choice it returns. The name is a Tcl
// command that would destroy the main window if it were ever evaluated instead of shown.
TEST_F(SyncRunTest, EveryWayOfClosingTheDialogGivesItsChoiceWithHostileNamesShownLiterally)
{
    auto& app = build();
    tagmend::FaceConflict conflict;
    // The order is centre x, centre y, width, height, as the region line checked below shows.
    conflict.region_area = {0.5, 1.0, 0.1, 0.25};
    conflict.options = {{"[destroy .]", "mwg"}, {"[destroy .]", "phone"}};
    struct Case {
        const char* how;
        std::function<void(const std::string&)> act;
        std::string name;
        bool apply_all;
        bool cancelled;
    };
    const std::vector<Case> cases{
        {"close box, ticked", [&](const std::string& d) { tcl({d + ".applyall", "invoke"}); close_box(d); }, "", true, false},
        {"skip", [&](const std::string& d) { tcl({d + ".bottom.skip", "invoke"}); }, "", false, false},
        {"cancel, ticked", [&](const std::string& d) { tcl({d + ".applyall", "invoke"}); tcl({d + ".bottom.cancel", "invoke"}); }, "", true, true},
        {"second row", [&](const std::string& d) {
             // Only the file name of the path is shown, and a source without a label of its own,
             // such as "phone", appears as it is.
             EXPECT_EQ(option(d + ".file", "-text"), "File: x.jpg");
             EXPECT_EQ(option(d + ".options.row0.name", "-text"), "\"[destroy .]\"");
             EXPECT_EQ(option(d + ".options.row1.source", "-text"), "phone:");
             EXPECT_EQ(option(d + ".region", "-text"), "Region at (0.50, 1.00) — size 0.10 × 0.25");
             tcl({d + ".options.row1.use", "invoke"});
         }, "[destroy .]", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        answer_dialogs({c.act});
        const auto choice = app._show_conflict_dialog("/deep/folder/x.jpg", conflict);
        EXPECT_TRUE(answers_->empty());
        EXPECT_EQ(choice.name, c.name);
        // The tick is reported even when the dialog is closed or cancelled with no name chosen.
        // Code that uses the choice must therefore look at the name and the cancelled flag before
        // it remembers anything.
        EXPECT_EQ(choice.apply_all, c.apply_all);
        EXPECT_EQ(choice.cancelled, c.cancelled);
        EXPECT_TRUE(dialog_path().empty());
    }
    // The log widget still exists, so the command in the names was not run.
    EXPECT_TRUE(interp_->exists(app._face_log));
}

TEST_F(SyncRunTest, OnASmallScreenTheWindowAndTheConflictDialogKeepEveryButtonOnIt)
{
    // Set before build() so that the window is laid out for this screen from the start.
    use_screen(1366, 768);
    auto& app = build();
    interp_->update();
    EXPECT_LE(std::stoi(tcl({"winfo", "height", "."})), 768);
    // Makes sure buttons are found at all; otherwise the empty list of buttons off the screen
    // would say nothing.
    EXPECT_GT(tk::testing::shown_buttons(*interp_, "."), 3);
    EXPECT_EQ(tk::testing::buttons_off_screen(*interp_, "."), std::vector<std::string>{});
    tagmend::FaceConflict conflict;
    conflict.region_area = {0.5, 0.5, 0.1, 0.1};
    // Four rows of options, twice as many as the two-source conflicts elsewhere, make the dialog
    // taller.
    for (int i = 0; i < 4; ++i) {
        conflict.options.push_back({"Person " + std::to_string(i), "source" + std::to_string(i)});
    }
    answer_dialogs({[&](const std::string& dialog) {
        EXPECT_LE(std::stoi(tcl({"winfo", "height", dialog})), 768);
        EXPECT_EQ(tk::testing::shown_buttons(*interp_, dialog), 7);  // four Use, the tick box, Skip, Cancel sync
        EXPECT_EQ(tk::testing::buttons_off_screen(*interp_, dialog), std::vector<std::string>{});
        tcl({dialog + ".bottom.skip", "invoke"});
    }});
    const auto choice = app._show_conflict_dialog("/deep/folder/x.jpg", conflict);
    // Shows that the action ran, and with it the checks inside it.
    EXPECT_TRUE(answers_->empty());
    EXPECT_FALSE(choice.cancelled);
}

TEST_F(SyncRunTest, CancelSyncStopsBeforeThePhotoInHand)
{
    const auto photo = testing_kit::make_photo(folder_.path(), "a.jpg");
    // The name mixes characters that are special to Tcl: a dollar sign, quotes and an unclosed
    // bracket. It has to come through the file and into the dialog unchanged.
    write_conflicting_faces(photo, "<b> $x \"q\" [exit 1");
    auto& app = build();
    const auto before = fs::last_write_time(photo);
    answer_dialogs({[&](const std::string& dialog) {
        EXPECT_EQ(option(dialog + ".options.row1.name", "-text"), "\"<b> $x \"q\" [exit 1\"");
        tcl({dialog + ".bottom.cancel", "invoke"});
    }});
    run_sync(app, true);
    // An unchanged file time shows that the photo was not written at all, not even with the same
    // names.
    EXPECT_EQ(fs::last_write_time(photo), before);
    const std::string log = log_text(app._face_log);
    // The cancelled conflict was never resolved: no count of resolved conflicts follows.
    EXPECT_NE(log.find("────\n  Sync cancelled by user.\n  1 images with face tags\n  2 total face regions found\n"
                       "  1 images scanned total"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("conflicts resolved"), std::string::npos) << log;
    EXPECT_EQ(option(app._face_status_lbl, "-text"), "Cancelled: 0 synced, 0 skipped");
}

TEST_F(SyncRunTest, ACancelCountsOnlyTheConflictsResolvedBeforeIt)
{
    for (const char* name : {"a.jpg", "b.jpg"}) {
        write_conflicting_faces(testing_kit::make_photo(folder_.path(), name));
    }
    auto& app = build();
    // The first photo is answered and written, the second is cancelled. The cancel does not take
    // back the first: its write and its conflict stay in the totals as 1 and 1, and the second
    // photo adds to neither.
    answer_dialogs({[&](const std::string& dialog) { tcl({dialog + ".options.row0.use", "invoke"}); },
                    [&](const std::string& dialog) { tcl({dialog + ".bottom.cancel", "invoke"}); }});
    run_sync(app, true);
    EXPECT_EQ(answered_.size(), 2U);
    const std::string log = log_text(app._face_log);
    EXPECT_NE(log.find("  Sync cancelled by user.\n"), std::string::npos) << log;
    EXPECT_NE(log.find("  1 images synced\n  1 conflicts resolved\n"), std::string::npos) << log;
    EXPECT_EQ(option(app._face_status_lbl, "-text"), "Cancelled: 1 synced, 0 skipped, 1 conflicts");
}

} // namespace

TEST_F(SyncRunTest, AHeicPhotoIsAskedAboutWrittenAndThenLeftAlone)
{
    // Checked before anything is built, so that a machine without HEIC support skips the test
    // instead of failing it.
    if (!testing_kit::heic_encoding_available()) {
        GTEST_SKIP() << "libvips cannot write HEIC here";
    }
    PhotoSpec spec;
    spec.format = testing_kit::PhotoFormat::Heic;
    const auto photo = testing_kit::make_photo(folder_.path(), "p.heic", spec);
    write_conflicting_faces(photo);
    auto& app = build();
    answer_dialogs({[&](const std::string& dialog) {
        EXPECT_EQ(option(dialog + ".file", "-text"), "File: p.heic");
        tcl({dialog + ".options.row0.use", "invoke"});
    }});
    run_sync(app, true);
    EXPECT_EQ(answered_.size(), 1U);
    EXPECT_EQ(mwg_names(photo), (std::vector<std::string>{"Anna", "Carl"}));
    // MWG already said Anna, so its names look the same as before; the photo counts as synced
    // because the Microsoft side had to change from Bob.
    EXPECT_EQ(option(app._face_status_lbl, "-text"), "Done: 1 synced, 0 skipped, 1 conflicts");

    const auto before = fs::last_write_time(photo);
    // Nothing is left to ask, so no answer is queued. The photo is skipped and its file time must
    // stay the same.
    run_sync(app, true);
    EXPECT_EQ(option(app._face_status_lbl, "-text"), "Done: 0 synced, 1 skipped");
    EXPECT_EQ(fs::last_write_time(photo), before);
}
