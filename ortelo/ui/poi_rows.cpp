/*
 * Builds the POI chooser's list and picks out candidates that arrive after it was built. Row texts
 * and row values sit in two parallel vectors, so each push to one needs a push to the other in the
 * same step. Repeats are found by exact name; case folding affects only the order of the session
 * rows.
 */
#include "ortelo/ui/poi_rows.hpp"

#include <glib.h>

#include <algorithm>
#include <memory>
#include <set>
#include <utility>

#include "platform/utf8.hpp"

namespace ortelo::ui {
namespace {

// Returns the Unicode case folding of a UTF-8 text (ill-formed bytes first replaced by U+FFFD).
std::string case_folded(const std::string& text)
{
    // g_utf8_casefold expects valid UTF-8, so ill-formed bytes are replaced first.
    const std::string valid = platform::decode_utf8_lenient(text);
    // GLib allocates the result, which must be released with g_free; the returned string copies it
    // before that happens.
    const std::unique_ptr<gchar, decltype(&g_free)> folded{
        g_utf8_casefold(valid.data(), static_cast<gssize>(valid.size())), &g_free};
    return folded ? std::string{folded.get()} : valid;
}

} // namespace

std::string candidate_row_text(const PoiCandidate& candidate)
{
    std::string text = "  " + candidate.name;
    if (!candidate.type.empty()) {
        text += "  (" + candidate.type + ")";
    }
    return text;
}

PoiRows build_poi_rows(const std::vector<PoiCandidate>& candidates, const std::vector<std::string>& session_names)
{
    PoiRows rows;
    rows.texts.emplace_back("  (Save empty POI)");
    rows.names.emplace_back(std::nullopt);
    std::set<std::string> candidate_names;
    for (const auto& candidate : candidates) {
        rows.texts.push_back(candidate_row_text(candidate));
        rows.names.emplace_back(candidate.name);
        candidate_names.insert(candidate.name);
    }
    rows.texts.emplace_back("  + Add your own...");
    rows.names.emplace_back(POI_CUSTOM_ROW);
    // Read before any session row is added: with two candidates it is 1 + 2 + 1 = 4.
    rows.session_start_idx = static_cast<int>(rows.texts.size());

    std::vector<std::pair<std::string, std::string>> keyed;
    keyed.reserve(session_names.size());
    for (const auto& name : session_names) {
        keyed.emplace_back(case_folded(name), name);
    }
    // Only the folded keys are compared, and the stable sort keeps "Cafe" and "cafe" in their
    // given order.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [key, name] : keyed) {
        if (candidate_names.contains(name)) {
            continue;
        }
        rows.texts.push_back("  + " + name);
        rows.names.emplace_back(name);
    }
    return rows;
}

std::vector<PoiCandidate> new_late_candidates(const std::vector<std::optional<std::string>>& names,
                                              const std::vector<PoiCandidate>& late)
{
    std::set<std::string> known;
    for (const auto& name : names) {
        // The save-empty row holds no name and is passed over, so it blocks no candidate.
        if (name) {
            known.insert(*name);
        }
    }
    std::vector<PoiCandidate> kept;
    for (const auto& candidate : late) {
        // insert reports false for a name already present and records a new one, so this one test
        // drops both listed names and repeats within `late`.
        if (known.insert(candidate.name).second) {
            kept.push_back(candidate);
        }
    }
    return kept;
}

} // namespace ortelo::ui
