#include "ortelo/core/photo_formats.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace ortelo {

bool lacks_iptc(std::string_view file_type, std::string_view path) noexcept
{
    constexpr std::array<std::string_view, 3> types{"HEIC", "HEIF", "AVIF"};
    if (!file_type.empty()) {
        return std::find(types.begin(), types.end(), file_type) != types.end();
    }
    const auto dot = path.rfind('.');
    if (dot == std::string_view::npos) {
        return false;
    }
    std::string suffix{path.substr(dot)};
    std::transform(suffix.begin(), suffix.end(), suffix.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return suffix == ".heic" || suffix == ".heif" || suffix == ".avif";
}

} // namespace ortelo
