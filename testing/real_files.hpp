#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace testing_kit {

// Returns the path of a file of the shared collection of real photos that no one here wrote
// (blank second IPTC records, a thermal camera's own GPS record, ...), kept in the source tree
// under testing/data/real-files. Throws std::runtime_error when the collection or the file is missing.
[[nodiscard]] std::filesystem::path real_file(std::string_view name);

// Copies the real file `name` into `folder` under `copy_name` (replacing a file there) and returns
// the copy's path. Throws as real_file does, and std::filesystem::filesystem_error when it cannot copy.
[[nodiscard]] std::filesystem::path copy_real_file(std::string_view name, const std::filesystem::path& folder,
                                                   const std::string& copy_name);

// Returns, sorted, the names of every file of the collection (its README aside). Throws as real_file
// does when the collection is missing.
[[nodiscard]] std::vector<std::string> real_file_names();

} // namespace testing_kit
