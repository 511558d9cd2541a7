// Tagmend: keeps the IPTC and XMP copies of a photo's fields and its face regions in step.

#include "platform/scratch_folder.hpp"
#include "suite/command_options.hpp"
#include "suite/process_end.hpp"
#include "suite/thumbnails/image_library.hpp"
#include "tagmend/app/command_line.hpp"
#include "tagmend/app/stderr_logger.hpp"
#include "tagmend/app/tagmend_window.hpp"
#include "tagmend/engine/tagmend_paths.hpp"
#include "tk/tcl_error.hpp"

#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    suite::prepare_image_library();
    try {
        const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
        // Help and refused options are answered before anything is made on disk.
        const auto check = tagmend::check_options(arguments);
        if (const auto status = suite::answer_options(check, {"tagmend", tagmend::usage_text(), tagmend::help_text()},
                                                      std::cout, std::cerr)) {
            return *status;
        }
        // Program-wide values first: the logger, then the folders (the data and thumbnail
        // folders are made here even when no run is started).
        tagmend::use_stderr_logger();
        static_cast<void>(tagmend::compute_tagmend_paths());
        // ExifTool's argument and config files of runs that were killed.
        platform::clear_scratch_folder();

        std::optional<tagmend::TagmendWindow> window;
        try {
            window.emplace();
        } catch (const tk::TclError& error) {
            std::cerr << error.what() << '\n';  // "Tk could not start: ..."
            suite::end_process(1);
        }
        if (const auto folder = tagmend::folder_from_command_line(arguments, tagmend::is_existing_folder)) {
            window->app().folder_var.set(tk::Obj(*folder));
        }
        window->run();
        // Closing the window ends the program at once, a working run and its ExifTool included.
        suite::end_process(0);
    } catch (const std::exception& error) {
        std::cerr << "tagmend: " << error.what() << '\n';
    } catch (...) {
        std::cerr << "tagmend: unknown error\n";
    }
    suite::end_process(1);
}
