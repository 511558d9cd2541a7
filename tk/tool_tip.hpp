#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tk/interp.hpp"
#include "tk/liveness.hpp"

namespace tk {

// The hover tip of a widget: after the pointer has rested on the widget for the delay, a borderless,
// always-on-top yellow window with the text opens 20 px right of the widget's left edge and 4 px
// below its bottom edge; leaving the widget or pressing a mouse button on it closes it. Its
// bindings are added to the widget's own and keep it alive as long as the widget exists, so the
// caller need not hold it.
class ToolTip : public std::enable_shared_from_this<ToolTip> {
public:
    // Time the pointer rests on the widget before the tip shows, unless the caller gives another.
    static constexpr std::chrono::milliseconds DEFAULT_DELAY{500};

    // Attaches a tip with `text` to the window `widget`; returns it (holding it is optional).
    // Throws TclError when the window does not exist.
    static std::shared_ptr<ToolTip> attach(Interp& interp, std::string_view widget, std::string text,
                                           std::chrono::milliseconds delay = DEFAULT_DELAY);

    // Replaces the text; a tip that is open keeps the old text, the next one shows the new.
    void update_text(std::string new_text);

    // Starts the delay, dropping a pending one and closing an open tip first (pointer entered).
    void _schedule();
    // Drops a pending delay and closes the tip (pointer left or button pressed).
    void _cancel();
    // Opens the tip window unless one is open or the text is empty.
    void _show();
    // Closes the tip window if it is open.
    void _hide();

    // Returns the path of the open tip window, or nothing when none is open.
    [[nodiscard]] std::optional<std::string> tip_window() const;
    // Returns the current text.
    [[nodiscard]] const std::string& text() const noexcept { return text_; }

    // Use attach(); public only for std::make_shared.
    ToolTip(Interp& interp, std::string widget, std::string text, std::chrono::milliseconds delay);

private:
    // Binds <Enter>, <Leave> and <ButtonPress> of the widget, added to its existing bindings.
    void install();

    Interp* interp_;
    std::string widget_;
    std::string text_;
    std::chrono::milliseconds delay_;
    std::optional<Liveness> widget_alive_;
    std::optional<std::string> tip_window_;
    std::optional<Interp::TimerId> after_id_;
    std::uint64_t shown_count_ = 0;
};

} // namespace tk
