#pragma once

#include "suite/cache/image_meta.hpp"

#include <nlohmann/json.hpp>

namespace suite {

// Fills the location fields, the description and the keywords of `meta` from one object of a
// "-json -G1" answer that asked for both copies of each: each field from its IPTC copy, else its
// XMP twin, and the whole XMP value where the IPTC copy is its cut (longer_twin); HEIC/HEIF photos
// (`heif`), which hold no IPTC, from XMP alone. The keywords are the IPTC keywords (each that is
// the cut of a longer XMP subject taken whole), then the XMP subjects, each once and exactly as
// the photo holds it. The point of interest is the XMP LocationShownLocationName.
void read_meta_text_fields(const nlohmann::json& entry, bool heif, ImageMeta& meta);

} // namespace suite
