#pragma once

#include "ortelo/location/geo_cache.hpp"
#include "ortelo/location/osm_data_manager.hpp"
#include "ortelo/location/tests/web_test_support.hpp"
#include "testing/fake_http_service.hpp"
#include "testing/file_io.hpp"
#include "testing/temp_folder.hpp"

#include <gtest/gtest.h>

#include <osmium/builder/attr.hpp>
#include <osmium/io/file.hpp>
#include <osmium/io/pbf_output.hpp>
#include <osmium/io/writer.hpp>
#include <osmium/memory/buffer.hpp>
#include <osmium/osm/location.hpp>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace osm_test {

using Tags = std::vector<std::pair<std::string, std::string>>;

// A node to write: id, position and tags.
struct TestNode {
    std::int64_t id = 0;
    double lat = 0.0;
    double lon = 0.0;
    Tags tags{};
    bool located = true;  // false: written without a location
};

// A way to write: id, node references and tags.
struct TestWay {
    std::int64_t id = 0;
    std::vector<std::int64_t> refs{};
    Tags tags{};
};

// A relation to write: id, way members and tags.
struct TestRelation {
    std::int64_t id = 0;
    std::vector<std::int64_t> way_members{};
    Tags tags{};
};

// The objects of one extract, written in file order (nodes, ways, relations).
struct TestExtract {
    std::vector<TestNode> nodes{};
    std::vector<TestWay> ways{};
    std::vector<TestRelation> relations{};
};

// Writes the extract as an OpenStreetMap PBF file at `path` with libosmium's writer.
inline void write_pbf(const TestExtract& extract, const std::filesystem::path& path)
{
    using namespace osmium::builder::attr;  // NOLINT: the builder's attribute names
    osmium::memory::Buffer buffer{1024 * 1024, osmium::memory::Buffer::auto_grow::yes};
    for (const TestNode& node : extract.nodes) {
        const osmium::Location location = node.located ? osmium::Location{node.lon, node.lat} : osmium::Location{};
        osmium::builder::add_node(buffer, _id(node.id), _version(1), _location(location), _tags(node.tags));
    }
    for (const TestWay& way : extract.ways) {
        osmium::builder::add_way(buffer, _id(way.id), _version(1), _nodes(way.refs), _tags(way.tags));
    }
    for (const TestRelation& relation : extract.relations) {
        std::vector<member_type> members;
        for (const std::int64_t ref : relation.way_members) {
            members.emplace_back(osmium::item_type::way, ref, "outer");
        }
        osmium::builder::add_relation(buffer, _id(relation.id), _version(1), _members(members), _tags(relation.tags));
    }
    osmium::io::Writer writer{osmium::io::File{path.string(), "pbf"}, osmium::io::overwrite::allow};
    writer(std::move(buffer));
    writer.close();
}

// Returns the bytes of the extract as a PBF file.
inline std::string pbf_bytes(const TestExtract& extract)
{
    const testing_kit::TempFolder folder;
    const auto path = folder.path() / "extract.osm.pbf";
    write_pbf(extract, path);
    return testing_kit::read_file(path);
}

// Returns a named node with one POI tag at the position.
inline TestNode poi_node(std::int64_t id, double lat, double lon, const std::string& name,
                         const std::string& key = "amenity", const std::string& value = "cafe")
{
    return TestNode{id, lat, lon, Tags{{"name", name}, {key, value}}};
}

// Points TMPDIR at a fresh folder for the object's life, then puts it back (changes the environment).
class PrivateTmpdir {
public:
    // Creates the folder and points TMPDIR at it.
    PrivateTmpdir()
    {
        if (const char* value = std::getenv("TMPDIR")) {
            old_value_ = value;
        }
        ::setenv("TMPDIR", folder_.path().c_str(), 1);
    }
    PrivateTmpdir(const PrivateTmpdir&) = delete;
    PrivateTmpdir& operator=(const PrivateTmpdir&) = delete;
    // Restores TMPDIR, then removes the folder.
    ~PrivateTmpdir()
    {
        if (old_value_) {
            ::setenv("TMPDIR", old_value_->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }

    // Returns the folder TMPDIR names.
    [[nodiscard]] const std::filesystem::path& path() const noexcept { return folder_.path(); }

    // Returns the names of the files in the folder.
    [[nodiscard]] std::vector<std::string> files() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator{folder_.path()}) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

private:
    testing_kit::TempFolder folder_;
    std::optional<std::string> old_value_;
};

// A fresh data folder with Ortelo started (see web_test::WebServiceTest), a fake extract
// service, a store and a manager over both.
class OsmServiceTest : public web_test::WebServiceTest {
protected:
    OsmServiceTest() : cache_(ortelo::geocache_db_path()), manager_(cache_, service_.base_url()) {}

    // Returns the address of `path` on the fake service.
    [[nodiscard]] std::string url(const std::string& path) const { return service_.base_url() + path; }

    testing_kit::FakeHttpService service_;
    ortelo::GeoCache cache_;
    ortelo::OSMDataManager manager_;
};

} // namespace osm_test
