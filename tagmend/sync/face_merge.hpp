#pragma once

#include "tagmend/sync/face_region.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace tagmend {

// What merge_face_tags gives for one photo.
struct FaceMerge {
    std::vector<FaceRegion> merged;        // MWG copies first, then unmatched MP and ACDSee regions
    std::vector<FaceConflict> conflicts;   // in the order created
    std::vector<std::string> orphan_names; // PersonInImage names no merged region carries
};

// Returns the key two names are compared by: Unicode lower case, white space (and U+001C..U+001F)
// stripped from both ends.
[[nodiscard]] std::string name_key(std::string_view name);

// Returns whether two regions with coordinates overlap by an intersection over union of at least
// `iou_threshold`; regions that only touch never match.
[[nodiscard]] bool regions_match(const FaceRegion& a, const FaceRegion& b, double iou_threshold = 0.2) noexcept;

// Merges the regions of one photo with MWG as the base: an MP or ACDSee region with coordinates
// that matches no region of another format is added; one that matches a region named otherwise
// makes (or joins) a conflict. A region without a name never conflicts: it is added when it
// matches nothing, and a merged region without a name takes the name of the first named region of
// another format that matches it. The input is not changed.
[[nodiscard]] FaceMerge merge_face_tags(const ImageFaceTags& tags, double threshold = 0.2);

} // namespace tagmend
