/*
 * Builds the JSON shapes for a photo's file check, with null standing for a result not yet known,
 * and reads file sizes without throwing. The ordered JSON type keeps insertion order, so the order
 * of the assignments and of the key lists is the order of the output.
 */
#include "vistaro/host/corrupt_record.hpp"

#include <filesystem>
#include <system_error>

namespace vistaro {

nlohmann::ordered_json corrupt_record(const std::string& filepath, std::optional<std::uintmax_t> file_size)
{
    const std::filesystem::path path{filepath};
    nlohmann::ordered_json record;
    record["filepath"] = filepath;
    record["name"] = path.filename().string();
    record["folder"] = path.parent_path().string();
    record["detection_date"] = "";
    // The test is for presence, not value: a size of 0 is written as the number 0, and only an
    // absent size becomes null.
    record["file_size"] = file_size ? nlohmann::ordered_json(*file_size) : nlohmann::ordered_json(nullptr);
    record["acknowledged"] = 0;
    for (const char* key : {"width", "height", "exiftool_ok", "exiftool_error", "has_soi", "has_eoi", "decoder_ok",
                            "decoder_warnings", "analysed_date"}) {
        record[key] = nullptr;
    }
    return record;
}

nlohmann::ordered_json blank_analysis()
{
    nlohmann::ordered_json data;
    for (const char* key : {"width", "height", "has_soi", "has_eoi", "exiftool_ok", "exiftool_error", "decoder_ok",
                            "decoder_warnings", "file_size", "analysed_date"}) {
        data[key] = nullptr;
    }
    return data;
}

std::optional<std::uintmax_t> size_of_file(const std::string& filepath) noexcept
{
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(filepath, error);
    // On failure file_size returns the largest uintmax_t, so the error must be tested before the
    // size is used.
    if (error) {
        return std::nullopt;
    }
    return size;
}

} // namespace vistaro
