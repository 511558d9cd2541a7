/*
 * Turns the web-view layer's callback results into futures. Each method hands its script or call
 * to the App with a callback that fulfils a promise, and returns the matching future without
 * waiting on it.
 */
#include "vistaro/app/web_page_window.hpp"

#include <memory>

namespace vistaro {

std::future<std::optional<std::string>> WebPageWindow::evaluate(std::string script)
{
    // Shared with the callback, which may run after this method has returned.
    auto outcome = std::make_shared<std::promise<std::optional<std::string>>>();
    auto future = outcome->get_future();
    app_.evaluate(window_, std::move(script),
                  [outcome](webview::EvalResult result) { outcome->set_value(std::move(result.error)); });
    return future;
}

std::future<std::optional<std::string>> WebPageWindow::call(std::string_view function,
                                                            const std::vector<nlohmann::ordered_json>& args)
{
    auto outcome = std::make_shared<std::promise<std::optional<std::string>>>();
    auto future = outcome->get_future();
    app_.call(window_, function, args,
              [outcome](webview::EvalResult result) { outcome->set_value(std::move(result.error)); });
    return future;
}

} // namespace vistaro
