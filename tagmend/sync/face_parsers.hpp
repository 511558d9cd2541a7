#pragma once

#include "tagmend/sync/face_region.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

namespace tagmend {

// The parsers take one photo's object of a "-json -G1 -struct" answer whose member names have
// lost their group ("RegionInfo", "PersonInImage"). Regions without a name are kept with an
// empty name, so a rewrite carries them through. They throw std::runtime_error for members of
// an unexpected kind and for area values that are not numbers.

// Returns the MWG regions (source "mwg") and the structure's AppliedToDimensions object (an
// empty object when absent).
[[nodiscard]] std::pair<std::vector<FaceRegion>, nlohmann::json> _parse_mwg_regions(const nlohmann::json& entry);

// Returns the Microsoft Photo regions (source "mp") of "RegionInfoMP" (else "RegionInfo"); a
// region whose rectangle is missing or not four numbers is left out.
[[nodiscard]] std::vector<FaceRegion> _parse_mp_regions(const nlohmann::json& entry);

// Returns the ACDSee regions (source "acdsee") of "RegionInfoACDSee" (else "Regions"), placed
// by "DLYArea", else "ALYArea", else "Area".
[[nodiscard]] std::vector<FaceRegion> _parse_acdsee_regions(const nlohmann::json& entry);

// Returns the PersonInImage names, trimmed, empty ones left out, order and repeats kept.
[[nodiscard]] std::vector<std::string> _parse_iptc_person_in_image(const nlohmann::json& entry);

// Returns the member as a list of trimmed, non-empty texts (a single text as one item).
[[nodiscard]] std::vector<std::string> trimmed_text_list(const nlohmann::json& entry, const std::string& key);

} // namespace tagmend
