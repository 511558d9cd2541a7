#include "tagmend/app/tagmend_app.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>

#include "platform/child_process.hpp"
#include "platform/folders.hpp"
#include "suite/daemon_thread.hpp"
#include "suite/exiftool/exiftool_search.hpp"
#include "suite/suite_programs.hpp"
#include "tagmend/app/image_count.hpp"
#include "tagmend/app/palette.hpp"
#include "tagmend/engine/et_run.hpp"
#include "tk/tcl_error.hpp"
#include "tk/theme.hpp"
#include "tk/window_size.hpp"

namespace tagmend {
namespace {

// The programs the Tools menu starts, by their keys (the suite programs' own names).
constexpr std::array<std::string_view, 2> TOOLS{"ortelo", "vistaro"};

// Returns the warning the three status lines show when no ExifTool is found: the folder the search
// looks in first and the Debian package that installs it.
std::string exiftool_missing_text(const std::filesystem::path& program_dir)
{
    return "⚠ exiftool not found! Place exiftool in the same folder (" + program_dir.string() + ")\nor install " +
           std::string(suite::EXIFTOOL_INSTALL_HINT) + ".";
}

// The widest a status line grows before it wraps, in pixels (the window's starting width less its margins).
constexpr int STATUS_WRAP_PIXELS = 700;

// Returns the light theme's colours from Tagmend's palette.
tk::Palette tagmend_palette()
{
    return tk::Palette{std::string(C_BG),        std::string(C_SURFACE),  std::string(C_ACCENT),
                       std::string(C_ACCENT_HOVER), std::string(C_TEXT),  std::string(C_TEXT_DIM),
                       std::string(C_SUCCESS),   std::string(C_ERROR),    std::string(C_WARN),
                       std::string(C_TEXT_DIM),  std::string(C_BORDER),   std::string(C_SURFACE),
                       std::string(C_LOG_BG)};
}

// Starts `program` for the user, detached and without arguments; throws std::runtime_error with
// the system's text when it cannot be started.
void start_detached(const std::filesystem::path& program)
{
    const auto result = platform::start_detached({program.string()});
    if (!result.started) {
        throw std::runtime_error(result.error);
    }
}

// Returns the PATH of this process ("" when unset).
std::string process_path()
{
    const char* path = std::getenv("PATH");
    return path != nullptr ? std::string(path) : std::string();
}

} // namespace

TagmendApp::TagmendApp(tk::Interp& interp, TagmendAppServices services)
    : folder_var(interp, tk::Obj("")),
      subfolder_var(interp, tk::Obj::boolean(true)),
      master_var(interp, tk::Obj("iptc")),
      _face_write_mp(interp, tk::Obj::boolean(true)),
      _face_write_acdsee(interp, tk::Obj::boolean(true)),
      _face_write_iptc(interp, tk::Obj::boolean(false)),
      _face_write_dc(interp, tk::Obj::boolean(false)),
      _cache_action_var(interp, tk::Obj("build")),
      interp_(&interp),
      services_(std::move(services)),
      alive_(interp.liveness(".")),
      poster_(interp.poster())
{
    if (services_.dialogs == nullptr) {
        throw std::invalid_argument("TagmendApp needs dialogs");
    }
    if (services_.program_dir.empty()) {
        services_.program_dir = platform::program_folder();
    }
    if (!services_.path_env) {
        services_.path_env = process_path();
    }
    if (!services_.start_program) {
        services_.start_program = start_detached;
    }
    if (services_.locator != nullptr) {
        locator_ = services_.locator;
    } else {
        auto places = current_search_places();
        places.program_dir = services_.program_dir;
        own_locator_ = std::make_unique<ExiftoolLocator>(std::move(places));
        locator_ = own_locator_.get();
    }
    warnings_ = services_.warnings ? services_.warnings : stderr_log();

    // 1. The root window.
    interp.call({"wm", "title", ".", "Tagmend"});
    tk::set_window_size(interp, ".", 750, 620);
    tk::set_least_window_size(interp, ".", 600, 500);
    interp.call({"wm", "resizable", ".", 1, 1});
    interp.call({".", "configure", "-background", std::string(C_BG)});
    // 2. The light theme; without it the window keeps Tk's default look.
    try {
        tk::apply_light_theme(interp, tagmend_palette());
    } catch (const tk::TclError& error) {
        interp.errors().report(std::string("The light theme is not available: ") + error.what());
    }
    // 3.-5. Menu, body, ExifTool check.
    _build_menu();
    _build_ui();
    _check_exiftool();
    // 6. The run state: running, no quit asked, no remembered face choices.
    _face_auto_resolve->clear();
    _pause_event->set();
    _quit_flag->store(false);
}

TagmendApp::~TagmendApp()
{
    alive_.end();
    count_generation_->fetch_add(1);
    // The widgets' commands hold this window: take them down with it.
    for (const char* path : {MENU_BAR, ".header", ".folder", ".tabs"}) {
        try {
            if (interp_->exists(path)) {
                interp_->call({"destroy", path});
            }
        } catch (...) {
            // Nothing to take down once Tk has gone.
        }
    }
}

void TagmendApp::run()
{
    interp_->run();
}

void TagmendApp::_build_menu()
{
    auto& tk = *interp_;
    tk.call({"menu", MENU_BAR, "-tearoff", 0});
    tk.call({".", "configure", "-menu", MENU_BAR});
    tk.call({"menu", TOOLS_MENU, "-tearoff", 0});
    tk.call({MENU_BAR, "add", "cascade", "-label", "Tools", "-menu", TOOLS_MENU});
    tk.call({TOOLS_MENU, "add", "command", "-label", "Ortelo", "-command",
             tk.command(MENU_BAR, [this] { _launch_tool("ortelo"); })});
    tk.call({TOOLS_MENU, "add", "command", "-label", "Vistaro", "-command",
             tk.command(MENU_BAR, [this] { _launch_tool("vistaro"); })});
}

void TagmendApp::_launch_tool(std::string_view tool)
{
    if (std::find(TOOLS.begin(), TOOLS.end(), tool) == TOOLS.end()) {
        return;
    }
    const suite::SuiteProgram* entry = suite::suite_program(tool);
    const auto program = suite::find_suite_program(*entry, services_.program_dir, *services_.path_env);
    if (!program) {
        services_.dialogs->show_info(".", "Not found",
                                     std::string(entry->file_name) +
                                         " is not installed.\nIt should be in the same folder as Tagmend.");
        return;
    }
    try {
        services_.start_program(*program);
    } catch (const std::exception& error) {
        std::cerr << "Could not start " << program->string() << ": " << error.what() << std::endl;
    }
}

void TagmendApp::_check_exiftool()
{
    if (locator_->find_exiftool()) {
        return;
    }
    for (const auto& label : {_iptc_status_lbl, _face_status_lbl, _cache_status_lbl}) {
        interp_->call({label, "configure", "-text", exiftool_missing_text(locator_->program_folder()), "-foreground",
                       std::string(C_ERROR), "-wraplength", STATUS_WRAP_PIXELS, "-justify", "left"});
    }
}

void TagmendApp::show_exiftool_missing()
{
    services_.dialogs->show_error(
        ".", "exiftool not found",
        suite::with_exiftool_install_hint("Cannot find exiftool.\nPlace exiftool in the same folder as Tagmend (" +
                                          locator_->program_folder().string() + ")."));
}

void TagmendApp::_browse()
{
    const auto chosen = services_.dialogs->choose_directory(".", "Select image folder", "");
    if (!chosen || chosen->empty()) {
        return;
    }
    folder_var.set(tk::Obj(*chosen));
    interp_->call({_count_lbl, "configure", "-text", "Scanning..."});
    const std::uint64_t generation = count_generation_->fetch_add(1) + 1;
    _count(*chosen, subfolder_var.boolean(), generation);
}

void TagmendApp::_count(std::filesystem::path folder, bool include_subfolders, std::uint64_t generation)
{
    // Posts one text for the label unless a later Browse has started another count by then.
    const auto show = [poster = poster_, alive = alive_, label = _count_lbl, interp = interp_,
                       latest = count_generation_, generation](std::string text) {
        poster.post(alive, [interp, label, latest, generation, text = std::move(text)] {
            if (latest->load() == generation) {
                interp->call({label, "configure", "-text", text});
            }
        });
    };
    suite::DaemonThread(
        "Image count", [folder = std::move(folder), include_subfolders, generation, latest = count_generation_, show] {
            const auto stopped = [&latest, generation] { return latest->load() != generation; };
            const auto count = count_images(
                folder, include_subfolders, [&show](std::int64_t running) { show(count_running_text(running)); },
                stopped);
            if (!stopped()) {
                show(count_final_text(count));
            }
        });
}

} // namespace tagmend
