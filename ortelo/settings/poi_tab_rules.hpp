#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ortelo/location/geo_cache_records.hpp"
#include "ortelo/location/osm_data_manager.hpp"

namespace ortelo::settings {

// The decisions of the POI Database tab, apart from its widgets, threads and I/O.

// The row of 30 box-drawing lines between the suggestions and the countries.
inline constexpr std::string_view SEPARATOR_ROW =
    "\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500"
    "\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500";
// The marker before a region's label in the tree ("▣ ").
inline constexpr std::string_view REGION_MARK = "\u25A3 ";
// Most suggestion rows the chooser lists.
inline constexpr std::size_t MAX_SUGGESTIONS = 5;
// How many of the largest statistics countries may be suggested.
inline constexpr int TOP_COUNTRIES_LIMIT = 20;

// Returns the two-letter code of a chooser text: the last "(XX)" of upper-case ASCII letters;
// nothing for a text without "(", for the separator row (any "─") and without such a group.
[[nodiscard]] std::optional<std::string> _parse_country_code(std::string_view text);

// Returns the country name of a chooser text: leading "★" and blanks removed, cut before the
// last " (", trimmed ("★ Congo (Republic) (CG) — 3 images" and "Congo (Republic) (CG)" give
// "Congo (Republic)").
[[nodiscard]] std::string chooser_country_name(std::string_view text);

// Returns the tab's size text of a byte count: "?" for none or 0, below 1,000,000 the KiB rounded
// half to even with " KB", else the MiB with one decimal and " MB".
[[nodiscard]] std::string _fmt_download_size(std::optional<std::int64_t> nbytes);

// Returns what the size probe shows for a probed size: _fmt_download_size, or "size unknown"
// when the size is missing or 0.
[[nodiscard]] std::string size_probe_text(std::optional<std::int64_t> nbytes);

// Returns whether a download counts as incomplete: nothing stored, or a recorded count above 0
// (a missing one counts as 0) of which less than 90 % (strictly) is stored.
[[nodiscard]] bool is_incomplete(std::optional<std::int64_t> recorded, std::int64_t stored) noexcept;

// Returns the tree's health mark of a stored count against a recorded one ("✗ 0 / 1,234",
// "✗ 0", "⚠ 8 / 10", "✓ 9").
[[nodiscard]] std::string _poi_display(std::optional<std::int64_t> expected, std::int64_t actual);

// The chooser's rows and the extract address of each code, as the country loader makes them.
struct CountryRows {
    std::vector<std::string> rows;           // suggestions, the separator (only after any), countries
    std::map<std::string, std::string> urls; // code -> extract address (the later entry of a code wins)
};

// Builds the chooser rows: up to MAX_SUGGESTIONS suggestions, in the order of `top`, of the
// countries whose statistics name is exactly an index name (the later entry of a name wins) and
// whose code is not in `downloaded`; then the separator when there is a suggestion; then one
// "{name} ({code})" row per entry of `countries`, in their order.
[[nodiscard]] CountryRows build_country_rows(const std::vector<CountryExtract>& countries,
                                             const std::vector<NameCount>& top,
                                             const std::set<std::string>& downloaded);

// The chooser list after a typed text.
struct FilteredRows {
    std::vector<std::string> rows;  // the rows to list
    bool open_list = false;         // the list was narrowed: drop it down
};

// Narrows `all` to the rows that contain the typed text (trimmed, in Unicode lower case) in
// their lower case; an empty text or no match lists every row and opens nothing.
[[nodiscard]] FilteredRows filter_country_rows(const std::vector<std::string>& all, std::string_view typed);

// What the tree rebuild reads of geocache.db.
struct DownloadTreeData {
    std::vector<DownloadRecord> downloads;  // ordered by country name, then region name
    std::vector<std::pair<std::string, std::pair<std::string, std::int64_t>>> city_counts;  // code, (city, POIs)
    std::map<std::string, std::int64_t> no_city;        // code -> POIs whose city is empty
    std::map<std::string, std::int64_t> country_stored; // code -> stored POIs of the country
    std::map<std::pair<std::string, std::string>, std::int64_t> region_stored;  // (code, region id) -> stored POIs
};

// The kind of a tree row.
enum class TreeRowKind { country, region, city };

// One row of the downloaded-data tree.
struct TreeRow {
    TreeRowKind kind = TreeRowKind::country;
    int parent = -1;            // index of the country row; -1 for a country row
    std::string text;           // the "Country / Region" column
    std::string pois;           // the "POIs" column
    std::string downloaded;     // the "Downloaded" column
    std::string size;           // the "Size" column
    std::string country_code;   // empty for city rows
    std::string region_id;      // the region's id; empty for a whole-country entry and other rows

    // Compares every field.
    bool operator==(const TreeRow&) const = default;
};

// The whole tree and its notice.
struct DownloadTreePlan {
    std::vector<TreeRow> rows;  // in insertion order; children follow their country row
    std::string notice;         // text of the notice under the tree ("" for none)
};

// Lays out the tree from what was read: countries by name (code-point order, ties in row
// order), their regions when there are several entries or one region entry, their cities and
// the unknown-city row.
[[nodiscard]] DownloadTreePlan plan_download_tree(const DownloadTreeData& data);

} // namespace ortelo::settings
