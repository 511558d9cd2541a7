// The AI analysis window: its state, layout, size rule, pausing, stopping, finishing and the view
// through which the run's hand-over watches it.

#include "ortelo/ui/ai_window/ai_analysis_window.hpp"

#include <algorithm>
#include <stdexcept>

#include <fmt/format.h>

#include "ortelo/core/palette.hpp"
#include "ortelo/core/run_log.hpp"
#include "ortelo/core/settings.hpp"
#include "tk/padding.hpp"
#include "tk/fonts.hpp"
#include "tk/tool_tip.hpp"
#include "tk/window_size.hpp"
#include "tk/wrap_to_width.hpp"

namespace ortelo::ui {
namespace {

using tk::Obj;
using tk::pad;
using tk::Weight;

// The family every widget of the window names.
constexpr std::string_view UI_FONT = "Segoe UI";
// Colour of the Pause button while the phase runs.
constexpr std::string_view PAUSE_BLUE = "#3a7bd5";

// Returns the number of agent columns at the start: the setting ai_agents clamped to 1..10,
// 3 when it is missing or not a number.
int starting_agents()
{
    // The clamp comes before the cast, so a huge setting cannot overflow the int and the cast only
    // drops a fraction: 4.7 gives 4, 0 gives 1 and 25 gives 10.
    try {
        const double value = S.number("ai_agents");
        return static_cast<int>(std::clamp(value, 1.0, 10.0));
    } catch (const std::exception&) {
        return 3;
    }
}

// The heading text and colour of each row.
struct RowDef {
    const char* heading;
    std::string_view colour;
};
// The index is the grid row: 0 COMPLETED, 1 ANALYZING, 2 NEXT. ROW_BORDERS, _row_frames and a
// card's row_type count the same way, so a change of order here has to be made in all of them.
constexpr RowDef ROW_DEFS[3] = {{"COMPLETED", C_SUCCESS}, {"ANALYZING", C_ACCENT}, {"NEXT", C_TEXT_DIM}};
// Border colour of the cards of each row.
constexpr std::string_view ROW_BORDERS[3] = {C_SUCCESS, C_ACCENT, C_BORDER};

// Returns a command body that may destroy the window owning its command: the body is kept alive
// on the stack while it runs, since destroying the owner frees the command's own copy.
std::function<void()> surviving_destroy(std::function<void()> body)
{
    // The local copy taken at each call holds a second reference to the body. When the body
    // destroys the widget owning the command, this lambda and its capture may go, but the body and
    // what it captured live until the call returns.
    return [shared = std::make_shared<std::function<void()>>(std::move(body))] {
        const auto keep = shared;
        (*keep)();
    };
}

} // namespace

std::string AIAnalysisWindow::Stats::to_text() const
{
    return fmt::format("{{'ok': {}, 'skip': {}, 'fail': {}, 'total': {}}}", ok, skip, fail, total);
}

std::string AIAnalysisWindow::child(std::string_view name) const
{
    return path + "." + std::string{name};
}

// Builds the widgets first and starts the agents last, so their reports find cards and labels to
// change. Members are initialised in declaration order: state takes setup.services before setup_
// takes the rest of setup, so the services must be read through state and not through setup_.
AIAnalysisWindow::AIAnalysisWindow(tk::Interp& interp, std::string parent, const AiWindowRequest& request,
                                   AiWindowSetup setup)
    : state(std::make_shared<AiPhaseState>(request.image_tasks, request.control.cancel_flag, request.control.pause_flag,
                                           std::move(setup.services))),
      interp_(&interp),
      parent_(std::move(parent)),
      setup_(std::move(setup))
{
    auto& tk = *interp_;
    // 1. The window.
    path = tk.unique_name(parent_ == "." ? ".aianalysis" : parent_ + ".aianalysis");
    tk.call({"toplevel", path, "-background", Obj(C_BG)});
    tk.call({"wm", "title", path, "AI Image Analysis"});
    tk.call({"wm", "resizable", path, 1, 1});
    tk.call({"wm", "transient", path, parent_});

    // 2. State.
    _log = request.log_callback ? request.log_callback : [](const std::string&, const std::string&) {};
    outcome_ = request.outcome;
    _stats.total = static_cast<int>(state->pool.photo_count());
    _num_workers = starting_agents();
    const auto task_count = static_cast<int>(state->pool.photo_count());
    if (setup_.task_source != nullptr) {
        source_ = setup_.task_source;
    } else {
        own_source_ = make_own_tasks(*this);
        source_ = own_source_.get();
    }

    // 3. Header.
    const std::string header = child("header");
    tk.call({"frame", header, "-background", Obj(C_BG), "-padx", 16, "-pady", 6});
    tk.call({"pack", header, "-side", "top", "-fill", "x"});
    tk.call({"label", header + ".title", "-text", "AI Image Analysis", "-font", tk::font(UI_FONT, 13, Weight::bold),
             "-foreground", Obj(C_TEXT), "-background", Obj(C_BG)});
    tk.call({"pack", header + ".title", "-side", "left"});
    _progress_lbl = header + ".progress";
    tk.call({"label", _progress_lbl, "-text", fmt::format("0 / {}", task_count), "-font", tk::font(UI_FONT, 10),
             "-foreground", Obj(C_TEXT_DIM), "-background", Obj(C_BG)});
    tk.call({"pack", _progress_lbl, "-side", "right"});
    _timing_lbl = header + ".timing";
    tk.call({"label", _timing_lbl, "-text", "", "-font", tk::font(UI_FONT, 9), "-foreground", Obj(C_TEXT_DIM),
             "-background", Obj(C_BG)});
    tk.call({"pack", _timing_lbl, "-side", "right", "-padx", pad(0, 16)});

    // 4. Progress bar.
    _pb = child("pb");
    tk.call({"ttk::progressbar", _pb, "-mode", "determinate", "-maximum", std::max(task_count, 1)});
    tk.call({"pack", _pb, "-fill", "x", "-padx", 16, "-pady", pad(0, 4)});

    // 5. Bottom bar, packed before the grid so it keeps its height when the window shrinks.
    _bottom_frame = child("bottom");
    tk.call({"frame", _bottom_frame, "-background", Obj(C_BG), "-padx", 16, "-pady", 6});
    tk.call({"pack", _bottom_frame, "-side", "bottom", "-fill", "x"});
    _add_btn = _bottom_frame + ".add";
    // Each button's command is owned by the button, so it is set once the button exists.
    tk.call({"button", _add_btn, "-text", "+ Add agent", "-font", tk::font(UI_FONT, 9), "-background",
             Obj(C_SUCCESS), "-foreground", "#ffffff", "-activebackground", "#2e8540", "-activeforeground", "#ffffff",
             "-borderwidth", 0, "-padx", 10, "-pady", 5, "-cursor", "hand2"});
    tk.call({_add_btn, "configure", "-command", tk.command(_add_btn, [this] { _add_worker(); })});
    tk.call({"pack", _add_btn, "-side", "left"});
    tk::ToolTip::attach(tk, _add_btn,
                        "Add a parallel AI agent to speed up analysis.\n"
                        "More agents = faster, but too many (>6) may cause\n"
                        "the AI service to rate-limit your requests.\n"
                        "Recommended: 3-6 agents.");
    _remove_btn = _bottom_frame + ".remove";
    tk.call({"button", _remove_btn, "-text", "- Remove agent", "-font", tk::font(UI_FONT, 9), "-background",
             Obj(C_WARN), "-foreground", "#ffffff", "-activebackground", "#d4a830", "-activeforeground", "#ffffff",
             "-borderwidth", 0, "-padx", 10, "-pady", 5, "-cursor", "hand2"});
    tk.call({_remove_btn, "configure", "-command", tk.command(_remove_btn, [this] { _remove_worker(); })});
    tk.call({"pack", _remove_btn, "-side", "left", "-padx", pad(6, 0)});
    tk::ToolTip::attach(tk, _remove_btn,
                        "Remove the rightmost AI agent.\n"
                        "Reduces parallel requests to avoid rate limits.\n"
                        "Minimum 1 agent required.");
    _worker_count_lbl = _bottom_frame + ".count";
    tk.call({"label", _worker_count_lbl, "-text", fmt::format("Agents: {}", _num_workers), "-font",
             tk::font(UI_FONT, 9), "-foreground", Obj(C_TEXT_DIM), "-background", Obj(C_BG)});
    tk.call({"pack", _worker_count_lbl, "-side", "left", "-padx", pad(8, 0)});
    _status_lbl = _bottom_frame + ".status";
    tk.call({"label", _status_lbl, "-text", "Starting...", "-font", tk::font(UI_FONT, 9), "-foreground",
             Obj(C_TEXT_DIM), "-background", Obj(C_BG), "-anchor", "w", "-justify", "left"});
    _quit_btn = _bottom_frame + ".quit";
    tk.call({"button", _quit_btn, "-text", "Quit AI", "-font", tk::font(UI_FONT, 9), "-background", Obj(C_ERROR),
             "-foreground", "#ffffff", "-activebackground", "#e04050", "-activeforeground", "#ffffff", "-borderwidth",
             0, "-padx", 14, "-pady", 5, "-cursor", "hand2"});
    // _stop destroys the window, and with it this button and its command, while that command is
    // still running, hence the wrapper. _toggle_pause only reconfigures its button, so the Pause
    // command below needs none.
    tk.call({_quit_btn, "configure", "-command", tk.command(_quit_btn, surviving_destroy([this] { _stop(); }))});
    // Widgets packed to the right fill from the edge inwards, so Quit AI, packed first, stays
    // outermost and Pause stands to its left.
    tk.call({"pack", _quit_btn, "-side", "right", "-padx", pad(6, 0)});
    _pause_btn = _bottom_frame + ".pause";
    tk.call({"button", _pause_btn, "-text", "Pause", "-font", tk::font(UI_FONT, 9, Weight::bold), "-background",
             Obj(PAUSE_BLUE), "-foreground", "#ffffff", "-activebackground", "#2e6bc4", "-activeforeground", "#ffffff",
             "-borderwidth", 0, "-padx", 14, "-pady", 5, "-cursor", "hand2"});
    tk.call({_pause_btn, "configure", "-command", tk.command(_pause_btn, [this] { _toggle_pause(); })});
    tk.call({"pack", _pause_btn, "-side", "right"});
    // The status line is packed last: the buttons keep their room and a long text wraps in what is left.
    tk.call({"pack", _status_lbl, "-side", "left", "-padx", pad(16, 0), "-fill", "x", "-expand", 1});
    tk::wrap_to_width(tk, _status_lbl);
    _notice_lbl = child("notice");
    tk.call({"label", _notice_lbl, "-text", "", "-font", tk::font(UI_FONT, 9), "-foreground", Obj(C_ERROR),
             "-background", Obj(C_BG), "-anchor", "w", "-justify", "left"});
    tk::wrap_to_width(tk, _notice_lbl);

    // 6. The grid's container.
    _grid_outer = child("grid");
    tk.call({"frame", _grid_outer, "-background", Obj(C_BG)});
    tk.call({"pack", _grid_outer, "-fill", "both", "-expand", 1, "-padx", 12, "-pady", pad(0, 6)});

    // 7. Rows: COMPLETED takes the remaining height; ANALYZING and NEXT keep fixed heights.
    for (int row = 0; row < 3; ++row) {
        const std::string heading = _grid_outer + ".heading" + std::to_string(row);
        tk.call({"label", heading, "-text", ROW_DEFS[row].heading, "-font", tk::font(UI_FONT, 7, Weight::bold),
                 "-foreground", Obj(ROW_DEFS[row].colour), "-background", Obj(C_BG)});
        tk.call({"pack", heading, "-anchor", "w", "-padx", 6, "-pady", pad(1, 0)});
        _row_labels.push_back(heading);
        const std::string frame = _grid_outer + ".row" + std::to_string(row);
        if (row == 0) {
            tk.call({"frame", frame, "-background", Obj(C_BG)});
            tk.call({"pack", frame, "-fill", "both", "-expand", 1});
        } else {
            tk.call({"frame", frame, "-background", Obj(C_BG), "-height", row == 1 ? 53 : 88});
            tk.call({"pack", frame, "-fill", "x"});
            tk.call({"pack", "propagate", frame, 0});
        }
        // The cards are gridded in the frame: its size never follows theirs.
        tk.call({"grid", "propagate", frame, 0});
        // The cards all sit in grid row 0, and its weight makes them as tall as the frame; with
        // weight 0 the row would get only the height its cards ask for.
        tk.call({"grid", "rowconfigure", frame, 0, "-weight", 1});
        _row_frames.push_back(frame);
    }

    // 8 - 9. Columns and size.
    for (int col = 0; col < _num_workers; ++col) {
        _create_column(col);
    }
    _update_window_size();

    // 10. The close box stops the phase.
    tk.call({"wm", "protocol", path, "WM_DELETE_WINDOW", tk.command(path, surviving_destroy([this] { _stop(); }))});

    // 11. Laid out and drawn with its real sizes before the agents start.
    tk.update();

    // 12. The agents.
    if (setup_.start_agents) {
        _start_processing();
    }
}

// Ends alive_ first, so that no timer or post carrying it runs on an object being destroyed. The
// agents are only signalled: they share ownership of the state, their stop flag and their queue,
// and can run on after this object is gone. Tcl errors are swallowed because a destructor must not
// throw.
AIAnalysisWindow::~AIAnalysisWindow()
{
    alive_.end();
    for (const auto& [id, flag] : _worker_stop_flags) {
        flag->set();
    }
    try {
        if (interp_->exists(path)) {
            interp_->call({"destroy", path});
        }
    } catch (...) {
    }
}

bool AIAnalysisWindow::exists() const
{
    return interp_->exists(path);
}

void AIAnalysisWindow::destroy()
{
    interp_->call({"destroy", path});
}

// Replaces the handler the constructor installed, so the close box no longer calls _stop unless
// the new handler does. The wrapper lets the handler destroy the window that owns the command.
void AIAnalysisWindow::set_close_handler(std::function<void()> handler)
{
    interp_->call({"wm", "protocol", path, "WM_DELETE_WINDOW", interp_->command(path, surviving_destroy(std::move(handler)))});
}

void AIAnalysisWindow::_update_window_size()
{
    // For 3 agents the width is 340 * 3 + 40 = 1060 and the least width 280 * 3 = 840; for 2
    // agents they are 720 and 600, where the floor of 600 wins over 560. The count comes from
    // _num_workers, so that has to be updated before the call.
    const int n = _num_workers;
    const int width = std::max(400, 340 * n + 40);
    tk::set_window_size(*interp_, path, width, 920);
    tk::set_least_window_size(*interp_, path, std::max(600, 280 * n), 700);
}

void AIAnalysisWindow::_create_column(int col)
{
    for (int row = 0; row < 3; ++row) {
        // Equal weights in one uniform group keep the columns of a row frame equally wide. The
        // three frames get the same settings, so the cards of one agent line up from row to row.
        interp_->call({"grid", "columnconfigure", _row_frames[static_cast<std::size_t>(row)], col, "-weight", 1,
                       "-uniform", "aicol3"});
        _cards[{row, col}] =
            _make_card(_row_frames[static_cast<std::size_t>(row)], col, ROW_BORDERS[row], row == 2, row);
    }
}

AiCard AIAnalysisWindow::_make_card(const std::string& parent, int col, std::string_view border_color, bool is_next,
                                    int row_type)
{
    // The card is a local value that the caller stores after the return, so the handlers below
    // capture its key or column and not a reference to it. unique_name gives a fresh frame path
    // even if another card in this row already has the plain name.
    auto& tk = *interp_;
    AiCard card;
    card.row_type = row_type;
    card.frame = tk.unique_name(parent + ".card");
    tk.call({"frame", card.frame, "-background", Obj(C_SURFACE), "-highlightbackground", Obj(border_color),
             "-highlightthickness", 1});
    tk.call({"grid", card.frame, "-row", 0, "-column", col, "-sticky", "nsew", "-padx", 2, "-pady", 1});
    // The card's size comes from its row and column, never from what it holds.
    tk.call({"grid", "propagate", card.frame, 0});
    tk.call({"pack", "propagate", card.frame, 0});
    card.loc = card.frame + ".loc";
    tk.call({"label", card.loc, "-text", "", "-font", tk::font(UI_FONT, 7), "-foreground", "#ffffff", "-background",
             "#333333", "-anchor", "w", "-padx", 4});
    card.result = card.frame + ".result";
    tk.call({"label", card.result, "-text", "", "-font", tk::font(UI_FONT, 8), "-foreground", "#6a1b9a",
             "-background", Obj(C_SURFACE), "-wraplength", 280, "-anchor", "w", "-justify", "left"});
    // Pack serves widgets in order, so the result text claims its room at the bottom before the
    // expanding canvas takes the rest. Cards of the other rows keep the label unpacked, so it
    // exists but is not seen.
    if (row_type == 0) {
        tk.call({"pack", card.result, "-side", "bottom", "-fill", "x", "-padx", 4, "-pady", 2});
        // However narrow the columns, every line ends inside the card.
        tk::wrap_to_width(tk, card.result);
    }
    card.img = card.frame + ".img";
    tk.call({"canvas", card.img, "-background", Obj(C_LOG_BG), "-highlightthickness", 0});
    tk.call({"pack", card.img, "-fill", "both", "-expand", 1});
    card.alive = tk.liveness(card.img);
    // Columns change width when agents come and go: each card keeps its photo whole.
    (void)tk.on_event(card.img, "<Configure>",
                      [this, key = CardKey{row_type, col}](const tk::CommandArgs&) { redraw_resized_card(key); });
    if (is_next) {
        // As a child of the canvas the button can lie over the photo and is destroyed with it. It
        // is only created here and stays invisible until it is given a place.
        const std::string button = card.img + ".skip";
        tk.call({"button", button, "-text", "SKIP", "-font", tk::font(UI_FONT, 10, Weight::bold), "-background",
                 Obj(PAUSE_BLUE), "-foreground", "#ffffff", "-activebackground", "#2e6bc4", "-activeforeground",
                 "#ffffff", "-borderwidth", 0, "-padx", 16, "-pady", 4, "-cursor", "hand2"});
        tk.call({button, "configure", "-command", tk.command(button, [this, col] { _skip_next(col); })});
        card.skip_btn = button;
    }
    return card;
}

void AIAnalysisWindow::_toggle_pause()
{
    // The branch goes by the shared event, not by the button's text. Agents read that event only
    // at the top of a pass, so one with a photo in hand, or already waiting on its queue, can
    // still finish a photo after Pause.
    auto& tk = *interp_;
    if (state->pause->is_set()) {
        state->pause->clear();
        tk.call({_pause_btn, "configure", "-text", "Pause", "-background", Obj(PAUSE_BLUE)});
        tk.call({_status_lbl, "configure", "-text", "Resumed..."});
    } else {
        state->pause->set();
        tk.call({_pause_btn, "configure", "-text", "Resume", "-background", Obj(C_SUCCESS)});
        tk.call({_status_lbl, "configure", "-text", "Paused"});
    }
}

void AIAnalysisWindow::_stop()
{
    // A window kept open after its phase ended no longer holds the run: a pause set since then
    // is the main window's own, and closing this window leaves it set.
    if (!_done) {
        // An agent's pause wait ends when the pause is cleared or the run cancelled, but not on
        // its stop flag, so without this a paused agent would not get to see the flag set below.
        state->pause->clear();
    }
    _done = true;
    for (const auto& [id, flag] : _worker_stop_flags) {
        flag->set();
    }
    if (interp_->exists(path)) {
        interp_->call({"destroy", path});
    }
}

// Pending marks count here although verdict() leaves them out, because a mark still being written
// can yet fail and its reason is then shown in this window. Once done, 0 failed photos and 1
// pending mark give true; before that the answer is false whatever the counters say.
bool AIAnalysisWindow::keeps_verdict() const
{
    return _done && (_stats.fail > 0 || pending_marks > 0 || !mark_failures.empty());
}

std::string AIAnalysisWindow::verdict() const
{
    // Unwritten marks alone are enough for the failure wording: 5 ok, 1 skipped, 0 failed and one
    // unwritten mark end in "0 failed, 1 skip mark not written", and two end in "2 skip marks not
    // written". The text is built afresh on each call, so it follows a mark that fails after the
    // phase ended.
    const std::string counts = fmt::format("{} analyzed, {} skipped, {} failed", _stats.ok, _stats.skip, _stats.fail);
    if (_stats.fail == 0 && mark_failures.empty()) {
        return "✅ Complete: " + counts;
    }
    std::string text = "⚠️ Complete with failures: " + counts;
    if (const std::size_t marks = mark_failures.size(); marks > 0) {
        text += fmt::format(", {} skip mark{} not written", marks, marks == 1 ? "" : "s");
    }
    return text;
}

void AIAnalysisWindow::_finish()
{
    auto& tk = *interp_;
    _done = true;
    // This is the same test as in verdict(), so the error colour and the failure wording appear
    // together; a change to one needs the other.
    const bool failed = _stats.fail > 0 || !mark_failures.empty();
    tk.call({_status_lbl, "configure", "-text", verdict(), "-foreground", Obj(failed ? C_ERROR : C_TEXT_DIM)});
    tk.call({_pb, "configure", "-value", _stats.total});
    log().info("AI window finished: {}", _stats.to_text());
    tk.call({"pack", "forget", _pause_btn});
    // Finds Quit AI by its class and text, so a Button in the bar whose text contains "Quit" is
    // hidden. Changing that label would leave the button on show beside Close.
    for (const std::string& widget : Obj(tk.call_obj({"winfo", "children", _bottom_frame})).elements()) {
        if (tk.call({"winfo", "class", widget}) == "Button" &&
            tk.call({widget, "cget", "-text"}).find("Quit") != std::string::npos) {
            tk.call({"pack", "forget", widget});
        }
    }
    // The name is fixed, so _finish can run only once for a window: Tk refuses to create a second
    // widget with the same path.
    const std::string close = _bottom_frame + ".close";
    tk.call({"button", close, "-text", "Close", "-font", tk::font(UI_FONT, 10, Weight::bold), "-background",
             Obj(C_ACCENT), "-foreground", "#ffffff", "-activebackground", Obj(C_ACCENT_HOVER), "-activeforeground",
             "#ffffff", "-borderwidth", 0, "-padx", 20, "-pady", 5, "-cursor", "hand2"});
    // Close goes straight to the destroy instead of through _stop, so it touches neither the pause
    // event nor the stop flags. It destroys its own button too, hence the wrapper.
    tk.call({close, "configure", "-command", tk.command(close, surviving_destroy([this] {
                 if (interp_->exists(path)) {
                     interp_->call({"destroy", path});
                 }
             }))});
    // The status label comes last in the packing order and expands over what is left, so Close has
    // to go before it to keep its room beside a long verdict.
    tk.call({"pack", close, "-side", "right", "-before", _status_lbl});
    _close_btn = close;
}

void AIAnalysisWindow::wait_for_completion()
{
    // tkwait runs a nested event loop, so timers, posted results and button commands are still
    // handled during this call, which returns once something destroys the window. Without the
    // check, tkwait would fail on a window already gone.
    if (interp_->exists(path)) {
        interp_->call({"tkwait", "window", path});
    }
}

} // namespace ortelo::ui
