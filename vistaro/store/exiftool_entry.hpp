#pragma once

#include "suite/cache/image_meta.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace vistaro {

// Returns the arguments of a batch read before its paths: "-json", the fast option and the
// nineteen tags. `heif`: the run for HEIC/HEIF photos, read with "-fast" (as "-fast2" skips all
// their metadata) and with the XMP copies of country, state, city, sub-location and description
// in place of the IPTC tags these files cannot hold.
[[nodiscard]] std::vector<std::string> batch_read_arguments(bool heif);

// Returns the time a batch read asking for `batch_size` photos may take: the larger of 30 s and
// 2 s a photo.
[[nodiscard]] std::chrono::milliseconds batch_read_timeout(std::size_t batch_size) noexcept;

// Returns whether a path key names a HEIC/HEIF photo by its suffix (any case).
[[nodiscard]] bool is_heif_path(const std::string& path);

// Returns the record of one object of a batch read's answer (values as their exact texts,
// suite::parse_exiftool_json): width and height swapped for orientations 5 to 8 and their
// printed forms; keywords from Keywords then Subject, first occurrences kept, empties dropped,
// "_" made " " after the repeat test; the rating cut toward zero; the date whole; a position
// that is not finite or out of range as 0, 0; `personal` 1 for the label "private" in any case;
// persons in order with repeats. `heif` takes the XMP copies (batch_read_arguments).
[[nodiscard]] suite::ImageMeta meta_from_entry(const nlohmann::json& entry, bool heif);

// Returns whether the answer marks the photo as unreadable: no size at all, or an "Error" value.
[[nodiscard]] bool entry_is_corrupt(const nlohmann::json& entry, const suite::ImageMeta& meta);

} // namespace vistaro
