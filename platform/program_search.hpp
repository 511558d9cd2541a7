#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace platform {

// Returns whether `path` is absolute and names a regular file (links followed) that this user
// may execute.
[[nodiscard]] bool is_executable_file(const std::filesystem::path& path) noexcept;

// Returns the absolute folders of a PATH value, in order; empty and relative entries (which name
// the working folder or one below it) are left out.
[[nodiscard]] std::vector<std::filesystem::path> absolute_path_folders(std::string_view path_env);

// Returns the first executable file found for a program started for the user: the folders
// `program_dir`, then each absolute folder of `path_env`, in that order, and in each folder the
// `names` in their order. Only regular executable files count; a name holding a '/' is never
// tried, and nothing is looked up relative to the working folder. Nothing when none is found.
[[nodiscard]] std::optional<std::filesystem::path> find_program(const std::vector<std::string_view>& names,
                                                                const std::filesystem::path& program_dir,
                                                                std::string_view path_env);

} // namespace platform
