#include "suite/thumbnails/image_library.hpp"

#include <vips/vips8>

#include <stdexcept>

namespace suite {

void ensure_image_library()
{
    static const bool started = [] {
        if (VIPS_INIT("suite") != 0) {
            return false;
        }
        vips_cache_set_max(0);
        vips_concurrency_set(1);
        return true;
    }();
    if (!started) {
        throw std::runtime_error("libvips could not start");
    }
}

} // namespace suite
