#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace testing_kit {

// Tags of an OpenStreetMap object: key and value pairs in file order.
using OsmTags = std::vector<std::pair<std::string, std::string>>;

// A node to write: id, position and tags.
struct TestNode {
    std::int64_t id = 0;
    double lat = 0.0;
    double lon = 0.0;
    OsmTags tags{};
    bool located = true;  // false: written without a location
};

// A way to write: id, node references and tags.
struct TestWay {
    std::int64_t id = 0;
    std::vector<std::int64_t> refs{};
    OsmTags tags{};
};

// A relation to write: id, way members (role "outer") and tags.
struct TestRelation {
    std::int64_t id = 0;
    std::vector<std::int64_t> way_members{};
    OsmTags tags{};
};

// The objects of one extract, written in file order (nodes, ways, relations).
struct TestExtract {
    std::vector<TestNode> nodes{};
    std::vector<TestWay> ways{};
    std::vector<TestRelation> relations{};
};

// Writes the extract as an OpenStreetMap PBF file at `path` with libosmium's writer, replacing
// an existing file. Throws what libosmium throws when the file cannot be written.
void write_pbf(const TestExtract& extract, const std::filesystem::path& path);

// Returns the bytes of the extract as a PBF file.
[[nodiscard]] std::string pbf_bytes(const TestExtract& extract);

// Returns a named node with one POI tag (`key` = `value`) at the position.
[[nodiscard]] TestNode poi_node(std::int64_t id, double lat, double lon, const std::string& name,
                                const std::string& key = "amenity", const std::string& value = "cafe");

} // namespace testing_kit
