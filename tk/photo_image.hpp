#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "tk/interp.hpp"

namespace tk {

// Pixels to show: rows top to bottom, `channels` bytes per pixel (1 grey, 3 RGB, 4 RGBA), rows
// `stride` bytes apart (0 means width * channels).
struct PixelView {
    std::span<const std::uint8_t> bytes;
    int width = 0;
    int height = 0;
    int channels = 3;
    std::size_t stride = 0;
};

// A Tk photo image tied to a window: it is deleted with that window (or the interpreter), or earlier
// by destroy(). The object is a handle; copies name the same image, which is reused by every put.
// Must not outlive its Interp.
class PhotoImage {
public:
    // Creates an empty photo image owned by the window `owner`; throws TclError when it does not exist.
    PhotoImage(Interp& interp, std::string_view owner);

    // Returns the image name, for -image options.
    [[nodiscard]] const std::string& name() const noexcept { return name_; }

    // Replaces the image's size and pixels with `pixels`; returns false when the image is already
    // gone. Throws std::invalid_argument for a view whose size does not match its bytes.
    bool put(const PixelView& pixels);

    // Returns whether the image still exists (neither its window nor destroy() has ended it).
    [[nodiscard]] bool exists() const;

    // Deletes the image now and forgets the handler that would delete it with its window, so a
    // long-lived window that shows many images in turn holds only the live ones. Widgets showing
    // it go blank; later puts return false. Safe to call again or after the window went.
    void destroy() noexcept;

private:
    Interp* interp_;
    std::string name_;
    Interp::DestroyHandlerId with_owner_;  // the handler that deletes the image with its window
};

} // namespace tk
