#pragma once

#include "ortelo/core/et_runner.hpp"

#include <chrono>
#include <cstddef>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace ortelo {

// The five location fields of a photo; also the values a write is given ("" = not given).
struct LocationFields {
    std::string country{};
    std::string state{};
    std::string city{};
    std::string sublocation{};
    std::string poi{};

    // Returns whether every field is empty.
    [[nodiscard]] bool empty() const noexcept
    {
        return country.empty() && state.empty() && city.empty() && sublocation.empty() && poi.empty();
    }
    friend bool operator==(const LocationFields&, const LocationFields&) = default;
};

// Returns the time-out of a batch read of `count` photos: the larger of 30 s and 2 s per photo.
[[nodiscard]] std::chrono::seconds read_batch_timeout(std::size_t count) noexcept;

// Returns the time-out of a batch write to `count` photos: the larger of 60 s and 3 s per photo.
[[nodiscard]] std::chrono::seconds write_batch_timeout(std::size_t count) noexcept;

// Reads the location fields of many photos with one ExifTool run (no write lock). Returns a
// record for every given path text (empty when nothing was read; the reason goes to the run
// log), matched by ExifTool's "SourceFile", plus records keyed by the "SourceFile" of answers
// that match no given path. Fields come from IPTC (the POI from XMP); for HEIC/HEIF photos,
// which hold no IPTC, from their XMP copies. Never throws for a failed run.
[[nodiscard]] std::map<std::string, LocationFields> et_read_iptc_batch(const std::vector<std::string>& filepaths);

// Writes the non-empty values to one photo, IPTC (as UTF-8, converting unmarked IPTC first; each
// value cut to its IPTC byte limit, logged) and XMP (whole), keeping the IPTC digest, under the
// write lock, keeping the file time. Returns (written, ExifTool's trimmed output, followed on
// failure by its first warning or error line, or the reason): "nothing to write" when every value is
// empty, "exiftool timeout" on time-out. "Unchanged" without a warning counts as written. Never
// throws.
std::pair<bool, std::string> et_write_iptc(const std::string& filepath, const LocationFields& values);

// Writes the same non-empty values to many photos in one run under the write lock, as
// et_write_iptc does. Returns (photos written, photos not written, message); photos ExifTool
// reports unchanged count as written unless a warning names them; paths that cannot be given to
// ExifTool count as not written. Never throws.
std::tuple<int, int, std::string> et_write_iptc_batch(const std::vector<std::string>& filepaths,
                                                      const LocationFields& values);

// The single-photo "geocode" write: the four place fields to IPTC only (to XMP for HEIC/HEIF,
// which hold no IPTC) and the POI to XMP, on the command line, without the write lock and without
// keeping the file time; values cut to their IPTC byte limits; the IPTC digest is left as it is
// (it goes stale: the IPTC now holds values the XMP lacks). Returns (written, trimmed output or
// the reason) like et_write_iptc, except that a failure ExifTool explained gives its warning or
// error line alone; "exiftool timeout" when ExifTool has not ended within `timeout`. Never throws.
std::pair<bool, std::string> write_iptc_location(const std::string& filepath, const LocationFields& values,
                                                 std::chrono::milliseconds timeout = ET_DEFAULT_TIMEOUT);

} // namespace ortelo
