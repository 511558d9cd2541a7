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
#include <osmium/thread/pool.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <thread>
#include <optional>
#include <string_view>
#include <utility>

namespace ortelo {
namespace {

// Threads that decode the file's blocks. More threads keep more decoded blocks in memory at once
// and gain little: the handler on the calling thread sets the pace.
constexpr int DECODE_THREADS = 4;

// POI rows packed one after the other in one byte string while the file is read (about a third
// of the memory of OfflinePoiRow objects), unpacked into rows of exactly the needed count at the end.
class PackedRows {
public:
    // Appends one row; `class_index` is the position of its class key in POI_TAGS.
    void add(double lat, double lon, std::uint8_t class_index, std::string_view name, std::string_view code,
             std::string_view state, std::string_view city)
    {
        append_raw(lat);
        append_raw(lon);
        bytes_.push_back(static_cast<char>(class_index));
        for (const std::string_view text : {name, code, state, city}) {
            append_raw(static_cast<std::uint32_t>(text.size()));
            bytes_.append(text);
        }
        ++count_;
    }

    // Returns the number of rows held.
    [[nodiscard]] std::size_t size() const noexcept { return count_; }

    // Returns the rows in the order they were added.
    [[nodiscard]] std::vector<OfflinePoiRow> unpack() const
    {
        std::vector<OfflinePoiRow> rows;
        rows.reserve(count_);
        std::size_t at = 0;
        for (std::size_t i = 0; i < count_; ++i) {
            OfflinePoiRow row;
            row.lat = read_raw<double>(at);
            row.lon = read_raw<double>(at);
            row.feature_class = std::string{OSMDataManager::POI_TAGS.at(static_cast<std::uint8_t>(bytes_.at(at++)))};
            for (std::string* text : {&row.name, &row.feature_code, &row.state, &row.city}) {
                const auto length = read_raw<std::uint32_t>(at);
                text->assign(bytes_, at, length);
                at += length;
            }
            rows.push_back(std::move(row));
        }
        return rows;
    }

private:
    // Appends the bytes of a plain value.
    template <typename T>
    void append_raw(T value)
    {
        char raw[sizeof(T)];
        std::memcpy(raw, &value, sizeof(T));
        bytes_.append(raw, sizeof(T));
    }
    // Reads a plain value at `at` and moves `at` past it.
    template <typename T>
    T read_raw(std::size_t& at) const
    {
        T value{};
        std::memcpy(&value, bytes_.data() + at, sizeof(T));
        at += sizeof(T);
        return value;
    }

    std::string bytes_;
    std::size_t count_ = 0;
};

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

// Returns the position in POI_TAGS of the first key under which the tags hold a non-empty
// value, or none.
std::optional<std::uint8_t> poi_class(const osmium::TagList& tags) noexcept
{
    for (std::uint8_t i = 0; i < OSMDataManager::POI_TAGS.size(); ++i) {
        if (has_text(tags, OSMDataManager::POI_TAGS[i].data())) {  // the keys are literals, so NUL-terminated
            return i;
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
std::string_view first_text(const osmium::TagList& tags, std::initializer_list<const char*> keys) noexcept
{
    for (const char* key : keys) {
        if (const char* value = tag_value(tags, key); value != nullptr && value[0] != '\0') {
            return value;
        }
    }
    return {};
}

// Returns the ids of the nodes that the ways able to become POIs refer to, sorted and unique.
std::vector<osmium::object_id_type> nodes_of_poi_ways(const std::filesystem::path& path, osmium::thread::Pool& pool)
{
    std::vector<osmium::object_id_type> ids;
    std::size_t compact_at = std::size_t{1} << 20;
    osmium::io::Reader reader{osmium::io::File{path.string(), "pbf"}, osmium::osm_entity_bits::way,
                              osmium::io::read_meta::no, pool};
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
        ++counts_.nodes_seen;
        if (!node.tags().empty() && node.tags().has_key("name")) {
            extract(node.tags(), node.location().lat(), node.location().lon());
        }
        if (const auto slot = slot_of(node.id())) {
            locations_[*slot] = node.location();
        }
        if (counts_.nodes_seen % PARSE_REPORT_INTERVAL == 0) {
            report_progress();
        }
    }

    // Handles one way: a POI at the mean position of its nodes when it is named and has a POI key.
    void way(const osmium::Way& way)
    {
        ++counts_.ways_seen;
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
        if (counts_.ways_seen % PARSE_REPORT_INTERVAL == 0) {
            report_progress();
        }
    }

    // Hands over the counts (without rows) and the packed rows; the collector is spent afterwards.
    [[nodiscard]] std::pair<ExtractPois, PackedRows> take() &&
    {
        counts_.kept_locations = needed_.size();
        return {counts_, std::move(rows_)};
    }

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
        rows_.add(lat, lon, *key, name, tag_value(tags, OSMDataManager::POI_TAGS[*key].data()),
                  first_text(tags, {"addr:state", "addr:province", "is_in:state"}),
                  first_text(tags, {"addr:city", "addr:town", "addr:village", "is_in:city"}));
    }

    // Reports the elements read when 500,000 more came since the last report.
    void report_progress()
    {
        const std::uint64_t seen = counts_.nodes_seen + counts_.ways_seen;
        if (seen - last_report_ < PARSE_REPORT_INTERVAL) {
            return;
        }
        last_report_ = seen;
        if (report_) {
            report_(seen, rows_.size());
        }
    }

    std::vector<osmium::object_id_type> needed_;
    std::vector<osmium::Location> locations_;  // parallel to needed_; undefined until the node is read
    const ParseReport& report_;
    ExtractPois counts_;  // the counters; rows are kept packed until the end
    PackedRows rows_;
    std::uint64_t last_report_ = 0;
};

} // namespace

ExtractPois read_extract_pois(const std::filesystem::path& path, const ParseReport& report)
{
    // The reader, its threads and the node locations go before the rows are unpacked, so their
    // memory and that of the rows are not needed at the same time.
    auto [result, packed] = [&] {
        osmium::thread::Pool pool{static_cast<int>(std::min(std::max(std::thread::hardware_concurrency(), 1U),
                                                            static_cast<unsigned>(DECODE_THREADS)))};
        PoiCollector collector{nodes_of_poi_ways(path, pool), report};
        osmium::io::Reader reader{osmium::io::File{path.string(), "pbf"},
                                  osmium::osm_entity_bits::node | osmium::osm_entity_bits::way,
                                  osmium::io::read_meta::no, pool};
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
        return std::move(collector).take();
    }();
    result.rows = packed.unpack();
    return result;
}

} // namespace ortelo
