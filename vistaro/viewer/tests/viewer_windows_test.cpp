// The viewer windows under a real display against the real loopback server over fixture photos:
// checked requests, the full-screen window with its page and preview, closing, the background
// refresh, a failed build and a viewer that outlives its folder.
#include "vistaro/viewer/viewer_windows.hpp"

#include "suite/exiftool/exiftool_search.hpp"
#include "suite/thumbnails/thumbnail_key.hpp"
#include "testing/file_io.hpp"
#include "testing/photo_fixtures.hpp"
#include "testing/tag_reader.hpp"
#include "testing/temp_folder.hpp"
#include "vistaro/app/web_window_control.hpp"
#include "vistaro/host/tests/recording_page_window.hpp"
#include "vistaro/store/metadata_cache.hpp"
#include "webview/script_literal.hpp"
#include "webview/tests/web_test_kit.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <condition_variable>
#include <thread>

namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using webview::testing::eval_json;
using webview::testing::pump_until;
using webview::testing::wait_for_page;
using namespace vistaro;

// Holds ordinary thumbnail decodes (every width but the preview's) while it is closed.
class DecodeGate {
public:
    // Closes the gate: later ordinary decodes wait in it.
    void close()
    {
        const std::lock_guard held{lock_};
        closed_ = true;
    }
    // Opens the gate and lets every waiting decode go on.
    void open()
    {
        {
            const std::lock_guard held{lock_};
            closed_ = false;
        }
        // Wakes the waiters after the lock is released, so a woken decode does not run straight
        // into a mutex still held here. It notifies them together, because several decodes can be
        // waiting.
        changed_.notify_all();
    }
    // Returns how many decodes wait in the gate.
    int waiting() const
    {
        const std::lock_guard held{lock_};
        return waiting_;
    }
    // Waits while the gate is closed, for a decode of `width`.
    void pass(int width)
    {
        // A preview decode leaves before the lock is taken, so it neither waits nor shows up in
        // waiting().
        if (width == VIEWER_PREVIEW_WIDTH)
            return;
        std::unique_lock held{lock_};
        ++waiting_;
        // The wait gives up lock_ while it sleeps, which lets open(), close() and waiting() run
        // meanwhile. With the gate open the predicate holds at once and the decode goes straight
        // through; a spurious wakeup with the gate closed goes back to sleep.
        changed_.wait(held, [this] { return !closed_; });
        --waiting_;
    }

private:
    mutable std::mutex lock_;
    std::condition_variable changed_;
    bool closed_ = false;
    int waiting_ = 0;
};

// Wires the host's parts together around a real server and a real web view app, while a recording
// page stands in for the main page and keeps the scripts sent to it. Tests ask for viewers through
// the api's methods, then pump the event loop until windows, page state or log lines show the
// result. The parts refer to each other, so TearDown takes them apart in a fixed order instead of
// leaving it to the members' destructors.
class ViewerWindowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The skip returns from SetUp with `app` still empty, which TearDown reads as the sign
        // that nothing was built.
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "no display";
        testing_kit::start_vips();
        app.emplace();
        startup = std::make_unique<StartupValues>(data.path(), suite::ExiftoolSearchPlaces{});
        startup->exiftool().init_exiftool();
        cache = open_metadata_cache(data.path());
        store = std::make_shared<ImageStore>(*startup, cache.get());
        // The callbacks below keep this raw pointer, so `startup` has to outlive the thumbnails
        // and the server. Its place ahead of them among the members gives that order on
        // destruction.
        StartupValues* values = startup.get();
        auto flag = [values](std::string path) { values->_flag_corrupt(std::move(path)); };
        const ThumbnailValues::DecodeStep decode = ThumbnailValues::suite_decode_step();
        thumbs = std::make_shared<ThumbnailValues>(
            data.path(), flag,
            [this, decode](const std::string& path, int width, suite::ThumbnailFailure* failure) {
                // The gate is passed inside the decode step, on the decoding thread, so a held
                // decode goes on occupying its worker slot. The slot test depends on this.
                gate.pass(width);
                return decode(path, width, failure);
            },
            4);
        // The server is built without the api, because the api's constructor takes the server. The
        // link back is made by set_api further down and undone in TearDown.
        server = std::make_shared<ThumbnailServer>(
            ServerParts{store, thumbs, cache, flag, [values](std::string_view line) { values->_vlog(line); }});
        server->start();
        HostTiming timing;
        timing.sleep = [](std::chrono::milliseconds) {};  // the maintenance pass's pauses pass at once
        api = std::make_shared<VistaroAPI>(*startup, store, thumbs, *server, timing);
        // Scripts meant for the main page land in this recorder, where the tests count and read
        // them; the real main window below shows a fixed empty page.
        api->set_window(page);
        server->set_api(api);

        webview::WindowOptions main;
        main.title = "Main";
        main.html = "<!doctype html><html><body>main</body></html>";
        main.base_uri = server->token_address() + "/page/";
        // The id is kept because app->windows() lists the main window too; viewer_windows() and
        // TearDown filter by it.
        main_window = app->open(webview::testing::quiet(std::move(main)));

        ViewerWindowParts parts;
        parts.api = api;
        parts.store = store;
        parts.thumbnails = thumbs;
        parts.server = server;
        parts.values = startup.get();
        parts.app = &*app;
        parts.style = webview::testing::quiet;
        viewers = std::make_shared<ViewerWindows>(parts);
        // From here the api and the viewers refer to each other: the viewers' parts carry the api,
        // and the api holds a control made from the viewers. TearDown breaks the circle by
        // clearing the control first.
        api->set_window_control(std::make_shared<WebWindowControl>(*app, main_window, viewers));
    }

    void TearDown() override
    {
        if (!app)
            return;
        // A test that stopped early may have left the gate closed; its waiting decodes have to
        // finish before the thumbnails can be taken down.
        gate.open();
        for (const webview::WindowId window : app->windows()) {
            if (window != main_window)
                app->destroy(window);
        }
        // One window may remain, the main one. The viewer threads use the api, the store and the
        // thumbnails, so they have to end before those parts are released.
        EXPECT_TRUE(pump_until([&] { return app->windows().size() <= 1 && viewers->threads_running() == 0; }));
        api->set_window_control(nullptr);
        viewers.reset();
        // Background work of the api is joined while the server can still reach the api and the
        // startup values still exist.
        api->_join_background();
        server->set_api(nullptr);
        server->shutdown();
        // A viewer's request still being answered holds the host: it ends before the values the
        // host uses go.
        EXPECT_TRUE(pump_until([&] { return api.use_count() == 1; }));
        // With a use count of one, this reset destroys the api here on the test's thread, ahead of
        // the server and the startup values it was built from.
        api.reset();
        // Reports of corrupt files go through the flag callback into the startup values, so their
        // registry has to be idle before `startup` is destroyed.
        EXPECT_TRUE(startup->corrupt_registry().wait_until_idle(std::chrono::seconds{10}));
        // `app` is declared before `startup` and would otherwise be destroyed after it; the
        // explicit reset ends the web views first.
        app.reset();
    }

    // Opens `folder` as the page does and waits for its background work.
    void open_folder(const std::filesystem::path& folder)
    {
        api->open_folder(folder.string(), false);
        api->_join_background();
    }

    // Returns the lines of the debug log after its header, without their times.
    std::vector<std::string> log_lines() const
    {
        std::vector<std::string> lines;
        const std::string text = testing_kit::read_file(data.path() / "viewer_debug.log");
        // Starting at the first newline skips the header line. A log without any newline gives
        // npos and so an empty list.
        std::size_t at = text.find('\n');
        // The second condition stops at a newline that ends the file, so no empty last line is
        // added. For "H\n[t] a\n" (8 characters) `at` is 1 and `end` is 7, the five characters
        // from 2 become "[t] a" and then "a"; next `at` is 7, 8 < 8 fails and the loop ends.
        while (at != std::string::npos && at + 1 < text.size()) {
            const std::size_t end = text.find('\n', at + 1);
            std::string line = text.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            // Cuts through the first "] " and only in a line that begins with "[", so brackets
            // later in a message, and lines without a time, stay as they are.
            if (const std::size_t close = line.find("] "); line.starts_with("[") && close != std::string::npos)
                line.erase(0, close + 2);
            lines.push_back(line);
            at = end;
        }
        return lines;
    }

    // Returns how many log lines are `line`.
    long count_lines(const std::string& line) const
    {
        const auto lines = log_lines();
        // Compares whole lines, so a message that merely contains `line` is not counted.
        return std::count(lines.begin(), lines.end(), line);
    }

    // Returns the viewer windows open now, oldest first.
    std::vector<webview::WindowId> viewer_windows() const
    {
        std::vector<webview::WindowId> open;
        for (const webview::WindowId window : app->windows()) {
            if (window != main_window)
                open.push_back(window);
        }
        return open;
    }

    // Asks for a viewer of `idx` as the main page does and waits for its window (the `count`-th
    // viewer window) and its page.
    webview::WindowId open_viewer(long long idx, std::size_t count = 1)
    {
        (void)api->methods().call("open_viewer", json::array({idx}));
        // The call does not hand back a window, so the helper watches the window list. `count`
        // includes the viewers already open: open_viewer(1, 2) waits for two and takes the second,
        // at index 1. If the wait fails, at() throws instead of reading past the end.
        EXPECT_TRUE(pump_until([&] { return viewer_windows().size() >= count; }));
        const webview::WindowId window = viewer_windows().at(count - 1);
        // A ready state of "complete" could also come from the blank document a web view starts
        // with, so the check asks for the viewer's own data element as well.
        EXPECT_TRUE(wait_for_page(*app, window,
                                  "document.getElementById('viewerData') !== null && document.readyState === 'complete'"));
        return window;
    }

    // Fetches `address` (an expression) in window `window`'s page and returns {"status", "body"}.
    json fetch_in(webview::WindowId window, const std::string& address)
    {
        // A fetch ends after the evaluation that started it, so its result is parked in
        // window.fetched and polled for. Setting null first keeps an earlier fetch's answer from
        // being taken for this one. A fetch that fails outright gives status 0, which no HTTP
        // answer has, and the closing `undefined` keeps the promise from becoming the script's
        // result.
        app->evaluate(window, "window.fetched = null; fetch(" + address +
                                  ").then(r => r.text().then(t => { window.fetched = {status: r.status, body: t}; }))"
                                  ".catch(e => { window.fetched = {status: 0, body: String(e)}; }); undefined;");
        EXPECT_TRUE(wait_for_page(*app, window, "window.fetched !== null"));
        return eval_json(*app, window, "window.fetched");
    }

    // Declared first and so destroyed last: the decode step inside `thumbs` reaches the gate
    // through the fixture.
    DecodeGate gate;
    testing_kit::TempFolder data;
    testing_kit::TempFolder photos;
    // Optional because it must not be built when there is no display.
    std::optional<webview::App> app;
    std::unique_ptr<StartupValues> startup;
    std::shared_ptr<suite::MetadataCache> cache;
    std::shared_ptr<ImageStore> store;
    std::shared_ptr<ThumbnailValues> thumbs;
    std::shared_ptr<ThumbnailServer> server;
    std::shared_ptr<vistaro::testing::RecordingPageWindow> page = std::make_shared<vistaro::testing::RecordingPageWindow>();
    std::shared_ptr<VistaroAPI> api;
    webview::WindowId main_window = 0;
    std::shared_ptr<ViewerWindows> viewers;
};

// With two photos the valid indices are 0 and 1, so -1 and 2 are the nearest values outside on
// either side.
TEST_F(ViewerWindowsTest, IndicesOutsideTheFolderOnlyLeaveTheirTrace)
{
    testing_kit::make_photo(photos.path(), "a.jpg");
    testing_kit::make_photo(photos.path(), "b.jpg");
    open_folder(photos.path());
    (void)api->methods().call("open_viewer", json::array({-1}));
    (void)api->methods().call("open_viewer", json::array({2}));
    // Runs what the calls may have queued, so that a window opened by mistake would be there for
    // the checks below.
    webview::testing::pump_queue(*app);
    EXPECT_EQ(log_lines(), (std::vector<std::string>{"open_viewer called, idx=-1", "open_viewer: invalid idx -1, total=2",
                                                     "open_viewer called, idx=2", "open_viewer: invalid idx 2, total=2"}));
    EXPECT_EQ(viewers->threads_running(), 0);
    EXPECT_TRUE(viewers->viewers().empty());
    EXPECT_TRUE(viewer_windows().empty());
}

// The window title and the page treat the name differently: the title is reduced to ASCII, while
// the page and the log's image line show it unchanged.
TEST_F(ViewerWindowsTest, AViewerOpensFullScreenUndecoratedWithItsPhotoAndAnAsciiTitle)
{
    const std::string name = "Café 😀 ü.jpg";
    testing_kit::make_photo(photos.path(), name, {.width = 96, .height = 64, .tags = {{"IPTC:City", "Wien"}}});
    open_folder(photos.path());
    const webview::WindowId window = open_viewer(0);

    GtkWindow* gtk = app->gtk_window(window);
    ASSERT_NE(gtk, nullptr);
    // Each character outside ASCII gives one "?", whatever its length: two bytes for "é" and "ü",
    // four for the emoji.
    EXPECT_STREQ(gtk_window_get_title(gtk), "Caf? ? ?.jpg");
    EXPECT_FALSE(gtk_window_get_decorated(gtk));
    GdkRectangle monitor{};
    gdk_monitor_get_geometry(gdk_display_get_monitor(gdk_display_get_default(), 0), &monitor);
    // The window system applies the full-screen size some time after the window appears, so the
    // size is polled, not read once.
    EXPECT_TRUE(pump_until([&] {
        GtkAllocation allocation{};
        gtk_widget_get_allocation(GTK_WIDGET(gtk), &allocation);
        return allocation.width == monitor.width && allocation.height == monitor.height;
    }));

    EXPECT_EQ(eval_json(*app, window, "document.getElementById('fileName').textContent"), name);
    EXPECT_EQ(eval_json(*app, window, "document.getElementById('fCity').value"), "Wien");
    EXPECT_EQ(eval_json(*app, window, "location.origin"), "http://127.0.0.1:" + std::to_string(server->port()));
    // The preview shows at once; the full image from the server replaces it.
    const std::string full = server->base_address(api->folder_generation()) + "/full/0";
    ASSERT_TRUE(wait_for_page(*app, window, "document.getElementById('mainImg').src === " + webview::js_literal(full)));
    // 96 is the width the fixture photo was written with, so the server's full image has really
    // been decoded and not just addressed.
    EXPECT_TRUE(wait_for_page(*app, window, "document.getElementById('mainImg').naturalWidth === 96"));
    EXPECT_TRUE(wait_for_page(*app, window, "document.getElementById('mainImg').classList.contains('visible')"));

    const auto lines = log_lines();
    // Guards the fixed positions up to lines[5] read below.
    ASSERT_GE(lines.size(), 6U);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4),
              (std::vector<std::string>{"open_viewer called, idx=0", "_do_open: starting, fetching custom POIs",
                                        "_do_open: got 0 custom POIs",
                                        "_do_open: image=" + name + ", path=" + (photos.path() / name).string()}));
    // What follows the parenthesis depends on the thumbnail made, so only the start of the line is
    // compared.
    EXPECT_THAT(lines[4], ::testing::StartsWith("_do_open: embedded thumbnail ("));
    EXPECT_EQ(lines[5], "_do_open: creating viewer window, title=Caf? ? ?.jpg");
    EXPECT_EQ(count_lines("_do_open: window created, id=" + std::to_string(window)), 1);
}

// Fills every ordinary worker slot with decodes stuck in the gate, then opens a viewer: its
// preview has to be made without waiting for one of those slots.
TEST_F(ViewerWindowsTest, APreviewIsMadeWhileEveryOrdinaryDecodeSlotIsHeld)
{
    testing_kit::TempFolder elsewhere;
    testing_kit::make_photo(photos.path(), "a.jpg", {.width = 120, .height = 80});
    // The held decodes work on a photo from another folder, so they do not touch the one being
    // viewed.
    const auto other = testing_kit::make_photo(elsewhere.path(), "b.jpg");
    open_folder(photos.path());
    gate.close();
    std::vector<std::thread> holders;
    // One thread per slot, each asking for width 300, which the gate holds and counts.
    for (int i = 0; i < thumbs->_thumb_workers(); ++i)
        holders.emplace_back([&] { (void)thumbs->_generate_thumbnail(other.string(), 300); });
    ASSERT_TRUE(pump_until([&] { return gate.waiting() == thumbs->_thumb_workers(); }));

    const webview::WindowId window = open_viewer(0);
    EXPECT_THAT(log_lines(), ::testing::Contains(::testing::StartsWith("_do_open: embedded thumbnail (")));
    // A natural width of 120 is that of the photo itself, so the full image also arrives while the
    // slots are held.
    EXPECT_TRUE(wait_for_page(*app, window,
                              "document.getElementById('mainImg').naturalWidth === 120 && "
                              "document.getElementById('mainImg').classList.contains('visible')"));
    // The same number still waits, which shows that the checks above passed with the slots full
    // and not after one had come free.
    EXPECT_EQ(gate.waiting(), thumbs->_thumb_workers());
    // The gate has to open before the joins, or they would wait for threads that cannot finish.
    gate.open();
    for (std::thread& holder : holders)
        holder.join();
}

// Covers three moments of asking again for the same photo: before its first window exists, while
// the window is open, and after it was closed.
TEST_F(ViewerWindowsTest, ADoubleClickOpensOneViewerAndAnotherOpeningRaisesIt)
{
    testing_kit::make_photo(photos.path(), "a.jpg");
    testing_kit::make_photo(photos.path(), "b.jpg");
    open_folder(photos.path());
    // The two clicks of a double click, before the first viewer exists.
    (void)api->methods().call("open_viewer", json::array({0}));
    (void)api->methods().call("open_viewer", json::array({0}));
    ASSERT_TRUE(pump_until([&] { return viewer_windows().size() == 1 && viewers->threads_running() <= 1; }));
    // The second click leaves this line in the log instead of a second window; the count reaches 2
    // when the photo is asked for again further down.
    ASSERT_TRUE(pump_until([&] { return count_lines("_do_open: a viewer of this photo is open, raising it") == 1; }));
    const webview::WindowId window = viewer_windows().front();
    ASSERT_TRUE(pump_until([&] { return viewers->viewers().size() == 1; }));

    // Once it is open: raised, still one, however often it is asked for.
    const webview::WindowId other = open_viewer(1, 2);
    (void)api->methods().call("open_viewer", json::array({0}));
    ASSERT_TRUE(pump_until([&] { return count_lines("_do_open: a viewer of this photo is open, raising it") == 2; }));
    webview::testing::pump_queue(*app);
    // Comparing the whole list shows both that no window was added and that the first one was not
    // replaced.
    EXPECT_EQ(viewer_windows(), (std::vector<webview::WindowId>{window, other}));

    // Closed, the photo opens again.
    webview::testing::close_like_window_manager(*app, window);
    ASSERT_TRUE(pump_until([&] { return viewer_windows().size() == 1; }));
    // The viewer of the second photo is still open, so the reopened one is the second window in
    // the list.
    const webview::WindowId again = open_viewer(0, 2);
    EXPECT_NE(again, window);
    EXPECT_EQ(viewer_windows().size(), 2U);
}

TEST_F(ViewerWindowsTest, OneCloseRequestClosesEveryViewerAndEachTracesItsEnd)
{
    testing_kit::make_photo(photos.path(), "a.jpg");
    testing_kit::make_photo(photos.path(), "b.jpg");
    open_folder(photos.path());
    const webview::WindowId first = open_viewer(0, 1);
    const webview::WindowId second = open_viewer(1, 2);
    ASSERT_NE(first, second);
    ASSERT_TRUE(pump_until([&] { return viewers->viewers().size() == 2; }));
    // The close button of the first viewer, once its script is running. The click comes from a
    // page timer after the evaluation that sets it up has answered: destroying a web view while
    // an evaluation of ours is still under way trips a false vptr report of UBSan inside
    // JavaScriptCore, which is not built with it.
    ASSERT_TRUE(wait_for_page(*app, first, "document.querySelector('.info-panel').classList.contains('visible')"));
    bool answered = false;
    // The callback writes to a local variable, so the wait after it also makes sure it has run
    // before the test goes on.
    app->evaluate(first, "setTimeout(() => document.getElementById('closeBtn').click(), 50); undefined;",
                  [&answered](const webview::EvalResult&) { answered = true; });
    ASSERT_TRUE(pump_until([&] { return answered; }));
    ASSERT_TRUE(pump_until([&] { return viewer_windows().empty(); }));
    EXPECT_EQ(app->windows(), std::vector<webview::WindowId>{main_window});
    // Two viewers closed through the button give two lines, one for each. A close by the window
    // manager writes the line twice for a single viewer, as the next test checks.
    EXPECT_EQ(count_lines("_on_closed event fired, setting api.window = None"), 2);
    // Closed viewers can stay in the list; a window id of 0 marks them as closed.
    for (const auto& viewer : viewers->viewers())
        EXPECT_EQ(viewer->window(), 0U);
}

TEST_F(ViewerWindowsTest, AWindowManagerCloseTracesTheClosingAndTheClosedEvent)
{
    testing_kit::make_photo(photos.path(), "a.jpg");
    open_folder(photos.path());
    const webview::WindowId window = open_viewer(0);
    ASSERT_TRUE(pump_until([&] { return viewers->viewers().size() == 1; }));
    EXPECT_EQ(viewers->viewers().front()->window(), window);
    webview::testing::close_like_window_manager(*app, window);
    ASSERT_TRUE(pump_until([&] { return viewer_windows().empty(); }));
    // One viewer, two lines: the closing event and the closed event each write the same text.
    EXPECT_EQ(count_lines("_on_closed event fired, setting api.window = None"), 2);
    // front() is still valid here because the closed viewer remains listed.
    EXPECT_EQ(viewers->viewers().front()->window(), 0U);
}

// Prepares outdated copies of the photo's data in memory and on disk, opens a viewer and checks
// that its background refresh replaced or dropped each of them and told the main page.
TEST_F(ViewerWindowsTest, TheRefreshRereadsThePhotoRewritesItsThumbnailsAndPushesTheRecord)
{
    const auto photo = testing_kit::make_photo(photos.path(), "a.jpg", {.tags = {{"IPTC:Caption-Abstract", "before"}}});
    open_folder(photos.path());
    // The photo changes on disk after the folder was read; old thumbnail files stand in the folder.
    testing_kit::make_photo(photos.path(), "a.jpg", {.width = 80, .height = 60, .tags = {{"IPTC:Caption-Abstract", "after"}}});
    const std::filesystem::path thumb_dir = *thumbs->_thumb_cache_dir();
    // Stale files are laid down for two widths. 600 is left without one, so the check further down
    // also shows that the refresh creates a missing thumbnail.
    for (const int width : {300, 1200})
        testing_kit::write_file(thumb_dir / suite::thumb_cache_key(photo.string(), width), "stale");
    // A thumbnail the server keeps in memory is served from there until the refresh drops it.
    thumbs->_thumb_mem_cache().put(suite::thumb_cache_key(photo.string(), 300), "stale");
    // Opening the folder may already have pushed batches, so the later check looks for exactly one
    // more than this count.
    const std::size_t pushes_before = vistaro::testing::calls_of(page->scripts(), "onMetadataBatch").size();

    open_viewer(0);
    // Waits for the thread to end as well as for the data, because the checks below also cover
    // files, cache and pushes made by the same refresh.
    ASSERT_TRUE(pump_until([&] {
        const auto all = viewers->viewers();
        return all.size() == 1 && all.front()->refreshed_data().has_value() && viewers->threads_running() == 0;
    }));
    EXPECT_EQ(viewers->viewers().front()->refreshed_data()->at("description"), "after");
    for (const int width : {300, 600, 1200}) {
        const std::string bytes = testing_kit::read_file(thumb_dir / suite::thumb_cache_key(photo.string(), width));
        // FF D8 are the first two bytes of a JPEG file; the text "stale" would fail here.
        EXPECT_TRUE(bytes.starts_with("\xFF\xD8")) << width;
    }
    // The refresh removes the entry from memory and does not put a new one in its place.
    EXPECT_EQ(thumbs->_thumb_mem_cache().get(suite::thumb_cache_key(photo.string(), 300)), std::nullopt);
    const auto pushes = vistaro::testing::calls_of(page->scripts(), "onMetadataBatch");
    ASSERT_EQ(pushes.size(), pushes_before + 1);
    const auto args = vistaro::testing::call_arguments(pushes.back());
    EXPECT_EQ(args[1], -1);
    // The push carries just the viewed photo, not the whole folder.
    ASSERT_EQ(args[0].size(), 1U);
    EXPECT_EQ(args[0][0]["idx"], 0);
    EXPECT_EQ(args[0][0]["description"], "after");
    const auto lines = log_lines();
    // Other lines may stand in between, so neither their order nor the full log is compared.
    EXPECT_THAT(lines, ::testing::IsSupersetOf({"_refresh_image_for_viewer: starting, idx=0",
                                               "_refresh_image_for_viewer: calling read_metadata_batch",
                                               "_refresh_image_for_viewer: read_metadata_batch done",
                                               "_refresh_image_for_viewer: stored refreshed data for JS polling"}));
    EXPECT_THAT(page->scripts(), ::testing::Contains(HasSubstr("Viewer refresh")));
}

TEST_F(ViewerWindowsTest, AFailingBuildLeavesItsErrorInTheDataFolder)
{
    testing_kit::make_photo(photos.path(), "a.jpg");
    open_folder(photos.path());
    testing_kit::write_file(data.path() / "viewer_error.log", "an earlier error\n");
    // Goes to the viewers directly, because the api's own index check would refuse 5 in a folder
    // of one photo and the build would not start.
    viewers->open(5, false);
    ASSERT_TRUE(pump_until([&] { return viewers->threads_running() == 0; }));
    // The exact comparison also shows that the earlier content of the file was replaced, not added
    // to.
    EXPECT_EQ(testing_kit::read_file(data.path() / "viewer_error.log"),
              "std::out_of_range: image index 5 is not in the open folder of 1 images\n");
    EXPECT_TRUE(viewer_windows().empty());
}

// Index 0 exists in both folders, so an old viewer's request could hit the wrong photo if the
// server went by the index alone.
TEST_F(ViewerWindowsTest, AViewerOfAnEarlierFolderGetsErrorsAndChangesNothing)
{
    testing_kit::TempFolder second;
    const auto first_photo = testing_kit::make_photo(photos.path(), "first.jpg");
    const auto second_photo = testing_kit::make_photo(second.path(), "second.jpg");
    open_folder(photos.path());
    const webview::WindowId old_viewer = open_viewer(0, 1);
    // Lets the first viewer's refresh finish, so that it does not overlap with the change of
    // folder.
    ASSERT_TRUE(pump_until([&] { return viewers->threads_running() == 0; }));

    open_folder(second.path());
    const webview::WindowId new_viewer = open_viewer(0, 2);
    EXPECT_EQ(eval_json(*app, new_viewer, "document.getElementById('fileName').textContent"), "second.jpg");
    ASSERT_TRUE(pump_until([&] { return viewers->threads_running() == 0; }));

    // The addresses are read from the data embedded in each page, so the old viewer asks with
    // those it was built with.
    const std::string data_block = "JSON.parse(document.getElementById('viewerData').textContent)";
    const json info = fetch_in(old_viewer, data_block + "._apiBase + '/get_info?idx=0'");
    EXPECT_EQ(json::parse(info["body"].get<std::string>()), (json{{"error", "folder no longer open"}}));
    const json rating = fetch_in(old_viewer, data_block + "._apiBase + '/set_rating?idx=0&rating=5'");
    EXPECT_EQ(json::parse(rating["body"].get<std::string>()), (json{{"error", "folder no longer open"}}));
    // The data requests answer with an error in the body, whereas the full image of the earlier
    // folder answers 404.
    EXPECT_EQ(fetch_in(old_viewer, data_block + "._fullUrl")["status"], 404);
    // Both files are read back, since a wrongly accepted rating could have landed in either.
    EXPECT_EQ(testing_kit::read_tag(first_photo, "XMP-xmp:Rating"), std::nullopt);
    EXPECT_EQ(testing_kit::read_tag(second_photo, "XMP-xmp:Rating"), std::nullopt);
    // The same kind of address works in the new viewer, so the 404 above comes from the closed
    // folder and not from a broken route.
    EXPECT_EQ(fetch_in(new_viewer, data_block + "._fullUrl")["status"], 200);
}

} // namespace
