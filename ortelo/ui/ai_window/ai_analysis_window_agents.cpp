// The AI analysis window's agents: claims and hand-overs, the user's skip, starting, adding and
// removing agents, and the polling of their reports.

#include "ortelo/ui/ai_window/ai_analysis_window.hpp"

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>

#include "ortelo/core/palette.hpp"
#include "ortelo/core/run_log.hpp"
#include "ortelo/ui/ai_window/ai_agent_worker.hpp"
#include "platform/error_text.hpp"
#include "platform/utf8.hpp"
#include "suite/daemon_thread.hpp"
#include "suite/exiftool/read_only_target.hpp"
#include "tk/padding.hpp"

namespace ortelo::ui {
namespace {

using namespace std::chrono_literals;
using tk::Obj;

// Time between two poll ticks.
constexpr std::chrono::milliseconds POLL_PERIOD{120};
// Time after a removal at which the removed agent's entries are forgotten.
constexpr std::chrono::milliseconds CLEANUP_DELAY{2000};

// The most skip-mark failures the notice above the bottom bar lists.
constexpr std::size_t NOTICE_LINES = 3;

// Returns the file name of a path text.
std::string file_name(const std::string& filepath)
{
    return std::filesystem::path(filepath).filename().string();
}

// Returns what a skip mark not written means to the user, with `reason` (plain words first).
std::string mark_failure_text(const std::string& reason)
{
    return "skip mark not written, so a later run will analyse the photo: " + reason;
}

} // namespace

// The window's own claims and hand-overs, over its pool and its agents' queues.
class AIAnalysisWindow::OwnTasks : public NextTaskSource {
public:
    explicit OwnTasks(AIAnalysisWindow& window) : window_(window) {}

    // The bound on `col` matters once columns are removed: a late call for a column that no longer
    // exists is refused here. An existing column whose agent has stopped or ended is refused too.
    bool accepts_refill(int col) override
    {
        return col < window_._num_workers && window_.running_agent(col).has_value();
    }

    // A returned task counts as claimed, so the caller has to pass it on to `feed_worker`, which
    // either queues it or releases it again.
    std::optional<AiTask> claim_next_excluding(const std::set<std::string>& exclude) override
    {
        return window_.state->pool.claim_next_excluding(exclude);
    }

    // Takes over a claimed task and leaves no claim hanging: either the agent's queue accepts it,
    // or the photo is released to the pool. The agent is looked up again here because filling the
    // card between the claim and this call may run Tk work, and the agent may be gone by then.
    void feed_worker(int col, const AiTask& task) override
    {
        auto& pool = window_.state->pool;
        const auto agent = window_.running_agent(col);
        if (!agent) {
            pool.release(task.first);  // nobody would take it
            return;
        }
        // The queue is certain to be found, as `running_agent` picks its id from this same map.
        // The `closed` branch covers a queue that closes between that check and the put.
        switch (window_._worker_queues.at(*agent)->try_put(task)) {
        case AgentQueue::Put::taken:
            return;
        case AgentQueue::Put::full:
            pool.release(task.first);
            log().warn("Worker queue full for col {}, will retry: {}", col, file_name(task.first));
            return;
        case AgentQueue::Put::closed:
            pool.release(task.first);
            return;
        }
    }

private:
    // Borrowed, not owned: this object must not outlive the window it refers to.
    AIAnalysisWindow& window_;
};

// `OwnTasks` is defined in this source file alone, so other code gets it through this factory and
// sees just the `NextTaskSource` interface.
std::unique_ptr<NextTaskSource> AIAnalysisWindow::make_own_tasks(AIAnalysisWindow& window)
{
    return std::make_unique<OwnTasks>(window);
}

// Finds the agent that can still take work for a column by going through the queues. A removed
// agent stays in the maps until `_cleanup`, so a matching column is not enough: its stop flag must
// be unset, it must not have reported its end, and its queue must be open. Each queue needs a flag
// under the same id, or `at` throws.
std::optional<std::uint64_t> AIAnalysisWindow::running_agent(int col) const
{
    for (const auto& [id, queue] : _worker_queues) {
        if (queue->col() != col || _worker_stop_flags.at(id)->is_set() || _ended_workers.contains(id) ||
            queue->closed()) {
            continue;
        }
        return id;
    }
    return std::nullopt;
}

// Skips the photo on the column's NEXT card. The pool decides first whether the skip is new; then
// the mark is written on a background thread while the card moves on at once to another photo. The
// result comes back through the poster and ends in `skip_mark_ended`.
void AIAnalysisWindow::_skip_next(int col)
{
    const auto shown = _grid_state.find({2, col});
    if (shown == _grid_state.end()) {
        return;
    }
    // A copy, because `_set_card(2, col)` below erases the grid entry that holds the path, and the
    // thread needs the path for longer still.
    const std::string filepath = shown->second.first;
    const SkipOutcome outcome = state->pool.skip(filepath);
    // A repeated click on the same photo stops here, so it neither counts twice nor starts a
    // second mark.
    if (outcome == SkipOutcome::already_skipped) {
        return;
    }
    // An outcome that is neither `counted` nor `already_skipped` still gets its mark written, but
    // leaves the total alone.
    if (outcome == SkipOutcome::counted) {
        ++_stats.skip;
    }
    const std::string name = file_name(filepath);
    _log("skip", "  " + name + " - Skipped by user");
    log().info("AI skip: {} col={}", name, col);
    // Raised before the thread starts and lowered in `skip_mark_ended`, so the number covers marks
    // whose result has not come back yet.
    ++pending_marks;
    // The thread works on its own copies of the services, the path and the log function, because
    // the window may close before the write ends. `this` is captured too, but may be used only
    // after `alive` has been checked.
    suite::DaemonThread("AI skip marker", [services = state->services, filepath, poster = interp_->poster(),
                                           alive = alive_, this, window_log = _log] {
        bool marked = false;
        std::string reason;
        try {
            const auto [written, why] = services.mark_skipped(filepath);
            marked = written;
            if (marked) {
                services.forget_meta(filepath);
            } else {
                // An empty explanation is replaced by a plain sentence, so the user is not shown a
                // failure without a reason.
                reason = suite::explain_refused_write(filepath, why.empty() ? "ExifTool did not write the photo" : why);
            }
        } catch (...) {
            // The window still hears how the mark ended, so it is not left waiting for it.
            reason = platform::current_error_text();
        }
        // The window log hears of a failure even when this window has gone meanwhile.
        (void)poster.post([alive, this, window_log, filepath, marked, reason] {
            if (!marked) {
                window_log("error", "  " + file_name(filepath) + " - " + mark_failure_text(reason));
            }
            if (alive.alive()) {
                skip_mark_ended(filepath, marked, reason);
            }
        });
    });
    _set_card(2, col);
    _show_next_preview(col);
    _update_progress();
}

// Books the end of one skip mark. Success just lowers the pending count; a failure is added to the
// list, and the notice is rebuilt from that list rather than extended.
void AIAnalysisWindow::skip_mark_ended(const std::string& filepath, bool marked, const std::string& reason)
{
    --pending_marks;
    if (marked) {
        return;
    }
    mark_failures.push_back("⚠ " + file_name(filepath) + ": " + mark_failure_text(reason));
    auto& tk = *interp_;
    if (!tk.exists(_notice_lbl)) {
        return;
    }
    // The latest lines, whole; the window log keeps every one.
    std::string notice;
    // With 5 failures and `NOTICE_LINES` at 3, `shown` is 3: the heading gives the full count of 5
    // and the loop runs over indexes 2 to 4. With 3 or fewer there is no heading and all are
    // listed.
    const std::size_t shown = std::min(mark_failures.size(), NOTICE_LINES);
    if (shown < mark_failures.size()) {
        notice = fmt::format("{} skip marks not written (the main window's log names every photo); the latest:\n",
                             mark_failures.size());
    }
    for (std::size_t i = mark_failures.size() - shown; i < mark_failures.size(); ++i) {
        notice += mark_failures[i];
        if (i + 1 < mark_failures.size()) {
            notice += '\n';
        }
    }
    tk.call({_notice_lbl, "configure", "-text", notice});
    // An empty manager name means the label has not been packed yet. It is packed at the first
    // failure and later ones just change its text. Packing it before `_grid_outer` lets it claim
    // its strip at the bottom before the grid takes the remaining space.
    if (tk.call({"winfo", "manager", _notice_lbl}).empty()) {
        tk.call({"pack", _notice_lbl, "-side", "bottom", "-fill", "x", "-padx", 16, "-pady", tk::pad(2, 0), "-before",
                 _grid_outer});
    }
    // A mark can fail after the run has finished and the verdict is on display, so the status line
    // is written again.
    if (_done) {
        tk.call({_status_lbl, "configure", "-text", verdict(), "-foreground", Obj(C_ERROR)});
    }
}

// Starts the agents first and fills the NEXT cards second. The order matters: the window's own
// task source refuses a column without a running agent, so a preview asked for earlier would leave
// the card empty. The alive count is reset because `_spawn_worker` counts it up.
void AIAnalysisWindow::_start_processing()
{
    const std::size_t tasks = state->pool.photo_count();
    log().info("AI window: starting, {} tasks, {} workers", tasks, _num_workers);
    interp_->call({_status_lbl, "configure", "-text", fmt::format("Analyzing {} images...", tasks)});
    _workers_alive = 0;
    for (int col = 0; col < _num_workers; ++col) {
        _spawn_worker(col);
    }
    for (int col = 0; col < _num_workers; ++col) {
        _show_next_preview(col);
    }
    _schedule_poll();
}

// Enters the agent's stop flag and queue under a fresh id before its thread starts, so both can be
// found when its first report arrives. The thread shares ownership of the two, so `_cleanup` can
// drop the map entries while the agent is still running. `_workers_alive` goes down again when the
// agent reports `worker_done`.
void AIAnalysisWindow::_spawn_worker(int col)
{
    const std::uint64_t id = _next_worker_id++;
    auto stop_flag = std::make_shared<platform::Event>();
    auto queue = std::make_shared<AgentQueue>(col);
    _worker_stop_flags[id] = stop_flag;
    _worker_queues[id] = queue;
    ++_workers_alive;
    suite::DaemonThread("AI worker", [shared = state, id, col, stop_flag, queue] {
        run_ai_worker(shared, id, col, stop_flag, queue);
    });
}

void AIAnalysisWindow::_add_worker()
{
    if (_done) {
        return;
    }
    // The old count is the new column's index: with 2 columns (0 and 1) the new one is 2 and the
    // count becomes 3. The count must rise before the preview is asked for, since `accepts_refill`
    // compares against it.
    const int col = _num_workers++;
    _create_column(col);
    _update_window_size();
    if (setup_.start_agents) {
        _spawn_worker(col);
    }
    _show_next_preview(col);
    interp_->call({_worker_count_lbl, "configure", "-text", fmt::format("Agents: {}", _num_workers)});
    log().info("Added worker, now {} workers", _num_workers);
}

// Removes the last column and tells one agent to stop, but does not wait for it. At least one
// column stays. Reports from the stopped agent may still arrive; `_set_card` ignores them where
// the card no longer exists.
void AIAnalysisWindow::_remove_worker()
{
    if (_done || _num_workers <= 1) {
        return;
    }
    const int col = _num_workers - 1;
    std::optional<std::uint64_t> stopped;
    // Ids grow with each start, so going backwards finds the newest agent not yet told to stop.
    // With ids 4, 5 and 6 where 6 was stopped earlier, this picks 5.
    for (auto it = _worker_stop_flags.rbegin(); it != _worker_stop_flags.rend(); ++it) {
        if (!it->second->is_set()) {
            it->second->set();
            stopped = it->first;
            break;
        }
    }
    // The task waiting in the stopped agent's queue goes back to the pool at once.
    if (stopped) {
        if (auto left = _worker_queues.at(*stopped)->close()) {
            state->pool.release(left->first);
        }
    }
    for (int row = 0; row < 3; ++row) {
        const auto card = _cards.find({row, col});
        if (card != _cards.end()) {
            // The name is copied first because erasing the card destroys the string, and Tk still
            // needs it to destroy the frame.
            const std::string frame = card->second.frame;
            _cards.erase(card);
            interp_->call({"destroy", frame});
        }
        _grid_state.erase({row, col});
        // An emptied column must not keep its share of the width.
        interp_->call({"grid", "columnconfigure", _row_frames[static_cast<std::size_t>(row)], col, "-weight", 0,
                       "-uniform", ""});
    }
    // A column added later gets this same index and must not inherit the mark.
    _released_analyzing.erase(col);
    --_num_workers;
    _update_window_size();
    interp_->call({_worker_count_lbl, "configure", "-text", fmt::format("Agents: {}", _num_workers)});
    log().info("Removed worker, now {} workers", _num_workers);
    if (stopped) {
        // Until the delay is over the agent stays in the maps, where its set stop flag already
        // keeps `running_agent` from choosing it.
        interp_->after(CLEANUP_DELAY, alive_, [this, id = *stopped] { _cleanup(id); });
    }
}

// Both entries go together: a queue left without its flag would make `running_agent` throw at its
// `at` lookup.
void AIAnalysisWindow::_cleanup(std::uint64_t worker_id)
{
    _worker_stop_flags.erase(worker_id);
    _worker_queues.erase(worker_id);
}

// Sets a timer for a single tick; `_poll_results` asks for the next one itself. With
// `poll_by_timer` off no timer is set, and the ticks have to be driven by the caller.
void AIAnalysisWindow::_schedule_poll()
{
    if (!setup_.poll_by_timer) {
        return;
    }
    try {
        interp_->after(POLL_PERIOD, alive_, [this] { _poll_results(); });
    } catch (...) {
    }
}

// Handles all waiting reports in one tick, then looks for photos that came back to the pool. A
// false from `handle_report` means the last agent has ended, so no further tick is scheduled.
void AIAnalysisWindow::_poll_results()
{
    if (_done) {
        return;
    }
    while (auto report = state->reports.try_take()) {
        if (!handle_report(*report)) {
            return;
        }
    }
    // A changed count means photos were given back since the last look, so a card that found
    // nothing to claim earlier may find something now.
    if (state->pool.release_count() != seen_releases_) {
        refill_idle_columns();
    }
    if (!_done) {
        _schedule_poll();
    }
}

void AIAnalysisWindow::refill_idle_columns()
{
    // Noted before the loop, not after it: a release made by `feed_worker` during these refills
    // then still differs from the noted count, and the next tick looks again.
    seen_releases_ = state->pool.release_count();
    for (int col = 0; col < _num_workers; ++col) {
        // Columns whose NEXT card already shows a photo are left alone, as refilling them would
        // make a second claim.
        if (!_grid_state.contains({2, col}) && running_agent(col)) {
            _show_next_preview(col);
        }
    }
}

// Applies one agent report to the cards, counters and labels. Returns false just when the last
// agent has ended and `_finish` has run; otherwise polling goes on.
bool AIAnalysisWindow::handle_report(const AgentReport& report)
{
    auto& tk = *interp_;
    const int col = report.col;
    // False when the column has no running agent or a different one, so a late report from a
    // stopped agent does not trigger a refill.
    const bool own_agent = running_agent(col) == report.worker_id;
    switch (report.status) {
    case AgentStatus::worker_done: {
        // Recorded before `running_agent` is asked below, so the agent that has just ended no
        // longer counts as running.
        _ended_workers.insert(report.worker_id);
        --_workers_alive;
        log().info("Worker done, {} remaining", _workers_alive);
        if (_workers_alive <= 0) {
            _finish();
            return false;
        }
        // A column left without an agent shows nothing that waits for one.
        if (col < _num_workers && !running_agent(col)) {
            _set_card(2, col);
        }
        return true;
    }
    case AgentStatus::rate_limit: {
        // The pause is shared state, not this column's own, and the button switches to Resume to
        // match it.
        state->pause->set();
        tk.call({_pause_btn, "configure", "-text", "Resume", "-background", Obj(C_SUCCESS)});
        std::string error = "Rate limited";
        if (report.result && report.result->error) {
            error = *report.result->error;
        }
        tk.call({_status_lbl, "configure", "-text",
                 "⚠️ Rate limited! Paused. " + platform::first_characters(error, 80)});
        // The photo is free again: the ANALYZING card that still shows it holds no one back.
        if (const auto shown = _grid_state.find({1, col});
            shown != _grid_state.end() && report.filepath && shown->second.first == *report.filepath) {
            _released_analyzing.insert(col);
        }
        _update_progress();
        return true;
    }
    case AgentStatus::analyzing: {
        const std::string filepath = report.filepath.value_or("");
        // Everything is captured by value because this may run after a zoom-out, when the report
        // is gone. The ANALYZING card is set first, so the photo is among the exclusions when the
        // next preview is claimed. The agent is checked again at that moment, since it may have
        // been stopped during the animation.
        auto after = [this, col, filepath, geo = report.geo_info, worker = report.worker_id] {
            _set_card(1, col, filepath, geo, std::nullopt, "", true);
            if (running_agent(col) == worker) {
                _show_next_preview(col);
            }
        };
        if (_grid_state.contains({1, col})) {
            _animate_zoom_out({1, col}, 0, std::move(after));
        } else {
            after();
        }
        tk.call({_status_lbl, "configure", "-text", "Analyzing " + file_name(filepath) + "..."});
        return true;
    }
    case AgentStatus::skip:
        // No counter changes here: `_skip_next` has already counted the user's skip.
        _update_progress();
        if (own_agent) {
            _show_next_preview(col);
        }
        return true;
    case AgentStatus::ok:
    case AgentStatus::fail:
    case AgentStatus::write_fail: {
        const std::string filepath = report.filepath.value_or("");
        // The pool decides whether this outcome counts. If not, the result is still logged and
        // shown on its card, but the totals stay as they are.
        const bool counts = state->pool.count_outcome(filepath);
        std::string card_text;
        if (report.status == AgentStatus::ok) {
            if (counts) {
                ++_stats.ok;
                if (outcome_) {
                    ++outcome_->written;
                }
            }
            const std::string description = report.result ? report.result->description : "";
            _log("success", "  " + file_name(filepath) + " - " + platform::first_characters(description, 80));
        } else {
            if (counts) {
                ++_stats.fail;
                if (outcome_) {
                    ++outcome_->failed;
                }
            }
            const std::string error =
                report.result && report.result->error ? *report.result->error : std::string{"Unknown"};
            // Whole and named: the card wraps it at its width, the window log at its own.
            _log("error", "  " + file_name(filepath) + " - " + error);
            card_text = "❌ " + file_name(filepath) + ": " + error;
        }
        // Fills the COMPLETED card and empties the ANALYZING one in a single step, once the older
        // result has zoomed out. If there was no older result, it runs straight away.
        auto show = [this, col, filepath, geo = report.geo_info, result = report.result, card_text] {
            _set_card(0, col, filepath, geo, result, card_text, true);
            _set_card(1, col);
        };
        if (_grid_state.contains({0, col})) {
            _animate_zoom_out({0, col}, 0, std::move(show));
        } else {
            show();
        }
        _update_progress();
        return true;
    }
    }
    return true;
}

void AIAnalysisWindow::_update_progress()
{
    auto& tk = *interp_;
    const int done = _stats.ok + _stats.skip + _stats.fail;
    tk.call({_pb, "configure", "-value", done});
    tk.call({_progress_lbl, "configure", "-text", fmt::format("{} / {}", done, _stats.total)});
    // Without an average the timing label keeps its text. At 6 seconds per image, with 40 of 100
    // done, the estimate is 6 * 60 / 60 = 6 minutes; the number of agents does not enter into it.
    if (const auto average = state->pool.average_timing()) {
        const double eta_min = *average * (_stats.total - done) / 60.0;
        tk.call({_timing_lbl, "configure", "-text", fmt::format("~{:.1f}s/img | ETA {:.0f}min", *average, eta_min)});
    }
}

} // namespace ortelo::ui
