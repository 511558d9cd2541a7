#pragma once

#include "suite/exiftool/exiftool_args.hpp"
#include "tagmend/sync/face_region.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tagmend {

// The tags the region structures are written to.
inline constexpr std::string_view MWG_REGION_TAG = "XMP-mwg-rs:RegionInfo";
inline constexpr std::string_view MP_REGION_TAG = "XMP-MP:RegionInfoMP";
inline constexpr std::string_view ACDSEE_REGION_TAG = "XMP-acdsee-rs:RegionInfoACDSee"; // needs the ACDSee config

// Which formats a face write rewrites besides MWG, which it always writes.
struct FaceWriteOptions {
    bool write_mp = true;
    bool write_acdsee = true;
    bool write_iptc_person = false;
    bool write_dc_subject = false;
};

// The arguments of one face write and what they write.
struct FaceWriteArgs {
    std::optional<suite::ExiftoolArgs> args; // none when there are no regions
    std::string description;                 // e.g. "MWG: 2 regions; MP: 2 regions"
};

// Returns a field value in ExifTool's structure syntax: "|" before each of | , { } [ ] and before
// white space at either end, so the value comes back exactly as given.
[[nodiscard]] std::string structure_value(std::string_view value);

// Returns the MWG region structure ("{AppliedToDimensions={...},RegionList=[{Area={...},Name=...,
// Type=...},...]}"); coordinates rounded to 6 decimal places, an empty type written "Face", a
// region without a name written without Name.
[[nodiscard]] std::string mwg_region_structure(const std::vector<FaceRegion>& regions, long long image_w,
                                               long long image_h);

// Returns the Microsoft Photo region structure; each Rectangle is "left, top, width, height"
// with 6 decimals; a region without a name is written without PersonDisplayName.
[[nodiscard]] std::string mp_region_structure(const std::vector<FaceRegion>& regions);

// Returns the ACDSee region structure (DLYArea centre and size, like MWG's Area without Unit).
[[nodiscard]] std::string acdsee_region_structure(const std::vector<FaceRegion>& regions, long long image_w,
                                                  long long image_h);

// Returns the arguments (for the persistent process) that rewrite a photo's face regions: MWG
// always, the chosen formats, PersonInImage replaced by the named regions' names, and each
// distinct name added to XMP-dc:Subject only where it is missing (removed, then added). The ACDSee
// structure needs ExifTool started with the ACDSee config (FaceExiftool). Throws
// std::invalid_argument for a path ExifTool cannot be given.
[[nodiscard]] FaceWriteArgs build_face_write_args(const std::string& filepath, const std::vector<FaceRegion>& regions,
                                                  long long image_w, long long image_h,
                                                  const FaceWriteOptions& options = {});

} // namespace tagmend
