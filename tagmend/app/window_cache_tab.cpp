/*
 * Turns the display steps of a cache action into Tcl commands on the tab's widgets. The action
 * wraps its steps in a closure for post(), and the closure then calls the other methods on the Tk
 * thread. Log lines go to the tab's log and the end of a run to the window's own closing step.
 */
#include "tagmend/app/window_cache_tab.hpp"

#include <utility>

namespace tagmend {

WindowCacheTab::WindowCacheTab(tk::Interp& interp, tk::Liveness owner, CacheTabWidgets widgets, TabLog& log,
                               std::function<void()> finish_step)
    : interp_(&interp),
      owner_(std::move(owner)),
      poster_(interp.poster()),
      widgets_(std::move(widgets)),
      log_(&log),
      finish_step_(std::move(finish_step))
{
}

void WindowCacheTab::post(std::function<void()> step)
{
    poster_.post(owner_, std::move(step));
}

void WindowCacheTab::set_status(const std::string& text)
{
    interp_->call({widgets_.status, "configure", "-text", text});
}

// An empty argument leaves that option as it is. The maximum goes first, so a value given with it
// is set against the new range.
void WindowCacheTab::set_bar(CacheBar bar, std::optional<double> value, std::optional<double> maximum)
{
    const std::string& path = bar == CacheBar::metadata ? widgets_.meta_bar : widgets_.thumb_bar;
    if (maximum) {
        interp_->call({path, "configure", "-maximum", *maximum});
    }
    if (value) {
        interp_->call({path, "configure", "-value", *value});
    }
}

void WindowCacheTab::set_count(CacheBar bar, const std::string& text)
{
    interp_->call({bar == CacheBar::metadata ? widgets_.meta_count : widgets_.thumb_count, "configure", "-text", text});
}

void WindowCacheTab::log(const std::string& text, const std::string& tag)
{
    log_->append(text, tag);
}

void WindowCacheTab::finish()
{
    finish_step_();
}

} // namespace tagmend
