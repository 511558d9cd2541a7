/*
 * Starts other suite programs and opens the manual for the page, answering with {"ok": true} or an
 * error record. The page's calls come in through the method table, which checks the argument types
 * and passes them to the matching member function. Each function takes the current settings, looks
 * for its target through them and starts it through the same settings object. Nothing found is
 * remembered, so a program installed later is found by the next call.
 */
#include "vistaro/host/program_launchers.hpp"

#include "platform/temp_file.hpp"
#include "suite/user_manual.hpp"

#include <array>
#include <string_view>
#include <system_error>
#include <utility>

namespace vistaro {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// A Tools key and the suite program it starts.
struct ToolKey {
    std::string_view key;
    std::string_view program;
};

// The Tools keys, exact in letter case.
constexpr std::array<ToolKey, 4> TOOL_KEYS{{
    {"ortelo", "ortelo"},
    {"vistaro", "vistaro"},
    {"sync", "tagmend"},
    {"ravelle", "ravelle"},
}};

// Returns the error record {"error": text}.
Json error_record(std::string text)
{
    return Json{{"error", std::move(text)}};
}

// Returns the answer of a program that was started, or the error record of a refused start.
Json start_answer(const platform::LaunchResult& result)
{
    return result.started ? Json{{"ok", true}} : error_record(result.error);
}

// Returns whether Kestrin can be given `path` in its list: absolute, with no line break or NUL.
bool is_listable(const std::string& path)
{
    // The explicit length 3 keeps the NUL in the searched set; made from the bare literal, the
    // view would end before it.
    return fs::path{path}.is_absolute() && path.find_first_of(std::string_view{"\r\n\0", 3}) == std::string::npos;
}

} // namespace

std::string kestrin_list_text(const std::vector<std::string>& filepaths)
{
    std::string text;
    for (std::size_t i = 0; i < filepaths.size(); ++i) {
        // The break goes before each path but the first: {"/a.jpg", "/b.jpg"} gives "/a.jpg", CR
        // LF, "/b.jpg", and a single path stands alone.
        if (i > 0) {
            text += "\r\n";
        }
        text += filepaths[i];
    }
    return text;
}

ProgramLaunchers::ProgramLaunchers() = default;

void ProgramLaunchers::set_settings(ChildToolSettings settings)
{
    settings_.set(std::move(settings));
}

// The handlers hold `this`, so the launchers must outlive the table they are added to.
void ProgramLaunchers::add_methods(MethodTable& methods)
{
    methods.add("launch_tool", [this](const CallArgs& args) { return launch_tool(args.text(0, "tool")); });
    methods.add("launch_kestrin", [this](const CallArgs& args) {
        const auto& list = args.raw(0);
        if (!list.is_array()) {
            throw ArgumentError{"launch_kestrin: filepaths must be a list of texts"};
        }
        std::vector<std::string> paths;
        // One entry of another type refuses the whole call before anything is looked up or
        // started.
        for (const auto& path : list) {
            if (!path.is_string()) {
                throw ArgumentError{"launch_kestrin: filepaths must be a list of texts"};
            }
            paths.push_back(path.get<std::string>());
        }
        return launch_kestrin(paths);
    });
    methods.add("open_manual", [this](const CallArgs&) { return open_manual(); });
}

Json ProgramLaunchers::launch_tool(const std::string& tool) const
{
    for (const auto& [key, program_name] : TOOL_KEYS) {
        if (key != tool) {
            continue;
        }
        const auto settings = settings_.get();
        // The result is dereferenced unchecked, so each program name in TOOL_KEYS must be one that
        // suite_program knows.
        const auto program = settings->find(*suite::suite_program(program_name));
        if (!program) {
            // The message names the key and not the program: a missing tagmend reads "sync not
            // found".
            return error_record(tool + " not found");
        }
        return start_answer(settings->start_program({program->string()}));
    }
    return error_record("Unknown tool: " + tool);
}

Json ProgramLaunchers::launch_kestrin(const std::vector<std::string>& filepaths) const
{
    if (filepaths.empty()) {
        return error_record("No files provided");
    }
    // One unfit path refuses the whole list, so Kestrin is not started with part of the selection.
    for (const auto& path : filepaths) {
        if (!is_listable(path)) {
            return error_record("Kestrin can only be given full file paths without line breaks");
        }
    }
    const auto settings = settings_.get();
    const auto program = settings->find(*suite::suite_program("kestrin"));
    if (!program) {
        return error_record("Kestrin not found. It should be in the same folder as Vistaro.");
    }
    try {
        platform::TempFile list{"kestrin_files_", ".txt"};
        // The list must be complete on disk before the start, as Kestrin may open it at once.
        list.write(kestrin_list_text(filepaths));
        const platform::LaunchResult started =
            settings->start_program({program->string(), "--filelist", list.path().string()});
        // Without the release, `list` would delete the file at the end of this block; after a
        // refused start that is what happens.
        if (started.started) {
            // Kestrin reads the list after this call has returned.
            (void)list.release();
        }
        return start_answer(started);
    } catch (const std::system_error& error) {
        return error_record(error.what());
    }
}

Json ProgramLaunchers::open_manual() const
{
    const auto settings = settings_.get();
    std::vector<fs::path> candidates{settings->program_folder() / "manual" / "manual.html"};
    // An empty install folder would turn the candidate into the relative path
    // "manual/manual.html", looked up in the working directory.
    if (const fs::path install = settings->install_folder(); !install.empty()) {
        candidates.push_back(install / "manual" / "manual.html");
    }
    for (const auto& candidate : candidates) {
        // With the error code, a folder that cannot be read counts as having no manual instead of
        // throwing.
        std::error_code error;
        if (!fs::is_regular_file(candidate, error)) {
            continue;
        }
        const platform::LaunchResult opened = settings->open_file(candidate);
        // A manual that exists but cannot be opened ends the search; the second place is tried
        // just when the first has no file.
        if (!opened.started) {
            throw std::runtime_error{suite::manual_not_opened_text(candidate, opened.error)};
        }
        return Json{{"ok", true}};
    }
    return error_record("User manual not found. It is included with the installer.");
}

} // namespace vistaro
