// The thumbnail filmstrip that stands in for the log while a run reads GPS positions.

#include "ortelo/ui/ortelo_app.hpp"

#include <chrono>
#include <string>

#include "ortelo/core/palette.hpp"
#include "ortelo/ui/filmstrip_layout.hpp"
#include "ortelo/ui/filmstrip_picture.hpp"

namespace ortelo::ui {
namespace {

// Background of the strip and fill of each frame.
constexpr const char* STRIP_BG = "#1a1a2e";
// Frame colour of a photo without a GPS position.
constexpr const char* NO_GPS_FRAME = "#555555";

// Returns a Tcl list of four whole numbers.
tk::Obj four(int a, int b, int c, int d)
{
    return tk::Obj::list({tk::Obj(a), tk::Obj(b), tk::Obj(c), tk::Obj(d)});
}

} // namespace

void OrteloApp::_on_thumbnail(const std::string& /*filepath*/, const vips::VImage& thumb_image, bool has_gps)
{
    window_post()([this, thumb_image, has_gps] { add_thumbnail(thumb_image, has_gps); });
}

void OrteloApp::_show_filmstrip()
{
    auto& tk = *interp_;
    tk.call({"pack", "forget", _log_card});
    tk.call({"pack", _filmstrip_card, "-fill", "both", "-expand", 1});
    clear_filmstrip();
    _filmstrip_x = 0;
    _filmstrip_target_x = 0;
    filmstrip_next_x_ = FILMSTRIP_GAP;
}

void OrteloApp::_hide_filmstrip()
{
    if (_filmstrip_anim_id) {
        interp_->cancel_after(*_filmstrip_anim_id);
        _filmstrip_anim_id.reset();
    }
    auto& tk = *interp_;
    tk.call({"pack", "forget", _filmstrip_card});
    tk.call({"pack", _log_card, "-fill", "both", "-expand", 1});
    clear_filmstrip();
}

void OrteloApp::clear_filmstrip()
{
    for (auto& photo : _filmstrip_photos) {
        photo.destroy();
    }
    _filmstrip_photos.clear();
    _filmstrip_items.clear();
    filmstrip_right_edges_.clear();
    interp_->call({_filmstrip_canvas, "delete", "all"});
}

void OrteloApp::add_thumbnail(const vips::VImage& thumb_image, bool has_gps)
{
    auto& tk = *interp_;
    try {
        const int reported_h = std::stoi(tk.call({"winfo", "height", _filmstrip_canvas}));
        const ThumbnailPlace place = place_thumbnail(reported_h, thumb_image.width(), thumb_image.height(),
                                                     filmstrip_next_x_);
        const FilmstripPixels pixels = filmstrip_pixels(thumb_image, place.width, place.height);
        tk::PhotoImage photo(tk, _filmstrip_canvas);
        photo.put(pixels.view());
        _filmstrip_photos.push_back(photo);
        filmstrip_right_edges_.push_back(place.frame_right);
        filmstrip_next_x_ = place.total_width;

        const tk::Obj frame_colour = has_gps ? tk::Obj(C_SUCCESS) : tk::Obj(NO_GPS_FRAME);
        const std::string frame = tk.call({_filmstrip_canvas, "create", "rectangle", place.frame_left, place.frame_top,
                                           place.frame_right, place.frame_bottom, "-outline", frame_colour, "-width",
                                           2, "-fill", STRIP_BG});
        const std::string image = tk.call({_filmstrip_canvas, "create", "image", place.centre_x, place.cy, "-image",
                                           photo.name(), "-anchor", "center"});
        _filmstrip_items.emplace_back(frame, image);
        tk.call({_filmstrip_canvas, "configure", "-scrollregion", four(0, 0, place.total_width, place.canvas_height)});
        drop_hidden_thumbnails(place.total_width);

        const int visible_w = std::stoi(tk.call({"winfo", "width", _filmstrip_canvas}));
        if (place.total_width > visible_w) {
            _filmstrip_target_x = place.total_width - visible_w;
            if (!_filmstrip_anim_id) {
                _filmstrip_animate();
            }
        }
    } catch (const tk::TclError&) {
        // The strip is only a view of the run: what was done stays, the run goes on.
    }
}

void OrteloApp::drop_hidden_thumbnails(int total_width)
{
    // The strip cannot be scrolled by hand and only ever moves right, so a thumbnail more than a
    // screen width left of its right end can never show again: its image and items go.
    const int screen_w = std::stoi(interp_->call({"winfo", "screenwidth", _filmstrip_canvas}));
    while (!filmstrip_right_edges_.empty() && filmstrip_right_edges_.front() < total_width - screen_w) {
        const auto& [frame, image] = _filmstrip_items.front();
        interp_->call({_filmstrip_canvas, "delete", frame, image});
        _filmstrip_photos.front().destroy();
        _filmstrip_photos.pop_front();
        _filmstrip_items.pop_front();
        filmstrip_right_edges_.pop_front();
    }
}

void OrteloApp::_filmstrip_animate()
{
    try {
        const ScrollStep step = filmstrip_scroll_step(_filmstrip_x, _filmstrip_target_x);
        _filmstrip_x = step.x;
        if (step.more) {
            _filmstrip_anim_id = interp_->after(std::chrono::milliseconds(16), alive_, [this] {
                _filmstrip_anim_id.reset();
                _filmstrip_animate();
            });
        } else {
            _filmstrip_anim_id.reset();
        }
        const auto region = tk::Obj(interp_->call_obj({_filmstrip_canvas, "cget", "-scrollregion"})).elements();
        const int total = region.size() >= 3 ? static_cast<int>(std::stod(region[2])) : 1;
        if (total > 0) {
            interp_->call({_filmstrip_canvas, "xview", "moveto", _filmstrip_x / total});
        }
    } catch (const tk::TclError&) {
        _filmstrip_anim_id.reset();
    } catch (const std::logic_error&) {
        _filmstrip_anim_id.reset();  // a scroll region that cannot be read as numbers
    }
}

} // namespace ortelo::ui
