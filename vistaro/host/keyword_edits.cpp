/*
 * Merges keyword lists for saving, either as a three-way edit or as a plain append, without
 * changing the inputs.
 */
#include "vistaro/host/keyword_edits.hpp"

#include <algorithm>
#include <set>

namespace vistaro {

namespace {

// Returns whether `list` holds `keyword`.
bool holds(const std::vector<std::string>& list, const std::string& keyword)
{
    return std::find(list.begin(), list.end(), keyword) != list.end();
}

} // namespace

std::vector<std::string> apply_keyword_edits(const std::vector<std::string>& now, const std::vector<std::string>& shown,
                                             const std::vector<std::string>& edited)
{
    std::vector<std::string> result;
    for (const auto& keyword : now) {
        // Keywords the page never showed survive. With now [a, b, c], shown [a, b] and edited [b,
        // d], a is dropped, b and c stay, and d is appended below: [b, c, d].
        if (!holds(shown, keyword) || holds(edited, keyword)) {
            result.push_back(keyword);
        }
    }
    for (const auto& keyword : edited) {
        // Testing against `result` also stops a repeat within `edited` from being added twice.
        if (!holds(shown, keyword) && !holds(result, keyword)) {
            result.push_back(keyword);
        }
    }
    return result;
}

std::vector<std::string> appended_keywords(const std::vector<std::string>& now, const std::vector<std::string>& added)
{
    std::vector<std::string> result = now;
    std::set<std::string> seen(now.begin(), now.end());
    for (const auto& keyword : added) {
        // insert reports true only for a keyword not seen before.
        if (seen.insert(keyword).second) {
            result.push_back(keyword);
        }
    }
    return result;
}

} // namespace vistaro
