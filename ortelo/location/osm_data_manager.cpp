// The extract index of the provider: the country list and the choice of a region for a position.
#include "ortelo/location/osm_data_manager.hpp"

#include "ortelo/core/run_log.hpp"
#include "platform/error_text.hpp"
#include "ortelo/location/extract_download.hpp"
#include "ortelo/location/geo_cache.hpp"
#include "ortelo/location/osm_poi_reader.hpp"
#include "suite/http/http_client.hpp"
#include "suite/py_format.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <stdexcept>

namespace ortelo {
namespace {

using nlohmann::json;

constexpr std::chrono::seconds GEO_INDEX_TIMEOUT{30};
constexpr std::chrono::seconds NOGEOM_INDEX_TIMEOUT{20};
// The largest extract index kept: several times the size of the full index with its shapes.
constexpr std::size_t MAX_INDEX_BYTES = 128 * 1024 * 1024;

// Fetches and parses an extract index; throws with a readable text on any failure.
json fetch_index(const std::string& url, std::chrono::seconds timeout)
{
    suite::HttpRequest request;
    request.url = url;
    request.connect_timeout = timeout;
    request.timeout = timeout;
    request.max_redirects = OSMDataManager::MAX_REDIRECTS;
    request.max_body_bytes = MAX_INDEX_BYTES;
    const suite::HttpResponse response = suite::http_fetch(request);
    if (response.status >= 400) {
        throw std::runtime_error(fmt::format("HTTP status {} for url: {}", response.status, response.url));
    }
    return json::parse(response.body);
}

// ---- strict reading, for the region choice (malformed content raises) ----

// Returns the list `key` of `object`, or an empty list when it is missing or null.
const json& list_member(const json& object, const char* key)
{
    static const json empty_list = json::array();
    const auto at = object.find(key);
    if (at == object.end() || at->is_null()) {
        return empty_list;
    }
    if (!at->is_array()) {
        throw std::invalid_argument(fmt::format("extract index: \"{}\" is not a list", key));
    }
    return *at;
}

// Returns the text `key` of `object`, or "" when it is missing or null.
std::string text_member(const json& object, const char* key)
{
    const auto at = object.find(key);
    if (at == object.end() || at->is_null()) {
        return {};
    }
    if (!at->is_string()) {
        throw std::invalid_argument(fmt::format("extract index: \"{}\" is not a text", key));
    }
    return at->get<std::string>();
}

// Returns the "properties" object of a feature; throws when it has none.
const json& properties_of(const json& feature)
{
    if (!feature.is_object()) {
        throw std::invalid_argument("extract index: a feature is not an object");
    }
    const auto at = feature.find("properties");
    if (at == feature.end() || !at->is_object()) {
        throw std::invalid_argument("extract index: a feature has no \"properties\"");
    }
    return *at;
}

// Returns "urls"."pbf" of the properties, or "" when missing.
std::string pbf_of(const json& properties)
{
    const auto urls = properties.find("urls");
    if (urls == properties.end() || urls->is_null()) {
        return {};
    }
    if (!urls->is_object()) {
        throw std::invalid_argument("extract index: \"urls\" is not an object");
    }
    return text_member(*urls, "pbf");
}

// Returns whether the list holds the text `code`.
bool lists_code(const json& codes, std::string_view code)
{
    return std::any_of(codes.begin(), codes.end(),
                       [code](const json& entry) { return entry.is_string() && entry.get_ref<const std::string&>() == code; });
}

// Returns whether a feature's outline contains the position; a feature without one never does.
bool outline_contains(const json& feature, double lat, double lon)
{
    const auto geometry = feature.find("geometry");
    if (geometry == feature.end() || geometry->is_null() || geometry->empty()) {
        return false;
    }
    if (!geometry->is_object()) {
        throw std::invalid_argument("extract index: a geometry is not an object");
    }
    const auto type = geometry->find("type");
    if (type == geometry->end() || !type->is_string()) {
        throw std::invalid_argument("extract index: a geometry has no \"type\"");
    }
    if (*type == "MultiPolygon") {
        return OSMDataManager::_point_in_multipolygon(lon, lat, list_member(*geometry, "coordinates"));
    }
    if (*type == "Polygon") {
        const json& rings = list_member(*geometry, "coordinates");
        if (rings.empty()) {
            throw std::invalid_argument("extract index: a Polygon has no rings");
        }
        return OSMDataManager::_point_in_polygon(lon, lat, rings.front());
    }
    return false;
}

// ---- lenient reading, for the country list ----

// Returns the text `key` of `object`, or "" when it is missing or not a text.
std::string text_or_empty(const json& object, const char* key)
{
    const auto at = object.find(key);
    return at != object.end() && at->is_string() ? at->get<std::string>() : std::string{};
}

} // namespace

std::string extracts_base_url()
{
    const char* value = std::getenv("ORTELO_EXTRACTS_URL");
    std::string base = value != nullptr && value[0] != '\0' ? std::string{value} : std::string{DEFAULT_EXTRACTS_URL};
    while (!base.empty() && base.back() == '/') {
        base.pop_back();
    }
    return base;
}

OSMDataManager::OSMDataManager(GeoCache& cache, std::string_view extracts_url)
    : INDEX_URL(std::string{extracts_url} + "/index-v1.json"),
      INDEX_URL_NOGEOM(std::string{extracts_url} + "/index-v1-nogeom.json"),
      cache_(cache)
{
}

bool OSMDataManager::_point_in_polygon(double px, double py, const nlohmann::json& polygon)
{
    if (!polygon.is_array()) {
        throw std::invalid_argument("extract index: a ring is not a list");
    }
    const auto vertex = [](const json& pair) {
        if (!pair.is_array() || pair.size() != 2 || !pair[0].is_number() || !pair[1].is_number()) {
            throw std::invalid_argument("extract index: a ring vertex is not a pair of numbers");
        }
        return std::pair{pair[0].get<double>(), pair[1].get<double>()};
    };
    const std::size_t n = polygon.size();
    if (n == 0) {
        return false;
    }
    bool inside = false;
    auto [xj, yj] = vertex(polygon[n - 1]);
    for (std::size_t i = 0; i < n; ++i) {
        const auto [xi, yi] = vertex(polygon[i]);
        if ((yi > py) != (yj > py) && px < (xj - xi) * (py - yi) / (yj - yi) + xi) {
            inside = !inside;
        }
        xj = xi;
        yj = yi;
    }
    return inside;
}

bool OSMDataManager::_point_in_multipolygon(double lon, double lat, const nlohmann::json& mp_coords)
{
    if (!mp_coords.is_array()) {
        throw std::invalid_argument("extract index: MultiPolygon coordinates are not a list");
    }
    for (const json& polygon : mp_coords) {
        if (!polygon.is_array() || polygon.empty()) {
            throw std::invalid_argument("extract index: a polygon has no outer ring");
        }
        if (!_point_in_polygon(lon, lat, polygon[0])) {
            continue;
        }
        bool in_hole = false;
        for (std::size_t hole = 1; hole < polygon.size() && !in_hole; ++hole) {
            in_hole = _point_in_polygon(lon, lat, polygon[hole]);
        }
        if (!in_hole) {
            return true;
        }
    }
    return false;
}

std::string OSMDataManager::region_pbf_url(const nlohmann::json& index, std::string_view region_id)
{
    for (const json& feature : list_member(index, "features")) {
        const json& properties = properties_of(feature);
        if (text_member(properties, "id") == region_id) {
            return pbf_of(properties);
        }
    }
    return {};
}

bool OSMDataManager::_ensure_geo_index()
{
    if (index_cache_) {
        return true;
    }
    try {
        index_cache_ = fetch_index(INDEX_URL, GEO_INDEX_TIMEOUT);
        return true;
    } catch (...) {
        log().warn("Geofabrik geo-index fetch failed: {}", platform::current_error_text());
        index_cache_.reset();
        return false;
    }
}

DownloadChoice OSMDataManager::find_best_download(double lat, double lon, std::string_view country_code,
                                                  std::string_view country_name, const StatusCallback& status_callback)
{
    if (status_callback) {
        status_callback(fmt::format("Finding best download region for {}...", country_name));
    }
    if (!_ensure_geo_index()) {
        for (const CountryExtract& entry : get_country_list()) {
            if (entry.code == country_code) {
                return {"", entry.name, entry.pbf_url, false};
            }
        }
        return {"", std::string{country_name}, "", false};
    }

    const json& features = list_member(*index_cache_, "features");
    std::string name{country_name};
    std::string country_id;
    std::string country_url;
    bool found = false;
    for (const json& feature : features) {
        const json& properties = properties_of(feature);
        if (!lists_code(list_member(properties, "iso3166-1:alpha2"), country_code)) {
            continue;
        }
        country_id = text_member(properties, "id");
        country_url = pbf_of(properties);
        if (name.empty()) {
            name = text_member(properties, "name");
        }
        found = true;
        break;
    }
    if (!found || country_id.empty()) {
        return {"", name, country_url, false};
    }

    for (const json& feature : features) {
        const json& properties = properties_of(feature);
        if (text_member(properties, "parent") != country_id || !outline_contains(feature, lat, lon)) {
            continue;
        }
        std::string sub_url = pbf_of(properties);
        std::string sub_name = text_member(properties, "name");
        std::string sub_id = text_member(properties, "id");
        if (sub_url.empty()) {
            continue;
        }
        log().info("Sub-region found: {} ({}) for {}", sub_name, sub_id, name);
        return {std::move(sub_id), std::move(sub_name), std::move(sub_url), true};
    }
    log().info("No sub-region, using full country: {}", name);
    return {"", name, country_url, false};
}

std::vector<CountryExtract> OSMDataManager::get_country_list(const StatusCallback& status_callback)
{
    if (status_callback) {
        status_callback("Fetching country list from Geofabrik...");
    }
    if (!index_nogeom_) {
        try {
            index_nogeom_ = fetch_index(INDEX_URL_NOGEOM, NOGEOM_INDEX_TIMEOUT);
        } catch (...) {
            log().warn("Geofabrik index fetch failed: {}", platform::current_error_text());
            index_nogeom_.reset();
            return {};
        }
    }

    std::vector<CountryExtract> countries;
    const auto features = index_nogeom_->is_object() ? index_nogeom_->find("features") : index_nogeom_->end();
    if (features == index_nogeom_->end() || !features->is_array()) {
        return countries;
    }
    for (const json& feature : *features) {
        if (!feature.is_object()) {
            continue;
        }
        const auto properties = feature.find("properties");
        if (properties == feature.end() || !properties->is_object()) {
            continue;
        }
        const auto codes = properties->find("iso3166-1:alpha2");
        const std::string name = text_or_empty(*properties, "name");
        const auto urls = properties->find("urls");
        const std::string url = urls != properties->end() && urls->is_object() ? text_or_empty(*urls, "pbf") : "";
        if (codes == properties->end() || !codes->is_array() || codes->empty() || name.empty() || url.empty()) {
            continue;
        }
        for (const json& code : *codes) {
            if (code.is_string() && code.get_ref<const std::string&>().size() == 2) {
                countries.push_back({code.get<std::string>(), name, url});
            }
        }
    }
    std::stable_sort(countries.begin(), countries.end(),
                     [](const CountryExtract& a, const CountryExtract& b) { return a.name < b.name; });
    return countries;
}

} // namespace ortelo
