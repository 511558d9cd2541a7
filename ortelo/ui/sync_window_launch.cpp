/*
 * Opens the Tagmend window for a launch plan: folders are fixed first, then the log hooks are set,
 * the window is built from them, its folder is preset and the event loop runs. The folder choice
 * takes its path check as a parameter, so it can be tried without touching the disk.
 */
#include "ortelo/ui/sync_window_launch.hpp"

#include "ortelo/core/run_log.hpp"
#include "tagmend/app/tagmend_window.hpp"
#include "tagmend/engine/tagmend_paths.hpp"

namespace ortelo::ui {

std::optional<std::string> sync_window_folder(const LaunchPlan& plan,
                                              const std::function<PathKind(const std::filesystem::path&)>& kind_of)
{
    switch (kind_of(plan.target_path)) {
    case PathKind::folder:
        return plan.target;
    case PathKind::file:
        return plan.target_path.parent_path().string();
    case PathKind::missing:
        break;
    }
    return std::nullopt;
}

int run_sync_window(const LaunchPlan& plan)
{
    static_cast<void>(tagmend::compute_tagmend_paths());
    tagmend::TagmendHosting hosting;
    hosting.warnings = [](suite::ExiftoolLogLevel level, const std::string& text) {
        // Messages at other levels are dropped.
        if (level == suite::ExiftoolLogLevel::error) {
            log().error("{}", text);
        } else if (level == suite::ExiftoolLogLevel::warning) {
            log().warn("{}", text);
        }
    };
    hosting.errors = [](std::string_view message) { log().error("{}", message); };
    tagmend::TagmendWindow window(hosting);
    // Must come before run(), which returns only after the window closes; without a folder the
    // window's own value stays.
    if (const auto folder = sync_window_folder(plan)) {
        window.app().folder_var.set(tk::Obj(*folder));
    }
    window.run();
    return 0;
}

} // namespace ortelo::ui
