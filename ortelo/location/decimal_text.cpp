#include "ortelo/location/decimal_text.hpp"

#include <array>
#include <charconv>
#include <cmath>

namespace ortelo {

std::string plain_decimal(double value)
{
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value > 0 ? "inf" : "-inf";
    }
    if (value == 0.0) {
        return "0";  // also for -0.0
    }
    std::array<char, 400> text{};
    const auto [end, error] = std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (error != std::errc{}) {
        return std::to_string(value);
    }
    return std::string{text.data(), end};
}

} // namespace ortelo
