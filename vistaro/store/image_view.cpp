// Filter, sort and grouping of the image store: read-only views of the current list, each seen
// in one consistent state of its records and indexes.
#include "vistaro/store/image_store.hpp"

#include "platform/utf8.hpp"
#include "vistaro/store/keyword_key.hpp"

#include <algorithm>
#include <map>
#include <variant>

namespace vistaro {

namespace {

using Positions = std::vector<std::uint32_t>;

// Returns the positions in both ascending lists.
Positions intersect(const Positions& a, const Positions& b)
{
    // Both inputs must be ascending, as std::set_intersection requires, and the output is
    // ascending again, so results can be fed into the next call: {1, 4, 7} and {4, 7, 9} give {4,
    // 7}.
    Positions both;
    std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(both));
    return both;
}

// Returns the positions in either ascending list.
Positions unite(const Positions& a, const Positions& b)
{
    // A position found in both lists is written once, so a photo that matches through two index
    // entries is not doubled: {1, 4} and {4, 7} give {1, 4, 7}.
    Positions either;
    std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(either));
    return either;
}

// Returns the last component of a folder path ("" for the root).
std::string last_component(const std::string& folder)
{
    const auto slash = folder.rfind('/');
    // A path without a slash is returned whole, which covers both a top-level folder and the empty
    // root; "trips/2021/rome" gives "rome".
    return slash == std::string::npos ? folder : folder.substr(slash + 1);
}

} // namespace

// Narrows one ascending list of positions step by step: rating and keywords through the view's
// indexes, then the place by reading the records that are left. The filters combine with "and",
// one that is not set removes nothing, and the result stays in list order.
std::vector<std::size_t> ImageStore::apply_filters(const std::string& location, int min_rating,
                                                   const std::optional<std::vector<std::string>>& keywords) const
{
    const std::string wanted_place = unicode_lower(location);
    std::vector<std::string> terms;
    if (keywords) {
        for (const auto& term : *keywords) {
            terms.push_back(unicode_lower(term));
        }
    }
    return current()->read_consistent([&](const ImageList::View& view) {
        // Starts from every position in ascending order, the order the later intersections depend
        // on.
        Positions candidates(view.size());
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            candidates[i] = static_cast<std::uint32_t>(i);
        }
        // A minimum of 0 or less skips this step, so unrated photos stay. With 3, the positions
        // under ratings 3, 4 and 5 are united; a minimum above 5 unites nothing and so empties the
        // result.
        if (min_rating > 0) {
            Positions rated;
            for (const auto& [rating, positions] : view.rating_index()) {
                if (rating >= min_rating && rating <= 5) {
                    rated = unite(rated, positions);
                }
            }
            candidates = intersect(candidates, rated);
        }
        // Every term must match, but each may match any keyword that contains it: "sun" takes the
        // photos under both "sunset" and "sunflower", and a second term "sea" then keeps those
        // that also have a keyword containing "sea". An empty term is found in every key, so it
        // keeps the photos that have an index entry.
        for (const auto& term : terms) {
            Positions matches;
            for (const auto& [key, positions] : view.keyword_index()) {
                if (key.find(term) != std::string::npos) {
                    matches = unite(matches, positions);
                }
            }
            candidates = intersect(candidates, matches);
        }
        std::vector<std::size_t> kept;
        kept.reserve(candidates.size());
        for (const auto idx : candidates) {
            if (!wanted_place.empty()) {
                const auto& meta = view.meta(idx);
                // The fields are joined before the search, so a text may span them: "paris, fr"
                // finds city Paris in country France. An empty field leaves its separators in
                // place.
                const std::string place =
                    unicode_lower(meta.city + ", " + meta.country + " " + meta.sublocation + " " + meta.poi);
                if (place.find(wanted_place) == std::string::npos) {
                    continue;
                }
            }
            kept.push_back(idx);
        }
        return kept;
    });
}

std::vector<std::size_t> ImageStore::apply_sort(const std::vector<std::size_t>& indices, const std::string& sort_key,
                                                bool ascending) const
{
    using Key = std::variant<std::string, int>;
    // Only the keys are gathered inside the consistent read; the sorting works on these copies and
    // no longer needs the view.
    std::vector<std::pair<Key, std::size_t>> keyed = current()->read_consistent([&](const ImageList::View& view) {
        std::vector<std::pair<Key, std::size_t>> keys;
        keys.reserve(indices.size());
        for (const auto idx : indices) {
            // Positions beyond the end of the current list are dropped, so the result can be
            // shorter than the input.
            if (idx >= view.size()) {
                continue;
            }
            const auto& meta = view.meta(idx);
            // An unknown sort key leaves this empty text for every photo; all keys are then equal
            // and the stable sort returns the input order.
            Key key{std::string{}};
            if (sort_key == "date") {
                // Photos without a date sort as "9999": after the dated ones when ascending,
                // before them when decreasing.
                key = meta.date.empty() ? std::string{"9999"} : meta.date;
            } else if (sort_key == "location") {
                key = meta.country + "|" + meta.city + "|" + meta.sublocation;
            } else if (sort_key == "folder") {
                key = view.folder(idx);
            } else if (sort_key == "rating") {
                // Stored as a number, so ratings compare by value. One call uses one sort key, so
                // texts and numbers never meet in the same sort.
                key = meta.rating;
            } else if (sort_key == "name") {
                key = unicode_lower(view.name(idx));
            }
            keys.emplace_back(std::move(key), idx);
        }
        return keys;
    });
    // Stable either way: equal keys keep their input order also when decreasing.
    if (ascending) {
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    } else {
        // The operands are swapped instead of reversing an ascending result. Ratings 5, 3, 5 at
        // positions 0, 1, 2 give 0, 2, 1; a reversal would give 2, 0, 1.
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return b.first < a.first; });
    }
    std::vector<std::size_t> ordered;
    ordered.reserve(keyed.size());
    for (const auto& [key, idx] : keyed) {
        ordered.push_back(idx);
    }
    return ordered;
}

std::vector<ViewGroup> ImageStore::apply_grouping(const std::vector<std::size_t>& indices,
                                                  const std::string& group_key) const
{
    const auto list = current();
    if (group_key.empty() || group_key == "none") {
        std::vector<std::size_t> present;
        for (const auto idx : indices) {
            if (idx < list->size()) {
                present.push_back(idx);
            }
        }
        // Without grouping there is exactly one group with an empty label, even when no position
        // is left; the grouped path below returns no groups in that case.
        return {ViewGroup{"", std::move(present)}};
    }
    std::map<std::string, std::vector<std::size_t>> groups;
    list->read_consistent([&](const ImageList::View& view) {
        for (const auto idx : indices) {
            if (idx >= view.size()) {
                continue;
            }
            const auto& meta = view.meta(idx);
            if (group_key == "year") {
                groups[meta.date.empty() ? std::string{"Unknown"} : platform::first_characters(meta.date, 4)].push_back(idx);
            } else if (group_key == "country") {
                groups[meta.country.empty() ? std::string{"Unknown"} : meta.country].push_back(idx);
            } else if (group_key == "poi") {
                groups[meta.poi.empty() ? std::string{"No POI"} : meta.poi].push_back(idx);
            } else if (group_key == "folder") {
                // Only the last component counts, so "2020/Rome" and "2021/Rome" fall into one
                // group "Rome".
                groups[last_component(view.folder(idx))].push_back(idx);
            } else if (group_key == "keyword") {
                if (meta.keywords.empty()) {
                    groups["No keywords"].push_back(idx);
                }
                // A photo joins one group per keyword, so the groups together can hold more
                // entries than `indices`.
                for (const auto& keyword : meta.keywords) {
                    groups[keyword].push_back(idx);
                }
            } else {
                groups["Unknown"].push_back(idx);
            }
        }
        return 0;
    });
    std::vector<ViewGroup> result;
    result.reserve(groups.size());
    for (auto& [label, members] : groups) {
        result.push_back(ViewGroup{label, std::move(members)});
    }
    return result;
}

} // namespace vistaro
