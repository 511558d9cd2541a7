#pragma once

#include <filesystem>
#include <string_view>

namespace testing_kit {

// Returns the path of a file of the shared collection of real photos that no one here wrote
// (blank second IPTC records, a thermal camera's own GPS record, ...), found at configure time
// beside the source tree. Throws std::runtime_error when the collection or the file is missing.
[[nodiscard]] std::filesystem::path real_file(std::string_view name);

} // namespace testing_kit
