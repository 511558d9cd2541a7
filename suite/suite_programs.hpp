#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string_view>

namespace suite {

// A program of the suite that another one starts for the user.
struct SuiteProgram {
    std::string_view file_name;                 // the name messages give it ("tagmend")
    std::array<std::string_view, 2> exe_names;  // its executable names, tried in this order in each folder
};

// Returns the suite's program named `file_name` ("ortelo", "vistaro", "tagmend", "ravelle",
// "kestrin");
// null for any other name.
[[nodiscard]] const SuiteProgram* suite_program(std::string_view file_name) noexcept;

// Returns the first executable of `program`'s names in `program_dir`, then in the absolute folders
// of `path_env` (platform::find_program); nothing when none is found.
[[nodiscard]] std::optional<std::filesystem::path> find_suite_program(const SuiteProgram& program,
                                                                      const std::filesystem::path& program_dir,
                                                                      std::string_view path_env);

} // namespace suite
