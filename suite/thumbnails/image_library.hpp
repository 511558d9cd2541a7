#pragma once

#include "suite/file_type.hpp"

#include <vips/vips8>

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace suite {

// Most pixels an image may declare in its header before the suite decodes it (500 megapixels):
// one pathological file must not hold a worker or memory without bound.
inline constexpr long long MAX_IMAGE_PIXELS = 500'000'000;

// Why the image library refused a file before decoding it.
enum class ImageRefusal {
    not_a_photo,  // its content is a format whose decoder is not trusted with outside files (SVG, PDF, slides, video)
    too_large,    // its header declares more than MAX_IMAGE_PIXELS pixels
};

// A file the image library refuses to decode. Not a damaged photo: callers that flag
// undecodable photos as corrupt leave these unflagged.
class ImageRefused : public std::runtime_error {
public:
    // Makes the refusal of `filepath` for `reason`, with a message naming both.
    ImageRefused(ImageRefusal reason, const std::string& filepath);

    // Returns why the file was refused.
    [[nodiscard]] ImageRefusal reason() const noexcept { return reason_; }

private:
    ImageRefusal reason_;
};

// Makes libvips ready, once per process and safe from any thread; every program and test of the
// suite starts it here. Starts it (its HEIF loader comes with it); blocks the loaders libvips
// marks as unsafe for untrusted input (SVG, PDF, slides, ImageMagick and the like), so only the
// photo formats and libvips' trusted loaders decode; turns off its operation cache, so a photo
// changed on disk is never served from an earlier decode; has it work one thread per image,
// so parallel work goes across photos; and keeps it from compiling vector code at run time, which
// is not safe on several threads at once. Throws std::runtime_error when libvips cannot start.
void ensure_image_library();

// Sets in the environment what libvips would set there when it starts (VIPSHOME, its install
// prefix, unless the user set it), so that starting it later, on any thread, leaves the
// environment untouched: a change to the environment while other threads read it (as every
// error text does) can crash them. Call from main() while the process has one thread.
void prepare_image_library() noexcept;

// Starts libvips as ensure_image_library does, then lets it compile vector code, for a process in
// which one thread alone makes images, one after another (the thumbnail worker): its resizes run
// about twice as fast, and their pixels may differ by a level or two from those made without it.
// Throws std::runtime_error when libvips cannot start.
void ensure_image_library_for_one_thread();

// Returns the file's type by content after checking, without decoding a pixel, that it may be
// decoded: starts the library when needed. Throws ImageRefused when the loader libvips would
// take for its content is blocked, or when its header declares more than MAX_IMAGE_PIXELS
// pixels; vips::VError when it cannot be opened or no loader knows it (a damaged photo).
FileType check_photo(const std::string& filepath);

// A photo check_photo lets through: its type by content and the header image it read (lazy: no
// pixel decoded yet).
struct CheckedPhoto {
    FileType type;
    vips::VImage header;
};

// Checks the photo as check_photo does and returns its type with the header image it read, so
// callers read the header once. Throws as check_photo does.
[[nodiscard]] CheckedPhoto open_checked_photo(const std::string& filepath);

// Returns the width and height of the image as its decoder gives them (a HEIF image with its
// stored rotation applied), from its header without decoding a pixel; nothing when it cannot be
// read or check_photo refuses it. Never throws.
[[nodiscard]] std::optional<std::pair<int, int>> decoded_size(const std::string& filepath) noexcept;

// What shrink_photo makes of a photo.
struct ShrinkOptions {
    int height = 0;                              // the most rows; 0: as many as the width allows
    bool upright = true;                         // turned by the photo's EXIF orientation; false: stored order
    VipsFailOn fail_on = VIPS_FAIL_ON_NONE;      // which damage makes the decode fail
};

// Returns the photo reduced to fit within `width` x options.height (never enlarged), decoded
// into memory, by libvips' thumbnailer after check_photo. A HEIF file whose own thumbnail cannot
// be read is made from its main image instead. Throws ImageRefused as check_photo does;
// vips::VError (libvips' error text cleared) when the photo cannot be decoded.
[[nodiscard]] vips::VImage shrink_photo(const std::string& filepath, int width, const ShrinkOptions& options = {});

// Forgets libvips' error text (one buffer for the whole process), so the message of a later
// failure never carries this one's. Call after catching every vips::VError.
void clear_image_errors() noexcept;

} // namespace suite
