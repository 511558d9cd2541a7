#include "testing/photo_fixtures.hpp"

#include "suite/thumbnails/image_library.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <fstream>
#include <stdexcept>
#include <string_view>

#include "testing/exiftool_cli.hpp"
#include "testing/temp_folder.hpp"

namespace testing_kit {

namespace {

constexpr double kBackground = 128.0;
constexpr std::array<double, 3> kMarkerColour{255.0, 0.0, 0.0};
constexpr double kMarkerGrey = 20.0;
constexpr int kThumbnailWidth = 32;

// Throws std::invalid_argument when the format cannot hold what the PhotoSpec asks for.
void check_spec(const PhotoSpec& spec)
{
    auto refuse = [](const std::string& why) { throw std::invalid_argument("make_photo: " + why); };
    if (spec.width < 2 || spec.height < 2) {
        refuse("width and height must be at least 2");
    }
    if (spec.bit_depth != 8 && spec.bit_depth != 16) {
        refuse("bit depth must be 8 or 16");
    }
    if (spec.orientation && (*spec.orientation < 1 || *spec.orientation > 8)) {
        refuse("orientation must be 1..8");
    }
    const bool has_alpha = spec.layout == PixelLayout::RgbAlpha || spec.layout == PixelLayout::GreyAlpha;
    const bool png_or_tiff = spec.format == PhotoFormat::Png || spec.format == PhotoFormat::Tiff;
    if ((has_alpha || spec.bit_depth == 16) && !png_or_tiff) {
        refuse("alpha and 16 bits need PNG or TIFF");
    }
    if (spec.palette && (spec.format != PhotoFormat::Png || spec.bit_depth != 8)) {
        refuse("a palette needs an 8-bit PNG");
    }
    if (spec.format == PhotoFormat::Heic && spec.layout != PixelLayout::Rgb) {
        refuse("HEIC fixtures are RGB");
    }
    if (spec.exif_thumbnail && spec.format != PhotoFormat::Jpeg) {
        refuse("an EXIF thumbnail needs JPEG");
    }
}

// Returns the upright 8-bit picture: grey with the marker in the top-left quadrant.
vips::VImage upright_pixels(const PhotoSpec& spec)
{
    const bool colour = spec.layout == PixelLayout::Rgb || spec.layout == PixelLayout::RgbAlpha;
    const int bands = colour ? 3 : 1;
    vips::VImage image = vips::VImage::black(spec.width, spec.height, vips::VImage::option()->set("bands", bands))
                             .new_from_image(std::vector<double>(static_cast<std::size_t>(bands), kBackground))
                             .copy_memory();
    if (spec.marker) {
        const std::vector<double> ink = colour ? std::vector<double>(kMarkerColour.begin(), kMarkerColour.end())
                                               : std::vector<double>{kMarkerGrey};
        image.draw_rect(ink, 0, 0, spec.width / 2, spec.height / 2, vips::VImage::option()->set("fill", true));
    }
    image = image.copy(vips::VImage::option()->set(
        "interpretation", colour ? VIPS_INTERPRETATION_sRGB : VIPS_INTERPRETATION_B_W));
    if (spec.layout == PixelLayout::RgbAlpha || spec.layout == PixelLayout::GreyAlpha) {
        image = image.bandjoin_const({255.0});
    }
    return image;
}

// Returns the pixels to store so that applying the EXIF orientation gives `upright` back.
vips::VImage stored_pixels(const vips::VImage& upright, int orientation)
{
    switch (orientation) {
    case 2: return upright.flip(VIPS_DIRECTION_HORIZONTAL);
    case 3: return upright.rot180();
    case 4: return upright.flip(VIPS_DIRECTION_VERTICAL);
    case 5: return upright.rot90().flip(VIPS_DIRECTION_HORIZONTAL);
    case 6: return upright.rot270();
    case 7: return upright.rot270().flip(VIPS_DIRECTION_HORIZONTAL);
    case 8: return upright.rot90();
    default: return upright;
    }
}

// Returns the image widened to 16 bits per sample (same look).
vips::VImage widen_to_16_bits(const vips::VImage& image)
{
    const bool colour = image.bands() >= 3;
    return (image * 257.0)
        .cast(VIPS_FORMAT_USHORT)
        .copy(vips::VImage::option()->set("interpretation",
                                          colour ? VIPS_INTERPRETATION_RGB16 : VIPS_INTERPRETATION_GREY16));
}

// Writes the pixels in the PhotoSpec's format without libvips' own metadata (so a JPEG has no
// EXIF until ExifTool writes some); throws vips::VError on failure.
void save_pixels(const vips::VImage& image, const std::filesystem::path& file, const PhotoSpec& spec)
{
    const std::string name = file.string();
    switch (spec.format) {
    case PhotoFormat::Jpeg:
        image.jpegsave(name.c_str(), vips::VImage::option()->set("Q", 92)->set("strip", true));
        break;
    case PhotoFormat::Png:
        image.pngsave(name.c_str(), vips::VImage::option()->set("palette", spec.palette)->set("strip", true));
        break;
    case PhotoFormat::Tiff:
        image.tiffsave(name.c_str(), vips::VImage::option()->set("strip", true));
        break;
    case PhotoFormat::Heic:
        image.heifsave(name.c_str(), vips::VImage::option()
                                         ->set("compression", VIPS_FOREIGN_HEIF_COMPRESSION_HEVC)
                                         ->set("Q", 80)
                                         ->set("strip", true));
        break;
    }
}

// Returns the shortest text that reads back as the same double.
std::string number_text(double value)
{
    std::array<char, 64> buffer{};
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    if (error != std::errc{}) {
        throw std::runtime_error("make_photo: cannot format a number");
    }
    return {buffer.data(), end};
}

// Writes exactly these bytes to a new file; throws std::runtime_error on failure.
void write_bytes(const std::filesystem::path& file, std::string_view bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        throw std::runtime_error("make_photo: cannot write " + file.string());
    }
}

// Returns whether the tag name belongs to the IPTC group.
bool is_iptc_tag(std::string_view tag) noexcept
{
    constexpr std::string_view group = "iptc:";
    if (tag.size() < group.size()) {
        return false;
    }
    for (std::size_t i = 0; i < group.size(); ++i) {
        const char c = tag[i];
        const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower != group[i]) {
            return false;
        }
    }
    return true;
}

// Returns ExifTool's assignments for the PhotoSpec's tags; value and thumbnail files go to `scratch`.
std::vector<std::string> tag_arguments(const PhotoSpec& spec, const vips::VImage& stored,
                                       const std::filesystem::path& scratch)
{
    std::vector<std::string> args;
    bool any_iptc = false;
    for (const auto& assignment : spec.tags) {
        any_iptc = any_iptc || is_iptc_tag(assignment.tag);
    }
    if (spec.iptc_latin1) {
        args.insert(args.end(), {"-charset", "iptc=Latin1"});
    } else if (spec.iptc_unmarked_utf8) {
        args.insert(args.end(), {"-charset", "iptc=UTF8"});  // as some agencies send it: no marker
    } else if (any_iptc) {
        args.emplace_back("-IPTC:CodedCharacterSet=UTF8");
    }
    if (spec.gps) {
        const GpsPosition& gps = *spec.gps;
        args.push_back("-GPS:GPSLatitude#=" + number_text(std::fabs(gps.latitude)));
        args.push_back(std::string("-GPS:GPSLatitudeRef#=") + (gps.latitude < 0 ? "S" : "N"));
        args.push_back("-GPS:GPSLongitude#=" + number_text(std::fabs(gps.longitude)));
        args.push_back(std::string("-GPS:GPSLongitudeRef#=") + (gps.longitude < 0 ? "W" : "E"));
    }
    if (spec.orientation) {
        args.push_back("-IFD0:Orientation#=" + std::to_string(*spec.orientation));
    }
    if (spec.exif_thumbnail) {
        const std::filesystem::path thumbnail = scratch / "thumbnail.jpg";
        stored.resize(static_cast<double>(kThumbnailWidth) / stored.width())
            .jpegsave(thumbnail.c_str(), vips::VImage::option()->set("Q", 90)->set("strip", true));
        args.push_back("-IFD1:ThumbnailImage<=" + thumbnail.string());
    }
    for (std::size_t i = 0; i < spec.tags.size(); ++i) {
        const std::filesystem::path value_file = scratch / ("value-" + std::to_string(i));
        write_bytes(value_file, spec.tags[i].value);
        args.push_back("-" + spec.tags[i].tag + "<=" + value_file.string());
    }
    return args;
}

// Returns the mean of each band over the middle half of a region.
std::vector<double> region_means(const vips::VImage& image, int left, int top, int width, int height)
{
    const vips::VImage middle =
        image.extract_area(left + width / 4, top + height / 4, std::max(1, width / 2), std::max(1, height / 2));
    std::vector<double> means;
    for (int band = 0; band < middle.bands(); ++band) {
        means.push_back(middle.extract_band(band).avg());
    }
    return means;
}

// Returns the Euclidean distance of two colours.
double distance(const std::vector<double>& a, const std::vector<double>& b) noexcept
{
    double sum = 0.0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        sum += (a[i] - b[i]) * (a[i] - b[i]);
    }
    return std::sqrt(sum);
}

} // namespace

void start_vips()
{
    suite::ensure_image_library();
}

std::filesystem::path make_photo(const std::filesystem::path& folder, const std::string& file_name,
                                 const PhotoSpec& spec)
{
    check_spec(spec);
    start_vips();
    const std::filesystem::path file = std::filesystem::absolute(folder / file_name).lexically_normal();
    const bool stored_upright = spec.format == PhotoFormat::Heic;
    vips::VImage stored = upright_pixels(spec);
    if (spec.orientation && !stored_upright) {
        stored = stored_pixels(stored, *spec.orientation);
    }
    const vips::VImage to_save = spec.bit_depth == 16 ? widen_to_16_bits(stored) : stored;
    try {
        save_pixels(to_save, file, spec);
    } catch (const vips::VError& error) {
        throw std::runtime_error("make_photo: libvips cannot write " + file.string() + ": " + error.what());
    }

    const TempFolder scratch;
    std::vector<std::string> args = tag_arguments(spec, stored, scratch.path());
    if (args.empty()) {
        return file;
    }
    args.insert(args.begin(), "-overwrite_original");
    args.push_back(file.string());
    const platform::ProcessResult result = run_exiftool(args);
    if (result.exit_code != 0 || result.out.find("1 image files updated") == std::string::npos) {
        throw std::runtime_error("make_photo: exiftool could not tag " + file.string() + ": " + result.err +
                                 result.out);
    }
    return file;
}

PhotoSpec credited_photo()
{
    constexpr std::string_view LONG_CITY = "Llanfairpwllgwyngyllgogerychwyrndrobwllllantysiliogogogoch";
    static_assert(LONG_CITY.size() == 58);
    const std::string long_city{LONG_CITY};
    return {.tags = {{"XMP-photoshop:Instructions", "Credit Jane."},
                     {"XMP-photoshop:City", long_city},
                     {"IPTC:City", long_city.substr(0, 32)},
                     {"XMP-photoshop:Country", "Wales"},
                     {"XMP-dc:Description", "Only XMP holds this."},
                     {"IPTC:Keywords", "golden_hour"},
                     {"XMP-dc:Subject", "golden_hour"}}};
}

std::string marker_jpeg(int width, int height, int orientation)
{
    if (width < 2 || height < 2) {
        throw std::invalid_argument("marker_jpeg: sides must be at least 2 pixels");
    }
    start_vips();
    PhotoSpec spec;
    spec.width = width;
    spec.height = height;
    try {
        const vips::VImage stored = stored_pixels(upright_pixels(spec), orientation);
        VipsBlob* blob = stored.jpegsave_buffer(vips::VImage::option()->set("Q", 92)->set("strip", true));
        const auto* area = reinterpret_cast<VipsArea*>(blob);
        std::string bytes{static_cast<const char*>(area->data), area->length};
        vips_area_unref(VIPS_AREA(blob));
        return bytes;
    } catch (const vips::VError& error) {
        throw std::runtime_error(std::string("marker_jpeg: libvips cannot encode: ") + error.what());
    }
}

bool heic_encoding_available()
{
    static const bool available = [] {
        try {
            start_vips();
            const TempFolder scratch;
            const std::filesystem::path probe = scratch.path() / "probe.heic";
            vips::VImage::black(16, 16, vips::VImage::option()->set("bands", 3))
                .heifsave(probe.c_str(), vips::VImage::option()->set("compression", VIPS_FOREIGN_HEIF_COMPRESSION_HEVC));
            return std::filesystem::file_size(probe) > 0;
        } catch (const std::exception&) {
            return false;
        }
    }();
    return available;
}

std::optional<Quadrant> find_marker(const vips::VImage& image)
{
    vips::VImage pixels = image;
    if (pixels.bands() == 2 || pixels.bands() == 4) {
        pixels = pixels.extract_band(0, vips::VImage::option()->set("n", pixels.bands() - 1));
    }
    const int half_width = pixels.width() / 2;
    const int half_height = pixels.height() / 2;
    if (half_width < 1 || half_height < 1) {
        return std::nullopt;
    }
    const std::array<std::vector<double>, 4> means{
        region_means(pixels, 0, 0, half_width, half_height),
        region_means(pixels, half_width, 0, pixels.width() - half_width, half_height),
        region_means(pixels, half_width, half_height, pixels.width() - half_width, pixels.height() - half_height),
        region_means(pixels, 0, half_height, half_width, pixels.height() - half_height),
    };
    const double full_scale = pixels.format() == VIPS_FORMAT_USHORT ? 65535.0 : 255.0;
    for (std::size_t candidate = 0; candidate < means.size(); ++candidate) {
        double nearest_other = full_scale * 4;
        double spread_of_rest = 0.0;
        for (std::size_t i = 0; i < means.size(); ++i) {
            if (i == candidate) {
                continue;
            }
            nearest_other = std::min(nearest_other, distance(means[candidate], means[i]));
            for (std::size_t j = i + 1; j < means.size(); ++j) {
                if (j != candidate) {
                    spread_of_rest = std::max(spread_of_rest, distance(means[i], means[j]));
                }
            }
        }
        if (nearest_other > 0.15 * full_scale && spread_of_rest < 0.25 * nearest_other) {
            return static_cast<Quadrant>(candidate);
        }
    }
    return std::nullopt;
}

std::optional<Quadrant> find_marker(const std::filesystem::path& file)
{
    start_vips();
    return find_marker(vips::VImage::new_from_file(file.c_str()));
}

} // namespace testing_kit
