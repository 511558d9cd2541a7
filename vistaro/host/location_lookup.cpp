/*
 * Answers location questions from the SQLite location store: custom POIs with their nearest known
 * place, names for autocompletion, and a prefix search over downloaded POIs. Each call opens its
 * own read-only connection and closes it on return. The public functions that read the store are
 * noexcept and treat a missing file or a database error as having little or nothing to offer.
 * LocationChoices is filled first, from photos and the geocache in any order, and then turned into
 * JSON.
 */
#include "vistaro/host/location_lookup.hpp"

#include "suite/geo_box.hpp"
#include "suite/sqlite_column.hpp"
#include "suite/sqlite_database.hpp"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <optional>
#include <system_error>

namespace vistaro {

namespace {

// How far, in degrees on each axis, a cached geocoding result may lie from a custom POI.
constexpr double NEAREST_PLACE_DEGREES = 0.002;
// The index-friendly range around a POI: a little wider than the strict test, so the rows the
// strict test keeps are the same whatever the rounding of the bounds.
constexpr double NEAREST_PLACE_RANGE = NEAREST_PLACE_DEGREES * 1.05;
// The most rows the downloaded-POI search asks for.
constexpr int DOWNLOADED_POI_LIMIT = 8;

// Opens the location store read-only for one call, or gives nothing when there is no file.
std::optional<SQLite::Database> open_store(const std::filesystem::path& geocache)
{
    std::error_code error;
    // The error_code overload makes a missing or unreachable path simply false. Opening the
    // database can still throw, so callers do it inside their try blocks.
    if (!std::filesystem::is_regular_file(geocache, error)) {
        return std::nullopt;
    }
    return SQLite::Database{geocache.string(), SQLite::OPEN_READONLY, suite::SQLITE_BUSY_TIMEOUT_MS};
}

// Returns a text column with NULL as the empty text.
std::string text_or_empty(const SQLite::Column& column)
{
    return suite::optional_text(column).value_or(std::string{});
}

// Returns the number of UTF-8 characters of `text` (continuation bytes are not counted).
std::size_t character_count(std::string_view text) noexcept
{
    std::size_t count = 0;
    for (const char byte : text) {
        // UTF-8 continuation bytes have the form 10xxxxxx, which the mask reduces to 0x80. For the
        // two bytes C3 A9 of one accented letter, C3 gives C0 and is counted, A9 gives 80 and is
        // not, so the result is 1.
        if ((static_cast<unsigned char>(byte) & 0xC0U) != 0x80U) {
            ++count;
        }
    }
    return count;
}

// Turns a map of name sets into an object of sorted lists.
nlohmann::ordered_json lists_of(const std::map<std::string, std::set<std::string>>& sets)
{
    // Starting from object() makes an empty map come out as {}; a default-constructed value would
    // be null.
    nlohmann::ordered_json lists = nlohmann::ordered_json::object();
    for (const auto& [key, names] : sets) {
        lists[key] = std::vector<std::string>(names.begin(), names.end());
    }
    return lists;
}

} // namespace

nlohmann::ordered_json read_custom_pois(const std::filesystem::path& geocache) noexcept
{
    try {
        // The connection is declared before the statements that use it, so it is destroyed after
        // them.
        auto db = open_store(geocache);
        if (!db) {
            return nlohmann::ordered_json::array();
        }
        // The condition also drops rows whose name is NULL, because a comparison with NULL is not
        // true in SQL.
        SQLite::Statement pois{*db, "SELECT name, lat, lon FROM custom_poi WHERE name != '' ORDER BY name"};
        // Prepared once and run again for each POI. BETWEEN narrows the rows by range, the ABS
        // tests decide, and the smallest sum of both differences wins. For a POI at latitude 50,
        // the range is 49.9979 to 50.0021, but a row at 50.00205 still fails the strict limit of
        // 0.002.
        SQLite::Statement nearest{
            *db, "SELECT country, state, city, sublocation FROM geocache "
                 "WHERE lat BETWEEN ? AND ? AND lon BETWEEN ? AND ? AND ABS(lat - ?) < ? AND ABS(lon - ?) < ? "
                 "ORDER BY ABS(lat - ?) + ABS(lon - ?) LIMIT 1"};
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        while (pois.executeStep()) {
            const double lat = pois.getColumn(1).getDouble();
            const double lon = pois.getColumn(2).getDouble();
            nlohmann::ordered_json poi;
            poi["name"] = pois.getColumn(0).getString();
            poi["lat"] = lat;
            poi["lon"] = lon;
            // The place keys are set to empty texts first, so they exist even when no cached place
            // is near enough.
            poi["country"] = "";
            poi["state"] = "";
            poi["city"] = "";
            poi["sublocation"] = "";
            // SQLite refuses to bind to a statement that has been stepped and not reset, so this
            // must come before the binds. All ten parameters are then set anew, and nothing of the
            // previous POI remains.
            nearest.reset();
            nearest.bind(1, lat - NEAREST_PLACE_RANGE);
            nearest.bind(2, lat + NEAREST_PLACE_RANGE);
            nearest.bind(3, lon - NEAREST_PLACE_RANGE);
            nearest.bind(4, lon + NEAREST_PLACE_RANGE);
            nearest.bind(5, lat);
            nearest.bind(6, NEAREST_PLACE_DEGREES);
            nearest.bind(7, lon);
            nearest.bind(8, NEAREST_PLACE_DEGREES);
            nearest.bind(9, lat);
            nearest.bind(10, lon);
            if (nearest.executeStep()) {
                poi["country"] = text_or_empty(nearest.getColumn(0));
                poi["state"] = text_or_empty(nearest.getColumn(1));
                poi["city"] = text_or_empty(nearest.getColumn(2));
                poi["sublocation"] = text_or_empty(nearest.getColumn(3));
            }
            list.push_back(std::move(poi));
        }
        return list;
    } catch (...) {
        // A failure partway discards the POIs already read; the caller gets the full list or an
        // empty one.
        return nlohmann::ordered_json::array();
    }
}

// Empty parts are skipped, so no list ever holds an empty name. States and cities need a country,
// while a sublocation needs only its city. Adding France, no state, Paris and Montmartre records
// the country, Paris under France and Montmartre under Paris, and creates no state entry. Since
// sublocations are keyed by city name alone, cities of the same name share one list.
void LocationChoices::add(std::string_view country, std::string_view state, std::string_view city,
                          std::string_view sublocation)
{
    if (!country.empty()) {
        const std::string key{country};
        countries_.insert(key);
        if (!city.empty()) {
            cities_by_country_[key].emplace(city);
        }
        if (!state.empty()) {
            states_by_country_[key].emplace(state);
        }
    }
    if (!city.empty() && !sublocation.empty()) {
        sublocations_by_city_[std::string{city}].emplace(sublocation);
    }
}

void LocationChoices::add_geocache(const std::filesystem::path& geocache) noexcept
{
    try {
        auto db = open_store(geocache);
        if (!db) {
            return;
        }
        // Rows without a country are left out altogether, even if they hold a city and a
        // sublocation; photos passed directly to add() still contribute that pair.
        SQLite::Statement rows{*db, "SELECT country, state, city, sublocation FROM geocache WHERE country != ''"};
        while (rows.executeStep()) {
            add(text_or_empty(rows.getColumn(0)), text_or_empty(rows.getColumn(1)), text_or_empty(rows.getColumn(2)),
                text_or_empty(rows.getColumn(3)));
        }
    } catch (...) {
        // What was gathered before the failure stands.
    }
}

nlohmann::ordered_json LocationChoices::to_json(nlohmann::ordered_json pois) const
{
    nlohmann::ordered_json choices;
    choices["pois"] = std::move(pois);
    // std::set iterates in ascending order, so the names come out sorted by byte value and without
    // repeats.
    choices["countries"] = std::vector<std::string>(countries_.begin(), countries_.end());
    choices["cities_by_country"] = lists_of(cities_by_country_);
    choices["states_by_country"] = lists_of(states_by_country_);
    choices["sublocations_by_city"] = lists_of(sublocations_by_city_);
    return choices;
}

nlohmann::ordered_json search_downloaded_pois(const std::filesystem::path& geocache, std::string_view query,
                                              std::string_view country, std::string_view city) noexcept
{
    nlohmann::ordered_json hits = nlohmann::ordered_json::array();
    try {
        // The minimum is two characters, not bytes, so a single accented letter is still too
        // short. The test comes before the file is opened, which spares short queries the database
        // work.
        if (character_count(query) < 2) {
            return hits;
        }
        auto db = open_store(geocache);
        if (!db) {
            return hits;
        }
        // Stays empty when no country is given or its name is not in geonames_downloads. The
        // search then covers all countries and ignores the city, because the box is used only
        // together with a code.
        std::optional<std::string> code;
        if (!country.empty()) {
            SQLite::Statement lookup{*db, "SELECT country_code FROM geonames_downloads WHERE country_name = ? LIMIT 1"};
            lookup.bind(1, std::string{country});
            if (lookup.executeStep()) {
                code = lookup.getColumn(0).getString();
            }
        }
        std::optional<std::pair<double, double>> centre;
        if (!city.empty()) {
            SQLite::Statement lookup{*db, "SELECT lat, lon FROM geocache WHERE city = ? LIMIT 1"};
            lookup.bind(1, std::string{city});
            if (lookup.executeStep()) {
                centre.emplace(lookup.getColumn(0).getDouble(), lookup.getColumn(1).getDouble());
            }
        }
        // The trailing % makes this a prefix match: "mu" finds "Museum", as LIKE ignores the case
        // of ASCII letters by default.
        const std::string pattern = std::string{query} + "%";
        std::optional<SQLite::Statement> search;
        if (code && centre) {
            const auto [lat, lon] = *centre;
            // A degree of longitude covers less ground away from the equator, so the half-width in
            // longitude is derived from the latitude, while the latitude bounds use the constant
            // directly.
            const double lon_half = suite::longitude_half_width(lat, CITY_BOX_DEGREES);
            search.emplace(*db, "SELECT name, lat, lon FROM geonames_poi WHERE country_code = ? AND name LIKE ? "
                                "AND lat BETWEEN ? AND ? AND lon BETWEEN ? AND ? ORDER BY name LIMIT ?");
            search->bind(1, *code);
            search->bind(2, pattern);
            search->bind(3, lat - CITY_BOX_DEGREES);
            search->bind(4, lat + CITY_BOX_DEGREES);
            search->bind(5, lon - lon_half);
            search->bind(6, lon + lon_half);
            search->bind(7, DOWNLOADED_POI_LIMIT);
        } else if (code) {
            search.emplace(*db, "SELECT name, lat, lon FROM geonames_poi WHERE country_code = ? AND name LIKE ? "
                                "ORDER BY name LIMIT ?");
            search->bind(1, *code);
            search->bind(2, pattern);
            search->bind(3, DOWNLOADED_POI_LIMIT);
        } else {
            search.emplace(*db, "SELECT name, lat, lon FROM geonames_poi WHERE name LIKE ? ORDER BY name LIMIT ?");
            search->bind(1, pattern);
            search->bind(2, DOWNLOADED_POI_LIMIT);
        }
        std::set<std::string> seen;
        while (search->executeStep()) {
            std::string name = search->getColumn(0).getString();
            // The first row of each name wins. Repeats are dropped after the SQL limit has been
            // applied, so eight rows of which two share a name give seven hits.
            if (!seen.insert(name).second) {
                continue;
            }
            nlohmann::ordered_json hit;
            hit["name"] = std::move(name);
            hit["lat"] = search->getColumn(1).getDouble();
            hit["lon"] = search->getColumn(2).getDouble();
            hits.push_back(std::move(hit));
        }
        return hits;
    } catch (...) {
        // Hits gathered before a failure are dropped in favour of a new empty list.
        return nlohmann::ordered_json::array();
    }
}

} // namespace vistaro
