#include "suite/thumbnails/thumbnail_generator.hpp"

#include "suite/thumbnails/image_library.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

namespace suite {

namespace {

using vips::VImage;

// How much of a JPEG is searched for its embedded preview.
constexpr std::size_t PREVIEW_SCAN_BYTES = 65536;

// A slice shorter than this is not taken for a preview.
constexpr std::size_t PREVIEW_MIN_BYTES = 101;

// Returns the lower-cased suffix of the path's last part (".jpg" for "A.JPG"; none for ".jpg").
std::string lower_suffix(const std::string& filepath)
{
    std::string suffix = std::filesystem::path{filepath}.extension().string();
    std::transform(suffix.begin(), suffix.end(), suffix.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return suffix;
}

// Returns the loader options every decode uses.
vips::VOption* load_options(const ThumbnailOptions& options)
{
    return VImage::option()
        ->set("access", VIPS_ACCESS_SEQUENTIAL)
        ->set("fail_on", options.accept_truncated ? VIPS_FAIL_ON_NONE : VIPS_FAIL_ON_TRUNCATED);
}

// Returns whether an orientation swaps width and height.
bool swaps_sides(int orientation) noexcept
{
    return orientation >= 5 && orientation <= 8;
}

// Returns the JPEG slice from the first start-of-image marker at offset 2 or later through the
// first end-of-image marker after it, within the file's first 64 KiB; nothing when there is none
// or it is too short to be an image.
std::optional<std::string> embedded_preview(const std::string& filepath)
{
    std::ifstream in{filepath, std::ios::binary};
    if (!in) {
        return std::nullopt;
    }
    std::string head(PREVIEW_SCAN_BYTES, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
    const auto soi = head.find("\xFF\xD8", 2);
    if (soi == std::string::npos) {
        return std::nullopt;
    }
    const auto eoi = head.find("\xFF\xD9", soi);
    if (eoi == std::string::npos) {
        return std::nullopt;
    }
    std::string preview = head.substr(soi, eoi + 2 - soi);
    if (preview.size() < PREVIEW_MIN_BYTES) {
        return std::nullopt;
    }
    return preview;
}

// Returns the stored (not yet turned) image reduced so that, once turned upright by
// `orientation`, it is `width` wide and max(1, floor(height * width / its width)) high; an image
// not wider than that once upright comes back as it is. Bilinear filter.
VImage reduce_for_width(const VImage& stored, int width, int orientation)
{
    const bool swapped = swaps_sides(orientation);
    const long long upright_w = swapped ? stored.height() : stored.width();
    const long long upright_h = swapped ? stored.width() : stored.height();
    if (upright_w <= width) {
        return stored;
    }
    const long long target_h = std::max(1LL, upright_h * width / upright_w);
    const int stored_w = static_cast<int>(swapped ? target_h : width);
    const int stored_h = static_cast<int>(swapped ? width : target_h);
    VImage reduced = stored.resize(static_cast<double>(stored_w) / stored.width(),
                                   VImage::option()
                                       ->set("vscale", static_cast<double>(stored_h) / stored.height())
                                       ->set("kernel", VIPS_KERNEL_LINEAR));
    if (reduced.width() != stored_w || reduced.height() != stored_h) {
        // Rounding inside the resampler may be one pixel off: pad or crop to the exact size.
        reduced = reduced.embed(0, 0, stored_w, stored_h, VImage::option()->set("extend", VIPS_EXTEND_COPY));
    }
    return reduced;
}

// Encodes an upright image as a thumbnail of `quality`; throws vips::VError.
Thumbnail encode(const VImage& image, int quality, ThumbnailStrategy strategy)
{
    const VImage ready = jpeg_ready(image);
    VipsBlob* blob = ready.jpegsave_buffer(VImage::option()->set("Q", quality)->set("strip", true));
    const auto* area = reinterpret_cast<VipsArea*>(blob);
    Thumbnail thumbnail{std::string{static_cast<const char*>(area->data), area->length}, ready.width(),
                        ready.height(), strategy};
    vips_area_unref(VIPS_AREA(blob));
    return thumbnail;
}

// Reduces, turns and encodes a decoded (lazy) image; throws vips::VError.
Thumbnail finish(const VImage& stored, int width, int orientation, int quality, ThumbnailStrategy strategy)
{
    // The reduced image is small: hold it in memory so the quarter turns may read it in any order.
    const VImage reduced = reduce_for_width(stored, width, orientation).copy_memory();
    return encode(apply_orientation(reduced, orientation), quality, strategy);
}

// The embedded preview of a JPEG, turned by the photo's own orientation.
std::optional<Thumbnail> from_preview(const std::string& filepath, int width, int orientation)
{
    const auto preview = embedded_preview(filepath);
    if (!preview) {
        return std::nullopt;
    }
    // The image reads the bytes of `preview`, which outlives it.
    const VImage image = VImage::new_from_buffer(preview->data(), preview->size(), "",
                                                 VImage::option()->set("fail_on", VIPS_FAIL_ON_TRUNCATED));
    return finish(image, width, orientation, PREVIEW_QUALITY, ThumbnailStrategy::embedded_preview);
}

// The JPEG decoded at the largest of 1/2, 1/4 and 1/8 that stays at or above twice the width.
Thumbnail from_reduced_jpeg(const std::string& filepath, int width, int orientation, const ThumbnailOptions& options)
{
    const VImage header = VImage::jpegload(filepath.c_str());
    const long long orig_w = header.width();
    const long long orig_h = header.height();
    int shrink = 1;
    if (orig_w > 2LL * width) {
        const long long target_w = 2LL * width;
        const long long target_h = 2LL * width * orig_h / std::max(orig_w, 1LL);
        if (target_h == 0) {
            throw vips::VError{"the photo is too wide for a reduced decode"};
        }
        const long long n = std::min(orig_w / target_w, orig_h / target_h);
        shrink = n >= 8 ? 8 : n >= 4 ? 4 : n >= 2 ? 2 : 1;
    }
    const VImage image = VImage::jpegload(filepath.c_str(), load_options(options)->set("shrink", shrink));
    return finish(image, width, orientation, DECODE_QUALITY, ThumbnailStrategy::reduced_jpeg);
}

// The whole photo, any format the library reads.
Thumbnail from_full_decode(const std::string& filepath, int width, int orientation, const ThumbnailOptions& options)
{
    const VImage image = VImage::new_from_file(filepath.c_str(), load_options(options));
    return finish(image, width, orientation, DECODE_QUALITY, ThumbnailStrategy::full_decode);
}

} // namespace

int get_orientation(const std::string& filepath) noexcept
{
    try {
        ensure_image_library();
        const VImage header = VImage::new_from_file(filepath.c_str());
        if (header.get_typeof(VIPS_META_LOADER) != 0 && std::string{header.get_string(VIPS_META_LOADER)}.starts_with("heif")) {
            return 1;
        }
        if (header.get_typeof(VIPS_META_ORIENTATION) == 0) {
            return 1;
        }
        const int orientation = header.get_int(VIPS_META_ORIENTATION);
        return orientation >= 1 && orientation <= 8 ? orientation : 1;
    } catch (...) {
        return 1;
    }
}

VImage apply_orientation(const VImage& image, int orientation)
{
    switch (orientation) {
    case 2: return image.flip(VIPS_DIRECTION_HORIZONTAL);
    case 3: return image.rot180();
    case 4: return image.flip(VIPS_DIRECTION_VERTICAL);
    case 5: return image.rot90().flip(VIPS_DIRECTION_HORIZONTAL);
    case 6: return image.rot90();
    case 7: return image.rot270().flip(VIPS_DIRECTION_HORIZONTAL);
    case 8: return image.rot270();
    default: return image;
    }
}

VImage jpeg_ready(const VImage& image)
{
    VImage ready = image;
    if (ready.has_alpha()) {
        ready = ready.extract_band(0, VImage::option()->set("n", ready.bands() - 1));
    }
    if (ready.format() != VIPS_FORMAT_UCHAR) {
        const bool grey = ready.bands() < 3;
        ready = ready.colourspace(grey ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB);
        if (ready.format() != VIPS_FORMAT_UCHAR) {
            ready = ready.cast(VIPS_FORMAT_UCHAR);
        }
    }
    return ready;
}

std::optional<Thumbnail> generate_thumbnail(const std::string& filepath, int width,
                                            const ThumbnailOptions& options) noexcept
{
    if (width < 1) {
        return std::nullopt;
    }
    try {
        ensure_image_library();
    } catch (...) {
        return std::nullopt;
    }
    const int orientation = get_orientation(filepath);
    const std::string suffix = lower_suffix(filepath);
    const bool jpeg = suffix == ".jpg" || suffix == ".jpeg";
    if (jpeg && width <= PREVIEW_MAX_WIDTH) {
        try {
            if (auto thumbnail = from_preview(filepath, width, orientation)) {
                return thumbnail;
            }
        } catch (...) {
            // A damaged preview: decode the photo itself.
        }
    }
    if (jpeg) {
        try {
            return from_reduced_jpeg(filepath, width, orientation, options);
        } catch (...) {
            // Not a JPEG the reduced decode can take: decode it whole.
        }
    }
    try {
        return from_full_decode(filepath, width, orientation, options);
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace suite
