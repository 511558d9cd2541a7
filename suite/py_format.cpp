#include "suite/py_format.hpp"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cmath>
#include <ctime>
#include <stdexcept>
#include <system_error>

namespace suite {

namespace {

// Outside these bounds Python's round() gives the value itself (more digits than a double
// holds) or a signed zero (coarser than the largest double).
constexpr int kMostDigits = 323;
constexpr int kFewestDigits = -308;

// Room for any double's integer digits, sign, point and kMostDigits decimals.
constexpr std::size_t kFixedRoom = 320 + kMostDigits;

// Rounds a finite, non-zero value to a multiple of 10^power (1 <= power <= 308), ties to even
// on the exact binary value. Returns a signed infinity when the result overflows.
double round_to_power_of_ten(double value, int power) noexcept
{
    const double magnitude = std::fabs(value);
    const double whole = std::trunc(magnitude);
    const bool has_fraction = whole != magnitude;

    // The exact integer digits of the whole part, left-padded with zeros so that at least one
    // digit stays in front of the `power` digits that are rounded away. text[0] is kept free
    // for a carry.
    std::array<char, 400> text{};
    std::array<char, 320> digits{};
    const auto printed = std::to_chars(digits.data(), digits.data() + digits.size(), whole,
                                       std::chars_format::fixed, 0);
    const auto digit_count = static_cast<std::size_t>(printed.ptr - digits.data());
    const auto kept_minimum = static_cast<std::size_t>(power) + 1;
    const std::size_t length = digit_count > kept_minimum ? digit_count : kept_minimum;
    const std::size_t padding = length - digit_count;
    for (std::size_t i = 0; i < padding; ++i) {
        text[1 + i] = '0';
    }
    for (std::size_t i = 0; i < digit_count; ++i) {
        text[1 + padding + i] = digits[i];
    }

    const std::size_t head_end = 1 + length - static_cast<std::size_t>(power);
    // Compare the dropped digits with one half of 10^power: "5000...".
    int against_half = text[head_end] < '5' ? -1 : (text[head_end] > '5' ? 1 : 0);
    for (std::size_t i = head_end + 1; against_half == 0 && i < 1 + length; ++i) {
        if (text[i] != '0') {
            against_half = 1;
        }
    }
    if (against_half == 0 && has_fraction) {
        against_half = 1;
    }
    const bool head_is_odd = ((text[head_end - 1] - '0') % 2) == 1;
    const bool round_up = against_half > 0 || (against_half == 0 && head_is_odd);

    std::size_t first = 1;
    if (round_up) {
        std::size_t i = head_end;
        while (i > 1 && text[i - 1] == '9') {
            text[i - 1] = '0';
            --i;
        }
        if (i > 1) {
            ++text[i - 1];
        } else {
            text[0] = '1';
            first = 0;
        }
    }

    // "<head>e<power>" read back gives the correctly rounded double.
    char* end = text.data() + head_end;
    *end++ = 'e';
    end = std::to_chars(end, text.data() + text.size(), power).ptr;
    double result = 0.0;
    const auto parsed = std::from_chars(text.data() + first, end, result);
    if (parsed.ec == std::errc::result_out_of_range) {
        result = HUGE_VAL;
    }
    return std::copysign(result, value);
}

// Returns `digits` (an optional "-" and decimal digits) with "," between groups of three.
std::string insert_group_separators(std::string_view digits)
{
    std::string out;
    std::size_t start = 0;
    if (!digits.empty() && digits.front() == '-') {
        out.push_back('-');
        start = 1;
    }
    const std::size_t count = digits.size() - start;
    out.reserve(out.size() + count + count / 3);
    for (std::size_t i = 0; i < count; ++i) {
        if (i != 0 && (count - i) % 3 == 0) {
            out.push_back(',');
        }
        out.push_back(digits[start + i]);
    }
    return out;
}

// Returns the broken-down local time of the whole second holding `when`.
std::tm local_calendar_time(std::chrono::system_clock::time_point when)
{
    const auto second = std::chrono::floor<std::chrono::seconds>(when);
    const std::time_t stamp = std::chrono::system_clock::to_time_t(second);
    std::tm calendar{};
    if (::localtime_r(&stamp, &calendar) == nullptr) {
        throw std::out_of_range{"time outside the calendar range"};
    }
    return calendar;
}

} // namespace

double round_half_even(double value, int ndigits) noexcept
{
    if (!std::isfinite(value) || value == 0.0 || ndigits > kMostDigits) {
        return value;
    }
    if (ndigits < kFewestDigits) {
        return 0.0 * value;
    }
    if (ndigits < 0) {
        return round_to_power_of_ten(value, -ndigits);
    }
    // Fixed-point to_chars rounds the exact binary value with ties to even, like printf's "%.*f".
    std::array<char, kFixedRoom> text{};
    const auto printed = std::to_chars(text.data(), text.data() + text.size(), value,
                                       std::chars_format::fixed, ndigits);
    if (printed.ec != std::errc{}) {
        return value;
    }
    double result = value;
    std::from_chars(text.data(), printed.ptr, result);
    return result;
}

std::string float_repr(double value)
{
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    // The shortest digits that read back as `value`, as "-d.ddde+XX".
    std::array<char, 32> text{};
    const auto printed = std::to_chars(text.data(), text.data() + text.size(), value,
                                       std::chars_format::scientific);
    const std::string_view scientific(text.data(), static_cast<std::size_t>(printed.ptr - text.data()));
    const bool negative = scientific.front() == '-';
    const auto e_at = scientific.find('e');
    std::string digits;
    for (const char c : scientific.substr(negative ? 1 : 0, e_at - (negative ? 1 : 0))) {
        if (c != '.') {
            digits.push_back(c);
        }
    }
    std::string_view exponent_text = scientific.substr(e_at + 1);
    if (exponent_text.front() == '+') {
        exponent_text.remove_prefix(1);
    }
    int exponent = 0;
    std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);

    std::string out = negative ? "-" : "";
    const auto count = static_cast<int>(digits.size());
    if (exponent < -4 || exponent >= 16) {
        out += digits.front();
        if (count > 1) {
            out += '.';
            out.append(digits, 1);
        }
        out += fmt::format("e{}{:02}", exponent < 0 ? '-' : '+', exponent < 0 ? -exponent : exponent);
        return out;
    }
    const int point = exponent + 1;  // digits in front of the decimal point
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else if (point < count) {
        out.append(digits, 0, static_cast<std::size_t>(point));
        out += '.';
        out.append(digits, static_cast<std::size_t>(point));
    } else {
        out += digits;
        out.append(static_cast<std::size_t>(point - count), '0');
        out += ".0";
    }
    return out;
}

std::string group_thousands(std::int64_t value)
{
    std::array<char, 24> text{};
    const auto printed = std::to_chars(text.data(), text.data() + text.size(), value);
    return insert_group_separators({text.data(), static_cast<std::size_t>(printed.ptr - text.data())});
}

std::string group_thousands_fixed(double value, int decimals)
{
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    const int places = decimals < 0 ? 0 : decimals;
    std::string text(kFixedRoom + static_cast<std::size_t>(places), '\0');
    const auto printed = std::to_chars(text.data(), text.data() + text.size(), value,
                                       std::chars_format::fixed, places);
    text.resize(static_cast<std::size_t>(printed.ptr - text.data()));
    const auto point = text.find('.');
    std::string out = insert_group_separators(std::string_view(text).substr(0, point));
    if (point != std::string::npos) {
        out.append(text, point);
    }
    return out;
}

std::string iso_local_datetime(std::chrono::system_clock::time_point when)
{
    const std::tm calendar = local_calendar_time(when);
    const auto micro = std::chrono::floor<std::chrono::microseconds>(when)
                       - std::chrono::floor<std::chrono::seconds>(when);
    std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", calendar.tm_year + 1900,
                                  calendar.tm_mon + 1, calendar.tm_mday, calendar.tm_hour, calendar.tm_min,
                                  calendar.tm_sec);
    if (micro.count() != 0) {
        out += fmt::format(".{:06}", micro.count());
    }
    return out;
}

std::string format_local_time(std::chrono::system_clock::time_point when, std::string_view strftime_format)
{
    if (strftime_format.empty()) {
        return {};
    }
    const std::tm calendar = local_calendar_time(when);
    const std::string format(strftime_format);
    // strftime gives 0 both for "does not fit" and for an empty result: grow up to a bound.
    const std::size_t largest = 4096 + 256 * format.size();
    for (std::size_t room = 64 + 4 * format.size(); room <= largest; room *= 2) {
        std::string out(room, '\0');
        const std::size_t length = std::strftime(out.data(), out.size(), format.c_str(), &calendar);
        if (length != 0) {
            out.resize(length);
            return out;
        }
    }
    return {};
}

} // namespace suite
