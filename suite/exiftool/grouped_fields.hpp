#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace suite {

// Taking a field from an object of ExifTool's "-json -G1" answer ("IPTC:City", "IPTC2:City"),
// whose keys come in alphabetical order: each field is looked up in a named order of groups,
// never by the first key, and empty values and empty list items count as absent. Real files
// carry blank second IPTC records, stray EXIF sizes in PNGs and unsigned GPS records.

// The IPTC copies of a field: the first record, then a second one some agencies add.
inline constexpr std::array<std::string_view, 2> IPTC_GROUPS{"IPTC", "IPTC2"};

// Where a photo's pixel size stands: the file's own header (JPEG frame, PNG header, HEIF
// item), then the TIFF/EXIF directory; other groups only after these.
inline constexpr std::array<std::string_view, 4> SIZE_GROUPS{"File", "PNG", "QuickTime", "IFD0"};

// Whether a field may also come from groups outside the named order (in key order, after them).
enum class OtherGroups { refused, taken_last };

// Returns the first member "GROUP:name" whose value is not empty, trying `groups` in order and
// then, with OtherGroups::taken_last, every other group in key order; nullptr when none.
[[nodiscard]] const nlohmann::json* grouped_member(const nlohmann::json& object, std::span<const std::string_view> groups,
                                                   std::string_view name,
                                                   OtherGroups others = OtherGroups::refused);

// Returns the field as text: a list's non-empty items joined by ", "; "" when it is absent.
[[nodiscard]] std::string grouped_text(const nlohmann::json& object, std::span<const std::string_view> groups,
                                       std::string_view name, OtherGroups others = OtherGroups::refused);

// Returns the field as a list of its non-empty items (a single value as one item).
[[nodiscard]] std::vector<std::string> grouped_list(const nlohmann::json& object,
                                                    std::span<const std::string_view> groups, std::string_view name,
                                                    OtherGroups others = OtherGroups::refused);

// Returns the field a reader asked for as "GROUP:Name" ("IPTC:City", "XMP-dc:Subject") as text
// (non-empty items joined by ", "; "" when absent): from that group, an IPTC field also from a
// second IPTC record (IPTC_GROUPS) when the first holds no value.
[[nodiscard]] std::string tag_text(const nlohmann::json& object, std::string_view tag);

// Returns the field asked for as "GROUP:Name" as a list of its non-empty items, taken as tag_text takes it.
[[nodiscard]] std::vector<std::string> tag_list(const nlohmann::json& object, std::string_view tag);

// Returns a field kept both in IPTC and in XMP (`iptc_tag` "IPTC:City", `xmp_tag`
// "XMP-photoshop:City") as text, as the suite's readers take it: the IPTC copy (taken as tag_text
// takes it), else the XMP copy; the XMP copy also where the IPTC one is its cut twin
// (longer_twin), so a longer XMP value never gives way to its cut.
[[nodiscard]] std::string twin_text(const nlohmann::json& object, std::string_view iptc_tag, std::string_view xmp_tag);

// Returns the items joined by ", ", as ExifTool joins a list it prints as text.
[[nodiscard]] std::string joined_items(const std::vector<std::string>& items);

// Returns the finite number a whole text holds ("34.07", "-118", "1e3"), or nothing for an
// empty text, other characters around the number, "inf" or "nan".
[[nodiscard]] std::optional<double> finite_number(std::string_view text) noexcept;

// Returns a signed GPS coordinate (`name` "GPSLatitude" or "GPSLongitude", asked for as numbers
// with "#", together with "GPSLatitudeRef#"/"GPSLongitudeRef#"): the Composite value, which
// ExifTool signs, when it is a finite number; else the first group's finite value (the EXIF
// GPS record, then XMP, then others such as a maker's own record) with that group's reference
// letter applied (S or W negative, any other letter positive); a group without a reference
// letter gives its value as it stands (XMP's values are signed). Nothing when none.
[[nodiscard]] std::optional<double> signed_gps_coordinate(const nlohmann::json& object, std::string_view name);

} // namespace suite
