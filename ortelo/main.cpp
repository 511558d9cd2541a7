// Ortelo: finds where photos were taken and writes it into them.

#include "ortelo/core/run_log.hpp"
#include "ortelo/core/startup.hpp"
#include "ortelo/pipeline/command_line.hpp"
#include "ortelo/pipeline/single_file.hpp"
#include "ortelo/settings/download_offer.hpp"
#include "ortelo/settings/settings_dialog.hpp"
#include "ortelo/ui/main_window_launch.hpp"
#include "ortelo/ui/sync_window_launch.hpp"
#include "ortelo/windows/location_window.hpp"
#include "ortelo/windows/window_hooks.hpp"
#include "platform/scratch_folder.hpp"
#include "suite/command_options.hpp"
#include "suite/process_end.hpp"
#include "suite/thumbnails/image_library.hpp"
#include "tk/dialogs.hpp"
#include "tk/interp.hpp"

#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// The message boxes of a single-photo run without --headless, owned by a hidden Tk root window
// that is made for the first box and never shown. Where Tk cannot start (no display), the box's
// title and text are written to standard output instead.
class HiddenRootBoxes {
public:
    // Shows one box and returns when the user has closed it.
    void show(ortelo::BoxKind kind, std::string_view title, std::string_view text)
    {
        if (!dialogs_ && !tk_failed_) {
            try {
                interp_.emplace();
                interp_->call({"wm", "withdraw", "."});
                dialogs_.emplace(*interp_);
            } catch (const std::exception& error) {
                tk_failed_ = true;
                ortelo::log().warn("No window for the message box: {}", error.what());
            }
        }
        if (!dialogs_) {
            std::cout << title << '\n' << text << '\n';
            std::cout.flush();
            return;
        }
        switch (kind) {
        case ortelo::BoxKind::info:
            dialogs_->show_info(".", title, text);
            break;
        case ortelo::BoxKind::warning:
            dialogs_->show_warning(".", title, text);
            break;
        case ortelo::BoxKind::error:
            dialogs_->show_error(".", title, text);
            break;
        }
    }

private:
    std::optional<tk::Interp> interp_;
    std::optional<tk::TkDialogs> dialogs_;
    bool tk_failed_ = false;
};

// Runs what the command line asks for; returns the exit status.
int run(const std::vector<std::string>& arguments)
{
    using ortelo::LaunchKind;
    const auto plan = ortelo::plan_launch(ortelo::parse_command_line(arguments));
    switch (plan.kind) {
    case LaunchKind::single_file: {
        const auto boxes = std::make_shared<HiddenRootBoxes>();
        const ortelo::MessageBoxFunction show = [boxes](ortelo::BoxKind kind, std::string_view title,
                                                         std::string_view text) { boxes->show(kind, title, text); };
        return ortelo::_process_single_file(plan.target_path, plan.mode, plan.headless,
                                            ortelo::SingleFileOutput{std::cout, std::cerr, show});
    }
    case LaunchKind::file_not_found:
        std::cout << "File not found: " << plan.target << '\n';
        return 0;
    case LaunchKind::preset_main_window:
    case LaunchKind::main_window:
        return ortelo::ui::run_main_window(
            plan, ortelo::settings::show_settings_dialog,
            [](ortelo::ui::OrteloAppServices& services, tk::Interp& interp) {
                ortelo::windows::add_window_hooks(services, interp);
                services.auto_download_offer = ortelo::settings::auto_download_offer_for;
            });
    case LaunchKind::sync:
        return ortelo::ui::run_sync_window(plan);
    case LaunchKind::show_location:
        return ortelo::windows::show_location_data_window(plan.target_path.string());
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    suite::prepare_image_library();
    try {
        const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
        // Help and refused options are answered before anything is made on disk.
        const auto check = ortelo::check_options(ortelo::parse_command_line(arguments));
        if (const auto status = suite::answer_options(check, {"ortelo", ortelo::usage_text(), ortelo::help_text()},
                                                      std::cout, std::cerr)) {
            return *status;
        }
        // ExifTool's argument files of runs that were killed.
        platform::clear_scratch_folder();
        ortelo::start_up();
        suite::end_process(run(arguments), [] { ortelo::log().flush(); });
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ortelo: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "ortelo: unknown error\n");
    }
    suite::end_process(1, [] { ortelo::log().flush(); });
}
