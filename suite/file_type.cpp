#include "suite/file_type.hpp"

#include "platform/big_endian.hpp"
#include "platform/input_file.hpp"
#include "platform/text.hpp"

#include <algorithm>
#include <array>
#include <filesystem>

namespace suite {

namespace {

// Brands that mark an ISO base media file as a HEIF image: HEVC-coded images and sequences,
// the generic image brands, and AVIF (a HEIF image whose pictures are AV1-coded).
constexpr std::array<std::string_view, 12> HEIF_BRANDS{"heic", "heix", "hevc", "hevx", "heim", "heis",
                                                       "hevm", "hevs", "mif1", "msf1", "avif", "avis"};

// Returns whether a four-byte brand is one of HEIF_BRANDS.
bool is_heif_brand(std::string_view brand) noexcept
{
    for (const auto known : HEIF_BRANDS) {
        if (brand == known) {
            return true;
        }
    }
    return false;
}

// Returns whether the head is an "ftyp" box whose major or a compatible brand is a HEIF brand;
// only the brands within the head are looked at.
bool is_heif(std::string_view head) noexcept
{
    if (head.size() < 12 || head.substr(4, 4) != "ftyp") {
        return false;
    }
    const std::size_t box_end = std::min<std::size_t>(platform::big_endian(head, 0, 4), head.size());
    if (is_heif_brand(head.substr(8, 4))) {
        return true;
    }
    // Bytes 12 to 15 hold the minor version; the compatible brands follow.
    for (std::size_t offset = 16; offset + 4 <= box_end; offset += 4) {
        if (is_heif_brand(head.substr(offset, 4))) {
            return true;
        }
    }
    return false;
}

} // namespace

FileType file_type_of_bytes(std::string_view head) noexcept
{
    using namespace std::string_view_literals;
    if (head.starts_with("\xFF\xD8\xFF"sv)) {
        return FileType::jpeg;
    }
    if (head.starts_with("\x89PNG\r\n\x1A\n"sv)) {
        return FileType::png;
    }
    if (head.starts_with("II\x2A\x00"sv) || head.starts_with("MM\x00\x2A"sv)) {
        return FileType::tiff;
    }
    if (head.starts_with("II\x2B\x00"sv) || head.starts_with("MM\x00\x2B"sv)) {
        return FileType::bigtiff;
    }
    if (is_heif(head)) {
        return FileType::heif;
    }
    return FileType::other;
}

bool is_heif_file(const std::string& filepath) noexcept
{
    return file_type_of(filepath) == FileType::heif;
}

std::optional<std::string> file_head(const std::string& filepath, std::size_t count) noexcept
{
    try {
        std::error_code error;
        if (!std::filesystem::is_regular_file(filepath, error)) {
            return std::nullopt;
        }
        platform::InputFile in{filepath};
        if (!in) {
            return std::nullopt;
        }
        std::string head(count, '\0');
        in.read(head.data(), static_cast<std::streamsize>(head.size()));
        if (in.bad()) {
            return std::nullopt;
        }
        head.resize(static_cast<std::size_t>(in.gcount()));
        return head;
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<FileType> file_type_of(const std::string& filepath) noexcept
{
    const auto head = file_head(filepath, FILE_TYPE_HEAD_BYTES);
    if (!head) {
        return std::nullopt;
    }
    return file_type_of_bytes(*head);
}

bool is_raw_camera_file(const std::string& filepath)
{
    const std::string suffix = platform::ascii_lower(std::filesystem::path(filepath).extension().string());
    return std::find(std::begin(RAW_CAMERA_SUFFIXES), std::end(RAW_CAMERA_SUFFIXES), suffix) !=
           std::end(RAW_CAMERA_SUFFIXES);
}

} // namespace suite
