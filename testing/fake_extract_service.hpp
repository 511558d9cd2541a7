#pragma once

#include <initializer_list>
#include <string>

#include <nlohmann/json.hpp>

#include "testing/fake_http_service.hpp"
#include "testing/osm_extract_writer.hpp"

namespace testing_kit {

// Returns an axis-aligned square ring from (west, south) to (east, north), closed, as the extract
// index writes outlines ([longitude, latitude] pairs).
[[nodiscard]] nlohmann::json square_ring(double west, double south, double east, double north);

// Returns a "Polygon" geometry with these rings (the first is the outline, the rest holes).
[[nodiscard]] nlohmann::json polygon_geometry(std::initializer_list<nlohmann::json> rings);

// Returns one feature of the extract index: properties "id", "name", "parent" (left out when
// empty), "urls" {"pbf"} (left out when `pbf` is empty) and "iso3166-1:alpha2" (left out when
// `codes` is null), with `geometry`.
[[nodiscard]] nlohmann::json extract_feature(const std::string& id, const std::string& parent,
                                             const std::string& name, const std::string& pbf,
                                             nlohmann::json geometry = nullptr, nlohmann::json codes = nullptr);

// A fake extract provider on 127.0.0.1: the index with outlines ("/index-v1.json"), the index
// without ("/index-v1-nogeom.json") and PBF files, each at its own path. A HEAD request of a file
// answers with its Content-Length; paths without a route answer 404.
class FakeExtractService {
public:
    // Starts the service with no routes; throws std::runtime_error when it cannot bind.
    FakeExtractService() = default;

    // Returns "http://127.0.0.1:PORT", the base the program's extract address names.
    [[nodiscard]] std::string base_url() const { return http_.base_url(); }
    // Returns the address of `path` on the service.
    [[nodiscard]] std::string url(const std::string& path) const { return http_.base_url() + path; }
    // Returns the underlying service, for answers of its own and the recorded requests.
    [[nodiscard]] FakeHttpService& http() noexcept { return http_; }

    // Serves both indexes as FeatureCollections of these features.
    void serve_indexes(const nlohmann::json& geo_features, const nlohmann::json& nogeom_features);
    // Serves `bytes` as the extract file at `path`.
    void serve_file(const std::string& path, std::string bytes);
    // Serves the extract written as a PBF file at `path`.
    void serve_extract(const std::string& path, const TestExtract& extract);

private:
    FakeHttpService http_;
};

} // namespace testing_kit
