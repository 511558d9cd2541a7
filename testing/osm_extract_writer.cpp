#include "testing/osm_extract_writer.hpp"

#include <osmium/builder/attr.hpp>
#include <osmium/io/file.hpp>
#include <osmium/io/pbf_output.hpp>
#include <osmium/io/writer.hpp>
#include <osmium/memory/buffer.hpp>
#include <osmium/osm/location.hpp>

#include "testing/file_io.hpp"
#include "testing/temp_folder.hpp"

namespace testing_kit {

void write_pbf(const TestExtract& extract, const std::filesystem::path& path)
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

std::string pbf_bytes(const TestExtract& extract)
{
    const TempFolder folder;
    const auto path = folder.path() / "extract.osm.pbf";
    write_pbf(extract, path);
    return read_file(path);
}

TestNode poi_node(std::int64_t id, double lat, double lon, const std::string& name, const std::string& key,
                  const std::string& value)
{
    return TestNode{id, lat, lon, OsmTags{{"name", name}, {key, value}}};
}

} // namespace testing_kit
