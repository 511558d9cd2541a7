#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace testing_kit {

// Returns the whole content of the file at `path`; throws std::runtime_error when it cannot be read.
[[nodiscard]] std::string read_file(const std::filesystem::path& path);

// Writes `bytes` to the file at `path` (created or emptied first) and sets its permission bits to
// `mode`; returns the path. Throws std::runtime_error or std::system_error when it cannot.
std::filesystem::path write_file(const std::filesystem::path& path, std::string_view bytes, unsigned mode = 0644);

// Returns the permission bits (e.g. 0600) of the file at `path`, not following a final link;
// throws std::system_error when it does not exist.
[[nodiscard]] unsigned mode_of(const std::filesystem::path& path);

// Returns every file (not folder) under `folder`, its subfolders included, in no promised order;
// none when the folder is missing.
[[nodiscard]] std::vector<std::filesystem::path> files_under(const std::filesystem::path& folder);

} // namespace testing_kit
