#pragma once

#include "suite/exiftool/iptc_charset.hpp"
#include "vistaro/store/exiftool_access.hpp"

#include <chrono>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace vistaro {

// The most photos one write process takes; larger groups are written in slices of this many,
// `_et_lock` released between slices.
inline constexpr std::size_t WRITE_SLICE = 50;

// One tag assignment: the tag with its group ("IPTC:City") and the value as the user gave it.
using TagValue = std::pair<std::string, std::string>;

// One photo's write: its path key and its assignments, in order. An IPTC value is cut to its
// byte limit at a character boundary before it is written; an empty value clears the tag (for
// a list tag: empties the list, later assignments add items).
struct PhotoWrite {
    std::string path;                  // the photo's path key
    std::vector<TagValue> assignments; // in order; none: nothing to write
    suite::IptcBefore iptc_before = suite::IptcBefore::unknown; // what a read just before the write found of its IPTC
};

// How one photo's write ended.
struct PhotoWriteResult {
    bool written = false;  // ExifTool reports the photo written (or already holding the values)
    std::string reason{};  // why not: ExifTool's error line, or what kept the photo from it, a
                           // read-only folder or file in plain words before it
    bool partly = false;   // not written, yet another command of the photo (its position, or the other fields) was
};

// Adds `value` to the IPTC tag and its XMP twin.
void add_twin(PhotoWrite& write, const std::string& iptc_tag, const std::string& xmp_tag, const std::string& value);

// Adds the keyword lists: both emptied first, then each keyword to IPTC and XMP in order.
void add_keywords(PhotoWrite& write, const std::vector<std::string>& keywords);

// Writes `writes` with one ExifTool process (file time kept, through `_et_lock` of `exiftool`):
// the photos that get IPTC first have unmarked IPTC moved to UTF-8, then each photo is one
// command of its own whose output is judged on its own (a photo that gets IPTC and EXIF gets its
// EXIF in a command before, and is written only when both are), its IPTC digest kept by what the photo
// held (suite::keep_iptc_digest; a photo whose IPTC was not read first has a digest without IPTC
// released before, suite::release_digest_without_iptc). A photo whose path cannot be given to
// ExifTool is not written; a write that assigns nothing changes nothing and counts as written
// without ExifTool. Returns one result per write, in order. Throws suite::ExiftoolTimeout
// or suite::ExiftoolStartError when the run as a whole ends that way (what it wrote is then
// unknown).
std::vector<PhotoWriteResult> run_photo_writes(const ExiftoolAccess& exiftool, const std::vector<PhotoWrite>& writes,
                                               std::chrono::milliseconds timeout);

// Returns why a photo that the read before its write did not answer is not written; `why` is the
// read's failure ("" when the read answered for other photos).
[[nodiscard]] std::string unread_reason(const std::string& why);

// Returns the time-out of a write of `photos` photos in one process: the larger of 60 s and
// 3 s a photo.
[[nodiscard]] std::chrono::milliseconds group_write_timeout(std::size_t photos) noexcept;

} // namespace vistaro
