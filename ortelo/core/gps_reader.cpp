#include "ortelo/core/gps_reader.hpp"

#include "ortelo/core/corrupt_registry.hpp"
#include "ortelo/core/et_runner.hpp"
#include "platform/big_endian.hpp"
#include "suite/exiftool/exiftool_args.hpp"
#include "suite/file_type.hpp"
#include "suite/thumbnails/exiv2_library.hpp"
#include "suite/thumbnails/image_library.hpp"

#include <exiv2/exiv2.hpp>
#include <libheif/heif.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <stdexcept>

namespace ortelo {

namespace {

// Set by the exiv2 message handler when a reader on this thread met an EXIF block it could not
// decode (exiv2 then only warns and drops the block); cleared before every read.
thread_local bool exif_block_undecodable = false;

// Receives exiv2's messages: none is printed; the one that tells of a malformed EXIF block is noted.
void note_exiv2_message(int /*level*/, const char* message)
{
    if (message != nullptr && std::string_view{message}.find("Failed to decode Exif") != std::string_view::npos) {
        exif_block_undecodable = true;
    }
}

// Prepares exiv2 once for the process: the suite's exiv2 start, then messages routed to
// note_exiv2_message.
void prepare_exiv2()
{
    static std::once_flag once;
    std::call_once(once, [] {
        suite::ensure_exiv2();
        Exiv2::LogMsg::setHandler(note_exiv2_message);
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::warn);
    });
}

// Throws std::runtime_error with libheif's message when `error` is not a success.
void check_heif(const heif_error& error)
{
    if (error.code != heif_error_Ok) {
        throw std::runtime_error(error.message != nullptr ? error.message : "libheif error");
    }
}

// Reads the EXIF block of a HEIF file's primary image into `exif`: libheif finds the block (the
// file's boxes are parsed, no pixel is decoded) and exiv2 decodes it. exiv2 0.27 alone misses
// blocks stored the way ExifTool writes them. Leaves `exif` empty when there is no block; throws
// std::runtime_error for a file libheif cannot read or a malformed block.
void read_heif_exif(const std::string& path, Exiv2::ExifData& exif)
{
    const std::unique_ptr<heif_context, decltype(&heif_context_free)> context{heif_context_alloc(), heif_context_free};
    check_heif(heif_context_read_from_file(context.get(), path.c_str(), nullptr));
    heif_image_handle* raw_handle = nullptr;
    check_heif(heif_context_get_primary_image_handle(context.get(), &raw_handle));
    const std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)> handle{raw_handle,
                                                                                         heif_image_handle_release};
    heif_item_id block = 0;
    if (heif_image_handle_get_list_of_metadata_block_IDs(handle.get(), "Exif", &block, 1) < 1) {
        return;
    }
    std::vector<Exiv2::byte> data(heif_image_handle_get_metadata_size(handle.get(), block));
    check_heif(heif_image_handle_get_metadata(handle.get(), block, data.data()));
    // The block starts with the big-endian offset of the TIFF header after these four bytes.
    if (data.size() < 4) {
        throw std::runtime_error("EXIF block too short");
    }
    const std::size_t offset = platform::big_endian(data, 0, 4);
    if (offset > data.size() - 4) {
        throw std::runtime_error("EXIF block offset out of range");
    }
    const auto tiff = static_cast<std::ptrdiff_t>(4 + offset);
    if (Exiv2::ExifParser::decode(exif, data.data() + tiff, static_cast<uint32_t>(data.size()) - static_cast<uint32_t>(tiff)) ==
        Exiv2::invalidByteOrder) {
        throw std::runtime_error("EXIF block without a valid TIFF header");
    }
}

// What the quick reading of a JPEG's EXIF segment found.
enum class JpegExif {
    read,         // the file's EXIF block is in the data (which stays empty when there is none)
    undecodable,  // exiv2 found no byte order in the EXIF segment (its reader drops such a block)
    unsure,       // a layout the quick reading does not judge; the data stays empty
    beyond,       // the segments run past the bytes given; the data stays empty
};

// How many of a file's first bytes are read for its type and, in a JPEG, for its segments before
// the scan; a JPEG whose segments run past them is read again this far.
constexpr std::size_t HEAD_BYTES = 64 * 1024;
constexpr std::size_t LONG_HEAD_BYTES = 512 * 1024;

// The JPEG markers the quick reading tells apart.
constexpr unsigned char JPEG_SOI = 0xD8;
constexpr unsigned char JPEG_EOI = 0xD9;
constexpr unsigned char JPEG_SOS = 0xDA;
constexpr unsigned char JPEG_APP1 = 0xE1;
constexpr unsigned char JPEG_APP2 = 0xE2;
constexpr unsigned char JPEG_APP13 = 0xED;
constexpr unsigned char JPEG_COM = 0xFE;

// Returns whether the marker starts a frame (its segment carries the picture's height).
constexpr bool is_frame_marker(unsigned char marker) noexcept
{
    return (marker >= 0xC0 && marker <= 0xC3) || (marker >= 0xC5 && marker <= 0xCF);
}

// Returns whether the byte after a 0xFF is a stuffed zero or a marker without a length (TEM, a
// restart, SOI, EOI): none of these belongs before the scan.
constexpr bool is_lone_marker(unsigned char marker) noexcept
{
    return marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= JPEG_EOI);
}

// Reads the EXIF block of the JPEG whose first bytes are `head` the way exiv2's JPEG reader
// finds it, without its XMP or IPTC: the segments are walked from the start to the scan and the
// first APP1 "Exif" segment alone is decoded. The walk ends where exiv2's reader ends (at the
// scan, or once it has met each of the blocks it looks for) and agrees with it on which segments
// count. Whatever that reader would stop at, throw on, or treat in a way the walk does not
// follow (an undersized segment, bytes between segments, a colour profile in several parts)
// gives `unsure`, and segments that run past `head` give `beyond`, so that the full reader judges
// them. Throws what exiv2's decoding throws (a damaged TIFF header among them).
JpegExif read_jpeg_exif(std::string_view head, Exiv2::ExifData& exif)
{
    const std::span<const unsigned char> bytes{reinterpret_cast<const unsigned char*>(head.data()), head.size()};
    if (bytes.size() < 2 || bytes[0] != 0xFF || bytes[1] != JPEG_SOI) {
        return JpegExif::unsure;
    }
    // exiv2 reads 36 bytes from each segment's length field on, past the segment's end when it
    // is shorter, and looks for the blocks' signatures in them; the walk needs those bytes too.
    constexpr std::size_t WINDOW_BYTES = 36;
    const auto signed_as = [](std::span<const unsigned char> window, std::string_view signature) {
        return std::memcmp(window.data() + 2, signature.data(), signature.size()) == 0;
    };
    using namespace std::string_view_literals;
    // The blocks exiv2's reader looks for; it stops once it has met them all.
    int blocks_left = 6;
    bool exif_seen = false;
    bool xmp_seen = false;
    bool photoshop_complete = false;
    bool comment_held = false;
    bool profile_seen = false;
    bool height_seen = false;
    std::string photoshop;
    std::span<const unsigned char> exif_block;
    std::size_t at = 2;
    while (blocks_left > 0) {
        // The next marker: 0xFF right here, then any fill bytes 0xFF.
        if (at >= bytes.size()) {
            return JpegExif::beyond;
        }
        if (bytes[at] != 0xFF) {
            return JpegExif::unsure;
        }
        while (at < bytes.size() && bytes[at] == 0xFF) {
            ++at;
        }
        if (at >= bytes.size()) {
            return JpegExif::beyond;
        }
        const unsigned char marker = bytes[at++];
        if (marker == JPEG_SOS) {
            break;
        }
        if (is_lone_marker(marker)) {
            return JpegExif::unsure;
        }
        if (bytes.size() - at < 2) {
            return JpegExif::beyond;
        }
        const std::size_t size = platform::big_endian(bytes, at, 2);
        if (size < 2) {
            return JpegExif::unsure;
        }
        if (bytes.size() - at < std::max(size, WINDOW_BYTES)) {
            return JpegExif::beyond;
        }
        const auto segment = bytes.subspan(at, size);
        const auto window = bytes.subspan(at, WINDOW_BYTES);

        if (!exif_seen && marker == JPEG_APP1 && signed_as(window, "Exif\0\0"sv)) {
            // A segment without a byte of EXIF is left to the full reader.
            if (size <= 8) {
                return JpegExif::unsure;
            }
            exif_block = segment.subspan(8);
            exif_seen = true;
            --blocks_left;
        } else if (!xmp_seen && marker == JPEG_APP1 && signed_as(window, "http://ns.adobe.com/xap/1.0/\0"sv)) {
            if (size < 31) {
                return JpegExif::unsure;
            }
            xmp_seen = true;
            --blocks_left;
        } else if (!photoshop_complete && marker == JPEG_APP13 && signed_as(window, "Photoshop 3.0\0"sv)) {
            // The Photoshop resources may span segments; they count once they are whole.
            if (size < 16) {
                return JpegExif::unsure;
            }
            const auto part = segment.subspan(16);
            photoshop.append(reinterpret_cast<const char*>(part.data()), part.size());
            if (!photoshop.empty() &&
                Exiv2::Photoshop::valid(reinterpret_cast<const Exiv2::byte*>(photoshop.data()),
                                        static_cast<long>(photoshop.size()))) {
                photoshop_complete = true;
                --blocks_left;
            }
        } else if (marker == JPEG_COM && !comment_held) {
            // A comment of nothing but zero bytes leaves the comment unheld.
            const auto text = segment.subspan(2);
            comment_held = std::any_of(text.begin(), text.end(), [](unsigned char c) { return c != 0; });
            --blocks_left;
        } else if (marker == JPEG_APP2 && signed_as(window, "ICC_PROFILE"sv)) {
            // A profile in one part passes exiv2's check when its stated size fits the segment
            // and is no shorter than that check allows (a long); a profile in parts is left to
            // the full reader.
            if (size < 20 || profile_seen || window[14] != 1 || window[15] != 1) {
                return JpegExif::unsure;
            }
            const std::uint32_t profile_size = platform::big_endian(segment, 16, 4);
            if (profile_size < sizeof(long) || profile_size > size - 16) {
                return JpegExif::unsure;
            }
            profile_seen = true;
            --blocks_left;
        } else if (!height_seen && is_frame_marker(marker)) {
            if (size < 8) {
                return JpegExif::unsure;
            }
            if (platform::big_endian(segment, 3, 2) != 0) {
                height_seen = true;
                --blocks_left;
            }
        }
        at += size;
    }
    if (exif_block.empty()) {
        return JpegExif::read;
    }
    if (Exiv2::ExifParser::decode(exif, exif_block.data(), static_cast<uint32_t>(exif_block.size())) ==
        Exiv2::invalidByteOrder) {
        exif.clear();
        return JpegExif::undecodable;
    }
    return JpegExif::read;
}

// Returns what read_jpeg_exif finds in the JPEG at `path` whose first HEAD_BYTES (or fewer) bytes
// are `head`, reading LONG_HEAD_BYTES when its segments run past them; `unsure`, with `exif`
// emptied, when the reading throws or its segments run past the bytes read.
JpegExif quick_jpeg_exif(const std::string& path, std::string_view head, Exiv2::ExifData& exif) noexcept
{
    try {
        JpegExif found = read_jpeg_exif(head, exif);
        if (found == JpegExif::beyond && head.size() == HEAD_BYTES) {
            if (const auto longer = suite::file_head(path, LONG_HEAD_BYTES)) {
                found = read_jpeg_exif(*longer, exif);
            }
        }
        return found == JpegExif::beyond ? JpegExif::unsure : found;
    } catch (...) {
        exif.clear();
        return JpegExif::unsure;
    }
}

// Returns the quotients of a rational list held as `Rationals` (Exiv2's signed or unsigned
// rational value), or nothing when `value` is not of that class. A denominator 0 gives a
// non-finite number.
template <typename Rationals>
std::optional<std::vector<double>> rational_numbers(const Exiv2::Value& value)
{
    const auto* rationals = dynamic_cast<const Rationals*>(&value);
    if (rationals == nullptr) {
        return std::nullopt;
    }
    std::vector<double> numbers;
    for (const auto& [numerator, denominator] : rationals->value_) {
        numbers.push_back(static_cast<double>(numerator) / static_cast<double>(denominator));
    }
    return numbers;
}

// Returns the numbers of a GPS coordinate entry, or nothing when its type holds no numbers.
// A rational with denominator 0 gives a non-finite number.
std::optional<std::vector<double>> coordinate_numbers(const Exiv2::Value& value)
{
    std::vector<double> numbers;
    switch (value.typeId()) {
    case Exiv2::unsignedRational:
        return rational_numbers<Exiv2::URationalValue>(value);
    case Exiv2::signedRational:
        return rational_numbers<Exiv2::RationalValue>(value);
    case Exiv2::unsignedByte:
    case Exiv2::unsignedShort:
    case Exiv2::unsignedLong:
    case Exiv2::signedByte:
    case Exiv2::signedShort:
    case Exiv2::signedLong:
        for (long i = 0; i < value.count(); ++i) {
            numbers.push_back(static_cast<double>(value.toLong(i)));
        }
        return numbers;
    case Exiv2::tiffFloat:
    case Exiv2::tiffDouble:
        for (long i = 0; i < value.count(); ++i) {
            numbers.push_back(static_cast<double>(value.toFloat(i)));
        }
        return numbers;
    default:
        return std::nullopt;
    }
}

// Returns whether exiv2 takes the file whose first bytes are `head` for one of its still-image
// formats by its content: never one of its video parsers (exiv2 0.27's overflow on fuzzed files)
// and never an unknown file. exiv2 judges a format by far fewer bytes than HEAD_BYTES.
bool exiv2_sees_a_photo(std::string_view head)
{
    const auto* bytes = reinterpret_cast<const Exiv2::byte*>(head.data());
    switch (Exiv2::ImageFactory::getType(bytes, static_cast<long>(head.size()))) {
    case Exiv2::ImageType::jpeg:
    case Exiv2::ImageType::png:
    case Exiv2::ImageType::tiff:
    case Exiv2::ImageType::cr2:
    case Exiv2::ImageType::orf:
    case Exiv2::ImageType::rw2:
        return true;
    default:
        return false;
    }
}

// Returns whether exiv2 or the image library knows the file's format, whether or not it is a
// photo: a video or a document is known, text or a damaged file is not. Nothing is decoded.
bool known_format(const std::string& path) noexcept
{
    try {
        if (Exiv2::ImageFactory::getType(path) != Exiv2::ImageType::none) {
            return true;
        }
    } catch (...) {
        // Too short for exiv2 to judge: the image library may still know it.
    }
    try {
        (void)suite::check_photo(path);
        return true;
    } catch (const suite::ImageRefused&) {
        return true;
    } catch (...) {
        return false;
    }
}

// Returns the signed position ExifTool reads from the photo (its composite GPS values, which
// carry the reference letters' signs), or nothing when it has none; throws when ExifTool cannot
// read the file or finds its metadata malformed (a damaged EXIF block).
std::optional<std::pair<double, double>> exiftool_position(const std::string& path)
{
    suite::ExiftoolArgs args{suite::ArgumentChannel::command_line};
    args.option("-json").option("-n").option("-GPSLatitude").option("-GPSLongitude").option("-Error").option("-Warning");
    args.file(std::filesystem::absolute(path).lexically_normal().string());
    const suite::ExiftoolRun run = _et_run_command_line(args);
    const nlohmann::json answer = nlohmann::json::parse(run.out);
    if (run.exit_code != 0 || !answer.is_array() || answer.empty() || !answer.front().is_object()) {
        throw std::runtime_error("ExifTool could not read the photo");
    }
    const auto& fields = answer.front();
    const auto warning = fields.find("Warning");
    if (fields.contains("Error") ||
        (warning != fields.end() && warning->is_string() && warning->get<std::string>().find("Malformed") != std::string::npos)) {
        throw std::runtime_error("ExifTool found the photo's metadata damaged");
    }
    const auto latitude = fields.find("GPSLatitude");
    const auto longitude = fields.find("GPSLongitude");
    if (latitude == fields.end() || longitude == fields.end() || !latitude->is_number() || !longitude->is_number()) {
        return std::nullopt;
    }
    return std::pair{latitude->get<double>(), longitude->get<double>()};
}

// Returns the position when it is a finite one within range.
std::optional<Position> checked_position(double latitude, double longitude) noexcept
{
    if (!std::isfinite(latitude) || !std::isfinite(longitude) || std::fabs(latitude) > 90.0 ||
        std::fabs(longitude) > 180.0) {
        return std::nullopt;
    }
    return Position{latitude, longitude};
}

} // namespace

double _dms_to_decimal(const std::vector<double>& dms, std::string_view ref)
{
    if (dms.size() < 3) {
        throw std::invalid_argument("a coordinate needs degrees, minutes and seconds");
    }
    const double decimal = (dms[0] + dms[1] / 60.0) + dms[2] / 3600.0;
    return (ref == "S" || ref == "W") ? -decimal : decimal;
}

std::optional<Position> extract_gps(const std::string& filepath) noexcept
{
    prepare_exiv2();
    // The file's type comes from its content: only photos reach exiv2, HEIF goes to libheif.
    const auto head = suite::file_head(filepath, HEAD_BYTES);
    if (!head) {
        _flag_corrupt(filepath);
        return std::nullopt;
    }
    const auto type = suite::file_type_of_bytes(std::string_view{*head}.substr(0, suite::FILE_TYPE_HEAD_BYTES));
    if (type == suite::FileType::other) {
        // Video, documents and other formats have no position and are not photos; only a file
        // no reader knows at all is called corrupt.
        if (!known_format(filepath)) {
            _flag_corrupt(filepath);
        }
        return std::nullopt;
    }
    Exiv2::ExifData exif;
    bool opened = false;
    try {
        exif_block_undecodable = false;
        // Most JPEGs are read from the head already at hand; the rest go to exiv2's full reader.
        const JpegExif quick =
            type == suite::FileType::jpeg ? quick_jpeg_exif(filepath, *head, exif) : JpegExif::unsure;
        if (quick != JpegExif::unsure) {
            exif_block_undecodable = quick == JpegExif::undecodable;
            opened = true;
        } else if (type == suite::FileType::heif) {
            read_heif_exif(filepath, exif);
            opened = true;
        } else if (type != suite::FileType::bigtiff && exiv2_sees_a_photo(*head)) {
            auto image = Exiv2::ImageFactory::open(filepath);
            image->readMetadata();
            exif = image->exifData();
            opened = true;
        }
    } catch (const std::exception&) {
        opened = false;
    }
    if (opened && exif_block_undecodable) {
        _flag_corrupt(filepath);
        return std::nullopt;
    }
    if (!opened) {
        // A photo exiv2 cannot open (BigTIFF among them) is read by ExifTool; it is corrupt only
        // when ExifTool cannot read it either.
        try {
            const auto position = exiftool_position(filepath);
            return position ? checked_position(position->first, position->second) : std::nullopt;
        } catch (...) {
            _flag_corrupt(filepath);
            return std::nullopt;
        }
    }

    try {
        const auto latitude_it = exif.findKey(Exiv2::ExifKey{"Exif.GPSInfo.GPSLatitude"});
        const auto longitude_it = exif.findKey(Exiv2::ExifKey{"Exif.GPSInfo.GPSLongitude"});
        if (latitude_it == exif.end() || longitude_it == exif.end()) {
            return std::nullopt;
        }
        const auto reference = [&exif](const char* key, const char* absent) {
            const auto it = exif.findKey(Exiv2::ExifKey{key});
            return it == exif.end() ? std::string{absent} : it->toString();
        };
        const auto latitude_numbers = coordinate_numbers(latitude_it->value());
        const auto longitude_numbers = coordinate_numbers(longitude_it->value());
        if (!latitude_numbers || !longitude_numbers) {
            return std::nullopt;
        }
        const double latitude = _dms_to_decimal(*latitude_numbers, reference("Exif.GPSInfo.GPSLatitudeRef", "N"));
        const double longitude =
            _dms_to_decimal(*longitude_numbers, reference("Exif.GPSInfo.GPSLongitudeRef", "E"));
        return checked_position(latitude, longitude);
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace ortelo
