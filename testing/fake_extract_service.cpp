/*
 * Answers GET requests through `http_` as a service of map extracts would, with two GeoJSON
 * indexes and the files they point to. Rings go into polygon_geometry(), its result into
 * extract_feature(), and the features into serve_indexes().
 */
#include "testing/fake_extract_service.hpp"

#include <utility>

namespace testing_kit {

using nlohmann::json;

json square_ring(double west, double south, double east, double north)
{
    // The first corner is repeated at the end because GeoJSON wants rings closed; the corners run
    // counterclockwise, as for an outer ring.
    return json::array({{west, south}, {east, south}, {east, north}, {west, north}, {west, south}});
}

json polygon_geometry(std::initializer_list<json> rings)
{
    json coordinates = json::array();
    for (const json& ring : rings) {
        coordinates.push_back(ring);
    }
    return {{"type", "Polygon"}, {"coordinates", coordinates}};
}

json extract_feature(const std::string& id, const std::string& parent, const std::string& name,
                     const std::string& pbf, json geometry, json codes)
{
    json properties = {{"id", id}, {"name", name}};
    // An empty parent or link, or null codes, leaves the key out altogether instead of storing an
    // empty value.
    if (!parent.empty()) {
        properties["parent"] = parent;
    }
    if (!pbf.empty()) {
        properties["urls"] = {{"pbf", pbf}};
    }
    if (!codes.is_null()) {
        properties["iso3166-1:alpha2"] = std::move(codes);
    }
    return {{"type", "Feature"}, {"properties", properties}, {"geometry", std::move(geometry)}};
}

void FakeExtractService::serve_indexes(const json& geo_features, const json& nogeom_features)
{
    http_.on("GET", "/index-v1.json",
             FakeResponse::text(json{{"type", "FeatureCollection"}, {"features", geo_features}}.dump()));
    http_.on("GET", "/index-v1-nogeom.json",
             FakeResponse::text(json{{"type", "FeatureCollection"}, {"features", nogeom_features}}.dump()));
}

void FakeExtractService::serve_file(const std::string& path, std::string bytes)
{
    http_.on("GET", path, FakeResponse::text(std::move(bytes), "application/octet-stream"));
}

void FakeExtractService::serve_extract(const std::string& path, const TestExtract& extract)
{
    // The extract is encoded here, once, so the path serves these bytes even if `extract` changes
    // later.
    serve_file(path, pbf_bytes(extract));
}

} // namespace testing_kit
