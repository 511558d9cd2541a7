#pragma once

#include "ortelo/core/geo_info.hpp"
#include "ortelo/pipeline/run_options.hpp"
#include "platform/event.hpp"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ortelo {

// One photo handed to the AI phase with its cluster's location result (empty without GPS).
using AiTask = std::pair<std::string, GeoInfo>;

// What the AI window tells the run about the photos it was given: counted by the window as each
// photo's outcome comes in, read by the run once the window is done (or the run was stopped).
struct AiOutcome {
    std::atomic<int> written{0};  // photos analysed whose AI fields were written
    std::atomic<int> failed{0};   // photos whose analysis or AI write failed
};

// What the AI window is given when a run hands its photos over.
struct AiWindowRequest {
    std::vector<AiTask> image_tasks;  // the filtered tasks; the window works on this copy
    RunControl control;               // the run's stop and pause events, shared with the window's agents
    bool overwrite = false;           // the run's Overwrite option
    std::function<void(const std::string& level, const std::string& message)> log_callback{};  // the window log
    std::shared_ptr<AiOutcome> outcome{};  // where the window counts its outcomes; may be null
};

// Hands a run's AI tasks to the AI window. Called once, on the worker thread; posts the opening of
// the window to the GUI thread and returns at once. The implementation must set `ai_done_event`
// when the window has finished, was closed or could not be shown; the worker waits on it (and on
// the stop event). An empty launcher means there is no window to open: the run does not wait.
using AiWindowLauncher =
    std::function<void(AiWindowRequest request, std::shared_ptr<platform::Event> ai_done_event)>;

// The AI window as the hand-over watches it; every call is made on the GUI thread.
class AiWindowView {
public:
    virtual ~AiWindowView() = default;
    // Returns whether the window still exists.
    [[nodiscard]] virtual bool exists() const = 0;
    // Returns whether the window has finished or was stopped (its _done flag).
    [[nodiscard]] virtual bool done() const = 0;
    // Returns whether the finished window holds a verdict the user has to read (a photo failed, or
    // a skip mark failed or is still being written), so that it stays open until the user closes it.
    [[nodiscard]] virtual bool keeps_verdict() const = 0;
    // Marks the window done, clears the pause event, stops every agent and destroys the window.
    virtual void stop() = 0;
    // Destroys the window; may throw when it is already gone.
    virtual void destroy() = 0;
    // Makes `handler` what the window's close box does, in place of its own stop.
    virtual void set_close_handler(std::function<void()> handler) = 0;
};

// Builds the AI window for a request on the GUI thread and starts its agents; may throw.
using AiWindowFactory = std::function<std::shared_ptr<AiWindowView>(const AiWindowRequest& request)>;

// How the hand-over reaches the GUI thread.
struct GuiScheduler {
    // Queues a closure for the GUI thread from any thread; returns false when the GUI is gone.
    std::function<bool(std::function<void()>)> post{};
    // Runs a closure on the GUI thread after a delay; called on the GUI thread only.
    std::function<void(std::chrono::milliseconds, std::function<void()>)> after{};
};

// Returns a launcher that, on the GUI thread, builds the window with `factory` (run log "AI window:
// creating..." and "AI window: created OK"), makes its close box stop it and set the done event
// at once, and polls it after 1000 ms and then every 500 ms: a window gone or done sets the event
// once (run log "AI window: close event"), and a done one is destroyed unless it keeps its verdict,
// in which case it stays, still polled, until the user closes it. A failure to build it is logged
// as "AI window error: ..." and sets the event; an empty factory logs "AI window: no root" and
// sets it; a GUI that takes no post sets it at once.
[[nodiscard]] AiWindowLauncher make_ai_window_launcher(GuiScheduler gui, AiWindowFactory factory);

} // namespace ortelo
