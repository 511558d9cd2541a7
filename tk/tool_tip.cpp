#include "tk/tool_tip.hpp"

#include <stdexcept>
#include <utility>

#include "tk/fonts.hpp"

namespace tk {

ToolTip::ToolTip(Interp& interp, std::string widget, std::string text, std::chrono::milliseconds delay)
    : interp_(&interp), widget_(std::move(widget)), text_(std::move(text)), delay_(delay)
{
}

std::shared_ptr<ToolTip> ToolTip::attach(Interp& interp, std::string_view widget, std::string text,
                                         std::chrono::milliseconds delay)
{
    auto tip = std::make_shared<ToolTip>(interp, std::string(widget), std::move(text), delay);
    tip->install();
    return tip;
}

void ToolTip::install()
{
    widget_alive_ = interp_->liveness(widget_);
    // The command owns the tip and is deleted with the widget, which frees the tip.
    const std::string handler = interp_->command(widget_, [self = shared_from_this()](const CommandArgs& args) {
        if (args.size() > 0 && args.str(0) == "enter") {
            self->_schedule();
        } else {
            self->_cancel();
        }
    });
    interp_->call({"bind", widget_, "<Enter>", "+" + handler + " enter"});
    interp_->call({"bind", widget_, "<Leave>", "+" + handler + " leave"});
    interp_->call({"bind", widget_, "<ButtonPress>", "+" + handler + " press"});
}

void ToolTip::update_text(std::string new_text)
{
    text_ = std::move(new_text);
}

void ToolTip::_schedule()
{
    _cancel();
    std::weak_ptr<ToolTip> weak = weak_from_this();
    after_id_ = interp_->after(delay_, *widget_alive_, [weak] {
        if (auto self = weak.lock()) {
            self->_show();
        }
    });
}

void ToolTip::_cancel()
{
    if (after_id_) {
        interp_->cancel_after(*after_id_);
        after_id_.reset();
    }
    _hide();
}

void ToolTip::_show()
{
    if (tip_window_ || text_.empty() || !interp_->exists(widget_)) {
        return;
    }
    const long x = std::stol(interp_->call({"winfo", "rootx", widget_})) + 20;
    const long y = std::stol(interp_->call({"winfo", "rooty", widget_})) +
                   std::stol(interp_->call({"winfo", "height", widget_})) + 4;
    const std::string path = (widget_ == "." ? std::string() : widget_) + ".tkb_tip" + std::to_string(++shown_count_);
    interp_->call({"toplevel", path});
    tip_window_ = path;
    interp_->call({"wm", "overrideredirect", path, 1});
    interp_->call({"wm", "geometry", path, "+" + std::to_string(x) + "+" + std::to_string(y)});
    interp_->call({"wm", "attributes", path, "-topmost", 1});
    const std::string label = path + ".text";
    interp_->call({"label", label, "-text", text_, "-justify", "left", "-background", "#fffde7", "-foreground",
                   "#333333", "-relief", "solid", "-borderwidth", 1, "-font", font("Segoe UI", 9), "-padx", 8,
                   "-pady", 4, "-wraplength", 350});
    interp_->call({"pack", label});
}

void ToolTip::_hide()
{
    if (!tip_window_) {
        return;
    }
    const std::string path = std::move(*tip_window_);
    tip_window_.reset();
    if (interp_->exists(path)) {
        interp_->call({"destroy", path});
    }
}

std::optional<std::string> ToolTip::tip_window() const
{
    return tip_window_;
}

} // namespace tk
