#include "platform/text.hpp"

#include <algorithm>

namespace platform {

namespace {

// Returns the byte with A-Z lowered.
constexpr char lower(char c) noexcept
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Returns the byte with a-z raised.
constexpr char upper(char c) noexcept
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

} // namespace

std::string_view trim(std::string_view text) noexcept
{
    const auto first = text.find_first_not_of(ASCII_BLANKS);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(ASCII_BLANKS) - first + 1);
}

std::string trimmed(std::string_view text)
{
    return std::string{trim(text)};
}

std::string ascii_lower(std::string_view text)
{
    std::string lowered{text};
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), lower);
    return lowered;
}

std::string ascii_upper(std::string_view text)
{
    std::string raised{text};
    std::transform(raised.begin(), raised.end(), raised.begin(), upper);
    return raised;
}

bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) noexcept
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) { return lower(x) == lower(y); });
}

} // namespace platform
