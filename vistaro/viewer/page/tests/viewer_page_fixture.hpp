#pragma once

#include "testing/temp_folder.hpp"
#include "vistaro/server/tests/recording_host.hpp"
#include "vistaro/server/thumbnail_server.hpp"
#include "vistaro/store/image_store.hpp"
#include "vistaro/store/startup_values.hpp"
#include "webview/app.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vistaro_test {

// The viewer page's markup as its builder lays it out (ids, classes, the File and Path rows, the
// resolution and date row), with `data` as its JSON data block and the served script.
[[nodiscard]] std::string viewer_page(const nlohmann::json& data);

// Types `text` into field `id` of the window's page (its value set and an input event raised, as
// typing does).
void type_into(const webview::App& app, webview::WindowId window, const std::string& id, const std::string& text);

// Confirmation boxes that write down each question and answer from a queue (no when it is empty).
class AnsweringBoxes : public webview::ConfirmBoxes {
public:
    void confirm(webview::WindowId, const std::string& message, std::function<void(bool)> answer) override;

    std::vector<std::string> asked;
    std::deque<bool> answers;
};

// The viewer page in a real window, its script served by the real loopback server, with a
// recording host behind the server's API over a store that may hold photos. Needs a display.
class ViewerScriptTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Opens the viewer page for image `idx` with the data block's further `values`; waits until
    // its script has run and the panel has slid in.
    void open_viewer(bool slideshow = false, nlohmann::json values = nlohmann::json::object(), long long idx = 0);
    // Returns a page expression's value.
    nlohmann::json eval(const std::string& expression);
    // Waits until the page expression is true; false when the wait ran out.
    bool wait_for(const std::string& condition);
    // Returns whether the panel is hidden by cinema mode.
    bool cinema();
    // Presses and releases a key on the window's view as the keyboard would.
    void press(unsigned keyval);
    // Counts the page's key downs from now on, in `window.keysSeen`.
    void count_keys();
    // Waits until the page has seen `count` key downs.
    bool keys_seen(int count);
    // Returns whether the viewer's window is still open.
    [[nodiscard]] bool window_open() const;
    // Types `text` into field `id` (its value set and an input event raised, as typing does).
    void type_into(const std::string& id, const std::string& text);
    // Returns an element's text.
    std::string text_of(const std::string& id);
    // Waits until the host has had `count` calls starting with `prefix`, running the loop.
    bool host_calls(const std::string& prefix, std::size_t count);

    testing_kit::TempFolder data;
    std::unique_ptr<vistaro::StartupValues> startup;
    std::shared_ptr<vistaro::ImageStore> store;
    std::unique_ptr<vistaro::ThumbnailServer> server;
    std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
    std::shared_ptr<AnsweringBoxes> boxes = std::make_shared<AnsweringBoxes>();
    std::optional<webview::App> app;
    webview::WindowId window = 0;
};

} // namespace vistaro_test
