#include "ortelo/core/constants.hpp"

#include <algorithm>
#include <cctype>
#include <string>

namespace ortelo {

bool has_image_extension(std::string_view file_name) noexcept
{
    const auto dot = file_name.rfind('.');
    if (dot == std::string_view::npos || file_name.size() - dot > 5) {
        return false;
    }
    std::string suffix{file_name.substr(dot)};
    std::transform(suffix.begin(), suffix.end(), suffix.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return std::find(IMAGE_EXTENSIONS.begin(), IMAGE_EXTENSIONS.end(), suffix) != IMAGE_EXTENSIONS.end();
}

} // namespace ortelo
