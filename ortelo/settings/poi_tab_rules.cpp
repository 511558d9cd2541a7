/*
 * Turns country lists, typed text, byte counts and download records into the texts and rows the
 * tab shows, without touching a widget or the database. Chooser rows are built with the country
 * code in parentheses, and the parsing functions read code and name back out of that same text, so
 * the row format and the parsers must change together. The tree plan groups records by country and
 * emits a flat list in which each parent precedes its children, formatting counts and sizes with
 * the helpers above it.
 */
#include "ortelo/settings/poi_tab_rules.hpp"

#include <algorithm>
#include <fmt/format.h>

#include "platform/text.hpp"
#include "platform/utf8.hpp"
#include "suite/py_format.hpp"

namespace ortelo::settings {
namespace {

// The black star that opens a suggestion row.
constexpr std::string_view STAR = "\u2605";
// The box-drawing line of the separator row.
constexpr std::string_view BOX_LINE = "\u2500";

// Returns whether `c` is an upper-case ASCII letter.
bool is_upper_ascii(char c) noexcept
{
    return c >= 'A' && c <= 'Z';
}

// Returns the text of a whole number with "," between groups of three digits.
std::string grouped(std::int64_t value)
{
    return suite::group_thousands(value);
}

// Returns the first ten characters of a download time (its date), or "?" when it is empty.
std::string date_of(const std::optional<std::string>& downloaded_at)
{
    if (!downloaded_at || downloaded_at->empty()) {
        return "?";
    }
    return platform::first_characters(*downloaded_at, 10);
}

} // namespace

std::optional<std::string> _parse_country_code(std::string_view text)
{
    // The separator row is drawn with the box line and must never yield a code, so such text is
    // refused before the search.
    if (text.find('(') == std::string_view::npos || text.find(BOX_LINE) != std::string_view::npos) {
        return std::nullopt;
    }
    // The last group wins, so a name that holds parentheses of its own keeps them.
    for (std::size_t at = text.size(); at >= 4; --at) {
        const std::size_t open = at - 4;
        if (text[open] == '(' && is_upper_ascii(text[open + 1]) && is_upper_ascii(text[open + 2]) &&
            text[open + 3] == ')') {
            return std::string(text.substr(open + 1, 2));
        }
    }
    return std::nullopt;
}

std::string chooser_country_name(std::string_view text)
{
    // Stars and blanks are stripped in whatever order they come, so a suggestion row and a plain
    // row give the same name: "★ France (FR) — 12 images" and "France (FR)" both end as "France".
    while (true) {
        if (text.substr(0, STAR.size()) == STAR) {
            text.remove_prefix(STAR.size());
        } else if (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
            text.remove_prefix(1);
        } else {
            break;
        }
    }
    // Cutting at the last " (" drops the code and the image count behind it but keeps earlier
    // parentheses that belong to the name. Text without one is kept whole.
    const std::size_t cut = text.rfind(" (");
    if (cut != std::string_view::npos) {
        text = text.substr(0, cut);
    }
    return platform::trimmed(text);
}

std::string _fmt_download_size(std::optional<std::int64_t> nbytes)
{
    if (!nbytes || *nbytes == 0) {
        return "?";
    }
    const auto n = static_cast<double>(*nbytes);
    // The switch to MB comes at a decimal million while the division is binary: 999,999 bytes show
    // as "977 KB" and 1,000,000 as "1.0 MB".
    if (*nbytes < 1'000'000) {
        return fmt::format("{} KB", static_cast<std::int64_t>(suite::round_half_even(n / 1024)));
    }
    return fmt::format("{:.1f} MB", n / 1'048'576);
}

std::string size_probe_text(std::optional<std::int64_t> nbytes)
{
    if (!nbytes || *nbytes == 0) {
        return "size unknown";
    }
    return _fmt_download_size(nbytes);
}

bool is_incomplete(std::optional<std::int64_t> recorded, std::int64_t stored) noexcept
{
    const std::int64_t expected = recorded.value_or(0);
    // Nothing stored is incomplete even when no count was recorded. Otherwise up to a tenth may be
    // missing: with 1,000 recorded, 899 falls short and 900 passes. Without a recorded count, one
    // stored POI is enough.
    return stored == 0 || (expected > 0 && static_cast<double>(stored) < static_cast<double>(expected) * 0.9);
}

std::string _poi_display(std::optional<std::int64_t> expected, std::int64_t actual)
{
    const std::int64_t recorded = expected.value_or(0);
    // The marks follow the same nine-tenths limit as is_incomplete, so a change to one needs the
    // other. With 1,000 recorded, 0 gives "✗ 0 / 1,000", 899 gives "⚠ 899 / 1,000" and 950 gives
    // "✓ 950".
    if (actual == 0 && recorded != 0) {
        return "\u2717 0 / " + grouped(recorded);
    }
    if (actual == 0) {
        return "\u2717 0";
    }
    if (recorded != 0 && static_cast<double>(actual) < static_cast<double>(recorded) * 0.9) {
        return "\u26A0 " + grouped(actual) + " / " + grouped(recorded);
    }
    return "\u2713 " + grouped(actual);
}

CountryRows build_country_rows(const std::vector<CountryExtract>& countries, const std::vector<NameCount>& top,
                               const std::set<std::string>& downloaded)
{
    CountryRows result;
    std::map<std::string, std::string> code_by_name;
    for (const CountryExtract& country : countries) {
        code_by_name[country.name] = country.code;
        result.urls[country.code] = country.pbf_url;
    }
    std::vector<std::string> suggestions;
    for (const NameCount& entry : top) {
        const auto found = code_by_name.find(entry.name);
        // A suggestion needs an exact name match in the country list, since only that supplies its
        // code; countries already downloaded are passed over and don't use up a place.
        if (found != code_by_name.end() && !downloaded.contains(found->second)) {
            suggestions.push_back(fmt::format("\u2605 {} ({}) \u2014 {} images", entry.name, found->second,
                                              entry.count));
        }
        if (suggestions.size() >= MAX_SUGGESTIONS) {
            break;
        }
    }
    result.rows = suggestions;
    if (!suggestions.empty()) {
        result.rows.emplace_back(SEPARATOR_ROW);
    }
    // Suggested countries are listed again here, so the part below the separator is the complete
    // list in the order given.
    for (const CountryExtract& country : countries) {
        result.rows.push_back(country.name + " (" + country.code + ")");
    }
    return result;
}

FilteredRows filter_country_rows(const std::vector<std::string>& all, std::string_view typed)
{
    const std::string wanted = platform::unicode_lower(platform::trim(typed));
    if (wanted.empty()) {
        return {all, false};
    }
    FilteredRows result;
    for (const std::string& row : all) {
        if (platform::unicode_lower(row).find(wanted) != std::string::npos) {
            result.rows.push_back(row);
        }
    }
    // Text that matches nothing brings back the full list rather than an empty chooser, and leaves
    // it closed.
    if (result.rows.empty()) {
        return {all, false};
    }
    // The list drops down only when the filter really removed rows; a text found in every row
    // changes nothing.
    result.open_list = result.rows.size() < all.size();
    return result;
}

DownloadTreePlan plan_download_tree(const DownloadTreeData& data)
{
    // Country groups in the order their codes first appear.
    struct Group {
        std::string code;
        std::string name;
        // Points into `data.downloads`, which outlives the groups; the plan itself holds copies.
        std::vector<const DownloadRecord*> entries;
    };
    std::vector<Group> groups;
    std::map<std::string, std::size_t> group_of;
    for (const DownloadRecord& row : data.downloads) {
        // try_emplace stores the next group index only for a new code, so the name comes from the
        // first record of each country.
        auto [it, added] = group_of.try_emplace(row.country_code, groups.size());
        if (added) {
            groups.push_back(Group{row.country_code, row.country_name.value_or(""), {}});
        }
        groups[it->second].entries.push_back(&row);
    }
    std::map<std::string, std::vector<std::pair<std::string, std::int64_t>>> cities;
    for (const auto& [code, city] : data.city_counts) {
        cities[code].push_back(city);
    }

    DownloadTreePlan plan;
    bool any_without_cities = false;
    // Pointers are taken only after `groups` has stopped growing, because a reallocation would
    // leave them dangling.
    std::vector<const Group*> ordered;
    for (const Group& group : groups) {
        ordered.push_back(&group);
        any_without_cities = any_without_cities || !cities.contains(group.code);
    }
    // The stable sort keeps countries of equal name in order of first appearance.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const Group* a, const Group* b) { return a->name < b->name; });

    const auto stored = [](const auto& map, const auto& key) {
        const auto found = map.find(key);
        return found == map.end() ? std::int64_t{0} : found->second;
    };
    for (const Group* group : ordered) {
        std::int64_t expected = 0;
        std::int64_t size = 0;
        std::optional<std::string> latest;
        for (const DownloadRecord* entry : group->entries) {
            expected += entry->poi_count.value_or(0);
            size += entry->file_size.value_or(0);
            // Times are compared as text, so the latest one is right only while they share a
            // format that sorts by time.
            if (entry->downloaded_at && !entry->downloaded_at->empty() &&
                (!latest || *entry->downloaded_at > *latest)) {
                latest = entry->downloaded_at;
            }
        }
        // Taken before the push, this is the country row's own position. With two children below
        // the first country at 0, the next country gets 3.
        const int country_index = static_cast<int>(plan.rows.size());
        plan.rows.push_back(TreeRow{TreeRowKind::country, -1, "  " + group->name + " (" + group->code + ")",
                                    _poi_display(expected, stored(data.country_stored, group->code)), date_of(latest),
                                    _fmt_download_size(size), group->code, ""});
        // A single whole-country record would only repeat the country row, so it gets no child; a
        // lone region does, and so does a whole-country record beside regions.
        const bool list_regions =
            group->entries.size() > 1 || (group->entries.size() == 1 && !group->entries.front()->region_id.empty());
        if (list_regions) {
            for (const DownloadRecord* entry : group->entries) {
                const std::int64_t actual =
                    entry->region_id.empty()
                        ? stored(data.country_stored, group->code)
                        : stored(data.region_stored, std::pair{group->code, entry->region_id});
                const std::string label = !entry->region_name.empty() ? entry->region_name
                                          : !entry->region_id.empty() ? entry->region_id
                                                                      : std::string("(full country)");
                plan.rows.push_back(TreeRow{TreeRowKind::region, country_index, "  " + std::string(REGION_MARK) + label,
                                            _poi_display(entry->poi_count, actual), date_of(entry->downloaded_at),
                                            _fmt_download_size(entry->file_size), group->code, entry->region_id});
            }
        }
        const auto city_list = cities.find(group->code);
        if (city_list != cities.end()) {
            for (const auto& [city, count] : city_list->second) {
                plan.rows.push_back(
                    TreeRow{TreeRowKind::city, country_index, "  " + city, grouped(count) + " POIs", "", "", "", ""});
            }
            const std::int64_t unknown = stored(data.no_city, group->code);
            // Reached only for countries with at least one named city; POIs without a city then
            // get a closing row of their own.
            if (unknown != 0) {
                plan.rows.push_back(TreeRow{TreeRowKind::city, country_index, "  (unknown city)",
                                            grouped(unknown) + " POIs", "", "", "", ""});
            }
        }
    }
    // One country without city counts is enough to show the notice; an empty text clears it.
    plan.notice = any_without_cities && !groups.empty() ? "\u26A0 Re-download countries to see city breakdown." : "";
    return plan;
}

} // namespace ortelo::settings
