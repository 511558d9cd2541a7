#include "suite/thumbnails/exiv2_library.hpp"

#include <exiv2/exiv2.hpp>

#include <mutex>

namespace suite {

void ensure_exiv2()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::XmpParser::initialize();
        Exiv2::enableBMFF(true);
    });
}

} // namespace suite
