#pragma once

#include <filesystem>
#include <string_view>

namespace testing_kit {

// Returns the path of a file of the shared collection of real photos that no one here wrote
// (blank second IPTC records, a thermal camera's own GPS record, ...), found at configure time
// beside the source tree. Throws std::runtime_error when the collection or the file is missing.
[[nodiscard]] std::filesystem::path real_file(std::string_view name);

// Copies the real file `name` into `folder` under `copy_name` (replacing a file there) and returns
// the copy's path, or an empty path when the real file is not there.
[[nodiscard]] std::filesystem::path copy_real_file(std::string_view name, const std::filesystem::path& folder,
                                                   const std::string& copy_name);

} // namespace testing_kit
