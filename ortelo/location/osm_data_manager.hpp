#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ortelo {

class GeoCache;

// Receives one line of status text; called on the thread that does the work.
using StatusCallback = std::function<void(const std::string&)>;

// Receives import progress as (current, total) with total always OSMDataManager::TOTAL_STEPS.
using ProgressCallback = std::function<void(int current, int total)>;

// The public host of the extract provider, used when ORTELO_EXTRACTS_URL is unset or empty.
inline constexpr std::string_view DEFAULT_EXTRACTS_URL = "https://download.geofabrik.de";

// Returns the base address of the extract index and files: ORTELO_EXTRACTS_URL when set and not
// empty (a trailing "/" removed), else DEFAULT_EXTRACTS_URL.
[[nodiscard]] std::string extracts_base_url();

// The extract chosen for a position by find_best_download.
struct DownloadChoice {
    std::string region_id;    // the sub-region's id; empty for the whole country
    std::string region_name;  // the sub-region's name, or the country's
    std::string pbf_url;      // address of the .osm.pbf file; empty when none is known
    bool is_subregion = false;

    // Compares every field.
    bool operator==(const DownloadChoice&) const = default;
};

// One downloadable country: its two-letter code and the extract that covers it.
struct CountryExtract {
    std::string code;
    std::string name;
    std::string pbf_url;

    // Compares every field.
    bool operator==(const CountryExtract&) const = default;
};

// What download_and_import reports.
struct ImportResult {
    bool success = false;
    std::int64_t poi_count = 0;
    std::string message;

    // Compares every field.
    bool operator==(const ImportResult&) const = default;
};

// Offline POI data from OpenStreetMap extracts of one provider: the extract index, the choice of
// a country's sub-region for a position, the country list, size probes, and the download and
// import of an extract into the offline POI tables of a GeoCache.
// Holds no lock: one thread uses an object at a time.
class OSMDataManager {
public:
    // The OpenStreetMap keys that make a named object a POI, in the order used to pick the class.
    static constexpr std::array<std::string_view, 15> POI_TAGS{
        "aeroway", "amenity", "club",    "craft",   "healthcare", "historic", "leisure", "man_made",
        "natural", "office",  "place",   "railway", "shop",       "sport",    "tourism"};

    static constexpr int TOTAL_STEPS = 1000;         // the total of every progress call
    static constexpr int DL_END = 300;               // progress at the end of the download
    static constexpr int PARSE_END = 900;            // progress at the end of the parse
    static constexpr int IMPORT_END = 1000;          // progress at the end of the import
    static constexpr std::size_t DOWNLOAD_CHUNK = 262'144;  // bytes written and reported at a time
    static constexpr int MAX_REDIRECTS = 10;         // redirects followed by each request to the provider

    // Address of the extract index with region outlines ("/index-v1.json" on the base).
    const std::string INDEX_URL;
    // Address of the extract index without outlines ("/index-v1-nogeom.json" on the base).
    const std::string INDEX_URL_NOGEOM;

    // Keeps `cache` (which must outlive this object) and the base address of the provider; fetches nothing.
    explicit OSMDataManager(GeoCache& cache, std::string_view extracts_url = extracts_base_url());

    // Returns the store the import fills.
    [[nodiscard]] GeoCache& cache() const noexcept { return cache_; }

    // Returns the index with outlines, or none until _ensure_geo_index has fetched it.
    [[nodiscard]] const std::optional<nlohmann::json>& _index_cache() const noexcept { return index_cache_; }

    // Returns whether (px, py) = (longitude, latitude) lies inside the ring `polygon` (a list of
    // [longitude, latitude] pairs) by ray casting with strict comparisons. Throws
    // std::invalid_argument when the ring is not a list or a vertex is not a pair of numbers.
    [[nodiscard]] static bool _point_in_polygon(double px, double py, const nlohmann::json& polygon);

    // Returns whether (lon, lat) lies inside MultiPolygon coordinates: in the outer ring of some
    // polygon and in none of that polygon's holes. Throws std::invalid_argument when malformed.
    [[nodiscard]] static bool _point_in_multipolygon(double lon, double lat, const nlohmann::json& mp_coords);

    // Returns "urls" "pbf" of the first feature of the index `index` whose "properties" "id" is
    // `region_id`, or "" when no feature has that id or it names no address. Throws
    // std::invalid_argument when a feature walked is malformed (no "properties" object).
    [[nodiscard]] static std::string region_pbf_url(const nlohmann::json& index, std::string_view region_id);

    // Makes sure the index with outlines is held, fetching it once (30 s). Returns false, with a
    // warning in the run log, when the fetch fails; never throws.
    bool _ensure_geo_index();

    // Chooses the extract for a position: the first direct child region of the country (found by
    // its upper-case ISO code) whose outline contains the position and that has an address, else
    // the whole country. Reports one status line first. Throws std::invalid_argument or
    // nlohmann::json::exception when the index content is malformed.
    [[nodiscard]] DownloadChoice find_best_download(double lat, double lon, std::string_view country_code,
                                                    std::string_view country_name = "",
                                                    const StatusCallback& status_callback = {});

    // Returns one entry per two-letter code of each extract that has codes, a name and an
    // address, sorted by name in byte order (stable); the index without outlines is fetched once
    // (20 s). Returns an empty list, with a warning in the run log, when the fetch fails.
    [[nodiscard]] std::vector<CountryExtract> get_country_list(const StatusCallback& status_callback = {});

    // Returns the size in bytes that a HEAD request (10 s, redirects followed) announces with
    // status 200, or none when it cannot be told. Never throws, never logs.
    [[nodiscard]] std::optional<std::int64_t> get_file_size(std::string_view pbf_url) const noexcept;

    // Downloads one extract (looked up in the country list when `pbf_url` is empty) to a private
    // temporary file, reads its named POIs and replaces the country's (empty region_id) or the
    // region's rows of geonames_poi and its download record in one transaction. Reports progress
    // 0..1000 and status lines on this thread. Never throws: every failure is a result with
    // success false, and the store is left as it was. The temporary file is always deleted.
    ImportResult download_and_import(std::string_view country_code, std::string_view country_name = "",
                                     std::string_view pbf_url = "", const ProgressCallback& progress_callback = {},
                                     const StatusCallback& status_callback = {}, std::string_view region_id = "",
                                     std::string_view region_name = "");

private:
    GeoCache& cache_;
    std::optional<nlohmann::json> index_cache_;   // the index with outlines, once fetched
    std::optional<nlohmann::json> index_nogeom_;  // the index without outlines, once fetched
};

} // namespace ortelo
