#pragma once

#include "vistaro/host/photo_writes.hpp"
#include "vistaro/store/image_store.hpp"

#include <string>
#include <vector>

namespace vistaro {

// The keyword that marks a photo as private, beside the XMP label of the same text.
inline constexpr const char* PRIVATE_KEYWORD = "private";

// Returns the keywords a photo holding `keywords` gets when it is marked (`mark`) or unmarked as
// private. Marking appends "private" and drops every later repeat of a keyword, comparing
// exactly ("Private" and "private" both stay); unmarking drops every keyword that reads
// "private" in any case and keeps the others as they are, repeats included.
[[nodiscard]] std::vector<std::string> private_keywords(const std::vector<std::string>& keywords, bool mark);

// Returns the write that marks (`mark`) or unmarks the photo at `path` as private, from what it
// holds now (`now`, read just before): its XMP label set to "private" when it does not read
// "private" yet, or emptied when it does; its IPTC keywords and XMP subjects replaced by
// private_keywords when that list differs. A photo already as asked gets no assignment; the
// write keeps the IPTC digest by what the photo held.
[[nodiscard]] PhotoWrite private_marker_write(const std::string& path, const PhotoNow& now, bool mark);

} // namespace vistaro
