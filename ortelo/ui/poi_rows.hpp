#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ortelo/pipeline/poi_handover.hpp"

namespace ortelo::ui {

// What the "__custom__" entry of the chooser's list stands for: the add-your-own row.
inline constexpr const char* POI_CUSTOM_ROW = "__custom__";

// The rows of the POI chooser's list and what each stands for: "  (Save empty POI)" (no value),
// one row per candidate, "  + Add your own..." ("__custom__"), then the session rows.
struct PoiRows {
    std::vector<std::string> texts;                // the row texts, top to bottom
    std::vector<std::optional<std::string>> names; // one entry per row, same order
    int session_start_idx = 0;                     // index of the first session row (row count when none)
};

// Returns a candidate's row text: two blanks and the name, then two blanks and "({type})" when
// the type is not empty.
[[nodiscard]] std::string candidate_row_text(const PoiCandidate& candidate);

// Returns the rows for the candidates and the session names: session names sorted by Unicode case
// folding (names that fold alike keep their given order), a name equal to a candidate's left out.
[[nodiscard]] PoiRows build_poi_rows(const std::vector<PoiCandidate>& candidates,
                                     const std::vector<std::string>& session_names);

// Returns the late candidates worth adding to rows whose entries are `names`: those whose name is
// no entry yet, the first of several with one name; names are compared exactly.
[[nodiscard]] std::vector<PoiCandidate> new_late_candidates(const std::vector<std::optional<std::string>>& names,
                                                            const std::vector<PoiCandidate>& late);

} // namespace ortelo::ui
