#include "ortelo/pipeline/filmstrip_image.hpp"

#include "suite/thumbnails/image_library.hpp"

namespace ortelo {

vips::VImage make_filmstrip_image(const std::string& filepath)
{
    constexpr int box = 300;
    return suite::shrink_photo(filepath, box, {.height = box});
}

} // namespace ortelo
