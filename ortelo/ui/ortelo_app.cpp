#include "ortelo/ui/ortelo_app.hpp"
#include "ortelo/ui/ortelo_theme.hpp"

#include <chrono>
#include <exception>
#include <stdexcept>

#include "ortelo/core/app_paths.hpp"
#include "ortelo/core/config_file.hpp"
#include "ortelo/core/corrupt_registry.hpp"
#include "ortelo/core/exiftool_discovery.hpp"
#include "ortelo/core/palette.hpp"
#include "ortelo/core/run_log.hpp"
#include "ortelo/location/reverse_geocoder.hpp"
#include "ortelo/ui/exiftool_version.hpp"
#include "ortelo/ui/run_texts.hpp"
#include "suite/exiftool/exiftool_search.hpp"
#include "tk/theme.hpp"
#include "tk/window_size.hpp"

namespace ortelo::ui {
namespace {

using namespace std::chrono_literals;

// Text of the POI check box in interactive mode and in quick mode.
constexpr const char* POI_INTERACTIVE = "Tag Point of Interest (slow, interactive)";
constexpr const char* POI_QUICK = "Tag Point of Interest (fast, automatic)";

} // namespace

OrteloApp::OrteloApp(tk::Interp& interp, OrteloAppServices services)
    : folder_var(interp, tk::Obj("")),
      exiftool_var(interp, tk::Obj("")),
      subfolder_var(interp, tk::Obj::boolean(true)),
      overwrite_var(interp, tk::Obj::boolean(false)),
      tag_location_var(interp, tk::Obj::boolean(true)),
      poi_sweep_var(interp, tk::Obj::boolean(false)),
      quick_poi_var(interp, tk::Obj::boolean(false)),
      ai_analyze_var(interp, tk::Obj::boolean(false)),
      continue_on_fail_var(interp, tk::Obj::boolean(true)),
      progress_var(interp, tk::Obj(0.0)),
      status_var(interp, tk::Obj("Ready")),
      interp_(&interp),
      services_(std::move(services)),
      alive_(interp.liveness(".")),
      poster_(interp.poster())
{
    if (services_.dialogs == nullptr) {
        throw std::invalid_argument("OrteloApp needs dialogs");
    }
    interp.call({"wm", "title", ".", "Ortelo"});
    tk::set_window_size(interp, ".", 780, 620);
    interp.call({"wm", "resizable", ".", 1, 1});
    interp.call({".", "configure", "-background", std::string(C_BG)});
    tk::set_least_window_size(interp, ".", 600, 500);
    apply_ortelo_theme(interp);

    first_start_ = !load_settings();
    // Before anything writes the file: a settings file that cannot be read is kept aside, and
    // the user is told where.
    std::string unreadable;
    try {
        if (const auto kept = set_aside_unreadable_config()) {
            unreadable = unreadable_settings_text(app_paths().CONFIG_FILE, kept);
        }
    } catch (const std::exception& error) {
        unreadable = unreadable_settings_text(app_paths().CONFIG_FILE, std::nullopt, error.what());
    }
    _build_menu();
    _build_ui();
    _init_exiftool();

    // A damaged list of damaged photos, set aside when the registry's writer opens it, is told here.
    corrupt_registry().set_notice_sink([post = window_post(), self = this](const std::string& notice) {
        post([self, notice] { self->_log("warn", notice); });
    });

    after(200ms, [this] { _check_endpoints_async(); });
    if (first_start_) {
        try {
            save_settings();
        } catch (const std::exception& error) {
            log().error("Could not save the default settings: {}", error.what());
        }
    }
    if (!unreadable.empty()) {
        _log("warn", unreadable);
    }
    if (!unreadable.empty() || (first_start_ && services_.show_settings)) {
        // The box first: Settings opens once the user has read why it shows the defaults.
        after(300ms, [this, unreadable] {
            if (!unreadable.empty()) {
                services_.dialogs->show_warning(".", "Settings could not be read", unreadable);
            }
            if (first_start_ && services_.show_settings) {
                _show_settings();
            }
        });
    }
    after(1000ms, [this] { _check_expired_geonames(); });
}

OrteloApp::~OrteloApp()
{
    alive_.end();
    // The widgets' commands hold this window: take them down with it.
    for (const char* path : {MENU_BAR, ".main", ".statusbar"}) {
        try {
            if (interp_->exists(path)) {
                interp_->call({"destroy", path});
            }
        } catch (...) {
            // Nothing to take down once Tk has gone.
        }
    }
}

void OrteloApp::after(std::chrono::milliseconds delay, std::function<void()> fn)
{
    interp_->after(delay, alive_, std::move(fn));
}

OverpassPool& OrteloApp::pool() const
{
    return services_.pool != nullptr ? *services_.pool : overpass_pool();
}

void OrteloApp::_build_menu()
{
    auto& tk = *interp_;
    tk.call({"menu", MENU_BAR, "-tearoff", 0});
    tk.call({".", "configure", "-menu", MENU_BAR});
    tk.call({"menu", FILE_MENU, "-tearoff", 0});
    tk.call({MENU_BAR, "add", "cascade", "-label", "File", "-menu", FILE_MENU});
    add_hook_entry(FILE_MENU, "Settings...", services_.show_settings ? std::function<void()>([this] { _show_settings(); }) : nullptr);
    add_hook_entry(FILE_MENU, "Custom Locations...", services_.show_custom_locations);
    tk.call({FILE_MENU, "add", "separator"});
    tk.call({FILE_MENU, "add", "command", "-label", "Exit", "-command",
             tk.command(MENU_BAR, [this] { interp_->quit(); })});

    tk.call({"menu", TOOLS_MENU, "-tearoff", 0});
    tk.call({MENU_BAR, "add", "cascade", "-label", "Tools", "-menu", TOOLS_MENU});
    const bool tools = static_cast<bool>(services_.launch_tool);
    add_hook_entry(TOOLS_MENU, "Vistaro", tools ? std::function<void()>([this] { _launch_tool("vistaro"); }) : nullptr);
    add_hook_entry(TOOLS_MENU, "Tagmend", tools ? std::function<void()>([this] { _launch_tool("sync"); }) : nullptr);

    tk.call({"menu", HELP_MENU, "-tearoff", 0});
    tk.call({MENU_BAR, "add", "cascade", "-label", "Help", "-menu", HELP_MENU});
    add_hook_entry(HELP_MENU, "User Manual", services_.open_manual);
    tk.call({HELP_MENU, "add", "separator"});
    // About asks ExifTool for its version before its window exists.
    add_hook_entry(HELP_MENU, "About...",
                   services_.show_about ? std::function<void()>([this] { services_.show_about(_get_exiftool_version()); })
                                        : nullptr);
    add_hook_entry(HELP_MENU, "Explain...", services_.show_explain);
    add_hook_entry(HELP_MENU, "Statistics...", services_.show_statistics);
    tk.call({HELP_MENU, "add", "separator"});
    add_hook_entry(HELP_MENU, "Donate", services_.open_donate);
}

void OrteloApp::add_hook_entry(const char* menu, const char* label, const std::function<void()>& hook)
{
    auto& tk = *interp_;
    if (!hook) {
        // A window this program does not have keeps its entry, disabled.
        tk.call({menu, "add", "command", "-label", label, "-state", "disabled"});
        return;
    }
    tk.call({menu, "add", "command", "-label", label, "-command", tk.command(MENU_BAR, hook)});
}

void OrteloApp::_launch_vistaro()
{
    if (services_.launch_vistaro) {
        services_.launch_vistaro(folder_var.str(), subfolder_var.boolean());
    }
}

void OrteloApp::_launch_tool(const std::string& tool)
{
    if (services_.launch_tool) {
        services_.launch_tool(tool);
    }
}

void OrteloApp::_init_exiftool()
{
    const bool found = services_.find_exiftool ? services_.find_exiftool() : init_exiftool();
    if (found) {
        exiftool_var.set(tk::Obj(_get_exiftool()));
        return;
    }
    exiftool_var.set(tk::Obj(""));
    services_.dialogs->show_info(".", "exiftool not found",
                                 suite::with_exiftool_install_hint("exiftool was not detected automatically.\n\n"
                                                            "Use the Browse button to locate exiftool.\n"
                                                            "Download from: https://exiftool.org/"));
}

std::string OrteloApp::_get_exiftool_version() const
{
    return exiftool_version(_get_exiftool());
}

void OrteloApp::_show_settings()
{
    if (services_.show_settings) {
        services_.show_settings();
    }
}

void OrteloApp::_on_poi_sweep_toggle()
{
    if (poi_sweep_var.boolean()) {
        if (!quick_poi_var.boolean()) {
            interp_->call({_poi_label, "configure", "-text", POI_INTERACTIVE});
        }
        return;
    }
    quick_poi_var.set(tk::Obj::boolean(false));
    interp_->call({_poi_label, "configure", "-text", POI_INTERACTIVE});
}

void OrteloApp::_on_quick_poi_toggle()
{
    if (quick_poi_var.boolean()) {
        poi_sweep_var.set(tk::Obj::boolean(true));
        interp_->call({_poi_label, "configure", "-text", POI_QUICK});
        return;
    }
    interp_->call({_poi_label, "configure", "-text", POI_INTERACTIVE});
}

void OrteloApp::_log(const std::string& level, const std::string& message)
{
    log_sink()(level, message);
}

std::function<void(const std::string&, const std::string&)> OrteloApp::log_sink()
{
    return [post = window_post(), pending = pending_log_, this](const std::string& level, const std::string& message) {
        {
            const std::lock_guard lock(pending->mutex);
            pending->lines.emplace_back(level, message);
        }
        post([this] { _append(); });
    };
}

void OrteloApp::_append()
{
    std::vector<std::pair<std::string, std::string>> lines;
    {
        const std::lock_guard lock(pending_log_->mutex);
        lines.swap(pending_log_->lines);
    }
    if (lines.empty()) {
        return;  // an earlier step of the same burst added them
    }
    std::vector<tk::Obj> insert{tk::Obj(log_text), tk::Obj("insert"), tk::Obj("end")};
    insert.reserve(3 + 2 * lines.size());
    for (const auto& [level, message] : lines) {
        insert.emplace_back(message + "\n");
        insert.emplace_back(level);
    }
    auto& tk = *interp_;
    tk.call({log_text, "configure", "-state", "normal"});
    tk.call(insert);
    tk.call({log_text, "see", "end"});
    tk.call({log_text, "configure", "-state", "disabled"});
}

} // namespace ortelo::ui
