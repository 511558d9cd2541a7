#include "suite/thumbnails/thumbnail_generator.hpp"

#include "suite/thumbnails/image_library.hpp"
#include "suite/thumbnails/mpf_previews.hpp"
#include "suite/thumbnails/raw_previews.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <span>
#include <vector>

namespace suite {

namespace {

using vips::VImage;

// The libvips field that holds a JPEG's EXIF thumbnail.
constexpr const char* EXIF_THUMBNAIL_FIELD = "jpeg-thumbnail-data";

// A preview's height may differ from the photo's aspect by this many pixels plus this share of
// itself, for the rounding of small previews.
constexpr double PREVIEW_ASPECT_SLACK_PX = 1.0;
constexpr double PREVIEW_ASPECT_SLACK_SHARE = 0.01;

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

// Returns whether a preview of `preview_w` x `preview_h` shows the picture of a photo of
// `photo_w` x `photo_h` (both as stored): the same aspect, give or take rounding.
bool same_aspect(long long preview_w, long long preview_h, long long photo_w, long long photo_h) noexcept
{
    if (preview_w < 1 || preview_h < 1 || photo_w < 1 || photo_h < 1) {
        return false;
    }
    const double expected_h = static_cast<double>(preview_w) * static_cast<double>(photo_h) / static_cast<double>(photo_w);
    return std::fabs(static_cast<double>(preview_h) - expected_h) <=
           PREVIEW_ASPECT_SLACK_PX + PREVIEW_ASPECT_SLACK_SHARE * expected_h;
}

// A decodable preview: its bytes and its stored size.
struct Preview {
    std::string bytes;
    int width = 0;
    int height = 0;
};

// Returns the previews a JPEG's own metadata names (its EXIF thumbnail, then its MPF previews)
// whose header can be read and whose aspect is the photo's; `header` is the photo's (lazy) image.
std::vector<Preview> metadata_previews(const std::string& filepath, const VImage& header)
{
    std::vector<std::string> candidates;
    if (header.get_typeof(EXIF_THUMBNAIL_FIELD) != 0) {
        std::size_t length = 0;
        const void* data = header.get_blob(EXIF_THUMBNAIL_FIELD, &length);
        candidates.emplace_back(static_cast<const char*>(data), length);
    }
    for (auto& bytes : mpf_previews(filepath)) {
        candidates.push_back(std::move(bytes));
    }
    std::vector<Preview> previews;
    for (auto& bytes : candidates) {
        try {
            const VImage image = VImage::new_from_buffer(bytes.data(), bytes.size(), "");
            if (image.get_typeof(VIPS_META_LOADER) == 0 || std::string{image.get_string(VIPS_META_LOADER)} != "jpegload_buffer" ||
                !same_aspect(image.width(), image.height(), header.width(), header.height())) {
                continue;
            }
            previews.push_back(Preview{std::move(bytes), image.width(), image.height()});
        } catch (const vips::VError&) {
            clear_image_errors();
        }
    }
    return previews;
}

// A decode at most this large (bytes) may be held in memory to serve several widths of one photo.
constexpr long long SHARED_DECODE_MAX_BYTES = 16LL * 1024 * 1024;

// A photo opened once for all the widths asked of it: its type, header and orientation, and what
// its ways share, read on first use.
struct OpenedPhoto {
    const std::string& path;
    FileType type;
    VImage header;                                // lazy: no pixel decoded
    int orientation;
    std::vector<int> planned;                     // per asked width, the decode it plans (planned_decodes)
    std::map<int, int> pending;                   // per decode, the widths not yet made that plan it
    std::optional<std::vector<Preview>> previews;  // JPEG: metadata_previews, once read
    std::map<int, VImage> decodes;                // held decodes by JPEG shrink (0: the whole photo)
};

// Returns the photo's metadata previews, read on the first call.
const std::vector<Preview>& previews_of(OpenedPhoto& photo)
{
    if (!photo.previews) {
        photo.previews = metadata_previews(photo.path, photo.header);
    }
    return *photo.previews;
}

// Returns whether the photo's decode `key` (JPEG shrink; 0 for the whole photo) is small enough to
// hold in memory.
bool holdable(const VImage& header, int key)
{
    const long long shrink = std::max(key, 1);
    const long long pixels = (header.width() / shrink) * (header.height() / shrink);
    return pixels * static_cast<long long>(VIPS_IMAGE_SIZEOF_PEL(header.get_image())) <= SHARED_DECODE_MAX_BYTES;
}

// Returns the decode `load` makes of the photo; held in memory under `key` when a width not yet
// made plans the same decode and it is small enough, so each is decoded once.
template <typename Load>
VImage shared_decode(OpenedPhoto& photo, int key, const Load& load)
{
    const auto held = photo.decodes.find(key);
    if (held != photo.decodes.end()) {
        return held->second;
    }
    if (photo.pending[key] < 1 || !holdable(photo.header, key)) {
        return load();
    }
    VImage decoded = load().copy_memory();
    photo.decodes.emplace(key, decoded);
    return decoded;
}

// Returns the EXIF orientation (1 to 8) that a checked photo's header holds; 1 for HEIF, which its
// decoder turns upright, and when there is none.
int orientation_of(FileType type, const VImage& header)
{
    if (type == FileType::heif || header.get_typeof(VIPS_META_ORIENTATION) == 0) {
        return 1;
    }
    const int orientation = header.get_int(VIPS_META_ORIENTATION);
    return orientation >= 1 && orientation <= 8 ? orientation : 1;
}

// Returns the preview to make a thumbnail of `width` from: the smallest at least that wide once
// upright, else the widest; nothing when there is none.
std::optional<Preview> choose_preview(std::vector<Preview> previews, int width, int orientation)
{
    const auto upright_width = [orientation](const Preview& p) { return swaps_sides(orientation) ? p.height : p.width; };
    std::optional<Preview> chosen;
    for (auto& preview : previews) {
        if (!chosen) {
            chosen = std::move(preview);
            continue;
        }
        const int have = upright_width(*chosen);
        const int candidate = upright_width(preview);
        const bool better = have < width ? candidate > have : (candidate >= width && candidate < have);
        if (better) {
            chosen = std::move(preview);
        }
    }
    return chosen;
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
    const VImage reduced = reduce_for_width(stored, width, orientation);
    if (orientation == 1) {
        // Upright already: the encoder reads the reduction top to bottom as it is made.
        return encode(reduced, quality, strategy);
    }
    // The reduced image is small: hold it in memory so the turns may read it in any order.
    return encode(apply_orientation(reduced.copy_memory(), orientation), quality, strategy);
}

// A preview the JPEG's own metadata names, turned by the photo's own orientation; nothing when
// it names none that fits.
std::optional<Thumbnail> from_preview(OpenedPhoto& photo, int width)
{
    const int orientation = photo.orientation;
    const auto preview = choose_preview(previews_of(photo), width, orientation);
    if (!preview) {
        return std::nullopt;
    }
    // The image reads the bytes of `preview`, which outlives it.
    const VImage image = VImage::new_from_buffer(preview->bytes.data(), preview->bytes.size(), "",
                                                 VImage::option()->set("fail_on", VIPS_FAIL_ON_TRUNCATED));
    return finish(image, width, orientation, PREVIEW_QUALITY, ThumbnailStrategy::embedded_preview);
}

// A HEIF file's own thumbnail (upright from its decoder) when it is at least `width` wide and
// shows the photo's picture; nothing when the file has none that fits.
std::optional<Thumbnail> from_heif_thumbnail(const std::string& filepath, int width, const ThumbnailOptions& options)
{
    const VImage main = VImage::heifload(filepath.c_str(), VImage::option()->set("thumbnail", false));
    const VImage header = VImage::heifload(filepath.c_str(), VImage::option()->set("thumbnail", true));
    // Without a thumbnail the loader gives the main image.
    if ((header.width() == main.width() && header.height() == main.height()) || header.width() < width ||
        !same_aspect(header.width(), header.height(), main.width(), main.height())) {
        return std::nullopt;
    }
    const VImage image = VImage::heifload(filepath.c_str(), load_options(options)->set("thumbnail", true));
    return finish(image, width, 1, PREVIEW_QUALITY, ThumbnailStrategy::embedded_preview);
}

// Returns the JPEG decode scale for a picture stored `orig_w` x `orig_h`: the largest of 1/2,
// 1/4 and 1/8 that stays at or above twice the width, else 1; throws vips::VError for a picture
// too wide to reduce.
int jpeg_shrink(long long orig_w, long long orig_h, int width)
{
    if (orig_w <= 2LL * width) {
        return 1;
    }
    const long long target_w = 2LL * width;
    const long long target_h = 2LL * width * orig_h / std::max(orig_w, 1LL);
    if (target_h == 0) {
        throw vips::VError{"the photo is too wide for a reduced decode"};
    }
    const long long n = std::min(orig_w / target_w, orig_h / target_h);
    return n >= 8 ? 8 : n >= 4 ? 4 : n >= 2 ? 2 : 1;
}

// Returns, for each of `widths`, the decode its thumbnail plans: for a JPEG its shrink (-1 when the
// width is below 1 or the photo too wide to reduce), else 0 (the whole photo). A JPEG's width takes
// the shrink of the widest asked width whose decode may be held in memory, when that is wider than
// it: one decode, still at least twice as wide as each of them, then serves them all.
std::vector<int> planned_decodes(FileType type, const VImage& header, std::span<const int> widths)
{
    std::vector<int> planned(widths.size(), -1);
    int widest = 0;
    int widest_shrink = -1;
    for (std::size_t i = 0; i < widths.size(); ++i) {
        if (widths[i] < 1) {
            continue;
        }
        if (type != FileType::jpeg) {
            planned[i] = 0;
            continue;
        }
        try {
            planned[i] = jpeg_shrink(header.width(), header.height(), widths[i]);
        } catch (const vips::VError&) {
            continue;
        }
        if (widths[i] > widest && holdable(header, planned[i])) {
            widest = widths[i];
            widest_shrink = planned[i];
        }
    }
    for (std::size_t i = 0; i < widths.size(); ++i) {
        if (type == FileType::jpeg && planned[i] > 0 && widths[i] < widest) {
            planned[i] = widest_shrink;
        }
    }
    return planned;
}

// The JPEG decoded at the scale planned for the asked width `index`: at or above twice its width.
Thumbnail from_reduced_jpeg(OpenedPhoto& photo, std::size_t index, int width, const ThumbnailOptions& options)
{
    const int shrink = photo.planned[index];
    if (shrink < 1) {
        throw vips::VError{"the photo is too wide for a reduced decode"};
    }
    const VImage image = shared_decode(photo, shrink, [&] {
        return VImage::jpegload(photo.path.c_str(), load_options(options)->set("shrink", shrink));
    });
    return finish(image, width, photo.orientation, DECODE_QUALITY, ThumbnailStrategy::reduced_jpeg);
}

// One embedded preview of a raw camera file (JPEG or TIFF), turned by the file's orientation;
// throws vips::VError when it cannot be decoded, is of another kind or declares too many pixels.
Thumbnail from_raw_preview(const RawPreview& preview, int width, int orientation)
{
    // The images read the bytes of `preview`, which outlives them.
    const VImage header = VImage::new_from_buffer(preview.bytes.data(), preview.bytes.size(), "");
    const std::string loader = header.get_typeof(VIPS_META_LOADER) != 0 ? header.get_string(VIPS_META_LOADER) : "";
    if (loader != "jpegload_buffer" && loader != "tiffload_buffer") {
        throw vips::VError{"the embedded preview is neither JPEG nor TIFF"};
    }
    if (static_cast<long long>(header.width()) * header.height() > MAX_IMAGE_PIXELS) {
        throw vips::VError{"the embedded preview declares too many pixels"};
    }
    auto* options = VImage::option()->set("fail_on", VIPS_FAIL_ON_TRUNCATED);
    if (loader == "jpegload_buffer") {
        options->set("shrink", jpeg_shrink(header.width(), header.height(), width));
    }
    const VImage image = VImage::new_from_buffer(preview.bytes.data(), preview.bytes.size(), "", options);
    return finish(image, width, orientation, PREVIEW_QUALITY, ThumbnailStrategy::embedded_preview);
}

// The whole photo, any format the library reads.
Thumbnail from_full_decode(OpenedPhoto& photo, int width, const ThumbnailOptions& options)
{
    const VImage image = shared_decode(
        photo, 0, [&] { return VImage::new_from_file(photo.path.c_str(), load_options(options)); });
    return finish(image, width, photo.orientation, DECODE_QUALITY, ThumbnailStrategy::full_decode);
}

// The thumbnail of a TIFF-based raw camera file: from its largest embedded preview that decodes,
// never from the sensor data. A file exiv2 cannot read fails as damaged; one without a usable
// preview is refused, never damaged.
template <typename Fail>
std::optional<Thumbnail> raw_thumbnail(const std::string& filepath, int width, const Fail& fail)
{
    RawPictures pictures;
    try {
        pictures = raw_previews(filepath);
    } catch (...) {
        return fail(ThumbnailFailure::damaged);
    }
    for (const auto& preview : pictures.previews) {
        try {
            return from_raw_preview(preview, width, pictures.orientation);
        } catch (const vips::VError&) {
            clear_image_errors();
        } catch (...) {
        }
    }
    return fail(ThumbnailFailure::refused);
}

} // namespace

int get_orientation(const std::string& filepath) noexcept
{
    try {
        ensure_image_library();
        if (file_type_of(filepath) == FileType::heif) {
            return 1;
        }
        return orientation_of(FileType::other, VImage::new_from_file(filepath.c_str()));
    } catch (const vips::VError&) {
        clear_image_errors();
        return 1;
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
    if (ready.interpretation() == VIPS_INTERPRETATION_CMYK) {
        // The photo's own profile when it has one, else libvips' generic CMYK profile.
        ready = ready.icc_transform("srgb", VImage::option()->set("embedded", true)->set("input_profile", "cmyk"));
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

std::vector<std::optional<Thumbnail>> generate_thumbnails(const std::string& filepath, std::span<const int> widths,
                                                         const ThumbnailOptions& options,
                                                         std::vector<ThumbnailFailure>* failures) noexcept
{
    std::vector<std::optional<Thumbnail>> thumbnails(widths.size());
    std::vector<ThumbnailFailure> why(widths.size(), ThumbnailFailure::none);
    const auto finish_all = [&]() {
        if (failures != nullptr) {
            *failures = why;
        }
        return std::move(thumbnails);
    };
    const auto fail_all = [&](ThumbnailFailure reason) {
        for (std::size_t i = 0; i < widths.size(); ++i) {
            if (widths[i] >= 1) {
                why[i] = reason;
            }
        }
        return finish_all();
    };
    for (std::size_t i = 0; i < widths.size(); ++i) {
        if (widths[i] < 1) {
            why[i] = ThumbnailFailure::damaged;
        }
    }
    if (std::none_of(widths.begin(), widths.end(), [](int w) { return w >= 1; })) {
        return finish_all();
    }
    try {
        // Every way below decodes with the library, a raw file's previews too.
        ensure_image_library();
    } catch (...) {
        return fail_all(ThumbnailFailure::damaged);
    }
    if (is_raw_camera_file(filepath)) {
        const auto raw_type = file_type_of(filepath);
        if (!raw_type) {
            return fail_all(ThumbnailFailure::damaged);
        }
        if (*raw_type == FileType::tiff || *raw_type == FileType::bigtiff) {
            for (std::size_t i = 0; i < widths.size(); ++i) {
                if (widths[i] >= 1) {
                    ThumbnailFailure reason = ThumbnailFailure::none;
                    thumbnails[i] = raw_thumbnail(filepath, widths[i], [&reason](ThumbnailFailure w) -> std::optional<Thumbnail> {
                        reason = w;
                        return std::nullopt;
                    });
                    why[i] = reason;
                }
            }
            return finish_all();
        }
        if (*raw_type == FileType::other) {
            return fail_all(ThumbnailFailure::refused);
        }
        // A JPEG, PNG or HEIF file under a raw name: its content decides, as for any file.
    }
    std::optional<OpenedPhoto> opened;
    try {
        CheckedPhoto checked = open_checked_photo(filepath);
        const int orientation = orientation_of(checked.type, checked.header);
        std::vector<int> planned = planned_decodes(checked.type, checked.header, widths);
        opened.emplace(OpenedPhoto{filepath, checked.type, std::move(checked.header), orientation, std::move(planned),
                                   {}, {}, {}});
    } catch (const ImageRefused&) {
        return fail_all(ThumbnailFailure::refused);
    } catch (const vips::VError&) {
        clear_image_errors();
        return fail_all(ThumbnailFailure::damaged);
    } catch (...) {
        return fail_all(ThumbnailFailure::damaged);
    }
    OpenedPhoto& photo = *opened;
    for (const int key : photo.planned) {
        ++photo.pending[key];
    }
    // Each way that fails hands on to the next; its error text is forgotten.
    const auto attempt = [](auto&& way) -> std::optional<Thumbnail> {
        try {
            return way();
        } catch (const vips::VError&) {
            clear_image_errors();
        } catch (...) {
        }
        return std::nullopt;
    };
    for (std::size_t i = 0; i < widths.size(); ++i) {
        const int width = widths[i];
        if (width < 1) {
            continue;
        }
        --photo.pending[photo.planned[i]];
        std::optional<Thumbnail> thumbnail;
        if (photo.type == FileType::jpeg && width <= PREVIEW_MAX_WIDTH) {
            thumbnail = attempt([&] { return from_preview(photo, width); });
        }
        if (!thumbnail && photo.type == FileType::jpeg) {
            thumbnail = attempt([&]() -> std::optional<Thumbnail> { return from_reduced_jpeg(photo, i, width, options); });
        }
        if (!thumbnail && photo.type == FileType::heif) {
            thumbnail = attempt([&] { return from_heif_thumbnail(filepath, width, options); });
        }
        if (!thumbnail) {
            thumbnail = attempt([&]() -> std::optional<Thumbnail> { return from_full_decode(photo, width, options); });
        }
        if (!thumbnail) {
            why[i] = ThumbnailFailure::damaged;
        }
        thumbnails[i] = std::move(thumbnail);
    }
    return finish_all();
}

std::optional<Thumbnail> generate_thumbnail(const std::string& filepath, int width, const ThumbnailOptions& options,
                                            ThumbnailFailure* failure) noexcept
{
    const int widths[] = {width};
    std::vector<ThumbnailFailure> failures;
    auto thumbnails = generate_thumbnails(filepath, widths, options, &failures);
    if (failure != nullptr) {
        *failure = failures.empty() ? ThumbnailFailure::damaged : failures[0];
    }
    return thumbnails.empty() ? std::nullopt : std::move(thumbnails[0]);
}

} // namespace suite
