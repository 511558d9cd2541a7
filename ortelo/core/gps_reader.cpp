#include "ortelo/core/gps_reader.hpp"

#include "ortelo/core/corrupt_registry.hpp"
#include "ortelo/core/et_runner.hpp"
#include "suite/exiftool/exiftool_args.hpp"
#include "suite/file_type.hpp"
#include "suite/thumbnails/exiv2_library.hpp"
#include "suite/thumbnails/image_library.hpp"

#include <exiv2/exiv2.hpp>
#include <libheif/heif.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <memory>
#include <mutex>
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
    const std::size_t offset = (std::size_t{data[0]} << 24) | (std::size_t{data[1]} << 16) |
                               (std::size_t{data[2]} << 8) | std::size_t{data[3]};
    if (offset > data.size() - 4) {
        throw std::runtime_error("EXIF block offset out of range");
    }
    const auto tiff = static_cast<std::ptrdiff_t>(4 + offset);
    if (Exiv2::ExifParser::decode(exif, data.data() + tiff, static_cast<uint32_t>(data.size()) - static_cast<uint32_t>(tiff)) ==
        Exiv2::invalidByteOrder) {
        throw std::runtime_error("EXIF block without a valid TIFF header");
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

// Returns whether exiv2 takes the file for one of its still-image formats by its content: never
// one of its video parsers (exiv2 0.27's overflow on fuzzed files) and never an unknown file.
bool exiv2_sees_a_photo(const std::string& path)
{
    switch (Exiv2::ImageFactory::getType(path)) {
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
    const auto type = suite::file_type_of(filepath);
    if (!type) {
        _flag_corrupt(filepath);
        return std::nullopt;
    }
    if (*type == suite::FileType::other) {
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
        if (*type == suite::FileType::heif) {
            read_heif_exif(filepath, exif);
            opened = true;
        } else if (*type != suite::FileType::bigtiff && exiv2_sees_a_photo(filepath)) {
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
