#include "ortelo/ui/main_window_launch.hpp"

#include "ortelo/ui/ai_window/ai_window_factory.hpp"
#include "tk/dialogs.hpp"
#include "tk/interp.hpp"

namespace ortelo::ui {

void apply_launch_presets(OrteloApp& app, const LaunchPlan& plan)
{
    if (plan.kind != LaunchKind::preset_main_window) {
        return;
    }
    if (plan.mode == "geocode") {
        app.folder_var.set(tk::Obj(plan.target_path.string()));
        app.tag_location_var.set(tk::Obj::boolean(true));
        app.poi_sweep_var.set(tk::Obj::boolean(true));
    } else if (plan.mode == "ai") {
        app.folder_var.set(tk::Obj(plan.target_path.string()));
        app.ai_analyze_var.set(tk::Obj::boolean(true));
    }
}

int run_main_window(const LaunchPlan& plan, const SettingsOpener& open_settings,
                    const WindowHooks& add_hooks)
{
    tk::Interp interp;
    tk::TkDialogs dialogs(interp);
    OrteloAppServices services;
    services.dialogs = &dialogs;
    services.ai_window_factory = make_ai_window_factory(interp, ".");
    // The window asks for its Settings dialog only from timers and menus, once it exists.
    OrteloApp* window = nullptr;
    if (open_settings) {
        services.show_settings = [&open_settings, &window, &dialogs] {
            if (window != nullptr) {
                open_settings(*window, dialogs);
            }
        };
    }
    if (add_hooks) {
        add_hooks(services, interp);
    }
    OrteloApp app(interp, std::move(services));
    window = &app;
    apply_launch_presets(app, plan);
    interp.run();
    return 0;
}

} // namespace ortelo::ui
