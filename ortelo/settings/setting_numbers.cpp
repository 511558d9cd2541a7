/*
 * Converts between the text of settings fields and numbers. Each parser trims the text and checks
 * its whole form by hand before std::from_chars computes the value, because from_chars alone would
 * stop at trailing characters, refuse a leading "+" and accept "inf". Bad input gives an empty
 * result rather than an exception, so callers choose their own default.
 */
#include "ortelo/settings/setting_numbers.hpp"

#include <cctype>
#include <charconv>
#include <cmath>

#include "platform/text.hpp"
#include "suite/py_format.hpp"

namespace ortelo::settings {
namespace {

// Returns whether the character is a decimal digit.
bool is_digit(char c) noexcept
{
    return c >= '0' && c <= '9';
}

// Returns the position after the digits that start at `at`.
std::size_t skip_digits(std::string_view text, std::size_t at) noexcept
{
    while (at < text.size() && is_digit(text[at])) {
        ++at;
    }
    return at;
}

} // namespace

bool spells_whole(std::string_view text)
{
    const std::string value = platform::trimmed(text);
    const std::size_t start = !value.empty() && (value[0] == '+' || value[0] == '-') ? 1 : 0;
    // The first test rejects an empty text and a lone sign: for "+" the start is 1 and so is the
    // size.
    return start < value.size() && skip_digits(value, start) == value.size();
}

std::optional<std::int64_t> parse_whole(std::string_view text)
{
    if (!spells_whole(text)) {
        return std::nullopt;
    }
    // The form check above guarantees at least one character, so value[0] below is valid.
    const std::string value = platform::trimmed(text);
    // from_chars takes "-" but not "+".
    const char* first = value.data() + (value[0] == '+' ? 1 : 0);
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(first, value.data() + value.size(), number);
    // The form is already known to be right, so this catches overflow: "9223372036854775808" is
    // one above the largest value and gives nothing.
    if (error != std::errc{} || end != value.data() + value.size()) {
        return std::nullopt;
    }
    return number;
}

std::optional<double> parse_decimal(std::string_view text)
{
    const std::string value = platform::trimmed(text);
    std::size_t at = 0;
    if (at < value.size() && (value[at] == '+' || value[at] == '-')) {
        ++at;
    }
    const std::size_t integer_end = skip_digits(value, at);
    std::size_t digits = integer_end - at;
    at = integer_end;
    if (at < value.size() && value[at] == '.') {
        const std::size_t fraction_end = skip_digits(value, at + 1);
        // Digits on both sides of the point are counted together, so ".5" and "5." pass while "."
        // has none and is rejected.
        digits += fraction_end - (at + 1);
        at = fraction_end;
    }
    if (digits == 0) {
        return std::nullopt;
    }
    if (at < value.size() && (value[at] == 'e' || value[at] == 'E')) {
        std::size_t exponent = at + 1;
        if (exponent < value.size() && (value[exponent] == '+' || value[exponent] == '-')) {
            ++exponent;
        }
        const std::size_t exponent_end = skip_digits(value, exponent);
        // An exponent mark needs digits of its own: "1e" and "1e+" are rejected, "1e+3" passes.
        if (exponent_end == exponent) {
            return std::nullopt;
        }
        at = exponent_end;
    }
    if (at != value.size()) {
        return std::nullopt;
    }
    const char* first = value.data() + (value[0] == '+' ? 1 : 0);
    double number = 0.0;
    const auto [end, error] = std::from_chars(first, value.data() + value.size(), number);
    if (error != std::errc{} || end != value.data() + value.size() || !std::isfinite(number)) {
        return std::nullopt;
    }
    return number;
}

std::string setting_text(const nlohmann::ordered_json& value)
{
    // Floats must be tested first, because is_number() is true for them as well.
    if (value.is_number_float()) {
        return suite::float_repr(value.get<double>());
    }
    if (value.is_number()) {
        return value.dump();
    }
    if (value.is_string()) {
        return value.get<std::string>();
    }
    // Null leaves the field empty; other kinds show their JSON text, such as "true".
    return value.is_null() ? std::string{} : value.dump();
}

} // namespace ortelo::settings
