#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace vistaro {

// Returns the `corrupt_record` of `filepath` with exactly its 15 keys, in order: "filepath",
// "name" (last component), "folder" (the parent folder's text), "detection_date" (""),
// "file_size" (`file_size` or null), "acknowledged" (0), and the nine analysis fields "width",
// "height", "exiftool_ok", "exiftool_error", "has_soi", "has_eoi", "decoder_ok",
// "decoder_warnings", "analysed_date", all null. Check fields, once set, are the integers 1 and 0.
[[nodiscard]] nlohmann::ordered_json corrupt_record(const std::string& filepath,
                                                    std::optional<std::uintmax_t> file_size = std::nullopt);

// Returns the analysis data with its ten keys, all null: "width", "height", "has_soi", "has_eoi",
// "exiftool_ok", "exiftool_error", "decoder_ok", "decoder_warnings", "file_size", "analysed_date".
[[nodiscard]] nlohmann::ordered_json blank_analysis();

// Returns 1 for true and 0 for false: the form of a check field.
[[nodiscard]] constexpr int check_flag(bool value) noexcept
{
    return value ? 1 : 0;
}

// Returns the size of the file at `filepath` in bytes, or nothing when it cannot be read.
[[nodiscard]] std::optional<std::uintmax_t> size_of_file(const std::string& filepath) noexcept;

} // namespace vistaro
