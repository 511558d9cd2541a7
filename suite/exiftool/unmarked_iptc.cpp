/*
 * Undoes ExifTool's Latin reading of IPTC bytes and replaces it with the UTF-8 reading where the
 * bytes allow it. The overload for an answer object sorts pointers to its IPTC texts by record and
 * hands each record to the overload for plain values. That one turns the texts back into bytes
 * with latin1_bytes and writes nothing until the whole set has passed. The pointers lead into the
 * caller's object, so the change happens in place.
 */
#include "suite/exiftool/unmarked_iptc.hpp"

#include "platform/utf8.hpp"

#include <algorithm>
#include <array>
#include <vector>

namespace suite {

namespace {

// The characters ExifTool's Latin charset (Windows-1252) gives the bytes 0x80..0x9F, by byte.
constexpr std::array<char16_t, 32> CP1252_HIGH{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Returns the record a key of an answer object names: 1 for the record ExifTool writes ("IPTC:",
// or a bare key of `bare_iptc_keys`), 2 for a second one ("IPTC2:"), 0 for no IPTC member.
int iptc_record(std::string_view key, std::span<const std::string_view> bare_iptc_keys) noexcept
{
    // The colon is part of the prefix, so "IPTC2:City" does not match here.
    if (key.starts_with("IPTC:") || std::find(bare_iptc_keys.begin(), bare_iptc_keys.end(), key) != bare_iptc_keys.end()) {
        return 1;
    }
    return key.starts_with("IPTC2:") ? 2 : 0;
}

// Returns whether the object marks its IPTC UTF-8.
bool marked_utf8(const nlohmann::json& object)
{
    for (const char* key : {"IPTC:CodedCharacterSet", "CodedCharacterSet"}) {
        const auto found = object.find(key);
        // The type is tested before get_ref, which throws for a value that is not a string.
        if (found != object.end() && found->is_string() && found->get_ref<const std::string&>() == "UTF8") {
            return true;
        }
    }
    return false;
}

} // namespace

std::optional<std::string> latin1_bytes(std::string_view text)
{
    std::string bytes;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Gives the low six bits of the k-th byte after the lead byte, so it has to be called
        // before `i` moves on.
        const auto next = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]) & 0x3F; };
        char32_t cp = 0;
        if (c < 0x80) {
            cp = c;
            i += 1;
        } else if ((c & 0xE0) == 0xC0 && i + 1 < text.size()) {
            // For "ü", C3 BC, this gives (3 << 6) | 3C = FC.
            cp = ((c & 0x1F) << 6) | next(1);
            i += 2;
        } else if ((c & 0xF0) == 0xE0 && i + 2 < text.size()) {
            cp = ((c & 0x0F) << 12) | (next(1) << 6) | next(2);
            i += 3;
        } else {
            // A four-byte character lies above U+FFFF and has no Windows-1252 byte; a sequence cut
            // off by the end of the text ends here too.
            return std::nullopt;
        }
        // In these ranges the code point equals the byte; 80 to 9F has to go through the table.
        if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
            bytes += static_cast<char>(cp);
            continue;
        }
        const auto found = std::find(CP1252_HIGH.begin(), CP1252_HIGH.end(), static_cast<char16_t>(cp));
        if (cp > 0xFFFF || found == CP1252_HIGH.end()) {
            return std::nullopt;
        }
        // The place in the table gives the byte: "€" is at 0 and becomes 80, "Ÿ" at 31 becomes 9F.
        bytes += static_cast<char>(0x80 + (found - CP1252_HIGH.begin()));
    }
    return bytes;
}

void read_unmarked_iptc_as_written(std::span<std::string* const> values)
{
    // Holds the new texts back until the last value has passed, since a later one may still prove
    // to be Latin-1.
    std::vector<std::pair<std::string*, std::string>> decoded;
    for (std::string* value : values) {
        const auto bytes = latin1_bytes(*value);
        if (!bytes) {
            return;
        }
        // Equal bytes mean pure ASCII, as any other character takes more bytes in UTF-8 than the
        // one it came from. Such a value has no say in the decision.
        if (*bytes != *value) {
            if (!platform::is_valid_utf8(*bytes)) {
                return;
            }
            decoded.emplace_back(value, *bytes);
        }
    }
    for (auto& [value, text] : decoded) {
        *value = std::move(text);
    }
}

void read_unmarked_iptc_as_written(nlohmann::json& object, std::span<const std::string_view> bare_iptc_keys)
{
    if (!object.is_object() || marked_utf8(object)) {
        return;
    }
    // Each record is taken by its own bytes: the suite's writes look at the first record alone.
    std::array<std::vector<std::string*>, 3> values;
    // No member is added or removed while the pointers are held, so they stay valid until the
    // calls below. Slot 0 of `values` stays empty.
    for (auto& [key, value] : object.items()) {
        const int number = iptc_record(key, bare_iptc_keys);
        if (number == 0) {
            continue;
        }
        auto& record = values.at(static_cast<std::size_t>(number));
        if (value.is_string()) {
            record.push_back(&value.get_ref<std::string&>());
        } else if (value.is_array()) {
            // Texts directly in the list are taken; a list within the list is not entered.
            for (auto& item : value) {
                if (item.is_string()) {
                    record.push_back(&item.get_ref<std::string&>());
                }
            }
        }
    }
    // A record without texts passes through with no effect.
    read_unmarked_iptc_as_written(values[1]);
    read_unmarked_iptc_as_written(values[2]);
}

} // namespace suite
