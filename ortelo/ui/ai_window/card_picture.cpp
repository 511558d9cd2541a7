/*
 * Turns photo files into pixels ready for Tk and keeps the recent ones. A photo is decoded once at
 * the largest size a card needs, then `card_frame` reduces that picture for each box and
 * `frame_view` exposes its bytes without copying them. The cache holds shared pointers, so a
 * picture dropped from it lives on while a card still uses it.
 */
#include "ortelo/ui/ai_window/card_picture.hpp"

#include <span>

#include "suite/thumbnails/image_library.hpp"

namespace ortelo::ui {
namespace {

// Returns `image` as 8-bit RGB: any colour space to sRGB, 16 bits to 8, alpha dropped.
vips::VImage as_rgb8(vips::VImage image)
{
    // Alpha is the last band, so keeping all but one turns RGBA into three bands and grey with
    // alpha into one.
    if (image.has_alpha()) {
        image = image.extract_band(0, vips::VImage::option()->set("n", image.bands() - 1));
    }
    if (image.interpretation() != VIPS_INTERPRETATION_sRGB || image.bands() != 3) {
        image = image.colourspace(VIPS_INTERPRETATION_sRGB);
    }
    if (image.bands() > 3) {
        image = image.extract_band(0, vips::VImage::option()->set("n", 3));
    }
    if (image.format() != VIPS_FORMAT_UCHAR) {
        image = image.cast(VIPS_FORMAT_UCHAR);
    }
    return image;
}

} // namespace

CardPicture decode_card_picture(const std::string& filepath, PixelSize largest)
{
    vips::VImage upright =
        suite::shrink_photo(filepath, std::max(1, largest.width), {.height = std::max(1, largest.height)});
    // libvips works lazily: `as_rgb8` mostly sets up operations, and `copy_memory` runs them.
    // Pixel errors therefore surface here and not later, when a card draws the picture.
    try {
        return std::make_shared<const vips::VImage>(as_rgb8(upright).copy_memory());
    } catch (const vips::VError&) {
        suite::clear_image_errors();
        throw;
    }
}

vips::VImage card_frame(const vips::VImage& picture, PixelSize box)
{
    const PixelSize size = fit_inside({picture.width(), picture.height()}, box);
    if (size.width == picture.width() && size.height == picture.height()) {
        return picture;
    }
    try {
        // Each side has its own scale because `fit_inside` rounds to whole pixels: 4000 x 3000 to
        // 133 x 100 needs 0.03325 across and 0.03333 down.
        return picture
            .resize(static_cast<double>(size.width) / picture.width(),
                    vips::VImage::option()
                        ->set("vscale", static_cast<double>(size.height) / picture.height())
                        ->set("kernel", VIPS_KERNEL_LANCZOS3))
            .copy_memory();
    } catch (const vips::VError&) {
        suite::clear_image_errors();
        throw;
    }
}

tk::PixelView frame_view(const vips::VImage& frame)
{
    // The byte count assumes three 8-bit bands and no padding between rows, so 100 x 60 pixels
    // make 18000 bytes.
    const auto* bytes = static_cast<const std::uint8_t*>(frame.data());
    const std::size_t size = static_cast<std::size_t>(frame.width()) * static_cast<std::size_t>(frame.height()) * 3;
    return {std::span<const std::uint8_t>(bytes, size), frame.width(), frame.height(), 3, 0};
}

CardPicture CardPictureCache::find(const std::string& filepath, PixelSize largest)
{
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->filepath != filepath) {
            continue;
        }
        // Both sides must be covered: a picture kept for 400 x 300 does not serve a request for
        // 500 x 200.
        if (it->box.width >= largest.width && it->box.height >= largest.height) {
            entries_.splice(entries_.begin(), entries_, it);
            return entries_.front().picture;
        }
        // The search can stop here, since `keep` leaves at most one entry per path.
        return nullptr;
    }
    return nullptr;
}

void CardPictureCache::keep(const std::string& filepath, PixelSize box, CardPicture picture)
{
    std::erase_if(entries_, [&filepath](const Entry& entry) { return entry.filepath == filepath; });
    entries_.push_front(Entry{filepath, box, std::move(picture)});
    // With a capacity of 0 even the new entry goes at once; `get` still returns its own pointer to
    // the picture.
    while (entries_.size() > capacity_) {
        entries_.pop_back();
    }
}

CardPicture CardPictureCache::get(const std::string& filepath, PixelSize largest)
{
    if (CardPicture kept = find(filepath, largest)) {
        return kept;
    }
    CardPicture picture = decode_card_picture(filepath, largest);
    ++decodes_;
    keep(filepath, largest, picture);
    return picture;
}

} // namespace ortelo::ui
