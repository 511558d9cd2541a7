#include "ortelo/core/constants.hpp"
#include "platform/text.hpp"

#include <algorithm>
#include <cctype>
#include <string>

namespace ortelo {

namespace {

// Returns whether the suffix of `file_name` from its last dot, lower-cased, is in `suffixes`.
template <std::size_t N>
bool suffix_in(std::string_view file_name, const std::array<std::string_view, N>& suffixes) noexcept
{
    const auto dot = file_name.rfind('.');
    if (dot == std::string_view::npos || file_name.size() - dot > 5) {
        return false;
    }
    const std::string suffix = platform::ascii_lower(file_name.substr(dot));
    return std::find(suffixes.begin(), suffixes.end(), suffix) != suffixes.end();
}

} // namespace

bool has_image_extension(std::string_view file_name) noexcept
{
    return suffix_in(file_name, IMAGE_EXTENSIONS);
}

bool has_count_extension(std::string_view file_name) noexcept
{
    return suffix_in(file_name, IMAGE_EXTS);
}

} // namespace ortelo
