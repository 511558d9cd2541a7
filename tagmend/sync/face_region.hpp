#pragma once

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace tagmend {

// One region of one format: a centre and size normalised to the image (never clamped), the
// person's name (trimmed; empty for a region the photo holds without a name), the region type
// and the format it was read from ("mwg", "mp", "acdsee").
struct FaceRegion {
    std::string name;
    double x = 0.0;
    double y = 0.0;
    double w = 0.0;
    double h = 0.0;
    std::string type = "Face";
    std::string source{};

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
