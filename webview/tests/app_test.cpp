// The web-view layer under a real display: host calls through the bridge, the one queue of
// scripts and replies, windows without a host, refused navigation, closing, dialogs, pictures.
#include "webview/app.hpp"
#include "webview/folder_dialog.hpp"
#include "webview/script_literal.hpp"
#include "webview/tests/web_test_kit.hpp"

#include "testing/temp_folder.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <future>
#include <limits>
#include <map>
#include <mutex>
#include <thread>

namespace {

using nlohmann::json;
using namespace webview;
using namespace webview::testing;

// The pages are handed over as text, so this address only gives them their origin and their
// `location.href`.
constexpr const char* BASE = "http://127.0.0.1:9/page/";

// `mark` shows that the page's script has run, while `log` and `results` collect what later
// scripts leave there for the tests to read. The link is for the navigation test.
const std::string PAGE = R"(<!doctype html><html><head><meta charset="utf-8"></head>
<body style="background:#5b52d4"><h1 style="color:white">Page</h1>
<a id="away" href="http://127.0.0.1:9/elsewhere">away</a>
<script>window.mark = 'first'; window.log = []; window.results = {};</script></body></html>)";

// Gives each test an App of its own. There may be only one App at a time, so it is made in SetUp
// and gone again before the next test starts.
class WebViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The skip returns before the App is made, since its constructor throws NoDisplayError
        // without a display.
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "no display";
        app.emplace();
    }

    void TearDown() override
    {
        // TearDown also runs after a skipped SetUp, when there is no App.
        if (app) {
            // Host calls run on threads of their own and may still be using the App, so they have
            // to end before it is destroyed.
            EXPECT_TRUE(wait_for_calls(*app));
            app.reset();
        }
    }

    // Opens a main window whose page reaches the test's methods.
    WindowId open_main(std::map<std::string, std::function<BridgeAnswer(const json&)>> methods)
    {
        HostBridge bridge;
        for (const auto& [name, body] : methods)
            bridge.methods.push_back(name);
        // The map is copied into the function because calls come long after open_main has
        // returned. The listed names are the keys of the same map, so `at` finds each of them. The
        // bodies take plain json, so the ordered arguments are converted on the way and object
        // members end up sorted by name.
        bridge.call = [methods](const std::string& name, const json& args) { return methods.at(name)(args); };
        WindowOptions options;
        options.title = "Main";
        options.html = PAGE;
        options.base_uri = BASE;
        options.bridge = std::move(bridge);
        const WindowId id = app->open(quiet(std::move(options)));
        // Scripts the tests send afterwards rely on `log` and `results`, which the page's own
        // script creates, so the window is handed out only once that has run.
        EXPECT_TRUE(wait_for_page(*app, id, "window.mark === 'first' && document.readyState === 'complete'"));
        return id;
    }

    // Opens a window without a host.
    WindowId open_plain(WindowOptions options = {})
    {
        // Empty fields get the standard page and address, so a test sets only the options it is
        // about.
        if (options.html.empty())
            options.html = PAGE;
        if (options.base_uri.empty())
            options.base_uri = BASE;
        const WindowId id = app->open(quiet(std::move(options)));
        EXPECT_TRUE(wait_for_page(*app, id, "window.mark === 'first'"));
        return id;
    }

    // An optional, because making the App starts GTK and has to wait until SetUp has found a
    // display.
    std::optional<App> app;
};

// Gives the first argument back as the result. With no argument `at` throws, which rejects the
// page's call.
BridgeAnswer echo(const json& args)
{
    return {nlohmann::ordered_json(args.at(0)), std::nullopt};
}

TEST_F(WebViewTest, HostileTextsRoundTripUnchanged)
{
    const WindowId id = open_main({{"echo", echo}});
    // In turn: text that would end a script element, the two line separators of Unicode, both
    // kinds of quotes, a backslash, template syntax, a letter beyond ASCII, a character needing a
    // surrogate pair, and the empty text.
    const std::string texts[] = {"</script><img src=x onerror=alert(1)>", "line\u2028sep\u2029", "it's \"quoted\"",
                                 "back\\slash", "${x} `tick`", "café", "😀 emoji", ""};
    int n = 0;
    for (const auto& text : texts) {
        const std::string literal = js_literal(text);
        app->evaluate(id, "host.echo(" + literal + ").then(v => { results[" + std::to_string(n) + "] = v; });");
        // Compared with undefined and not tested for truth, because the empty text is a valid
        // answer but counts as false.
        ASSERT_TRUE(wait_for_page(*app, id, "results[" + std::to_string(n) + "] !== undefined")) << text;
        EXPECT_EQ(eval_json(*app, id, "results[" + std::to_string(n) + "]"), json(text));
        // The second comparison is made inside the page, so it does not depend on how the value
        // travels back to the test.
        EXPECT_EQ(eval_json(*app, id, "results[" + std::to_string(n) + "] === " + literal), json(true));
        ++n;
    }
    // The same texts, and values that are not quite JSON, as the arguments of a page function
    // call, which runs in its turn between two scripts.
    app->evaluate(id, "window.order = ['before']; window.keep = (...values) => { order.push(values); return 0; };");
    nlohmann::ordered_json record;
    // A byte that is not UTF-8 and a number JSON cannot express: js_literal turns the first into
    // U+FFFD and the second into null, and neither may spoil the call.
    record["name"] = std::string{"bad\xff"};
    record["gps_lat"] = std::numeric_limits<double>::infinity();
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& text : texts)
        list.push_back(text);
    app->call(id, "keep", {list, record, 50});
    app->evaluate(id, "order.push('after');");
    // Three entries, not five: `keep` gathers its three arguments into one array and pushes that
    // between 'before' and 'after'.
    ASSERT_TRUE(wait_for_page(*app, id, "order.length === 3"));
    EXPECT_EQ(eval_json(*app, id, "order"),
              json::array({"before", json::array({json(texts), json({{"name", "bad\ufffd"}, {"gps_lat", nullptr}}), 50}), "after"}));
    // A whole structure comes back as it went.
    app->evaluate(id, R"(host.echo({a: ['</script>', 1.5, null, true], 'k\u2028': {}}).then(v => { results.o = v; });)");
    ASSERT_TRUE(wait_for_page(*app, id, "results.o !== undefined"));
    EXPECT_EQ(eval_json(*app, id, "results.o"), json::parse(R"({"a":["</script>",1.5,null,true],"k\u2028":{}})"));
}

// Two messages nested 50000 deep, one of arrays and one of objects, are posted around
// `window.host`, followed by an ordinary call that must still be served. The numbers 90 and 91 are
// far from the page's own counter, which starts at 1, so a refusal sent back for them matches no
// pending promise and `__hostSettle` ignores it.
TEST_F(WebViewTest, AMessageNestedTooDeepNeverReachesTheHost)
{
    // Shared and atomic: the method is copied into the bridge and runs on call threads, while the
    // test reads the count on its own.
    auto called = std::make_shared<std::atomic<int>>(0);
    const WindowId id = open_main({{"echo", [called](const json& args) {
                                        ++*called;
                                        return echo(args);
                                    }}});
    // The page's own calls cannot even make such a value into text, but a script may post any
    // text to the handler.
    app->evaluate(id, "const post = (text) => window.webkit.messageHandlers.host.postMessage(text);"
                      "post('{\"id\":90,\"method\":\"echo\",\"args\":[' + '['.repeat(50000) + ']'.repeat(50000) + ']}');"
                      "post('{\"id\":91,\"method\":\"echo\",\"args\":[' + '{\"a\":'.repeat(50000) + '0' + "
                      "'}'.repeat(50000) + ']}');"
                      "host.echo('after').then(v => { results.after = v; });");
    ASSERT_TRUE(wait_for_page(*app, id, "results.after !== undefined"));
    EXPECT_EQ(eval_json(*app, id, "results.after"), json("after"));
    // Lets running calls end before the count is read, so a deep message that had started a call
    // would be counted too.
    EXPECT_TRUE(wait_for_calls(*app));
    EXPECT_EQ(called->load(), 1) << "only the call within the limit ran";
}

TEST_F(WebViewTest, UnknownMethodsAreAbsentAndFailuresReject)
{
    // The two ways a call can fail: the method throws, or it returns an error text. The page sees
    // the same in both cases, a promise rejected with an Error whose message is that text.
    const WindowId id = open_main({{"fail", [](const json&) -> BridgeAnswer { throw std::runtime_error{"it broke: </script>"}; }},
                                   {"refuse", [](const json&) { return BridgeAnswer{nullptr, "no such folder"}; }}});
    // The host object has no prototype and holds just the listed names, so any other name reads as
    // undefined instead of giving a function that fails later.
    EXPECT_EQ(eval_json(*app, id, "typeof host.nope"), json("undefined"));
    EXPECT_EQ(eval_json(*app, id, "Object.keys(host).sort()"), json::parse(R"(["fail","refuse"])"));
    app->evaluate(id, "host.fail().catch(e => { results.fail = e.message; });"
                      "host.refuse(1).catch(e => { results.refuse = e.message; });");
    ASSERT_TRUE(wait_for_page(*app, id, "results.fail !== undefined && results.refuse !== undefined"));
    EXPECT_EQ(eval_json(*app, id, "results.fail"), json("it broke: </script>"));
    EXPECT_EQ(eval_json(*app, id, "results.refuse"), json("no such folder"));
    // The page cannot replace its host.
    EXPECT_EQ(eval_json(*app, id, "(() => { try { window.host = {}; } catch (e) {} return typeof window.host.fail; })()"),
              json("function"));
}

TEST_F(WebViewTest, ASlowCallBlocksNeitherOtherCallsNorPainting)
{
    // Holds the slow call on its thread until the test lets it go. The future is shared because
    // the method is stored in a std::function, which needs copyable captures.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    const WindowId id = open_main({{"slow", [released](const json&) {
                                        released.wait();
                                        return BridgeAnswer{"slow done", std::nullopt};
                                    }},
                                   {"echo", echo}});
    // The inner animation callback runs a frame after the outer one, so `frames` shows that the
    // page kept drawing while the slow call was waiting.
    app->evaluate(id, "host.slow().then(v => { results.slow = v; });"
                      "host.echo('fast').then(v => { results.fast = v; });"
                      "requestAnimationFrame(() => requestAnimationFrame(() => { results.frames = true; }));");
    EXPECT_TRUE(wait_for_page(*app, id, "results.fast === 'fast' && results.frames === true"));
    // Looked at before the release, this proves that the fast answer overtook a call that was
    // still running.
    EXPECT_EQ(eval_json(*app, id, "results.slow === undefined"), json(true));
    release.set_value();
    EXPECT_TRUE(wait_for_page(*app, id, "results.slow === 'slow done'"));
}

TEST_F(WebViewTest, ScriptsFromManyThreadsKeepTheirOrderAlsoAmongReplies)
{
    App* const shared = &*app;
    WindowId id = 0;
    // `id` is captured by reference because the window has no number until open_main returns. The
    // method runs only when the page calls it, further down, and by then `id` is set.
    id = open_main({{"push_then_reply", [shared, &id](const json&) {
                        shared->evaluate(id, "log.push('pushed');");
                        return BridgeAnswer{"reply", std::nullopt};
                    }}});
    constexpr int THREADS = 4;
    constexpr int EACH = 60;
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        // Scripts of different threads may mix in any way; only the order within one thread is
        // promised. So each thread appends to a list of its own, such as `results.t0`, which must
        // end up as 0 to 59 without gaps or swaps.
        threads.emplace_back([&, t] {
            for (int i = 0; i < EACH; ++i)
                shared->evaluate(id, "results.t" + std::to_string(t) + " = (results.t" + std::to_string(t) +
                                         " || []).concat([" + std::to_string(i) + "]);");
        });
    }
    for (auto& thread : threads)
        thread.join();
    // Five calls, each leaving one 'pushed' and one 'replied', make the ten entries waited for.
    app->evaluate(id, "for (let i = 0; i < 5; i++) host.push_then_reply().then(() => log.push('replied'));");
    ASSERT_TRUE(wait_for_page(*app, id, "log.length === 10"));
    for (int t = 0; t < THREADS; ++t) {
        json expected = json::array();
        for (int i = 0; i < EACH; ++i)
            expected.push_back(i);
        EXPECT_EQ(eval_json(*app, id, "results.t" + std::to_string(t)), expected);
    }
    // Every reply comes after the script its call queued before answering.
    const json log = eval_json(*app, id, "log");
    // Counts scripts whose reply has not been seen yet. The order pushed, pushed, replied, replied
    // passes; with pushed, replied, replied the count is back at 0 when the second reply comes,
    // and the check fails.
    int pushed = 0;
    for (const auto& entry : log) {
        if (entry == "pushed")
            ++pushed;
        else
            EXPECT_GT(pushed, 0) << log.dump();
        if (entry == "replied")
            --pushed;
    }
}

// Queues work, a destroy, more work and a script in that order, and checks that only what came
// before the destroy reached the window.
TEST_F(WebViewTest, NothingRunsAfterADestroy)
{
    const WindowId id = open_plain();
    bool before = false;
    bool after = false;
    std::optional<EvalResult> late;
    app->post(id, [&](GtkWindow*, WebKitWebView*) { before = true; });
    // Destroying is allowed from any thread; the join fixes its place in the queue between the two
    // pieces of work.
    std::thread{[&] { app->destroy(id); }}.join();
    app->post(id, [&](GtkWindow*, WebKitWebView*) { after = true; });
    // A script for a window that is gone still gets an outcome. As it is queued last, its arrival
    // shows that the queue has passed the work before it, so `after` can be judged.
    app->evaluate(id, "1 + 1", [&](EvalResult result) { late = std::move(result); });
    ASSERT_TRUE(pump_until([&] { return late.has_value(); }));
    EXPECT_TRUE(before);
    EXPECT_FALSE(after);
    EXPECT_EQ(late->error.value_or(""), "the window is gone");
    EXPECT_TRUE(app->windows().empty());
}

TEST_F(WebViewTest, AGarbageCollectionAskedOfTheAppReachesEveryPagesScriptEngine)
{
    // Objects only a finalization registry knows of once dropped: its callback counts them once
    // the engine has collected them.
    const std::string drop = "window.collected = 0;"
                             "window.registry = new FinalizationRegistry(() => { window.collected += 1; });"
                             "(() => { for (let i = 0; i < 1000; i++) registry.register({ n: [i, i + 1] }, i); })();"
                             "true";
    const WindowId main = open_main({{"echo", echo}});
    const WindowId viewer = open_plain();
    // The drop script ends in `true`, so this evaluation has a known value and the objects are
    // registered and let go before the collection is asked for.
    for (const WindowId id : {main, viewer})
        ASSERT_EQ(eval_json(*app, id, drop), json(true));
    std::optional<std::size_t> collected;
    // collect_garbage returns without waiting, so the thread can be joined at once. Its callback
    // runs on the GTK thread, here inside pump_until, so `collected` needs no lock.
    std::thread{[&] { app->collect_garbage([&collected](std::size_t pages) { collected = pages; }); }}.join();
    ASSERT_TRUE(pump_until([&] { return collected.has_value(); }));
    // The engine of each page has collected (its extension answered only after that).
    EXPECT_EQ(collected, 2U);
    // Finalization callbacks run some time after the collection itself, so the count is waited for
    // and not read once.
    for (const WindowId id : {main, viewer})
        EXPECT_TRUE(wait_for_page(*app, id, "window.collected === 1000")) << id;

    // With no page open, the answer comes at once.
    for (const WindowId id : {main, viewer})
        app->destroy(id);
    // destroy only queues, so the windows have to be seen gone first; otherwise the next
    // collection could still count their pages.
    ASSERT_TRUE(pump_until([&] { return app->windows().empty(); }));
    collected.reset();
    app->collect_garbage([&collected](std::size_t pages) { collected = pages; });
    ASSERT_TRUE(pump_until([&] { return collected.has_value(); }));
    EXPECT_EQ(collected, 0U);
}

TEST_F(WebViewTest, AViewerWindowHasNoHost)
{
    const WindowId main = open_main({{"echo", echo}});
    const WindowId viewer = open_plain();
    // The list is ordered oldest first, so the main window leads.
    EXPECT_EQ(app->windows(), (std::vector<WindowId>{main, viewer}));
    EXPECT_EQ(eval_json(*app, main, "typeof window.host"), json("object"));
    EXPECT_EQ(eval_json(*app, viewer, "typeof window.host"), json("undefined"));
    // Looking for `window.host` alone is not enough: with the message handler present, a script
    // could post calls without it. The guards are there because `window.webkit` itself may be
    // missing.
    EXPECT_EQ(eval_json(*app, viewer, "!!(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.host)"),
              json(false));
}

// Tries each way a page could leave or multiply: a new window, a clicked link, a changed location,
// a reload and a dropped file. Afterwards the same page must stand at the same address in the one
// window.
TEST_F(WebViewTest, LinksLocationChangesNewWindowsAndDropsLeaveThePage)
{
    const WindowId id = open_plain();
    EXPECT_EQ(eval_json(*app, id, "window.open('http://127.0.0.1:9/other') === null"), json(true));
    app->evaluate(id, "document.getElementById('away').click();");
    app->evaluate(id, "location.href = 'http://127.0.0.1:9/moved';");
    app->evaluate(id, "location.reload();");
    // Give the refused navigations every chance to happen.
    for (int i = 0; i < 20; ++i)
        pump_queue(*app);
    EXPECT_EQ(eval_json(*app, id, "window.mark"), json("first"));
    EXPECT_EQ(eval_json(*app, id, "location.href"), json(BASE));
    EXPECT_EQ(app->windows().size(), 1U);
    // GTK offers a drop only to widgets with a target list, so none means the view takes no drops.
    EXPECT_EQ(gtk_drag_dest_get_target_list(GTK_WIDGET(app->web_view(id))), nullptr);
}

TEST_F(WebViewTest, ClosingThenClosedAndTheLoopEndsWithTheLastWindow)
{
    std::vector<std::string> events;
    bool may_close = false;
    WindowOptions options;
    // `may_close` is read at the time of each request, so the same window first refuses and later
    // agrees.
    options.on_closing = [&] {
        events.push_back("closing");
        return may_close;
    };
    options.on_closed = [&] { events.push_back("closed"); };
    const WindowId id = open_plain(std::move(options));
    // A refused request leaves one 'closing' event, no 'closed', and the window still open.
    close_like_window_manager(*app, id);
    pump_queue(*app);
    EXPECT_EQ(events, (std::vector<std::string>{"closing"}));
    EXPECT_EQ(app->windows().size(), 1U);

    may_close = true;
    // Queued before run() so that the close request arrives inside the loop, and under 0 because
    // the work belongs to no window. run() returns only when the last window has gone, so reaching
    // the next line is part of the test.
    app->post(0, [&](GtkWindow*, WebKitWebView*) { close_like_window_manager(*app, id); });
    app->run();
    EXPECT_EQ(events, (std::vector<std::string>{"closing", "closing", "closed"}));
    EXPECT_TRUE(app->windows().empty());
}

TEST_F(WebViewTest, WindowCloseInThePageClosesItsWindow)
{
    bool closed = false;
    WindowOptions options;
    // No on_closing is set, so nothing can refuse and the closed event alone tells the outcome.
    options.on_closed = [&] { closed = true; };
    const WindowId id = open_plain(std::move(options));
    app->evaluate(id, "window.close();");
    EXPECT_TRUE(pump_until([&] { return closed; }));
}

TEST_F(WebViewTest, AFullScreenWindowTakesTheMonitor)
{
    WindowOptions options;
    options.fullscreen = true;
    const WindowId id = open_plain(std::move(options));
    GdkRectangle area{};
    // The full monitor rectangle and not its work area, because a full-screen window also covers
    // the space kept for panels.
    gdk_monitor_get_geometry(gdk_display_get_monitor(gdk_display_get_default(), 0), &area);
    EXPECT_TRUE(wait_for_page(*app, id,
                              "window.innerWidth === " + std::to_string(area.width) +
                                  " && window.innerHeight === " + std::to_string(area.height)));
    EXPECT_FALSE(gtk_window_get_decorated(app->gtk_window(id)));
}

TEST_F(WebViewTest, TheFolderChooserLetsTheGtkThreadServeWhileItsCallerWaits)
{
    App* const shared = &*app;
    WindowId id = 0;
    id = open_main({{"browse", [shared, &id](const json&) {
                        // This body runs on the call's own thread, the only kind of place where
                        // choose_folder may wait; it hands the chooser itself to the GTK thread.
                        GtkFolderDialog dialog{*shared, id};
                        const auto folder = dialog.choose_folder("Select Folder");
                        return BridgeAnswer{folder ? json(folder->string()) : json(nullptr), std::nullopt};
                    }}});
    app->evaluate(id, "host.browse().then(v => { results.browse = v; });");
    GtkWidget* chooser = nullptr;
    // The chooser is made by posted work, so it appears only while the loop is pumped. The list of
    // windows is freed here but not its items, which GTK owns.
    ASSERT_TRUE(pump_until([&] {
        GList* all = gtk_window_list_toplevels();
        for (GList* item = all; item != nullptr; item = item->next) {
            if (GTK_IS_FILE_CHOOSER_DIALOG(item->data))
                chooser = GTK_WIDGET(item->data);
        }
        g_list_free(all);
        return chooser != nullptr;
    }));
    // The page goes on while the chooser is open.
    EXPECT_EQ(eval_json(*app, id, "results.browse === undefined && 6 * 7"), json(42));
    // Any response but accept leaves the folder empty, so choose_folder returns nothing, the
    // method answers null, and the page's value goes from undefined to null.
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
    ASSERT_TRUE(wait_for_page(*app, id, "results.browse !== undefined"));
    EXPECT_EQ(eval_json(*app, id, "results.browse"), json(nullptr));
    // On the GTK thread the chooser refuses instead of waiting for itself.
    GtkFolderDialog here{*app, id};
    EXPECT_THROW((void)here.choose_folder("x"), std::logic_error);
}

// Confirmation boxes that answer as told and remember what they were asked.
class ScriptedConfirm final : public ConfirmBoxes {
public:
    void confirm(WindowId, const std::string& message, std::function<void(bool)> answer) override
    {
        asked.push_back(message);
        // Answers before returning, which the interface permits: it forbids waiting, not a quick
        // answer.
        answer(reply);
    }
    std::vector<std::string> asked;
    bool reply = true;
};

TEST_F(WebViewTest, PageConfirmationsGoThroughTheReplaceableBoxes)
{
    // The test keeps a share of the boxes after handing them over, so it can change the reply
    // between questions and read what was asked.
    auto boxes = std::make_shared<ScriptedConfirm>();
    app->set_confirm_boxes(boxes);
    const WindowId id = open_plain();
    EXPECT_EQ(eval_json(*app, id, "confirm('Delete \"x\"?')"), json(true));
    boxes->reply = false;
    EXPECT_EQ(eval_json(*app, id, "confirm('Again?')"), json(false));
    EXPECT_EQ(boxes->asked, (std::vector<std::string>{"Delete \"x\"?", "Again?"}));
}

// Boxes that record alerts and answer prompts as told.
class ScriptedBoxes final : public ConfirmBoxes {
public:
    void confirm(WindowId, const std::string& message, std::function<void(bool)> answer) override
    {
        asked.push_back("confirm: " + message);
        answer(true);
    }
    void alert(WindowId, const std::string& message, std::function<void()> closed) override
    {
        asked.push_back("alert: " + message);
        // The page's script stands still in alert() until this is called.
        closed();
    }
    void prompt(WindowId, const std::string& message, const std::string& initial,
                std::function<void(std::optional<std::string>)> answer) override
    {
        // The brackets show the initial text even when it is empty, as in "prompt: Again? []".
        asked.push_back("prompt: " + message + " [" + initial + "]");
        // An empty `reply` stands for a cancelled prompt, which the page receives as null.
        answer(reply);
    }
    std::vector<std::string> asked;
    std::optional<std::string> reply;
};

TEST_F(WebViewTest, PageAlertsAndPromptsGoThroughTheReplaceableBoxes)
{
    auto boxes = std::make_shared<ScriptedBoxes>();
    app->set_confirm_boxes(boxes);
    const WindowId id = open_plain();
    // The 7 after the alert can only come back if the script went on once the box had closed.
    EXPECT_EQ(eval_json(*app, id, R"(alert('Try \u{1F5FC}'); 7)"), json(7));
    boxes->reply = "Turku \u00c5bo";
    EXPECT_EQ(eval_json(*app, id, "prompt('Name?', 'x')"), json("Turku \u00c5bo"));
    boxes->reply.reset();
    EXPECT_EQ(eval_json(*app, id, "prompt('Again?')"), json(nullptr));
    EXPECT_EQ(boxes->asked, (std::vector<std::string>{"alert: Try \U0001F5FC", "prompt: Name? [x]", "prompt: Again? []"}));
}

// Returns the one open GTK message box, or null.
GtkWidget* open_message_box()
{
    GtkWidget* found = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* item = all; item != nullptr; item = item->next) {
        // Toplevel windows are listed whether shown or not, so hidden boxes are passed over.
        if (GTK_IS_MESSAGE_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data)))
            found = GTK_WIDGET(item->data);
    }
    g_list_free(all);
    return found;
}

// Returns the texts of the labels and entries inside `widget`, joined by line breaks.
std::string shown_texts(GtkWidget* widget)
{
    std::string text;
    if (GTK_IS_LABEL(widget))
        text += std::string{gtk_label_get_text(GTK_LABEL(widget))} + "\n";
    if (GTK_IS_ENTRY(widget))
        text += std::string{gtk_entry_get_text(GTK_ENTRY(widget))} + "\n";
    // Goes down through the whole tree of widgets, so text is found however deeply the dialog
    // nests it. The list of children belongs to the caller and is freed; the widgets stay with
    // their container.
    if (GTK_IS_CONTAINER(widget)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList* child = children; child != nullptr; child = child->next)
            text += shown_texts(GTK_WIDGET(child->data));
        g_list_free(children);
    }
    return text;
}

// Returns the first entry inside `widget`, or null.
GtkEntry* entry_in(GtkWidget* widget)
{
    // Depth first: a container's children are searched in order, and the loop stops as soon as one
    // of them yields an entry.
    if (GTK_IS_ENTRY(widget))
        return GTK_ENTRY(widget);
    GtkEntry* found = nullptr;
    if (GTK_IS_CONTAINER(widget)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList* child = children; child != nullptr && found == nullptr; child = child->next)
            found = entry_in(GTK_WIDGET(child->data));
        g_list_free(children);
    }
    return found;
}

TEST_F(WebViewTest, TheDefaultScriptBoxesAreTitledWithTheProgramAndNeverShowThePageAddress)
{
    app->set_program_name("Vistaro");
    WindowOptions options;
    // The address carries a query, so the texts of a box can be searched for both the host and
    // that value.
    options.base_uri = "http://127.0.0.1:9/page/?token=s3cr3t-t0ken-4242";
    const WindowId id = open_plain(std::move(options));
    struct Case {
        const char* script;      // opens one box; its outcome lands in results.v
        GtkResponseType press;   // the button the user presses
        const char* typed;       // typed into a prompt first, or null
        json expected;
    };
    const Case cases[] = {
        {"results.v = alert('Try Kestrin') === undefined", GTK_RESPONSE_OK, nullptr, json(true)},
        {"results.v = confirm('Remove it?')", GTK_RESPONSE_OK, nullptr, json(true)},
        {"results.v = confirm('Remove it?')", GTK_RESPONSE_CANCEL, nullptr, json(false)},
        {"results.v = prompt('Name?', 'Turku')", GTK_RESPONSE_OK, "\u00c5bo \U0001F5FC", json("\u00c5bo \U0001F5FC")},
        {"results.v = prompt('Name?', 'Turku')", GTK_RESPONSE_CANCEL, "ignored", json(nullptr)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        // The box is opened from a timer, so this evaluation finishes before the page's script
        // halts in the box. 'open' marks that no outcome has come in yet; undefined or null would
        // not do, as null is the result of a cancelled prompt.
        app->evaluate(id, std::string{"results.v = 'open'; setTimeout(() => { "} + c.script + "; }, 0);");
        GtkWidget* box = nullptr;
        ASSERT_TRUE(pump_until([&] { return (box = open_message_box()) != nullptr; }));
        EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(box)), "Vistaro");
        const std::string texts = shown_texts(box);
        EXPECT_EQ(texts.find("s3cr3t"), std::string::npos) << texts;
        EXPECT_EQ(texts.find("127.0.0.1"), std::string::npos) << texts;
        if (c.typed != nullptr) {
            GtkEntry* entry = entry_in(box);
            ASSERT_NE(entry, nullptr);
            // The prompt must start from the text the page gave, before the test replaces it.
            EXPECT_STREQ(gtk_entry_get_text(entry), "Turku");
            gtk_entry_set_text(entry, c.typed);
        }
        // Emits the same response signal as pressing the button. In the last case text was typed
        // but cancel is pressed, so the page must get null and not "ignored".
        gtk_dialog_response(GTK_DIALOG(box), c.press);
        ASSERT_TRUE(wait_for_page(*app, id, "results.v !== 'open'"));
        EXPECT_EQ(eval_json(*app, id, "results.v"), c.expected);
        // Waits for the box to go, or the next round could find this one and answer the wrong
        // question.
        ASSERT_TRUE(pump_until([] { return open_message_box() == nullptr; }));
    }
}

TEST_F(WebViewTest, AWindowLargerThanTheWorkAreaStartsCutToItAndOnIt)
{
    GdkRectangle area{};
    gdk_monitor_get_workarea(gdk_display_get_monitor(gdk_display_get_default(), 0), &area);
    // With a work area of 1000 by 700 at 0,0, this asks for 1800 by 1000 with a minimum of 1100 by
    // 800, placed at 990,-50. The window must come out as 1000 by 700 at 0,0, so the minimum has
    // to give way as well as the size and the place.
    WindowOptions options;
    options.width = area.width + 800;
    options.height = area.height + 300;
    options.min_width = area.width + 100;
    options.min_height = area.height + 100;
    options.position = std::pair{area.x + area.width - 10, area.y - 50};
    const WindowId id = open_plain(std::move(options));
    GtkWindow* window = app->gtk_window(id);
    // The display server settles the size some time after the window is made, so it is waited for
    // before the position is read.
    ASSERT_TRUE(pump_until([&] {
        GtkAllocation allocation{};
        gtk_widget_get_allocation(GTK_WIDGET(window), &allocation);
        return allocation.width == area.width && allocation.height == area.height;
    }));
    int x = -1;
    int y = -1;
    gtk_window_get_position(window, &x, &y);
    EXPECT_EQ(x, area.x);
    EXPECT_EQ(y, area.y);
    // The page fills the whole window, so its inner size must equal the work area too and nothing
    // of it lies off the screen.
    EXPECT_EQ(eval_json(*app, id, "window.innerWidth"), json(area.width));
    EXPECT_EQ(eval_json(*app, id, "window.innerHeight"), json(area.height));
}

TEST_F(WebViewTest, AScreenshotIsNotBlank)
{
    const WindowId id = open_plain();
    testing_kit::TempFolder folder;
    // The page paints a white heading on a coloured background, so a true picture of it holds more
    // than one colour.
    EXPECT_GT(screenshot(*app, id, folder.path() / "page.png"), 1);
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "page.png"));
}

} // namespace
