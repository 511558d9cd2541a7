#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace testing_kit {

// Returns every value the real ExifTool reads from the file ("-json -G1 -a -struct", exact texts),
// keyed "Group1:Tag", without "SourceFile". Throws std::runtime_error when ExifTool fails.
[[nodiscard]] nlohmann::json exiftool_values(const std::filesystem::path& file);

// Returns exiftool_values without the System group (file times, size, permissions),
// which every write changes. Throws std::runtime_error when ExifTool fails.
[[nodiscard]] nlohmann::json metadata_snapshot(const std::filesystem::path& file);

// Returns, sorted, the keys whose values differ between two snapshots, keys found in one only included.
[[nodiscard]] std::vector<std::string> changed_keys(const nlohmann::json& before, const nlohmann::json& after);

} // namespace testing_kit
