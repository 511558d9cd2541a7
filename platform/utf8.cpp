#include "platform/utf8.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include <glib.h>

namespace platform {

namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

// Returns the length of the well-formed sequence starting at `pos`, or, when it is ill-formed,
// the negated length of its maximal subpart (the lead byte and the continuation bytes that
// could still have begun a well-formed sequence; at least one byte).
std::ptrdiff_t scan_sequence(std::string_view bytes, std::size_t pos) noexcept
{
    const auto lead = static_cast<std::uint8_t>(bytes[pos]);
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    std::uint8_t second_low = 0x80;
    std::uint8_t second_high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) {
            second_low = 0xA0; // no overlong forms
        } else if (lead == 0xED) {
            second_high = 0x9F; // no surrogates
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) {
            second_low = 0x90; // no overlong forms
        } else if (lead == 0xF4) {
            second_high = 0x8F; // nothing past U+10FFFF
        }
    } else {
        return -1; // a stray continuation byte, C0, C1 or F5..FF
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (pos + i >= bytes.size()) {
            return -static_cast<std::ptrdiff_t>(i);
        }
        const auto byte = static_cast<std::uint8_t>(bytes[pos + i]);
        const std::uint8_t low = i == 1 ? second_low : 0x80;
        const std::uint8_t high = i == 1 ? second_high : 0xBF;
        if (byte < low || byte > high) {
            return -static_cast<std::ptrdiff_t>(i);
        }
    }
    return static_cast<std::ptrdiff_t>(length);
}

// Returns the position of the first byte at or after `pos` that is not ASCII (or the end),
// testing eight bytes at a time.
std::size_t skip_ascii(std::string_view bytes, std::size_t pos) noexcept
{
    constexpr std::uint64_t HIGH_BITS = 0x8080808080808080ULL;
    while (pos + sizeof(std::uint64_t) <= bytes.size()) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes.data() + pos, sizeof word);
        if ((word & HIGH_BITS) != 0) {
            break;
        }
        pos += sizeof word;
    }
    while (pos < bytes.size() && static_cast<std::uint8_t>(bytes[pos]) < 0x80) {
        ++pos;
    }
    return pos;
}

} // namespace

bool is_valid_utf8(std::string_view bytes) noexcept
{
    std::size_t pos = skip_ascii(bytes, 0);
    while (pos < bytes.size()) {
        const auto length = scan_sequence(bytes, pos);
        if (length < 0) {
            return false;
        }
        pos = skip_ascii(bytes, pos + static_cast<std::size_t>(length));
    }
    return true;
}

std::string decode_utf8_lenient(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    std::size_t kept_from = 0; // start of the well-formed run not yet copied
    std::size_t pos = skip_ascii(bytes, 0);
    while (pos < bytes.size()) {
        const auto length = scan_sequence(bytes, pos);
        if (length > 0) {
            pos = skip_ascii(bytes, pos + static_cast<std::size_t>(length));
            continue;
        }
        text.append(bytes.substr(kept_from, pos - kept_from));
        text.append(REPLACEMENT);
        pos += static_cast<std::size_t>(-length);
        kept_from = pos;
        pos = skip_ascii(bytes, pos);
    }
    text.append(bytes.substr(kept_from));
    return text;
}

std::string first_characters(std::string_view text, std::size_t count)
{
    std::size_t at = 0;
    std::size_t seen = 0;
    while (at < text.size() && seen < count) {
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) {
            ++at;
        }
        ++seen;
    }
    return std::string{text.substr(0, at)};
}

std::string unicode_lower(std::string_view text)
{
    bool plain = true;
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80 || (c >= 'A' && c <= 'Z')) {
            plain = false;
            break;
        }
    }
    if (plain) {
        return std::string{text};  // ASCII without capitals: nothing to map
    }
    const std::string valid = is_valid_utf8(text) ? std::string{text} : decode_utf8_lenient(text);
    const std::unique_ptr<gchar, decltype(&g_free)> lower{
        g_utf8_strdown(valid.data(), static_cast<gssize>(valid.size())), &g_free};
    return lower ? std::string{lower.get()} : valid;
}

} // namespace platform
