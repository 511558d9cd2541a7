#include "ortelo/pipeline/filmstrip_image.hpp"

namespace ortelo {

vips::VImage make_filmstrip_image(const std::string& filepath)
{
    constexpr int box = 300;
    return vips::VImage::thumbnail(filepath.c_str(), box,
                                   vips::VImage::option()->set("height", box)->set("size", VIPS_SIZE_DOWN))
        .copy_memory();
}

} // namespace ortelo
