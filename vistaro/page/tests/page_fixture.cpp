/*
 * Opens the page in a window against a loopback server and answers its host calls from handlers
 * that a test supplies. SetUp builds the values, store, server and app; the test then offers its
 * methods, and open_page takes the bridge and opens the window. Scripts and waits reach the page
 * through the app and that window's id. The bridge lists the method names once, when it is made,
 * so a method must be offered before open_page, but the handler is looked up anew at each call.
 * One lock guards handlers and call log.
 */
#include "vistaro/page/tests/page_fixture.hpp"

#include "suite/exiftool/exiftool_search.hpp"
#include "vistaro/page/page_files.hpp"
#include "vistaro/server/thumbnail_values.hpp"
#include "webview/script_literal.hpp"
#include "vistaro/store/image_store.hpp"
#include "webview/tests/web_test_kit.hpp"

namespace vistaro::testing {

void RecordingPageHost::offer(const std::string& name, Handler handler)
{
    const std::lock_guard held{lock_};
    handlers_[name] = std::move(handler);
}

void RecordingPageHost::offer_value(const std::string& name, nlohmann::ordered_json answer)
{
    offer(name, [answer](const nlohmann::json&) { return answer; });
}

void RecordingPageHost::offer_table(const MethodTable& table)
{
    for (const std::string& name : table.names()) {
        // The name is copied because the loop variable ends with its turn, while the table is held
        // by reference.
        offer(name, [&table, name](const nlohmann::json& args) {
            MethodAnswer answer = table.call(name, args);
            if (answer.error)
                throw std::runtime_error{*answer.error};
            return answer.value;
        });
    }
}

std::vector<std::string> RecordingPageHost::calls() const
{
    const std::lock_guard held{lock_};
    return calls_;
}

int RecordingPageHost::count(const std::string& name) const
{
    const std::lock_guard held{lock_};
    int n = 0;
    for (const auto& call : calls_) {
        // The added space matches the whole name: "paint" does not count the entry "paint_location
        // [...]".
        if (call.starts_with(name + " "))
            ++n;
    }
    return n;
}

webview::HostBridge RecordingPageHost::bridge()
{
    webview::HostBridge bridge;
    {
        const std::lock_guard held{lock_};
        for (const auto& [name, handler] : handlers_)
            bridge.methods.push_back(name);
    }
    // The bridge holds a plain pointer to this host, so the host must outlive it.
    bridge.call = [this](const std::string& name, const nlohmann::json& args) {
        Handler handler;
        {
            const std::lock_guard held{lock_};
            // Logged before the handler runs, so calls that still wait or later throw are counted
            // too.
            calls_.push_back(name + " " + args.dump());
            // The handler is copied under the lock and run after it is released, so one that
            // blocks does not hold up count() or calls().
            handler = handlers_.at(name);
        }
        try {
            return webview::BridgeAnswer{handler(args), std::nullopt};
        } catch (const std::exception& error) {
            return webview::BridgeAnswer{nullptr, error.what()};
        }
    };
    return bridge;
}

PageTest::PageTest() = default;
PageTest::~PageTest() = default;

void PageTest::SetUp()
{
    // Skipping returns from SetUp with app and server still empty, which is why TearDown tests
    // both.
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display";
    startup = std::make_unique<StartupValues>(data.path(), suite::ExiftoolSearchPlaces{});
    store = std::make_shared<ImageStore>(*startup, nullptr);
    thumbnails = std::make_shared<ThumbnailValues>(data.path(), [](std::string) {});
    server = std::make_unique<ThumbnailServer>(ServerParts{store, thumbnails, nullptr, {}, {}});
    server->start();
    app.emplace();
}

void PageTest::TearDown()
{
    if (app) {
        EXPECT_TRUE(webview::testing::wait_for_calls(*app));
        app.reset();
    }
    if (server)
        server->shutdown();
}

void PageTest::open_page()
{
    webview::WindowOptions options;
    options.title = "Vistaro";
    options.html = std::string{html_template()};
    // For an origin O, "connect-src 'self'" becomes "connect-src 'self' O"; the other directives
    // stay as they are.
    if (!stub_origin.empty()) {
        const std::string connect = "connect-src 'self'";
        const auto at = options.html.find(connect);
        ASSERT_NE(at, std::string::npos) << "the shell carries its policy";
        options.html.insert(at + connect.size(), " " + stub_origin);
    }
    // The HTML is passed as text, so relative names such as main.js need this base to reach the
    // server.
    options.base_uri = server->token_address() + "/page/";
    options.width = window_width;
    options.height = window_height;
    options.bridge = host->bridge();
    window = app->open(webview::testing::quiet(std::move(options)));
    window_opened();
    ASSERT_TRUE(wait_for("window.S && S.galleryEl !== null"));
}

nlohmann::json PageTest::eval(const std::string& expression)
{
    return webview::testing::eval_json(*app, window, expression);
}

bool PageTest::wait_for(const std::string& condition)
{
    return webview::testing::wait_for_page(*app, window, condition);
}

bool PageTest::wait_for_text(const std::string& id, const std::string& text)
{
    const std::string element = "document.getElementById(" + webview::js_literal(id) + ")";
    return wait_for(element + " !== null && " + element + ".textContent === " + webview::js_literal(text));
}

void PageTest::push(const std::string& script)
{
    app->evaluate(window, script);
}

void PageTest::settle()
{
    (void)eval("0");
}

std::string PageTest::text_of(const std::string& id)
{
    return eval("document.getElementById('" + id + "').textContent").get<std::string>();
}

} // namespace vistaro::testing
