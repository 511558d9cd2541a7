#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace suite {

// The byte limit of one IPTC field the suite writes, as ExifTool's IPTC table sets it.
struct IptcByteLimit {
    std::string_view tag; // tag name without group
    std::size_t bytes;
};

// ExifTool cuts a longer value at the byte (a split character filled with dots) and says so only
// in a minor warning, so every IPTC value is cut here first, at a character boundary.
inline constexpr std::array<IptcByteLimit, 8> IPTC_BYTE_LIMITS{{
    {"City", 32},
    {"Sub-location", 32},
    {"Province-State", 32},
    {"Country-PrimaryLocationName", 64},
    {"ObjectName", 64},
    {"Keywords", 64},
    {"Headline", 256},
    {"Caption-Abstract", 2000},
}};

// A value as it is written to IPTC.
struct IptcValue {
    std::string text;                    // the value, cut when it was longer than its limit
    std::optional<std::size_t> cut_to{}; // the limit it was cut to, when it was cut
};

// Returns the byte limit of an IPTC tag ("IPTC:City" or "City"; letter case ignored), or nothing
// for a tag without one.
[[nodiscard]] std::optional<std::size_t> iptc_byte_limit(std::string_view tag) noexcept;

// Returns `value` as it is written to the IPTC tag: whole when it fits, else its longest start
// that fits the limit and ends at a UTF-8 character boundary.
[[nodiscard]] IptcValue cut_for_iptc(std::string_view tag, std::string_view value);

// Returns whether an IPTC value is in step with its XMP twin: equal to it, or equal to it cut
// for the tag by cut_for_iptc.
[[nodiscard]] bool iptc_in_step(std::string_view tag, std::string_view iptc, std::string_view xmp);

// Returns whether an IPTC value is ExifTool's own cut of its XMP twin: the twin's first bytes up to
// the limit, a character split there filled with dots (what older writes left). Such a value is
// mended from the twin, never copied over it.
[[nodiscard]] bool exiftool_cut_of(std::string_view tag, std::string_view iptc, std::string_view xmp);

// Returns whether an IPTC value is a cut copy of its longer XMP twin: the twin cut by cut_for_iptc,
// or ExifTool's own cut of it (exiftool_cut_of). A reader then takes the XMP value.
[[nodiscard]] bool iptc_cut_of(std::string_view tag, std::string_view iptc, std::string_view xmp);

// Returns the value a reader takes of a field both copies may hold: the IPTC value, except that the
// XMP twin is taken when the IPTC copy is empty or is that twin cut for IPTC (cut_for_iptc, or
// ExifTool's own cut): a longer XMP value is never hidden behind its cut IPTC copy.
[[nodiscard]] std::string_view longer_twin(std::string_view tag, std::string_view iptc, std::string_view xmp);

// Returns " (cut to N bytes for IPTC)" for a cut value, else the empty text; log lines and change
// records append it to the value they show.
[[nodiscard]] std::string cut_note(const IptcValue& value);

} // namespace suite
