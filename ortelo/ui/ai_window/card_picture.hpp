#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <string>

#include <vips/vips8>

#include "ortelo/ui/ai_window/card_geometry.hpp"
#include "tk/photo_image.hpp"

namespace ortelo::ui {

// A photo ready for the cards: upright (all eight EXIF orientations; HEIF as its decoder gives
// it), 8-bit RGB, held in memory. Shared by the cards that show the same photo.
using CardPicture = std::shared_ptr<const vips::VImage>;

// Decodes the photo at `filepath` for cards no larger than `largest`: shrunk while loading to fit
// inside it (never enlarged), turned upright, and made 8-bit RGB from any source (16-bit, grey,
// grey with alpha, palette, RGBA: alpha dropped). Throws suite::ImageRefused for a file the image
// library refuses (not a photo, too many pixels) and vips::VError for one it cannot decode.
[[nodiscard]] CardPicture decode_card_picture(const std::string& filepath, PixelSize largest);

// Returns `picture` reduced with the Lanczos filter to fit inside `box` (aspect kept, never
// enlarged), as packed 8-bit RGB rows in memory. Throws vips::VError when it cannot be made.
[[nodiscard]] vips::VImage card_frame(const vips::VImage& picture, PixelSize box);

// Returns a view of an in-memory 8-bit RGB image for tk::PhotoImage::put; valid while `frame` lives.
[[nodiscard]] tk::PixelView frame_view(const vips::VImage& frame);

// The decoded photos the cards showed last, by path, so a photo that moves from NEXT to ANALYZING
// to COMPLETED is decoded once. Holds at most `capacity` photos, dropping the least recently used.
// Tk thread only.
class CardPictureCache {
public:
    // An empty cache of at most `capacity` photos.
    explicit CardPictureCache(std::size_t capacity) : capacity_(capacity) {}

    // Returns the photo at `filepath` for cards up to `largest`, from the cache when it was decoded
    // for a box at least that large, else decoded now (and kept). Throws as decode_card_picture;
    // a failure is not kept, so the next filling tries again.
    [[nodiscard]] CardPicture get(const std::string& filepath, PixelSize largest);

    // Returns the photo at `filepath` when it was kept for a box at least as large as `largest`,
    // else null; never decodes.
    [[nodiscard]] CardPicture find(const std::string& filepath, PixelSize largest);

    // Keeps `picture`, decoded elsewhere for the box `box`, as the photo at `filepath`.
    void keep(const std::string& filepath, PixelSize box, CardPicture picture);

    // Returns how many photos have been decoded so far.
    [[nodiscard]] std::size_t decode_count() const noexcept { return decodes_; }

private:
    // One kept photo.
    struct Entry {
        std::string filepath;
        PixelSize box;        // the box it was decoded for
        CardPicture picture;
    };
    std::size_t capacity_;
    std::list<Entry> entries_;  // most recently used first
    std::size_t decodes_ = 0;
};

} // namespace ortelo::ui
