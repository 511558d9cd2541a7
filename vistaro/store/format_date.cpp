#include "vistaro/store/format_date.hpp"

#include "platform/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

namespace vistaro {

namespace {

// A calendar date.
struct Date {
    int year = 0;
    int month = 0;
    int day = 0;
};

// Returns whether the character is an ASCII digit.
bool is_digit(char c) noexcept
{
    return c >= '0' && c <= '9';
}

// Returns the value of the digits text[at, at + count).
int digits_value(std::string_view text, std::size_t at, std::size_t count) noexcept
{
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// Returns the lengths a month field may take at `at`, in the order the pattern tries them:
// "10"-"12", "01"-"09", then one digit "1"-"9".
std::vector<std::size_t> month_lengths(std::string_view text, std::size_t at)
{
    std::vector<std::size_t> lengths;
    const auto rest = text.substr(std::min(at, text.size()));
    if (rest.size() >= 2 && rest[0] == '1' && rest[1] >= '0' && rest[1] <= '2') {
        lengths.push_back(2);
    }
    if (rest.size() >= 2 && rest[0] == '0' && rest[1] >= '1' && rest[1] <= '9') {
        lengths.push_back(2);
    }
    if (!rest.empty() && rest[0] >= '1' && rest[0] <= '9') {
        lengths.push_back(1);
    }
    return lengths;
}

// Returns the (length, value) choices of a day field at `at`, in the order the pattern tries
// them: "30"-"31", "10"-"29", "01"-"09", one digit "1"-"9", a blank and one digit.
std::vector<std::pair<std::size_t, int>> day_choices(std::string_view text, std::size_t at)
{
    std::vector<std::pair<std::size_t, int>> choices;
    const auto rest = text.substr(std::min(at, text.size()));
    if (rest.size() >= 2 && is_digit(rest[0]) && is_digit(rest[1])) {
        const char first = rest[0];
        const bool two = (first == '3' && rest[1] <= '1') || first == '1' || first == '2' ||
                         (first == '0' && rest[1] != '0');
        if (two) {
            choices.emplace_back(2, digits_value(rest, 0, 2));
        }
    }
    if (!rest.empty() && rest[0] >= '1' && rest[0] <= '9') {
        choices.emplace_back(1, rest[0] - '0');
    }
    if (rest.size() >= 2 && rest[0] == ' ' && rest[1] >= '1' && rest[1] <= '9') {
        choices.emplace_back(2, rest[1] - '0');
    }
    return choices;
}

// Returns the number of days of a month in the proleptic Gregorian calendar.
int days_in_month(int year, int month) noexcept
{
    static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : DAYS[month - 1];
}

// Reads the whole text as "%Y-%m-%d": four-digit year 1 to 9999, a month and a day that exist.
std::optional<Date> parse_date(std::string_view text)
{
    if (text.size() < 4 || !std::all_of(text.begin(), text.begin() + 4, is_digit) || text.size() < 5 ||
        text[4] != '-') {
        return std::nullopt;
    }
    const int year = digits_value(text, 0, 4);
    for (const std::size_t month_length : month_lengths(text, 5)) {
        const std::size_t dash = 5 + month_length;
        if (dash >= text.size() || text[dash] != '-') {
            continue;
        }
        const int month = digits_value(text, 5, month_length);
        for (const auto& [day_length, day] : day_choices(text, dash + 1)) {
            if (dash + 1 + day_length != text.size()) {
                continue;
            }
            // The pattern matched the whole text: the date stands or falls with it.
            if (year < 1 || day > days_in_month(year, month)) {
                return std::nullopt;
            }
            return Date{year, month, day};
        }
    }
    return std::nullopt;
}

} // namespace

std::string _format_date(std::optional<std::string_view> raw)
{
    if (!raw || raw->empty()) {
        return {};
    }
    std::string text = platform::first_characters(*raw, 10);
    std::replace(text.begin(), text.end(), ':', '-');
    const auto date = parse_date(text);
    if (!date) {
        return text;
    }
    return fmt::format("{:02}/{:02}/{:02}", date->month, date->day, date->year % 100);
}

} // namespace vistaro
