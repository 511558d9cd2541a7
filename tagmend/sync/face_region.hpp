#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tagmend {

// One region of one format: a centre and size normalised to the image (never clamped), the
// person's name (trimmed; empty for a region the photo holds without a name), the region type
// the format it was read from ("mwg", "mp", "acdsee"), and the region as each format stored it.
struct FaceRegion {
    std::string name;
    double x = 0.0;
    double y = 0.0;
    double w = 0.0;
    double h = 0.0;
    std::string type = "Face";
    std::string source{};
    // Format -> the region's structure as read (every member, those the suite does not model
    // included: a phone's Extensions, Rotation...), so a rewrite keeps them. A merged region holds
    // the structure of each region it came from.
    std::map<std::string, nlohmann::json> originals{};

    // Returns whether the region has a size (w > 0 and h > 0); the centre does not matter.
    [[nodiscard]] bool has_coords() const noexcept { return w > 0.0 && h > 0.0; }
};

// All face data of one photo.
struct ImageFaceTags {
    std::string filepath;
    long long image_w = 0;
    long long image_h = 0;
    std::vector<FaceRegion> mwg_regions{};
    std::vector<FaceRegion> mp_regions{};
    std::vector<FaceRegion> acdsee_regions{};
    std::vector<std::string> iptc_names{};  // PersonInImage, trimmed, none empty
    std::vector<std::string> dc_subjects{}; // XMP-dc:Subject, trimmed, none empty
    nlohmann::json mwg_info = nlohmann::json::object();    // the MWG RegionInfo structure as read
    nlohmann::json mp_info = nlohmann::json::object();     // the RegionInfoMP structure as read
    nlohmann::json acdsee_info = nlohmann::json::object(); // the ACDSee region structure as read
    bool read_failed = false;               // the photo could not be read: its data is unknown

    // Returns whether the photo holds a region of any format or a PersonInImage name.
    [[nodiscard]] bool has_any_faces() const noexcept
    {
        return !mwg_regions.empty() || !mp_regions.empty() || !acdsee_regions.empty() || !iptc_names.empty();
    }
};

// A region of the merged list that regions of other formats name differently.
struct FaceConflict {
    std::array<double, 4> region_area{};                       // x, y, w, h of the merged region
    std::vector<std::pair<std::string, std::string>> options{}; // (name, source), each pair once
    std::string resolved_name{};                               // settled name, empty until settled
};

} // namespace tagmend
