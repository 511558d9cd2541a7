#pragma once

#include "testing/temp_folder.hpp"
#include "vistaro/host/method_table.hpp"
#include "vistaro/server/thumbnail_server.hpp"
#include "vistaro/server/thumbnail_values.hpp"
#include "vistaro/store/startup_values.hpp"
#include "webview/app.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vistaro::testing {

// A text that runs script when a page takes it as markup.
inline const std::string HOSTILE = "</script><img src=x onerror=\"window.hacked=1\">";

// A host for the page that records every call and answers as the test says. Safe from any thread.
class RecordingPageHost {
public:
    // A method: its arguments in, its answer out (it may throw to reject the call).
    using Handler = std::function<nlohmann::ordered_json(const nlohmann::json& args)>;

    // Offers method `name`, answering through `handler`.
    void offer(const std::string& name, Handler handler);
    // Offers method `name`, answering `answer` every time.
    void offer_value(const std::string& name, nlohmann::ordered_json answer);
    // Offers every method of the real host's `table`, answering as it does; `table` must outlive
    // the page's calls.
    void offer_table(const MethodTable& table);

    // Returns the calls so far as "name ARGS-JSON", in order.
    [[nodiscard]] std::vector<std::string> calls() const;
    // Returns how many calls of `name` came.
    [[nodiscard]] int count(const std::string& name) const;

    // Returns the bridge the main window's page reaches.
    [[nodiscard]] webview::HostBridge bridge();

private:
    mutable std::mutex lock_;
    std::map<std::string, Handler> handlers_;
    std::vector<std::string> calls_;
};

// The real main page in a real window, served by a real loopback server over an empty folder,
// with a recording host behind the real bridge. Needs a display.
class PageTest : public ::testing::Test {
protected:
    PageTest();
    ~PageTest() override;

    void SetUp() override;
    void TearDown() override;

    // Opens the page with the methods offered so far and waits until its handshake has run.
    void open_page();
    // Called when the window is open, before its page has loaded; by default nothing.
    virtual void window_opened() {}
    // Returns a page expression's value.
    nlohmann::json eval(const std::string& expression);
    // Waits until the page expression is true; false when the wait ran out.
    bool wait_for(const std::string& condition);
    // Waits until the element `id` exists and its text is `text`; false when the wait ran out.
    bool wait_for_text(const std::string& id, const std::string& text);
    // Queues a script in the page (as the host pushes) without waiting.
    void push(const std::string& script);
    // Runs the loop until everything queued so far has run in the page.
    void settle();
    // Returns an element's text.
    std::string text_of(const std::string& id);

    // An origin besides the server's that the page's policy lets it fetch from, for a stub
    // standing in for the server's own picture routes; empty: none, the policy as shipped.
    std::string stub_origin;
    // The size open_page gives the window, in pixels (the page's viewport).
    int window_width = 1400;
    int window_height = 900;

    testing_kit::TempFolder data;
    std::unique_ptr<StartupValues> startup;
    std::shared_ptr<ImageStore> store;
    std::shared_ptr<ThumbnailValues> thumbnails;
    std::unique_ptr<ThumbnailServer> server;
    std::shared_ptr<RecordingPageHost> host = std::make_shared<RecordingPageHost>();
    std::optional<webview::App> app;
    webview::WindowId window = 0;
};

} // namespace vistaro::testing
