/*
 * Takes a raw request target apart into path segments and form-decoded query pairs, and offers
 * lookup and strict integer parsing for the values found. Splitting comes before decoding, so an
 * escaped "%26" or "%3D" stays inside its field instead of dividing it.
 */
#include "vistaro/server/request_target.hpp"

#include "platform/utf8.hpp"

#include <charconv>

namespace vistaro {

namespace {

// Returns the value of one hex digit, or -1.
int hex_value(char c) noexcept
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Decodes one form field part: "+" as a blank, "%XX" as a byte, then the bytes as UTF-8.
std::string form_decode(std::string_view text)
{
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            bytes.push_back(' ');
        } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
                   hex_value(text[i + 2]) >= 0) {
            // "%41" gives 4 * 16 + 1 = 65, the byte "A"; the loop's own step then passes the "%"
            // and the skip below passes both digits.
            bytes.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
            i += 2;
        } else {
            bytes.push_back(c);
        }
    }
    // Decoded once the bytes are complete, since one character may span several escapes: "%C3%A9"
    // is two bytes but one letter.
    return platform::decode_utf8_lenient(bytes);
}

} // namespace

RequestTarget split_target(std::string_view target)
{
    RequestTarget result;
    // The fragment is cut first, so a "?" behind it opens no query: "/a#b?x=1" gives the segment
    // "a" alone.
    const auto fragment = target.find('#');
    if (fragment != std::string_view::npos)
        target = target.substr(0, fragment);
    std::string_view path = target;
    std::string_view query;
    if (const auto mark = target.find('?'); mark != std::string_view::npos) {
        path = target.substr(0, mark);
        query = target.substr(mark + 1);
    }
    while (!path.empty() && path.front() == '/')
        path.remove_prefix(1);
    while (!path.empty() && path.back() == '/')
        path.remove_suffix(1);
    if (!path.empty()) {
        std::size_t start = 0;
        for (;;) {
            const auto slash = path.find('/', start);
            // For the last segment `slash` is npos and the length is clamped to what remains. A
            // doubled inner slash yields an empty segment: "a//b" gives "a", "" and "b".
            result.segments.emplace_back(path.substr(start, slash - start));
            if (slash == std::string_view::npos)
                break;
            start = slash + 1;
        }
    }
    std::size_t start = 0;
    while (!query.empty()) {
        const auto amp = query.find('&', start);
        const auto field = query.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
        if (const auto eq = field.find('='); eq != std::string_view::npos) {
            std::string value = form_decode(field.substr(eq + 1));
            if (!value.empty())
                result.query.emplace_back(form_decode(field.substr(0, eq)), std::move(value));
        }
        if (amp == std::string_view::npos)
            break;
        // After a trailing "&" this equals the query's size, which substr still accepts; the empty
        // field is skipped and the loop ends.
        start = amp + 1;
    }
    return result;
}

std::optional<std::string> query_value(const QueryParams& query, std::string_view name)
{
    for (const auto& [key, value] : query)
        if (key == name)
            return value;
    return std::nullopt;
}

std::optional<long long> parse_integer(std::string_view text) noexcept
{
    // from_chars takes a "-" but no "+", so the plus is removed by hand; "++5" and "+-5" are then
    // refused below.
    const bool plus = !text.empty() && text.front() == '+';
    if (plus)
        text.remove_prefix(1);
    if (text.empty() || text.front() == '+' || (plus && text.front() == '-'))
        return std::nullopt;
    if (text.front() == '-' && (text.size() == 1 || text[1] < '0' || text[1] > '9'))
        return std::nullopt;
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace vistaro
