#pragma once

#include "suite/cache/metadata_cache.hpp"
#include "suite/exiftool/exiftool_batch.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace tagmend {

// Returns the time a batch read of `file_count` photos may take: the larger of 30 s and 2 s a photo.
[[nodiscard]] std::chrono::milliseconds batch_read_timeout(std::size_t file_count) noexcept;

// Returns the image metadata record of one object of ExifTool's "-json -G1" answer whose values
// kept their exact texts (suite::parse_exiftool_json). `heif`: the photo is HEIC/HEIF, which
// holds no IPTC, so the location fields and the description come from their XMP copies, and
// which comes upright from its decoder, so its size is never swapped for the EXIF orientation.
[[nodiscard]] suite::ImageMeta meta_from_exiftool_object(const nlohmann::json& object, bool heif);

// Returns the tag options a cache read asks ExifTool for, in their order.
[[nodiscard]] const std::vector<std::string>& cache_read_tags();

// Reads the cache fields of the photos with one ExifTool run (command line, no "-P", "-fast2",
// time-out batch_read_timeout; HEIC/HEIF photos, known by their content whatever their name, in a
// second run with "-fast", since "-fast2" skips all their metadata, their size taken from their
// decoder, as is the size of any photo whose size ExifTool cannot read) and returns (path key, record) for every photo ExifTool reported,
// in the order of its answer (HEIC/HEIF last), matched by "SourceFile". Paths ExifTool cannot be given (line
// breaks, not UTF-8) are left out with a line on standard error. A run that cannot start, times
// out or prints no JSON gives an empty list. An empty list starts nothing.
[[nodiscard]] std::vector<suite::MetaItem> _read_metadata_exiftool(const std::vector<std::string>& filepaths,
                                                                   const std::string& et_path);

// Reads as _read_metadata_exiftool does, with the same arguments, through the persistent process
// `process` instead of a run of its own, so no ExifTool start-up is paid; a reply that does not
// come in time (the process restarted) or a process that cannot be restarted gives no pairs.
[[nodiscard]] std::vector<suite::MetaItem> read_metadata_through(const std::vector<std::string>& filepaths,
                                                                 suite::ExiftoolBatch& process);

} // namespace tagmend
