#pragma once

#include "tagmend/app/tab_log.hpp"
#include "tagmend/engine/cache_tab_view.hpp"
#include "tk/interp.hpp"
#include "tk/liveness.hpp"
#include "tk/poster.hpp"

#include <functional>
#include <string>

namespace tagmend {

// The widgets of the "Cache + Thumbnails" tab that the cache actions change.
struct CacheTabWidgets {
    std::string status;         // the status label
    std::string meta_bar;       // the metadata progress bar
    std::string thumb_bar;      // the thumbnails progress bar
    std::string meta_count;     // the metadata count label
    std::string thumb_count;    // the thumbnails count label
};

// The cache tab of the window as the actions see it: posts go to the Tk thread with the window's
// liveness mark (dropped once the window has gone); the other members change the widgets and run
// on the Tk thread inside those posts.
class WindowCacheTab : public CacheTabView {
public:
    // Works on `widgets` of `interp`, logs into `log`, and ends each run with `finish_step`
    // (Start enabled, controls hidden). `log` and `interp` must live as long as `owner`.
    WindowCacheTab(tk::Interp& interp, tk::Liveness owner, CacheTabWidgets widgets, TabLog& log,
                   std::function<void()> finish_step);

    void post(std::function<void()> step) override;
    void set_status(const std::string& text) override;
    void set_bar(CacheBar bar, std::optional<double> value, std::optional<double> maximum) override;
    void set_count(CacheBar bar, const std::string& text) override;
    void log(const std::string& text, const std::string& tag) override;
    void finish() override;

private:
    tk::Interp* interp_;                 // the window's interpreter
    tk::Liveness owner_;                 // ends with the window
    tk::Poster poster_;                  // posts to the Tk thread
    CacheTabWidgets widgets_;            // the widget paths
    TabLog* log_;                        // the tab's log
    std::function<void()> finish_step_;  // the window's closing step
};

} // namespace tagmend
