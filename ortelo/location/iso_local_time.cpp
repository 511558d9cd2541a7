#include "ortelo/location/iso_local_time.hpp"

#include <cctype>
#include <ctime>

namespace ortelo {

namespace {

// Reads exactly `count` digits at `pos`, advancing it; none when they are not all digits.
std::optional<int> digits(std::string_view text, std::size_t& pos, std::size_t count)
{
    if (pos + count > text.size()) {
        return std::nullopt;
    }
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char c = text[pos + i];
        if (std::isdigit(static_cast<unsigned char>(c)) == 0) {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    pos += count;
    return value;
}

} // namespace

LocalTime local_now()
{
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    const microseconds micros = duration_cast<microseconds>(now.time_since_epoch()) % std::chrono::seconds{1};
    const local_days day{year{local.tm_year + 1900} / month{static_cast<unsigned>(local.tm_mon + 1)} /
                         std::chrono::day{static_cast<unsigned>(local.tm_mday)}};
    return LocalTime{day} + hours{local.tm_hour} + minutes{local.tm_min} + std::chrono::seconds{local.tm_sec} +
           micros;
}

std::optional<LocalTime> parse_iso_local_time(std::string_view text)
{
    using namespace std::chrono;
    std::size_t pos = 0;
    const auto year_value = digits(text, pos, 4);
    if (!year_value) {
        return std::nullopt;
    }
    const bool extended = pos < text.size() && text[pos] == '-';
    if (extended) {
        ++pos;
    }
    const auto month_value = digits(text, pos, 2);
    if (!month_value || (extended && (pos >= text.size() || text[pos] != '-'))) {
        return std::nullopt;
    }
    if (extended) {
        ++pos;
    }
    const auto day_value = digits(text, pos, 2);
    if (!day_value) {
        return std::nullopt;
    }
    const year_month_day date{year{*year_value}, month{static_cast<unsigned>(*month_value)},
                              day{static_cast<unsigned>(*day_value)}};
    if (!date.ok()) {
        return std::nullopt;
    }
    LocalTime moment{local_days{date}};
    if (pos == text.size()) {
        return moment;
    }

    ++pos;  // any single separator character
    const auto hour_value = digits(text, pos, 2);
    if (!hour_value || *hour_value > 23) {
        return std::nullopt;
    }
    int minute_value = 0;
    int second_value = 0;
    long micro_value = 0;
    if (pos < text.size() && text[pos] == ':') {
        ++pos;
        const auto m = digits(text, pos, 2);
        if (!m || *m > 59) {
            return std::nullopt;
        }
        minute_value = *m;
        if (pos < text.size() && text[pos] == ':') {
            ++pos;
            const auto s = digits(text, pos, 2);
            if (!s || *s > 59) {
                return std::nullopt;
            }
            second_value = *s;
            if (pos < text.size() && (text[pos] == '.' || text[pos] == ',')) {
                ++pos;
                std::size_t count = 0;
                while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])) != 0) {
                    if (count < 6) {
                        micro_value = micro_value * 10 + (text[pos] - '0');
                    }
                    ++count;
                    ++pos;
                }
                if (count == 0 || count > 6) {
                    return std::nullopt;
                }
                for (std::size_t i = count; i < 6; ++i) {
                    micro_value *= 10;
                }
            }
        }
    }
    if (pos != text.size()) {
        return std::nullopt;  // a time-zone offset or anything else
    }
    moment += hours{*hour_value} + minutes{minute_value} + seconds{second_value} + microseconds{micro_value};
    return moment;
}

} // namespace ortelo
