/*
 * Looks for a fault in a raw camera file's layout, with the cheap tests first.
 * raw_structure_fault() checks the size and the file type before exiv2 reads the directories, then
 * data_past_end() compares the strip, tile and JPEG ranges with the size taken at the start.
 * Exceptions on the way become fault texts, so an empty result means that every step was reached
 * and found nothing.
 */
#include "vistaro/image_check/raw_structure.hpp"

#include "suite/file_type.hpp"
#include "suite/thumbnails/exiv2_library.hpp"

#include <exiv2/exiv2.hpp>

#include <cstdint>
#include <filesystem>
#include <map>
#include <system_error>
#include <utility>

namespace vistaro {

namespace {

// The tags that place image data in a file, each with the tag that gives the data's length.
constexpr std::pair<std::uint16_t, std::uint16_t> DATA_TAGS[] = {
    {0x0111, 0x0117}, // StripOffsets, StripByteCounts
    {0x0144, 0x0145}, // TileOffsets, TileByteCounts
    {0x0201, 0x0202}, // JPEGInterchangeFormat, JPEGInterchangeFormatLength
};

// Returns the first place where a directory's data runs past `file_size`, or nothing.
std::optional<std::string> data_past_end(const Exiv2::ExifData& exif, std::uintmax_t file_size)
{
    // Offsets and lengths by directory (exiv2's group name) and tag.
    std::map<std::pair<std::string, std::uint16_t>, const Exiv2::Exifdatum*> by_tag;
    // The map holds pointers into `exif`, which must outlive it; a tag repeated within a group
    // keeps its last entry.
    for (const auto& datum : exif) {
        by_tag[{datum.groupName(), datum.tag()}] = &datum;
    }
    for (const auto& [key, datum] : by_tag) {
        for (const auto& [offset_tag, length_tag] : DATA_TAGS) {
            if (key.second != offset_tag) {
                continue;
            }
            // Offsets pair only with lengths of the same group, so one directory is never measured
            // by another's counts. An offset without a length is skipped, not reported.
            const auto length = by_tag.find({key.first, length_tag});
            if (length == by_tag.end()) {
                continue;
            }
            const long count = std::min(datum->count(), length->second->count());
            for (long i = 0; i < count; ++i) {
                const auto start = static_cast<std::uintmax_t>(datum->toLong(i));
                const auto bytes = static_cast<std::uintmax_t>(length->second->toLong(i));
                // Subtracting avoids the wrap-around that start + bytes could have. With a size of
                // 1000, start 900 and 100 bytes pass, 101 bytes fail, and start 1001 fails before
                // the subtraction.
                if (start > file_size || bytes > file_size - start) {
                    return "Image data of " + key.first + " run past the end of the file";
                }
            }
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> raw_structure_fault(const std::string& filepath) noexcept
{
    try {
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(filepath, error);
        if (error) {
            return "Cannot read the file: " + error.message();
        }
        if (size == 0) {
            return std::string{"File is empty"};
        }
        const auto type = suite::file_type_of(filepath);
        if (!type) {
            return std::string{"Cannot read the file"};
        }
        if (!suite::is_photo_type(*type)) {
            return std::string{"Not a raw camera file"};
        }
        suite::ensure_exiv2();
        auto image = Exiv2::ImageFactory::open(filepath);
        if (image.get() == nullptr) {
            return std::string{"Cannot read the raw structure"};
        }
        // exifData() is empty until this has run, and an empty set would pass the range check.
        image->readMetadata();
        return data_past_end(image->exifData(), size);
    } catch (const std::exception& error) {
        return std::string{"Cannot read the raw structure: "} + error.what();
    } catch (...) {
        return std::string{"Cannot read the raw structure"};
    }
}

} // namespace vistaro
