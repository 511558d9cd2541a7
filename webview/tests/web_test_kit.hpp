#pragma once

#include "webview/app.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace webview::testing {

// The limit of every wait in the kit; it only keeps a broken test from hanging.
inline constexpr std::chrono::seconds WAIT_LIMIT{60};

// Returns `options` made fit for a display that other tests share: the window never takes the
// keyboard focus and stands right of and below the screen's centre, where the pointer rests.
WindowOptions quiet(WindowOptions options);

// Runs the GTK loop until `done` holds; returns whether it did within `limit`. GTK thread.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = WAIT_LIMIT);

// Runs the GTK loop until everything already queued has run (a marker task posted now has run).
void pump_queue(const App& app);

// Evaluates `script` in a window, waits for it, and returns its value as JSON. Throws
// std::runtime_error with the error text when the script fails or the wait runs out.
nlohmann::json eval_json(const App& app, WindowId window, const std::string& script);

// Runs the loop until the expression `condition` is true in the window's page; returns whether it
// became true within the limit.
bool wait_for_page(const App& app, WindowId window, const std::string& condition,
                   std::chrono::milliseconds limit = WAIT_LIMIT);

// Asks the window to close as a window manager's close button does (a delete event).
void close_like_window_manager(const App& app, WindowId window);

// Takes a picture of the window's visible page, writes it as PNG to `png` and returns how many
// distinct colours it holds (0 when no picture could be taken).
int screenshot(const App& app, WindowId window, const std::filesystem::path& png);

// Runs the loop until no host call of the App is running any more.
bool wait_for_calls(const App& app, std::chrono::milliseconds limit = WAIT_LIMIT);

} // namespace webview::testing
