#include "ortelo/pipeline/command_line.hpp"

#include "suite/path_key.hpp"

#include <system_error>

namespace ortelo {

CommandLine parse_command_line(const std::vector<std::string>& arguments)
{
    CommandLine line;
    for (const auto& argument : arguments) {
        if (argument == "--headless") {
            line.headless = true;
        } else {
            line.args.push_back(argument);
        }
    }
    if (line.args.size() >= 2 && line.args[0] == "--mode") {
        line.has_mode = true;
        line.mode = line.args[1];
        line.target = line.args.size() >= 3 ? line.args[2] : std::string{};
    }
    return line;
}

OptionsCheck check_options(const CommandLine& command_line)
{
    return suite::check_options(command_line.args, [&](std::size_t i, std::string_view arg) {
        // The mode and the path are values, whatever they begin with.
        return (command_line.has_mode && (i == 1 || i == 2)) || arg == "--mode";
    });
}

std::string usage_text()
{
    return "usage: ortelo [-h] [--headless] [--mode {show-location,geocode,ai,sync} PATH]\n";
}

std::string help_text()
{
    return usage_text() +
           "\n"
           "Ortelo \u2014 finds where photos were taken and writes it into them.\n"
           "Without --mode the main window opens.\n"
           "\n"
           "options:\n"
           "  -h, --help            show this help message and exit\n"
           "  --mode show-location PATH\n"
           "                        show the location data window of the photo PATH\n"
           "  --mode geocode PATH   find and write the place of the photo PATH; with a folder,\n"
           "                        open the main window set up for it\n"
           "  --mode ai PATH        describe the photo PATH with the AI service; with a folder,\n"
           "                        open the main window set up for it\n"
           "  --mode sync PATH      open the metadata sync window on the folder PATH (or on\n"
           "                        the folder of the file PATH)\n"
           "  --headless            with geocode or ai on one photo: print the result lines\n"
           "                        instead of showing a message box\n";
}

PathKind path_kind_on_disk(const std::filesystem::path& path)
{
    std::error_code error;
    if (std::filesystem::is_regular_file(path, error)) {
        return PathKind::file;
    }
    if (std::filesystem::is_directory(path, error)) {
        return PathKind::folder;
    }
    return PathKind::missing;
}

LaunchPlan plan_launch(const CommandLine& command_line,
                       const std::function<PathKind(const std::filesystem::path&)>& kind_of)
{
    LaunchPlan plan;
    plan.headless = command_line.headless;
    const std::string& mode = command_line.mode;
    const bool known = mode == "show-location" || mode == "geocode" || mode == "ai" || mode == "sync";
    if (!command_line.has_mode || !known || command_line.target.empty()) {
        return plan;
    }
    plan.mode = mode;
    plan.target = command_line.target;
    plan.target_path = suite::normalise_path(command_line.target);
    const PathKind kind = kind_of(plan.target_path);
    if (mode == "show-location") {
        plan.kind = kind == PathKind::file ? LaunchKind::show_location : LaunchKind::file_not_found;
    } else if (mode == "sync") {
        plan.kind = LaunchKind::sync;
    } else {
        plan.kind = kind == PathKind::file ? LaunchKind::single_file : LaunchKind::preset_main_window;
    }
    return plan;
}

} // namespace ortelo
