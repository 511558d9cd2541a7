// The cards of the AI analysis window: filling and emptying them, the zoom animations, the
// location overlay, and the NEXT card's claim and hand-over.

#include "ortelo/ui/ai_window/ai_analysis_window.hpp"

#include <algorithm>

#include "ortelo/core/corrupt_registry.hpp"
#include "ortelo/ui/ai_window/card_texts.hpp"
#include "suite/daemon_thread.hpp"
#include "suite/file_type.hpp"
#include "suite/thumbnails/image_library.hpp"

namespace ortelo::ui {
namespace {

using namespace std::chrono_literals;
using tk::Obj;

// Time between filling a NEXT card and placing its location label.
constexpr std::chrono::milliseconds LOC_PLACE_DELAY{50};
// The smallest box photos are decoded for, whatever the cards measure before the first layout.
constexpr PixelSize SMALLEST_DECODE_BOX{400, 300};

} // namespace

// Takes the largest width and the largest height separately, so the result may match no single
// card: 500x250 and 300x600 give 500x600. A card that cannot be measured is passed over, and the
// floor of 400x300 applies.
PixelSize AIAnalysisWindow::largest_card() const
{
    PixelSize largest = SMALLEST_DECODE_BOX;
    for (const auto& [key, card] : _cards) {
        try {
            largest.width = std::max(largest.width, std::stoi(interp_->call({"winfo", "width", card.img})));
            largest.height = std::max(largest.height, std::stoi(interp_->call({"winfo", "height", card.img})));
        } catch (...) {
        }
    }
    return largest;
}

// Returns the picture for a card, or null when there is none to show now. Kept pictures come
// first; HEIF files are decoded on a thread and the others right here. For a HEIF file null
// usually means "not yet": `decoded_elsewhere` fills the card when the decode ends.
CardPicture AIAnalysisWindow::decode_for_card(const std::string& filepath)
{
    const PixelSize largest = largest_card();
    if (CardPicture kept = pictures.find(filepath, largest)) {
        return kept;
    }
    if (suite::is_heif_file(filepath)) {
        // The insert succeeds just for the first request, so several cards asking for the same
        // file share one running decode.
        if (_pending_decodes.insert(filepath).second) {
            const tk::Poster poster = interp_->poster();
            suite::DaemonThread("AI card decode", [poster, alive = alive_, this, filepath, largest] {
                CardPicture picture;
                bool flag = false;
                try {
                    // Refusal and damage part ways here as in the direct decode below: a refused
                    // image leaves `flag` false, while another failure sets it.
                    picture = decode_card_picture(filepath, largest);
                } catch (const suite::ImageRefused&) {
                } catch (...) {
                    suite::clear_image_errors();
                    flag = true;
                }
                (void)poster.post(alive, [this, filepath, largest, picture, flag] {
                    decoded_elsewhere(filepath, largest, picture, flag);
                });
            });
        }
        return nullptr;
    }
    try {
        return pictures.get(filepath, largest);
    } catch (const suite::ImageRefused&) {
        return nullptr;  // refused by policy, not damaged: an empty card, no flag
    } catch (...) {
        suite::clear_image_errors();
        flag_undecodable(filepath);
        return nullptr;
    }
}

// A hook given in the setup replaces the window's own flagging; the two do not both run.
void AIAnalysisWindow::flag_undecodable(const std::string& filepath)
{
    if (setup_.flag_corrupt) {
        setup_.flag_corrupt(filepath);
    } else {
        _flag_corrupt(filepath);
    }
}

// Receives the result of a background decode. The cards may have changed since it was requested,
// so the picture goes to whichever cards show this path now and still lack one.
void AIAnalysisWindow::decoded_elsewhere(const std::string& filepath, PixelSize box, CardPicture picture, bool flag)
{
    // Cleared first, on failure as well, so that a later request for the file can start a new
    // decode.
    _pending_decodes.erase(filepath);
    if (flag) {
        flag_undecodable(filepath);
    }
    if (!picture) {
        return;
    }
    // Kept under the box it was decoded for, not the present card size, because lookups ask for a
    // path together with a box.
    pictures.keep(filepath, box, picture);
    for (auto& [key, card] : _cards) {
        const auto shown = _grid_state.find(key);
        if (shown == _grid_state.end() || shown->second.first != filepath || card._source_image) {
            continue;
        }
        card._source_image = picture;
        _animate_zoom_in(key, 0);
    }
}

// Pending layout is applied first, otherwise `winfo` could report sizes from before it. This can
// run queued idle work that changes the cards, so callers must look a card up again before using
// it.
PixelSize AIAnalysisWindow::canvas_size(const AiCard& card)
{
    interp_->call({"update", "idletasks"});
    return {std::stoi(interp_->call({"winfo", "width", card.img})),
            std::stoi(interp_->call({"winfo", "height", card.img}))};
}

// Draws one frame as the canvas's sole content. The Tk photo is created at the first frame and
// then reused, so an animation replaces pixels rather than creating an image per step. The card
// must exist, since `at` throws otherwise.
void AIAnalysisWindow::show_frame(CardKey key, const vips::VImage& frame, int x, int y, const char* anchor)
{
    AiCard& card = _cards.at(key);
    if (!card.photo) {
        card.photo.emplace(*interp_, card.img);
    }
    card.photo->put(frame_view(frame));
    interp_->call({card.img, "delete", "all"});
    interp_->call({card.img, "create", "image", x, y, "-image", card.photo->name(), "-anchor", anchor});
}

// Fills a card with a photo, or empties it when `filepath` is not given. Row 0 shows finished
// photos with their result, row 1 the one being analysed and row 2 the next one, with its location
// and skip button. A missing card is ignored, which covers reports for removed columns.
void AIAnalysisWindow::_set_card(int row, int col, const std::optional<std::string>& filepath,
                                 const std::optional<GeoInfo>& geo_info, const std::optional<AiResult>& ai_result,
                                 const std::string& status, bool animate_in)
{
    const CardKey key{row, col};
    const auto found = _cards.find(key);
    if (found == _cards.end()) {
        return;
    }
    auto& tk = *interp_;
    // The mark belongs to the photo the card showed before, so both filling and emptying the card
    // end it.
    if (row == 1) {
        _released_analyzing.erase(col);
    }
    if (!filepath) {
        AiCard& card = found->second;
        tk.call({"place", "forget", card.loc});
        tk.call({card.result, "configure", "-text", ""});
        tk.call({card.img, "delete", "all"});
        // This also ends a running zoom: its next step finds no picture and stops, and a zoom-out
        // then runs its callback at once.
        card._source_image = nullptr;
        // For row 2 the missing entry is what makes `refill_idle_columns` treat the column as
        // idle.
        _grid_state.erase(key);
        if (card.skip_btn) {
            tk.call({"place", "forget", *card.skip_btn});
        }
        return;
    }
    // Recorded before the decode is requested, because `decoded_elsewhere` finds the card for a
    // late picture by this path.
    _grid_state[key] = {*filepath, geo_info};
    CardPicture picture = decode_for_card(*filepath);
    // The decode may run Tk work; look the card up again.
    const auto again = _cards.find(key);
    if (again == _cards.end()) {
        return;
    }
    AiCard& card = again->second;
    // Null is stored as well: it drops the previous photo and leaves the card open to a picture
    // that arrives later.
    card._source_image = picture;
    if (picture && animate_in) {
        _animate_zoom_in(key, 0);
    } else if (picture) {
        _draw_image_full(key);
    } else {
        tk.call({card.img, "delete", "all"});
    }

    const std::string loc_text = location_text(geo_info);
    if (!loc_text.empty() && row == 2) {
        tk.call({card.loc, "configure", "-text", " " + loc_text + " "});
        // The wait gives the canvas time to get its size. Widget names are captured rather than
        // the card, which may be erased before the timer fires.
        tk.after(LOC_PLACE_DELAY, card.alive,
                 [this, alive = alive_, label = card.loc, canvas = card.img] {
                     if (alive.alive()) {
                         place_loc(label, canvas);
                     }
                 });
    } else {
        tk.call({"place", "forget", card.loc});
    }

    if (row == 0) {
        const ResultLabel label = completed_label(ai_result, status);
        // A label without a colour changes just the text and leaves the colour already set on the
        // widget.
        if (label.colour) {
            tk.call({card.result, "configure", "-text", label.text, "-foreground", Obj(*label.colour)});
        } else {
            tk.call({card.result, "configure", "-text", label.text});
        }
    }

    if (card.skip_btn) {
        if (row == 2) {
            tk.call({"place", *card.skip_btn, "-relx", 0.5, "-rely", 0.0, "-anchor", "n", "-y", 5});
        } else {
            tk.call({"place", "forget", *card.skip_btn});
        }
    }
}

// Places the location label at the bottom left of the canvas, 2 pixels in from both edges.
void AIAnalysisWindow::place_loc(const std::string& label, const std::string& canvas)
{
    auto& tk = *interp_;
    if (!tk.exists(label) || !tk.exists(canvas)) {
        return;
    }
    tk.call({"update", "idletasks"});
    // Applying the layout may run work that destroys either widget, so both are checked a second
    // time.
    if (!tk.exists(label) || !tk.exists(canvas)) {
        return;
    }
    // Tk reports a width of 1 for a widget that has not been laid out; at 10 pixels or less the
    // label is not placed.
    if (std::stoi(tk.call({"winfo", "width", canvas})) > 10) {
        tk.call({"raise", label});
        tk.call({"place", label, "-in", canvas, "-relx", 0.0, "-rely", 1.0, "-anchor", "sw", "-x", 2, "-y", -2});
    }
}

void AIAnalysisWindow::_draw_image_full(CardKey key)
{
    const auto found = _cards.find(key);
    if (found == _cards.end() || !found->second._source_image) {
        return;
    }
    // Holding the picture here keeps it in memory even if measuring the canvas leads to the card
    // being emptied or removed.
    const CardPicture picture = found->second._source_image;
    const PixelSize area = drawing_area(canvas_size(found->second));
    if (!_cards.contains(key)) {
        return;
    }
    // The anchor "n" puts the middle of the image's top edge at this point: in an area 400 wide
    // that is x 200, y 0.
    show_frame(key, card_frame(*picture, area), area.width / 2, 0, "n");
}

// Folds a burst of resize events into one drawing: the first sets the flag and queues the work,
// and further ones return until it has run.
void AIAnalysisWindow::redraw_resized_card(CardKey key)
{
    const auto found = _cards.find(key);
    if (found == _cards.end() || !found->second._source_image || found->second.redraw_queued) {
        return;
    }
    found->second.redraw_queued = true;
    interp_->after(std::chrono::milliseconds{0}, found->second.alive, [this, alive = alive_, key] {
        if (!alive.alive()) {
            return;
        }
        if (const auto card = _cards.find(key); card != _cards.end()) {
            // Cleared before drawing, so a resize that happens while the card is drawn can queue
            // another one.
            card->second.redraw_queued = false;
            _draw_image_full(key);
        }
    });
}

// Draws one step of the zoom and sets a timer for the next. Each step starts from the card's
// current picture and size, so it follows a resize or a changed photo. Once the run is done the
// picture is drawn whole, without animation.
void AIAnalysisWindow::_animate_zoom_in(CardKey key, int step)
{
    if (_done) {
        _draw_image_full(key);
        return;
    }
    const auto found = _cards.find(key);
    if (found == _cards.end() || !found->second._source_image) {
        return;
    }
    const CardPicture picture = found->second._source_image;
    const PixelSize area = drawing_area(canvas_size(found->second));
    const auto card = _cards.find(key);
    if (card == _cards.end()) {
        return;
    }
    show_frame(key, card_frame(*picture, zoom_box(area, zoom_in_scale(step))), area.width / 2, area.height / 2,
               "center");
    // Steps run from 0 to `ANIM_STEPS` - 1: if there were 5, the last timer would be set at step 3
    // and step 4 would draw the final frame.
    if (step + 1 < ANIM_STEPS) {
        interp_->after(ANIM_DELAY, card->second.alive, [this, alive = alive_, key, step] {
            if (alive.alive()) {
                _animate_zoom_in(key, step + 1);
            }
        });
    }
}

// Shrinks the card's picture step by step and then runs `callback`, which usually refills the
// card. With nothing to animate (run done, card gone or no picture) the callback runs at once, so
// the change it carries is not lost. Callers must therefore expect it before this function
// returns.
void AIAnalysisWindow::_animate_zoom_out(CardKey key, int step, std::function<void()> callback)
{
    // Refers to the parameter itself, so it may be used only within this call and before the
    // callback is moved into a timer below.
    const auto run_now = [&callback] {
        if (callback) {
            callback();
        }
    };
    if (_done) {
        run_now();
        return;
    }
    const auto found = _cards.find(key);
    if (found == _cards.end() || !found->second._source_image) {
        run_now();
        return;
    }
    const CardPicture picture = found->second._source_image;
    const PixelSize area = drawing_area(canvas_size(found->second));
    const auto card = _cards.find(key);
    if (card == _cards.end()) {
        run_now();
        return;
    }
    show_frame(key, card_frame(*picture, zoom_box(area, zoom_out_scale(step))), area.width / 2, area.height / 2,
               "center");
    if (step + 1 < ANIM_STEPS) {
        interp_->after(ANIM_DELAY, card->second.alive, [this, alive = alive_, key, step, callback = std::move(callback)] {
            if (alive.alive()) {
                _animate_zoom_out(key, step + 1, callback);
            }
        });
    } else if (callback) {
        // One more delay before the callback keeps the last, smallest frame on screen for as long
        // as the others.
        interp_->after(ANIM_DELAY, card->second.alive, [alive = alive_, callback = std::move(callback)] {
            if (alive.alive()) {
                callback();
            }
        });
    }
}

// Collects the photos a new claim must avoid: those being analysed in each column, and the NEXT
// photos except the one in `exclude_col`. With 3 full columns and column 1 excluded, that is up to
// 3 + 2 = 5 paths. ANALYZING cards marked as released do not count.
std::set<std::string> AIAnalysisWindow::_get_visible_fps(std::optional<int> exclude_col) const
{
    std::set<std::string> visible;
    for (int c = 0; c < _num_workers; ++c) {
        if (const auto analyzing = _grid_state.find({1, c});
            analyzing != _grid_state.end() && !_released_analyzing.contains(c)) {
            visible.insert(analyzing->second.first);
        }
        if (exclude_col && *exclude_col == c) {
            continue;
        }
        if (const auto next = _grid_state.find({2, c}); next != _grid_state.end()) {
            visible.insert(next->second.first);
        }
    }
    return visible;
}

// Claims a photo for the column, shows it on the NEXT card and hands it to the agent. The source
// is asked first, so nothing is claimed for a column that cannot use it.
void AIAnalysisWindow::_show_next_preview(int col)
{
    if (!source_->accepts_refill(col)) {
        // No agent would take what the card shows: leave nothing claimed behind it.
        _set_card(2, col);
        return;
    }
    // The column's own NEXT photo is not among the exclusions, because this call is about to
    // replace it.
    const auto task = source_->claim_next_excluding(_get_visible_fps(col));
    if (!task) {
        // Nothing to claim leaves the card empty; `refill_idle_columns` tries again once photos
        // come back to the pool.
        _set_card(2, col);
        return;
    }
    _set_card(2, col, task->first, task->second);
    // The claim passes to the source here. If the agent stopped while the card was being filled,
    // the window's own source releases the photo.
    source_->feed_worker(col, *task);
}

} // namespace ortelo::ui
