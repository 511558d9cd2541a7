#include "ortelo/core/photo_formats.hpp"
#include "platform/text.hpp"

#include "suite/file_type.hpp"

#include <algorithm>
#include <array>
#include <string>

namespace ortelo {

bool lacks_iptc(std::string_view file_type, std::string_view path) noexcept
{
    constexpr std::array<std::string_view, 3> types{"HEIC", "HEIF", "AVIF"};
    if (!file_type.empty()) {
        return std::find(types.begin(), types.end(), file_type) != types.end();
    }
    try {
        return suite::is_heif_file(std::string{path});
    } catch (...) {
        return false;
    }
}

} // namespace ortelo
