#include "tk/photo_image.hpp"

#include <limits>
#include <stdexcept>

namespace tk {

PhotoImage::PhotoImage(Interp& interp, std::string_view owner)
    : interp_(&interp), name_(interp.unique_name("tkb_photo"))
{
    // Registered first, so a missing owner fails before the image exists.
    with_owner_ = interp.on_destroy(owner, [&interp, name = name_] {
        try {
            interp.call({"image", "delete", name});
        } catch (const TclError&) {
            // Already deleted by hand: nothing left to free.
        }
    });
    try {
        interp.call({"image", "create", "photo", name_});
    } catch (...) {
        interp.drop_destroy_handler(with_owner_);
        throw;
    }
}

void PhotoImage::destroy() noexcept
{
    interp_->drop_destroy_handler(with_owner_);
    try {
        interp_->call({"image", "delete", name_});
    } catch (const TclError&) {
        // Already deleted (by a copy, or with its window).
    } catch (const std::bad_alloc&) {
        // Nothing to report from here; the image goes with its interpreter.
    }
}

bool PhotoImage::exists() const
{
    return Tk_FindPhoto(interp_->raw(), name_.c_str()) != nullptr;
}

bool PhotoImage::put(const PixelView& pixels)
{
    if (pixels.width <= 0 || pixels.height <= 0 || (pixels.channels != 1 && pixels.channels != 3 && pixels.channels != 4)) {
        throw std::invalid_argument("photo pixels need a positive size and 1, 3 or 4 channels");
    }
    const std::size_t row = static_cast<std::size_t>(pixels.width) * static_cast<std::size_t>(pixels.channels);
    const std::size_t stride = pixels.stride == 0 ? row : pixels.stride;
    if (stride < row || stride > static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
        pixels.bytes.size() < stride * static_cast<std::size_t>(pixels.height - 1) + row) {
        throw std::invalid_argument("photo pixels: the bytes do not cover the given size");
    }
    Tk_PhotoHandle handle = Tk_FindPhoto(interp_->raw(), name_.c_str());
    if (handle == nullptr) {
        return false;
    }
    Tk_PhotoImageBlock block{};
    block.pixelPtr = const_cast<unsigned char*>(pixels.bytes.data());  // Tk only reads the block
    block.width = pixels.width;
    block.height = pixels.height;
    block.pitch = static_cast<int>(stride);
    block.pixelSize = pixels.channels;
    if (pixels.channels == 1) {
        block.offset[0] = block.offset[1] = block.offset[2] = 0;
        block.offset[3] = 1;  // past the pixel: no alpha
    } else {
        block.offset[0] = 0;
        block.offset[1] = 1;
        block.offset[2] = 2;
        block.offset[3] = 3;  // for RGB, byte 3 lies past the pixel: opaque
    }
    if (Tk_PhotoSetSize(interp_->raw(), handle, pixels.width, pixels.height) != TCL_OK ||
        Tk_PhotoPutBlock(interp_->raw(), handle, &block, 0, 0, pixels.width, pixels.height, TK_PHOTO_COMPOSITE_SET) !=
            TCL_OK) {
        throw TclError(Obj::result(interp_->raw()).str());
    }
    return true;
}

} // namespace tk
