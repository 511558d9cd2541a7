#include "suite/thumbnails/mpf_previews.hpp"

#include "platform/big_endian.hpp"
#include "platform/input_file.hpp"

#include <cstdint>
#include <istream>
#include <optional>

namespace suite {

namespace {

// The JPEG markers the segment walk stops at: start of scan and end of image.
constexpr unsigned char START_OF_SCAN = 0xDA;
constexpr unsigned char END_OF_IMAGE = 0xD9;
constexpr unsigned char APP2 = 0xE2;

// The MPF index tag that holds the image entries (16 bytes each).
constexpr std::uint16_t MP_ENTRY_TAG = 0xB002;
constexpr std::size_t MP_ENTRY_BYTES = 16;

// Reads numbers of the byte order an MPF header names.
class ByteOrder {
public:
    explicit ByteOrder(bool little_endian) noexcept : little_{little_endian} {}

    // Returns the unsigned number of `size` bytes at `offset` of `bytes`, or nothing past the end.
    [[nodiscard]] std::optional<std::uint32_t> read(const std::string& bytes, std::size_t offset,
                                                    std::size_t size) const noexcept
    {
        if (offset > bytes.size() || bytes.size() - offset < size) {
            return std::nullopt;
        }
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < size; ++i) {
            const auto byte = static_cast<unsigned char>(bytes[offset + (little_ ? size - 1 - i : i)]);
            value = (value << 8) | byte;
        }
        return value;
    }

private:
    bool little_;
};

// A stored image the MPF index names: where it starts in the file and how long it is.
struct MpfEntry {
    std::uint64_t offset = 0;  // bytes from the start of the file
    std::uint32_t size = 0;    // bytes
};

// Returns the entries of an MPF segment's payload (after "MPF\0"), which starts at `base` in the
// file; entries whose offset is 0 (the photo itself) are left out.
std::vector<MpfEntry> entries_of(const std::string& payload, std::uint64_t base)
{
    std::vector<MpfEntry> entries;
    if (payload.size() < 8) {
        return entries;
    }
    const std::string order = payload.substr(0, 4);
    if (order != std::string("II\x2A\x00", 4) && order != std::string("MM\x00\x2A", 4)) {
        return entries;
    }
    const ByteOrder bytes{order[0] == 'I'};
    const auto ifd = bytes.read(payload, 4, 4);
    const auto count = ifd ? bytes.read(payload, *ifd, 2) : std::nullopt;
    if (!count) {
        return entries;
    }
    for (std::uint32_t i = 0; i < *count; ++i) {
        const std::size_t field = *ifd + 2 + i * 12;
        const auto tag = bytes.read(payload, field, 2);
        const auto length = bytes.read(payload, field + 4, 4);
        const auto at = bytes.read(payload, field + 8, 4);
        if (!tag || !length || !at) {
            return entries;
        }
        if (*tag != MP_ENTRY_TAG) {
            continue;
        }
        for (std::size_t e = 0; e + MP_ENTRY_BYTES <= *length; e += MP_ENTRY_BYTES) {
            const auto size = bytes.read(payload, *at + e + 4, 4);
            const auto offset = bytes.read(payload, *at + e + 8, 4);
            if (!size || !offset) {
                break;
            }
            if (*offset != 0) {
                entries.push_back(MpfEntry{base + *offset, *size});
            }
        }
        break;
    }
    return entries;
}

// Returns the MPF entries of the JPEG read from `in`: walks its segments from the start of the
// file to the image data and reads the first APP2 "MPF" segment.
std::vector<MpfEntry> mpf_entries(std::istream& in)
{
    char soi[2] = {};
    if (!in.read(soi, 2) || static_cast<unsigned char>(soi[0]) != 0xFF || static_cast<unsigned char>(soi[1]) != 0xD8) {
        return {};
    }
    while (in) {
        char head[4] = {};
        if (!in.read(head, 4) || static_cast<unsigned char>(head[0]) != 0xFF) {
            return {};
        }
        const auto marker = static_cast<unsigned char>(head[1]);
        if (marker == START_OF_SCAN || marker == END_OF_IMAGE) {
            return {};
        }
        const std::size_t length = platform::big_endian(head, 2, 2);
        if (length < 2) {
            return {};
        }
        const auto payload_start = static_cast<std::uint64_t>(in.tellg());
        std::string payload(length - 2, '\0');
        if (!in.read(payload.data(), static_cast<std::streamsize>(payload.size()))) {
            return {};
        }
        if (marker == APP2 && payload.size() > 4 && payload.compare(0, 4, std::string("MPF\0", 4)) == 0) {
            // Offsets in the index count from the byte after "MPF\0".
            return entries_of(payload.substr(4), payload_start + 4);
        }
    }
    return {};
}

} // namespace

std::vector<std::string> mpf_previews(const std::string& filepath) noexcept
{
    try {
        platform::InputFile in{filepath};
        if (!in) {
            return {};
        }
        const std::vector<MpfEntry> entries = mpf_entries(in);
        in.clear();
        in.seekg(0, std::ios::end);
        const auto file_size = static_cast<std::uint64_t>(in.tellg());
        std::vector<std::string> previews;
        for (const auto& entry : entries) {
            if (entry.size < 2 || entry.size > MPF_PREVIEW_MAX_BYTES || entry.offset > file_size ||
                file_size - entry.offset < entry.size) {
                continue;
            }
            std::string bytes(entry.size, '\0');
            in.clear();
            in.seekg(static_cast<std::streamoff>(entry.offset));
            if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size())) || !bytes.starts_with("\xFF\xD8")) {
                continue;
            }
            previews.push_back(std::move(bytes));
        }
        return previews;
    } catch (...) {
        return {};
    }
}

} // namespace suite
