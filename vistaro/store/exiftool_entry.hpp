#pragma once

#include "suite/cache/image_meta.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace vistaro {

// Returns the arguments of a batch read before its paths: "-json", "-G1" (every key names its
// group), the fast option and the tags, each location field and the description in both its IPTC
// and its XMP copy. `heif`: the run for HEIC/HEIF photos, read with "-fast", as "-fast2" skips all
// their metadata.
[[nodiscard]] std::vector<std::string> batch_read_arguments(bool heif);

// Returns the time a batch read asking for `batch_size` photos may take: the larger of 30 s and
// 2 s a photo.
[[nodiscard]] std::chrono::milliseconds batch_read_timeout(std::size_t batch_size) noexcept;

// Returns whether a path key names a HEIC/HEIF photo by its suffix (any case).
[[nodiscard]] bool is_heif_path(const std::string& path);

// Returns the record of one object of a batch read's answer (values as their exact texts,
// suite::parse_exiftool_json; each field from its named order of groups): width and height from
// the file's own size first, swapped for orientations 5 to 8 and their printed forms; location
// and description from IPTC, else XMP, and from XMP where IPTC holds the cut of a longer XMP value
// (suite::twin_text; `heif`: XMP only, as these files hold no IPTC); keywords from IPTC then XMP,
// each as the photo holds it ("_" kept), first occurrences kept, empties dropped, an IPTC keyword
// that is the cut of a longer XMP one taken whole; the rating cut toward zero; the date whole; the
// signed position, or 0, 0 when it is not finite or out of range; `personal` 1 for the label
// "private" in any case; persons in order with repeats.
[[nodiscard]] suite::ImageMeta meta_from_entry(const nlohmann::json& entry, bool heif);

// Returns whether the answer marks the photo as unreadable: no size at all, or an "Error" value.
[[nodiscard]] bool entry_is_corrupt(const nlohmann::json& entry, const suite::ImageMeta& meta);

} // namespace vistaro
