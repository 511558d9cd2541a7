#include "testing/raw_file.hpp"

#include "testing/file_io.hpp"
#include "testing/photo_fixtures.hpp"

#include <cstdint>
#include <stdexcept>
#include <utility>

namespace testing_kit {

namespace {

// TIFF field types used here.
constexpr std::uint16_t TIFF_ASCII = 2;
constexpr std::uint16_t TIFF_SHORT = 3;
constexpr std::uint16_t TIFF_LONG = 4;

// The photometric interpretation of a colour-filter array (sensor mosaic).
constexpr std::uint32_t PHOTOMETRIC_CFA = 32803;

// TIFF compressions: none, and a camera maker's own that general TIFF decoders do not know.
constexpr std::uint32_t COMPRESSION_NONE = 1;
constexpr std::uint32_t COMPRESSION_MAKER = 34713;

// One IFD entry: a tag, its type, its value count and its value bytes (little-endian).
struct Entry {
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    std::string bytes;
};

// One IFD's entries.
struct Ifd {
    std::vector<Entry> entries;  // in ascending tag order
};

// Appends `value` as `width` little-endian bytes.
void put(std::string& out, std::uint64_t value, int width)
{
    for (int i = 0; i < width; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

// Returns an entry of one or more SHORT values.
Entry shorts(std::uint16_t tag, const std::vector<std::uint32_t>& values)
{
    Entry entry{tag, TIFF_SHORT, static_cast<std::uint32_t>(values.size()), {}};
    for (const auto value : values) {
        put(entry.bytes, value, 2);
    }
    return entry;
}

// Returns an entry of one or more LONG values.
Entry longs(std::uint16_t tag, const std::vector<std::uint32_t>& values)
{
    Entry entry{tag, TIFF_LONG, static_cast<std::uint32_t>(values.size()), {}};
    for (const auto value : values) {
        put(entry.bytes, value, 4);
    }
    return entry;
}

// Returns an ASCII entry (the closing NUL added).
Entry ascii(std::uint16_t tag, const std::string& text)
{
    Entry entry{tag, TIFF_ASCII, static_cast<std::uint32_t>(text.size() + 1), text};
    entry.bytes.push_back('\0');
    return entry;
}

// Returns the bytes an IFD takes: count, entries, next-IFD pointer and the values that do not fit
// in an entry (each padded to an even length).
std::size_t ifd_size(const Ifd& ifd)
{
    std::size_t size = 2 + 12 * ifd.entries.size() + 4;
    for (const auto& entry : ifd.entries) {
        if (entry.bytes.size() > 4) {
            size += entry.bytes.size() + entry.bytes.size() % 2;
        }
    }
    return size;
}

// Appends the IFD at the current end of `out`, pointing on to the IFD at `next` (0: none).
void write_ifd(std::string& out, const Ifd& ifd, std::uint32_t next)
{
    const std::size_t offset = out.size();
    std::size_t data_at = offset + 2 + 12 * ifd.entries.size() + 4;
    std::string data;
    put(out, ifd.entries.size(), 2);
    for (const auto& entry : ifd.entries) {
        put(out, entry.tag, 2);
        put(out, entry.type, 2);
        put(out, entry.count, 4);
        if (entry.bytes.size() <= 4) {
            std::string inline_value = entry.bytes;
            inline_value.resize(4, '\0');
            out += inline_value;
        } else {
            put(out, data_at + data.size(), 4);
            data += entry.bytes;
            if (entry.bytes.size() % 2 != 0) {
                data.push_back('\0');
            }
        }
    }
    put(out, next, 4);
    out += data;
}

// Returns the IFD of a JPEG preview at `offset`, `length` bytes long.
Ifd preview_ifd(const RawPreviewSpec& preview, bool stored_sideways, std::size_t offset, std::size_t length)
{
    const int stored_w = stored_sideways ? preview.height : preview.width;
    const int stored_h = stored_sideways ? preview.width : preview.height;
    return Ifd{{
        longs(254, {1}),  // NewSubfileType: a reduced picture
        longs(256, {static_cast<std::uint32_t>(stored_w)}),
        longs(257, {static_cast<std::uint32_t>(stored_h)}),
        shorts(259, {6}),  // Compression: JPEG
        longs(513, {static_cast<std::uint32_t>(offset)}),
        longs(514, {static_cast<std::uint32_t>(length)}),
    }};
}

} // namespace

std::filesystem::path make_raw_file(const std::filesystem::path& folder, const std::string& file_name,
                                    const RawSpec& spec)
{
    if (spec.sensor_width < 2 || spec.sensor_height < 2) {
        throw std::invalid_argument("make_raw_file: sensor sides must be at least 2 pixels");
    }
    if (spec.sensor_bits != 8 && spec.sensor_bits != 16) {
        throw std::invalid_argument("make_raw_file: sensor bits must be 8 or 16");
    }
    if (spec.orientation && (*spec.orientation < 1 || *spec.orientation > 8)) {
        throw std::invalid_argument("make_raw_file: orientation must be 1 to 8");
    }
    const int orientation = spec.orientation.value_or(1);
    const bool sideways = orientation >= 5;

    // Header, then the pixel data, then the IFDs (IFD0, IFD1, sub-IFDs).
    std::string out = "II";
    put(out, 42, 2);
    put(out, 0, 4);  // IFD0's offset, set below

    const std::size_t mosaic_at = out.size();
    const int site_bytes = spec.sensor_bits / 8;
    if (spec.compressed) {
        // Bytes that look like entropy-coded data: half the plain size, from a fixed sequence.
        const std::size_t length = static_cast<std::size_t>(spec.sensor_width) * spec.sensor_height * site_bytes / 2;
        std::uint32_t state = 0x2545F491U;
        for (std::size_t i = 0; i < length; ++i) {
            state = state * 1664525U + 1013904223U;
            out.push_back(static_cast<char>(state >> 24));
        }
    } else {
        for (int y = 0; y < spec.sensor_height; ++y) {
            for (int x = 0; x < spec.sensor_width; ++x) {
                const bool first_site = (x + y) % 2 == 0;  // the mosaic's two sites
                put(out, site_bytes == 1 ? (first_site ? 0x30 : 0xC0) : (first_site ? 0x0300 : 0x0C00), site_bytes);
            }
        }
    }
    const std::size_t mosaic_length = out.size() - mosaic_at;
    std::vector<std::pair<std::size_t, std::size_t>> previews;  // offset, length
    for (const auto& preview : spec.previews) {
        if (out.size() % 2 != 0) {
            out.push_back('\0');
        }
        const std::string jpeg = marker_jpeg(preview.width, preview.height, orientation);
        previews.emplace_back(out.size(), jpeg.size());
        out += jpeg;
    }
    if (out.size() % 2 != 0) {
        out.push_back('\0');
    }

    std::vector<Ifd> sub_ifds;
    for (std::size_t i = 1; i < spec.previews.size(); ++i) {
        sub_ifds.push_back(preview_ifd(spec.previews[i], sideways, previews[i].first, previews[i].second));
    }
    std::optional<Ifd> ifd1;
    if (!spec.previews.empty()) {
        ifd1 = preview_ifd(spec.previews.front(), sideways, previews.front().first, previews.front().second);
    }

    const auto sensor_w = static_cast<std::uint32_t>(spec.sensor_width);
    const auto sensor_h = static_cast<std::uint32_t>(spec.sensor_height);
    Ifd ifd0{{
        longs(254, {0}),  // NewSubfileType: the full picture
        longs(256, {sensor_w}),
        longs(257, {sensor_h}),
        shorts(258, {static_cast<std::uint32_t>(spec.sensor_bits)}),
        shorts(259, {spec.compressed ? COMPRESSION_MAKER : COMPRESSION_NONE}),
        shorts(262, {PHOTOMETRIC_CFA}),
        ascii(271, "Synthetic"),
        ascii(272, "Raw Writer"),
        longs(273, {static_cast<std::uint32_t>(mosaic_at)}),
    }};
    if (spec.orientation) {
        ifd0.entries.push_back(shorts(274, {static_cast<std::uint32_t>(orientation)}));
    }
    ifd0.entries.push_back(shorts(277, {1}));
    ifd0.entries.push_back(longs(278, {sensor_h}));
    ifd0.entries.push_back(longs(279, {static_cast<std::uint32_t>(mosaic_length)}));

    // Offsets of the IFDs: IFD0 (its SubIFDs entry included), IFD1, then the sub-IFDs.
    if (!sub_ifds.empty()) {
        ifd0.entries.push_back(longs(330, std::vector<std::uint32_t>(sub_ifds.size(), 0)));
    }
    const std::size_t ifd0_at = out.size();
    std::size_t at = ifd0_at + ifd_size(ifd0);
    const std::size_t ifd1_at = at;
    if (ifd1) {
        at += ifd_size(*ifd1);
    }
    std::vector<std::uint32_t> sub_offsets;
    for (const auto& sub : sub_ifds) {
        sub_offsets.push_back(static_cast<std::uint32_t>(at));
        at += ifd_size(sub);
    }
    if (!sub_ifds.empty()) {
        ifd0.entries.back() = longs(330, sub_offsets);
    }

    std::string pointer;
    put(pointer, ifd0_at, 4);
    out.replace(4, 4, pointer);
    write_ifd(out, ifd0, ifd1 ? static_cast<std::uint32_t>(ifd1_at) : 0);
    if (ifd1) {
        write_ifd(out, *ifd1, 0);
    }
    for (const auto& sub : sub_ifds) {
        write_ifd(out, sub, 0);
    }
    const std::filesystem::path file = std::filesystem::absolute(folder / file_name).lexically_normal();
    write_file(file, out);
    return file;
}

} // namespace testing_kit
