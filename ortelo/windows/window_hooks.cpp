#include "ortelo/windows/window_hooks.hpp"

#include <cstdlib>
#include <string>

#include "ortelo/core/app_paths.hpp"
#include "ortelo/location/geo_cache.hpp"
#include "ortelo/windows/about_window.hpp"
#include "ortelo/windows/build_settings.hpp"
#include "ortelo/windows/custom_locations_editor.hpp"
#include "ortelo/windows/explain_window.hpp"
#include "ortelo/windows/help_pages.hpp"
#include "ortelo/windows/launchers.hpp"
#include "ortelo/windows/statistics_window.hpp"
#include "platform/default_application.hpp"
#include "platform/folders.hpp"

namespace ortelo::windows {

void add_window_hooks(ui::OrteloAppServices& services, tk::Interp& interp)
{
    LaunchContext context;
    context.dialogs = services.dialogs;
    context.program_dir = platform::program_folder();
    const char* path_env = std::getenv("PATH");
    context.path_env = path_env != nullptr ? path_env : "";
    context.data_dir = app_paths().user_data_dir;
    // Boxes from the launch watch reach the window through the interpreter's queue, while "." lives.
    context.post = [poster = interp.poster(), alive = interp.liveness(".")](std::function<void()> fn) {
        (void)poster.post(alive, std::move(fn));
    };

    services.launch_vistaro = [context](const std::string& folder_field, bool subfolders) {
        launch_vistaro(context, folder_field, subfolders);
    };
    services.launch_tool = [context](const std::string& tool) { launch_tool(context, tool); };

    const Opener opener = [](std::string_view target) { return platform::open_with_default_application(target); };
    services.open_manual = [context, opener] {
        open_manual(*context.dialogs, opener, context.program_dir, context.data_dir);
    };
    if (!DONATION_ADDRESS.empty()) {
        services.open_donate = [opener] { open_donate(opener, DONATION_ADDRESS); };
    }

    tk::Interp* tk = &interp;
    services.show_about = [tk](const std::string& exiftool_version) {
        (void)show_about_window(*tk, ".", exiftool_version);
    };
    services.show_explain = [tk] { (void)show_explain_window(*tk, "."); };

    StoreWindowContext store_context;
    store_context.interp = &interp;
    store_context.dialogs = services.dialogs;
    store_context.db_path = geocache_db_path();
    services.show_statistics = [store_context] { (void)StatisticsWindow::open(store_context); };
    services.show_custom_locations = [store_context] { (void)CustomLocationsEditor::open(store_context); };
}

} // namespace ortelo::windows
