#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ortelo/core/ai_answer.hpp"
#include "ortelo/core/geo_info.hpp"
#include "ortelo/pipeline/ai_handover.hpp"
#include "ortelo/ui/ai_window/agent_queue.hpp"
#include "ortelo/ui/ai_window/agent_report.hpp"
#include "ortelo/ui/ai_window/ai_phase_state.hpp"
#include "ortelo/ui/ai_window/card_geometry.hpp"
#include "ortelo/ui/ai_window/card_picture.hpp"
#include "platform/event.hpp"
#include "tk/interp.hpp"
#include "tk/liveness.hpp"
#include "tk/photo_image.hpp"

namespace ortelo::ui {

// Where the NEXT cards claim their photos and hand them to the agents. The window is its own
// source in a run; tests give a scripted one. Tk thread only.
class NextTaskSource {
public:
    virtual ~NextTaskSource() = default;
    // Returns whether column `col` exists and has an agent still running, which a refill needs.
    [[nodiscard]] virtual bool accepts_refill(int col) = 0;
    // Claims the first free task that is not in `exclude`; nothing when none is left.
    [[nodiscard]] virtual std::optional<AiTask> claim_next_excluding(const std::set<std::string>& exclude) = 0;
    // Puts the task just claimed and shown into the agent queue of column `col`, or gives the
    // claim back when that cannot be done.
    virtual void feed_worker(int col, const AiTask& task) = 0;
};

// What the window is built with besides the run's request; the defaults are the real ones.
struct AiWindowSetup {
    AiPhaseServices services{};                                  // the request, write, marker and waits
    std::function<void(const std::string& filepath)> flag_corrupt{};  // empty: _flag_corrupt
    NextTaskSource* task_source = nullptr;                       // null: the window's own agents
    bool start_agents = true;                                    // false: built without agents, none added later (tests)
    bool poll_by_timer = true;                                   // false: tests call _poll_results by hand
};

// One card of the grid: its widgets, its photo and what it shows.
struct AiCard {
    std::string frame;                   // the card's frame
    std::string loc;                     // the location overlay label (placed over the canvas on NEXT cards)
    std::string img;                     // the canvas the photo is drawn on
    std::string result;                  // the result text label (packed in row 0 only)
    std::optional<std::string> skip_btn; // the "SKIP" button of a NEXT card (a child of the canvas)
    int row_type = 0;                    // 0 COMPLETED, 1 ANALYZING, 2 NEXT
    CardPicture _source_image;           // the decoded photo; null when none
    tk::Liveness alive;                  // ends when the canvas is destroyed; timers of the card carry it
    std::optional<tk::PhotoImage> photo; // the one Tk image the card draws into, made on first use
    bool redraw_queued = false;          // a redraw for a new canvas size waits for its turn
};

// The window of a run's AI phase: one column of three cards (COMPLETED, ANALYZING, NEXT) per
// agent, the progress header, and the bottom bar with the agent buttons, the status line, Pause
// and "Quit AI". It is non-modal and transient for its parent. Every member runs on the Tk
// thread; what the agents share lives in `state`, apart from every widget.
class AIAnalysisWindow : public AiWindowView {
public:
    // Key of a card: (row, column).
    using CardKey = std::pair<int, int>;

    // The run counters, in this order.
    struct Stats {
        int ok = 0;
        int skip = 0;
        int fail = 0;
        int total = 0;
        // Returns them as "{'ok': 5, 'skip': 1, 'fail': 0, 'total': 6}".
        [[nodiscard]] std::string to_text() const;
    };

    // Builds the window over `parent` for `request`, shows it, and (unless setup says otherwise)
    // starts its agents. Throws TclError or std::exception when a part cannot be built.
    AIAnalysisWindow(tk::Interp& interp, std::string parent, const AiWindowRequest& request, AiWindowSetup setup = {});
    // Ends the window's timers and posts, tells every agent to stop and destroys the window
    // when it still exists. Agents are not joined: they end by themselves.
    ~AIAnalysisWindow() override;

    AIAnalysisWindow(const AIAnalysisWindow&) = delete;
    AIAnalysisWindow& operator=(const AIAnalysisWindow&) = delete;

    // ---- AiWindowView ----
    [[nodiscard]] bool exists() const override;
    [[nodiscard]] bool done() const override { return _done; }
    // True once done when a photo failed or a skip mark failed or is still being written.
    [[nodiscard]] bool keeps_verdict() const override;
    void stop() override { _stop(); }
    // Destroys the window; throws TclError when it is already gone.
    void destroy() override;
    void set_close_handler(std::function<void()> handler) override;

    // ---- layout and lifecycle ----
    // Sets the geometry to max(400, 340 n + 40) x 920 and the minimum size to max(600, 280 n) x 700.
    void _update_window_size();
    // Builds the three cards of column `col` (grid column weight 1, uniform group "aicol3").
    void _create_column(int col);
    // Builds one card in the row frame `parent` at grid column `col` and returns it.
    [[nodiscard]] AiCard _make_card(const std::string& parent, int col, std::string_view border_color,
                                    bool is_next = false, int row_type = 0);
    // Pause/Resume. When called: the Pause button. Side effects: sets or clears the run's pause
    // event, relabels the button and the status line.
    void _toggle_pause();
    // Stop. When called: "Quit AI" and the close box. Side effects: done, pause cleared, every
    // agent told to stop, the window destroyed; the run's cancel event is left alone.
    void _stop();
    // Shows the end of the phase: done, the verdict on the status line, a full bar, the run-log
    // line "AI window finished: {...}", Pause and "Quit AI" hidden, a "Close" button added.
    void _finish();
    // Returns the verdict: "✅ Complete: 5 analyzed, 1 skipped, 0 failed", or, when a photo failed
    // or a skip mark was not written, "⚠️ Complete with failures: ..." with the marks not written.
    [[nodiscard]] std::string verdict() const;
    // Handles events until the window is destroyed.
    void wait_for_completion();

    // ---- cards ----
    // Fills card (row, col) with the photo at `filepath`, or empties it when there is none.
    void _set_card(int row, int col, const std::optional<std::string>& filepath = std::nullopt,
                   const std::optional<GeoInfo>& geo_info = std::nullopt,
                   const std::optional<AiResult>& ai_result = std::nullopt, const std::string& status = "",
                   bool animate_in = true);
    // Draws the card's photo fitted to its canvas, top-aligned.
    void _draw_image_full(CardKey key);
    // Card resized. When called: the card's canvas changed size (agents added or removed, the
    // window resized). Side effects: a card that shows a photo draws it whole at the new size on
    // the next turn of the event loop, once however many sizes came meanwhile.
    void redraw_resized_card(CardKey key);
    // Draws zoom-in frame `step` and sets the next frame's timer on the card's canvas.
    void _animate_zoom_in(CardKey key, int step);
    // Draws zoom-out frame `step`; after the last one runs `callback` (at once when there is
    // nothing to animate or the window is done).
    void _animate_zoom_out(CardKey key, int step, std::function<void()> callback = {});
    // Returns the paths shown in the ANALYZING cards and in the NEXT cards of every column but
    // `exclude_col`; an ANALYZING photo whose claim was given back does not count.
    [[nodiscard]] std::set<std::string> _get_visible_fps(std::optional<int> exclude_col = std::nullopt) const;
    // Refills the NEXT card of column `col` with the next claimable task and hands it to the
    // column's agent, or empties the card when none is left.
    void _show_next_preview(int col);

    // ---- task pool, agents and polling ----
    // SKIP on the NEXT card of column `col`. Side effects: the photo is skipped and counted once,
    // logged twice, its marker written on a daemon thread (a failure is told in this window and
    // the window log, with the reason), the card refilled, progress refreshed.
    void _skip_next(int col);
    // Starts every agent, fills the NEXT cards in column order and starts polling.
    void _start_processing();
    // Starts one agent for column `col`.
    void _spawn_worker(int col);
    // "+ Add agent": a new column and agent at the right.
    void _add_worker();
    // "- Remove agent": stops the rightmost column's agent and removes the column; one stays.
    void _remove_worker();
    // Forgets the agent `worker_id` 2000 ms after its removal.
    void _cleanup(std::uint64_t worker_id);
    // Registers the next poll tick in 120 ms on the parent window.
    void _schedule_poll();
    // One poll tick: handles every report present, in order. When called: by its timer (or by hand
    // in tests). Side effects: cards, counters, labels, log lines; _finish after the last end report.
    void _poll_results();
    // Refreshes the progress bar, "done / total" and the timing label.
    void _update_progress();

    // ---- state ----
    std::shared_ptr<AiPhaseState> state;          // shared with the agents
    std::function<void(const std::string& level, const std::string& message)> _log;  // the window log
    bool _done = false;                           // finished or stopped
    int _num_workers = 0;                         // agent columns
    std::map<std::uint64_t, std::shared_ptr<platform::Event>> _worker_stop_flags;  // by worker id
    std::map<std::uint64_t, std::shared_ptr<AgentQueue>> _worker_queues;           // by worker id
    std::set<std::uint64_t> _ended_workers;       // agents whose end report has been handled
    std::uint64_t _next_worker_id = 0;            // never reused
    int _workers_alive = 0;                       // agents not yet reported ended
    Stats _stats;                                 // run counters
    std::shared_ptr<AiOutcome> outcome_;          // the run's copy of the outcomes, or null
    std::map<CardKey, std::pair<std::string, std::optional<GeoInfo>>> _grid_state;  // what each card shows
    std::set<int> _released_analyzing;            // columns whose ANALYZING photo was given back
    std::map<CardKey, AiCard> _cards;             // every card
    CardPictureCache pictures{24};                // decoded photos by path
    std::set<std::string> _pending_decodes;       // HEIF photos being decoded on a worker thread
    int pending_marks = 0;                        // skip marks still being written
    std::vector<std::string> mark_failures;       // one line per skip mark not written, in order

    // ---- widget paths ----
    std::string path;                             // the window
    std::string _progress_lbl;                    // "done / total"
    std::string _timing_lbl;                      // average time and ETA
    std::string _pb;                              // progress bar
    std::string _bottom_frame;                    // bottom bar
    std::string _add_btn;                         // "+ Add agent"
    std::string _remove_btn;                      // "- Remove agent"
    std::string _worker_count_lbl;                // "Agents: n"
    std::string _status_lbl;                      // status line, wrapped at the room the buttons leave
    std::string _notice_lbl;                      // skip marks not written (packed above the bottom bar once it has text)
    std::string _pause_btn;                       // "Pause" / "Resume"
    std::string _quit_btn;                        // "Quit AI"
    std::optional<std::string> _close_btn;        // "Close", after _finish
    std::string _grid_outer;                      // row headings and row frames
    std::vector<std::string> _row_labels;         // the three headings
    std::vector<std::string> _row_frames;         // the three row frames

private:
    // Returns the largest card any filling has to show, for decoding.
    [[nodiscard]] PixelSize largest_card() const;
    // Returns the card's photo: kept, or decoded now; a HEIF photo (slow to decode) is decoded on
    // a worker thread instead and null is returned until decoded_elsewhere shows it. A failure
    // leaves the card without a photo (flagging undecodable photos).
    [[nodiscard]] CardPicture decode_for_card(const std::string& filepath);
    // Hands an undecodable photo to the corrupt-image registry (or the setup's recorder).
    void flag_undecodable(const std::string& filepath);
    // Takes the result of a worker decode of `filepath` for `box` (null: it failed, `flag`: as
    // undecodable). When called: posted from the worker thread. Side effects: the photo is kept
    // and every card still showing it without a photo zooms it in.
    void decoded_elsewhere(const std::string& filepath, PixelSize box, CardPicture picture, bool flag);
    // Draws `frame` on card `key` at (x, y) with `anchor`, replacing every item.
    void show_frame(CardKey key, const vips::VImage& frame, int x, int y, const char* anchor);
    // Returns the canvas size of card `key` after pending geometry work.
    [[nodiscard]] PixelSize canvas_size(const AiCard& card);
    // Places the location label over the bottom-left corner of the canvas (50 ms after a filling).
    void place_loc(const std::string& label, const std::string& canvas);
    // Takes the outcome of a skip mark written on its thread. When called: posted from that
    // thread. Side effects: a failure is listed in the notice above the bottom bar (and in the
    // verdict once done).
    void skip_mark_ended(const std::string& filepath, bool marked, const std::string& reason);
    // Handles one report of a poll tick; returns false when the phase finished.
    bool handle_report(const AgentReport& report);
    // Refills every column whose agent runs and whose NEXT card is empty.
    void refill_idle_columns();
    // Returns the worker id of the running agent of column `col`, if any.
    [[nodiscard]] std::optional<std::uint64_t> running_agent(int col) const;
    // Makes a child path of the window.
    [[nodiscard]] std::string child(std::string_view name) const;

    // The window's own claims and hand-overs.
    class OwnTasks;
    // Returns the window's own task source over its pool and agents.
    [[nodiscard]] static std::unique_ptr<NextTaskSource> make_own_tasks(AIAnalysisWindow& window);

    tk::Interp* interp_;
    std::string parent_;
    AiWindowSetup setup_;
    std::unique_ptr<NextTaskSource> own_source_;  // the window's own source
    NextTaskSource* source_;                       // own_source_ or the setup's
    tk::Liveness alive_;                           // ends in the destructor; poll timers carry it
    std::uint64_t seen_releases_ = 0;              // the pool's release count at the last refill
};

} // namespace ortelo::ui
