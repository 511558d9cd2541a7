#include "ortelo/location/osm_poi_reader.hpp"

#include "ortelo/location/osm_data_manager.hpp"

#include <osmium/io/file.hpp>
#include <osmium/io/pbf_input.hpp>
#include <osmium/io/reader.hpp>
#include <osmium/osm/entity_bits.hpp>
#include <osmium/osm/location.hpp>
#include <osmium/osm/node.hpp>
#include <osmium/osm/tag.hpp>
#include <osmium/osm/way.hpp>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

namespace ortelo {
namespace {

// Returns the value of `key`, or null when the object lacks the key.
const char* tag_value(const osmium::TagList& tags, const char* key) noexcept
{
    return tags.get_value_by_key(key);
}

// Returns whether the object has the key with a non-empty value.
bool has_text(const osmium::TagList& tags, const char* key) noexcept
{
    const char* value = tag_value(tags, key);
    return value != nullptr && value[0] != '\0';
}

// Returns the first POI_TAGS key under which the tags hold a non-empty value, or none.
std::optional<std::string_view> poi_class(const osmium::TagList& tags) noexcept
{
    for (const std::string_view key : OSMDataManager::POI_TAGS) {
        if (has_text(tags, key.data())) {  // the keys are literals, so NUL-terminated
            return key;
        }
    }
    return std::nullopt;
}

// Returns whether any key of the tags is one of POI_TAGS, whatever its value.
bool has_poi_key(const osmium::TagList& tags) noexcept
{
    return std::any_of(OSMDataManager::POI_TAGS.begin(), OSMDataManager::POI_TAGS.end(),
                       [&tags](std::string_view key) { return tags.has_key(key.data()); });
}

// Returns whether a way can become a POI: a non-empty name and a POI key with a value.
bool is_poi_way(const osmium::TagList& tags) noexcept
{
    return has_text(tags, "name") && poi_class(tags).has_value();
}

// Returns the first non-empty value of the keys, else the empty text.
std::string first_text(const osmium::TagList& tags, std::initializer_list<const char*> keys)
{
    for (const char* key : keys) {
        if (const char* value = tag_value(tags, key); value != nullptr && value[0] != '\0') {
            return value;
        }
    }
    return {};
}

// Returns the ids of the nodes that the ways able to become POIs refer to, sorted and unique.
std::vector<osmium::object_id_type> nodes_of_poi_ways(const std::filesystem::path& path)
{
    std::vector<osmium::object_id_type> ids;
    std::size_t compact_at = std::size_t{1} << 20;
    osmium::io::Reader reader{osmium::io::File{path.string(), "pbf"}, osmium::osm_entity_bits::way,
                              osmium::io::read_meta::no};
    while (osmium::memory::Buffer buffer = reader.read()) {
        for (const osmium::Way& way : buffer.select<osmium::Way>()) {
            if (!is_poi_way(way.tags())) {
                continue;
            }
            for (const osmium::NodeRef& ref : way.nodes()) {
                ids.push_back(ref.ref());
            }
        }
        if (ids.size() > compact_at) {  // shared corner nodes: keep the list from growing twice over
            std::sort(ids.begin(), ids.end());
            ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
            compact_at = std::max(compact_at, ids.size() * 2);
        }
    }
    reader.close();
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    ids.shrink_to_fit();
    return ids;
}

// The second pass: collects node POIs and the needed node locations, then way POIs.
class PoiCollector {
public:
    // Prepares to keep the locations of `needed` (sorted, unique) and to report through `report`.
    PoiCollector(std::vector<osmium::object_id_type> needed, const ParseReport& report)
        : needed_(std::move(needed)), locations_(needed_.size()), report_(report)
    {
    }

    // Handles one node: a POI when named, and its location when a POI way needs it.
    void node(const osmium::Node& node)
    {
        ++result_.nodes_seen;
        if (!node.tags().empty() && node.tags().has_key("name")) {
            extract(node.tags(), node.location().lat(), node.location().lon());
        }
        if (const auto slot = slot_of(node.id())) {
            locations_[*slot] = node.location();
        }
        if (result_.nodes_seen % PARSE_REPORT_INTERVAL == 0) {
            report_progress();
        }
    }

    // Handles one way: a POI at the mean position of its nodes when it is named and has a POI key.
    void way(const osmium::Way& way)
    {
        ++result_.ways_seen;
        if (way.tags().has_key("name") && has_poi_key(way.tags())) {
            double lat_sum = 0.0;
            double lon_sum = 0.0;
            std::size_t located = 0;
            for (const osmium::NodeRef& ref : way.nodes()) {
                const auto slot = slot_of(ref.ref());
                if (slot && locations_[*slot].valid()) {
                    lat_sum += locations_[*slot].lat_without_check();
                    lon_sum += locations_[*slot].lon_without_check();
                    ++located;
                }
            }
            if (located > 0) {
                extract(way.tags(), lat_sum / static_cast<double>(located), lon_sum / static_cast<double>(located));
            }
        }
        if (result_.ways_seen % PARSE_REPORT_INTERVAL == 0) {
            report_progress();
        }
    }

    // Hands over the collected POIs and counts.
    [[nodiscard]] ExtractPois take() { return std::move(result_); }

private:
    // Returns the slot of a node id in the needed list, or none when no POI way needs it.
    [[nodiscard]] std::optional<std::size_t> slot_of(osmium::object_id_type id) const noexcept
    {
        const auto at = std::lower_bound(needed_.begin(), needed_.end(), id);
        if (at == needed_.end() || *at != id) {
            return std::nullopt;
        }
        return static_cast<std::size_t>(at - needed_.begin());
    }

    // Adds one POI row for the tags at the position, or nothing when the object is no POI.
    void extract(const osmium::TagList& tags, double lat, double lon)
    {
        const char* name = tag_value(tags, "name");
        if (name == nullptr || name[0] == '\0') {
            return;
        }
        if (lat < -90.0 || lat > 90.0 || lon < -180.0 || lon > 180.0) {
            return;
        }
        if (lat == 0.0 && lon == 0.0) {
            return;
        }
        const auto key = poi_class(tags);
        if (!key) {
            return;
        }
        OfflinePoiRow row;
        row.name = name;
        row.lat = lat;
        row.lon = lon;
        row.feature_class = std::string{*key};
        row.feature_code = tag_value(tags, key->data());
        row.state = first_text(tags, {"addr:state", "addr:province", "is_in:state"});
        row.city = first_text(tags, {"addr:city", "addr:town", "addr:village", "is_in:city"});
        result_.rows.push_back(std::move(row));
    }

    // Reports the elements read when 500,000 more came since the last report.
    void report_progress()
    {
        const std::uint64_t seen = result_.nodes_seen + result_.ways_seen;
        if (seen - last_report_ < PARSE_REPORT_INTERVAL) {
            return;
        }
        last_report_ = seen;
        if (report_) {
            report_(seen, result_.rows.size());
        }
    }

    std::vector<osmium::object_id_type> needed_;
    std::vector<osmium::Location> locations_;  // parallel to needed_; undefined until the node is read
    const ParseReport& report_;
    ExtractPois result_;
    std::uint64_t last_report_ = 0;
};

} // namespace

ExtractPois read_extract_pois(const std::filesystem::path& path, const ParseReport& report)
{
    PoiCollector collector{nodes_of_poi_ways(path), report};
    osmium::io::Reader reader{osmium::io::File{path.string(), "pbf"},
                              osmium::osm_entity_bits::node | osmium::osm_entity_bits::way, osmium::io::read_meta::no};
    while (osmium::memory::Buffer buffer = reader.read()) {
        for (osmium::OSMObject& object : buffer.select<osmium::OSMObject>()) {
            if (object.type() == osmium::item_type::node) {
                collector.node(static_cast<const osmium::Node&>(object));
            } else if (object.type() == osmium::item_type::way) {
                collector.way(static_cast<const osmium::Way&>(object));
            }
        }
    }
    reader.close();
    return collector.take();
}

} // namespace ortelo
