#pragma once

#include <string>
#include <string_view>

#include "tagmend/sync/face_region.hpp"

namespace tagmend {

// What the face-name conflict dialog returns.
struct ConflictChoice {
    std::string name{};     // the name taken with "Use this"; empty when the region is skipped
    bool apply_all = false; // "Apply to all similar conflicts in this session" when the dialog closed
    bool cancelled = false; // "Cancel sync" was pressed
};

// Returns the label the dialog shows for a region format key ("mwg" -> "MWG (Lightroom)"); an
// unknown key is shown as it is.
[[nodiscard]] std::string conflict_source_label(std::string_view source);

// Returns the dialog's region line: "Region at (X, Y) — size W × H", each number with two decimals.
[[nodiscard]] std::string conflict_region_text(const FaceConflict& conflict);

} // namespace tagmend
