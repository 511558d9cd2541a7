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
    std::optional<suite::ExiftoolArgs> args; // none when there are no regions or nothing would change
    std::string description;                 // e.g. "MWG: 2 regions; MP: 2 regions"; "unchanged" when
                                             // the photo already holds this face data
    std::vector<std::string> person_names{}; // the PersonInImage list written (when chosen)
};

// The description of a write that would not change the photo.
inline constexpr std::string_view FACE_DATA_UNCHANGED = "unchanged";

// Returns whether two structures hold the same data: the same members and items, texts equal or
// both numbers of equal value ("4000" and "4000.0").
[[nodiscard]] bool same_structure(const nlohmann::json& a, const nlohmann::json& b);

// The structure builders start from `current`, the photo's structure as read (an empty object for
// none), and from each region's original of their format, and set only what the suite models: a
// region keeps every other member (a phone's Extensions, Rotation, a Type other than "Face"),
// and its stored texts where the value rounds alike. Regions of `current` that no region of the
// list came from (an MP region without a rectangle, say) are kept after them. A new region gets
// the members of the Part: coordinates rounded to 6 decimal places, an empty type written
// "Face", no name member for a region without a name.

// Returns the MWG region structure ("{AppliedToDimensions={...},RegionList=[{Area={...},Name=...,
// Type=...},...]}").
[[nodiscard]] nlohmann::ordered_json mwg_region_json(const std::vector<FaceRegion>& regions, long long image_w,
                                                     long long image_h,
                                                     const nlohmann::json& current = nlohmann::json::object());

// Returns the Microsoft Photo region structure; each new Rectangle is "left, top, width, height"
// with 6 decimals.
[[nodiscard]] nlohmann::ordered_json mp_region_json(const std::vector<FaceRegion>& regions,
                                                    const nlohmann::json& current = nlohmann::json::object());

// Returns the ACDSee region structure (DLYArea centre and size, like MWG's Area without Unit; a
// region stored with ALYArea or Area keeps that member).
[[nodiscard]] nlohmann::ordered_json acdsee_region_json(const std::vector<FaceRegion>& regions, long long image_w,
                                                        long long image_h,
                                                        const nlohmann::json& current = nlohmann::json::object());

// Return the structures above as structure text.
[[nodiscard]] std::string mwg_region_structure(const std::vector<FaceRegion>& regions, long long image_w,
                                               long long image_h);
[[nodiscard]] std::string mp_region_structure(const std::vector<FaceRegion>& regions);
[[nodiscard]] std::string acdsee_region_structure(const std::vector<FaceRegion>& regions, long long image_w,
                                                  long long image_h);

// Returns the PersonInImage list a write leaves: the names of the regions that are not empty, in
// order, then the names `current` holds that no region carries (their name keys), in order; so a
// name is never lost and the list is never emptied while it held one.
[[nodiscard]] std::vector<std::string> person_in_image_names(const std::vector<FaceRegion>& regions,
                                                             const std::vector<std::string>& current);

// Returns the arguments (for the persistent process) that rewrite a photo's face regions: MWG
// always, the chosen formats, PersonInImage (person_in_image_names), and each distinct name added
// to XMP-dc:Subject only where it is missing (removed, then added). With `current`, the photo's
// face data as read, the structures keep what the suite does not model, and when the write would
// change nothing (every chosen structure the same, PersonInImage the same, every name among the
// keywords; or no region has a name, so a phone's unnamed regions alone never cause a write)
// there are no arguments and the description is FACE_DATA_UNCHANGED. The ACDSee structure needs
// ExifTool started with the ACDSee config (FaceExiftool). Throws std::invalid_argument for a path
// ExifTool cannot be given.
[[nodiscard]] FaceWriteArgs build_face_write_args(const std::string& filepath, const std::vector<FaceRegion>& regions,
                                                  long long image_w, long long image_h,
                                                  const FaceWriteOptions& options = {},
                                                  const ImageFaceTags* current = nullptr);

} // namespace tagmend
