/*
 * Starts other programs of the suite and reports failures in message boxes. Both launch functions
 * look the program up first, show an information box when it is not found and an error box when it
 * cannot be started. The Vistaro launch also writes the chosen folder to a hand-off file, passes
 * the same choice on the command line and watches for an early end. Starters set in the context
 * take the place of the platform's own.
 */
#include "ortelo/windows/launchers.hpp"

#include <array>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/text.hpp"
#include "platform/child_process.hpp"
#include "platform/temp_file.hpp"
#include "suite/py_json.hpp"
#include "suite/suite_programs.hpp"

namespace ortelo::windows {
namespace {

// The Tools menu's keys and the suite programs they start.
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> TOOL_MAP{{
    {"vistaro", "vistaro"},
    {"sync", "tagmend"},
    {"ravelle", "ravelle"},
}};

// Returns the first executable of `program` in the program folder, then on PATH.
std::optional<std::filesystem::path> find_in_context(const LaunchContext& context, const suite::SuiteProgram& program)
{
    return suite::find_suite_program(program, context.program_dir, context.path_env);
}

// Starts `argv` through the context's starter.
platform::LaunchResult start(const LaunchContext& context, const std::vector<std::string>& argv)
{
    return context.start ? context.start(argv) : platform::start_detached(argv);
}

} // namespace

std::string vistaro_handoff_json(std::string_view folder, bool subfolders)
{
    // ordered_json keeps the order of insertion, so "folder" comes before "subfolders"; plain
    // nlohmann::json would sort the keys.
    nlohmann::ordered_json record;
    record["folder"] = std::string(folder);
    record["subfolders"] = subfolders;
    return suite::py_json_dumps(record);
}

void write_vistaro_handoff(const std::filesystem::path& data_dir, std::string_view folder,
                           bool subfolders) noexcept
{
    // The function is noexcept, so an exception leaving it would end the program.
    try {
        platform::write_file_atomically(data_dir / ".vistaro_open", vistaro_handoff_json(folder, subfolders));
    } catch (...) {
        // A hand-off that cannot be written only costs the photo browser its fallback.
    }
}

void launch_vistaro(const LaunchContext& context, std::string_view folder_field, bool subfolders)
{
    const std::string folder = platform::trimmed(folder_field);
    if (!folder.empty()) {
        // Written before the program is looked up and started, so the file is in place by the time
        // the new process runs. A blank field leaves the file untouched.
        write_vistaro_handoff(context.data_dir, folder, subfolders);
    }
    const auto program = find_in_context(context, *suite::suite_program("vistaro"));
    if (!program) {
        context.dialogs->show_info("", "Vistaro not found",
                                   "Vistaro is not installed.\nIt should be in the same folder as Ortelo.");
        return;
    }
    // With folder "D:/Photos" and subfolders on, the arguments are the program, "--folder",
    // "D:/Photos", "--subfolders". Each is its own element, so spaces in the folder need no
    // quoting. The subfolders flag is passed even when no folder is given.
    std::vector<std::string> argv{program->string()};
    if (!folder.empty()) {
        argv.emplace_back("--folder");
        argv.push_back(folder);
    }
    if (subfolders) {
        argv.emplace_back("--subfolders");
    }
    // Told on the watching thread; the box is shown on the window's.
    auto ended = [dialogs = context.dialogs, post = context.post](const platform::EarlyEnd& end) {
        // The text is made now because `end` is only a reference for this call, while the box may
        // be shown later. For the same reason the outer lambda copies `dialogs` and `post` instead
        // of referring to `context`.
        auto show = [dialogs, text = vistaro_start_failure_text(end)] {
            dialogs->show_error("", "Vistaro could not start", text);
        };
        if (post) {
            post(std::move(show));
        } else {
            show();
        }
    };
    const auto result = context.start_watched ? context.start_watched(argv, std::move(ended))
                                              : platform::start_detached(argv, VISTARO_START_WATCH, std::move(ended));
    // Covers only a failed start; a program that starts and soon ends is reported through `ended`.
    if (!result.started) {
        context.dialogs->show_error("", "Error", "Could not launch Vistaro:\n" + result.error);
    }
}

std::string vistaro_start_failure_text(const platform::EarlyEnd& end)
{
    // An exit code of 3 with no error text gives "(exit status 3) without saying why."
    if (end.error_text.empty()) {
        return "Vistaro ended right after it started (exit status " + std::to_string(end.exit_code) +
               ") without saying why.";
    }
    return "Vistaro ended right after it started:\n" + end.error_text;
}

void launch_tool(const LaunchContext& context, std::string_view tool)
{
    // The menu key and the program name can differ: "sync" looks up "tagmend". A key not in the
    // map runs through the loop and does nothing, with no message.
    for (const auto& [key, file_name] : TOOL_MAP) {
        if (key != tool) {
            continue;
        }
        const suite::SuiteProgram& entry = *suite::suite_program(file_name);
        const std::string script_name(entry.file_name);
        const auto program = find_in_context(context, entry);
        if (!program) {
            context.dialogs->show_info("", "Not found",
                                       script_name + " is not installed.\nIt should be in the same folder as Ortelo.");
            return;
        }
        const auto result = start(context, {program->string()});
        if (!result.started) {
            context.dialogs->show_error("", "Error", "Could not launch " + script_name + ":\n" + result.error);
        }
        return;
    }
}

} // namespace ortelo::windows
