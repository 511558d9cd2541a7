// Import of a generated OpenStreetMap extract the size of a small country: 2,000,000 nodes and
// 200,000 ways, about 100,000 named POIs (50,000 nodes, 50,000 closed ways). Timed side by side:
//   BM_ReadExtractPois     the two-pass POI read alone
//   BM_DownloadAndImport   download over loopback HTTP, read and replacement in geocache.db
//   BM_FlexMemSinglePass   one pass that keeps every node location (libosmium's flex_mem index)
//   BM_OsmiumTagsFilter    `osmium tags-filter` over the same file, the reference for reading speed
// After the timings the program starts itself once per memory mode and prints each run's peak
// resident memory (VmHWM; GNU time for the reference), so the figures do not mix. The last line
// gives the import's time and peak beside the reference's, which have no aim to be judged by.

#include "bench/timed_runs.hpp"
#include "bench/verdict.hpp"
#include "ortelo/location/geo_cache.hpp"
#include "ortelo/location/osm_data_manager.hpp"
#include "ortelo/location/osm_poi_reader.hpp"
#include "platform/child_process.hpp"
#include "testing/fake_http_service.hpp"
#include "testing/temp_folder.hpp"

#include <benchmark/benchmark.h>

#include <chrono>

#include <osmium/builder/attr.hpp>
#include <osmium/handler.hpp>
#include <osmium/handler/node_locations_for_ways.hpp>
#include <osmium/index/map/flex_mem.hpp>
#include <osmium/io/pbf_input.hpp>
#include <osmium/io/pbf_output.hpp>
#include <osmium/io/reader.hpp>
#include <osmium/io/writer.hpp>
#include <osmium/thread/pool.hpp>
#include <osmium/visitor.hpp>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::int64_t TOTAL_NODES = 2'000'000;
constexpr std::int64_t POI_NODES = 50'000;       // named POI nodes among the free-standing nodes
constexpr std::int64_t FREE_NODES = 150'000;     // nodes in no way
constexpr std::int64_t POI_WAYS = 50'000;        // named closed ways with a POI key, 4 nodes each
constexpr std::int64_t ROAD_WAYS = 150'000;      // roads, 11 nodes each; half named, none a POI
constexpr std::int64_t ROAD_NODES = 11;
static_assert(FREE_NODES + POI_WAYS * 4 + ROAD_WAYS * ROAD_NODES == TOTAL_NODES);

const char* const POI_KEYS[] = {"amenity", "shop", "tourism", "leisure", "historic"};
const char* const POI_VALUES[] = {"cafe", "bakery", "museum", "park", "memorial"};

// Writes the generated extract to `path`.
void generate_extract(const std::string& path)
{
    using namespace osmium::builder::attr;  // NOLINT: the builder's attribute names
    osmium::io::Writer writer{osmium::io::File{path, "pbf"}, osmium::io::overwrite::allow};
    osmium::memory::Buffer buffer{16 * 1024 * 1024, osmium::memory::Buffer::auto_grow::yes};
    const auto flush = [&] {
        if (buffer.committed() > 12 * 1024 * 1024) {
            writer(std::move(buffer));
            buffer = osmium::memory::Buffer{16 * 1024 * 1024, osmium::memory::Buffer::auto_grow::yes};
        }
    };
    std::mt19937_64 random{42};
    std::uniform_real_distribution<double> lat{47.3, 55.0};
    std::uniform_real_distribution<double> lon{5.9, 15.0};
    std::uniform_real_distribution<double> step{-0.0005, 0.0005};

    std::int64_t id = 1;
    for (std::int64_t i = 0; i < FREE_NODES; ++i, ++id) {
        const osmium::Location at{lon(random), lat(random)};
        if (i % 3 == 0) {
            const std::string name = "Place " + std::to_string(id);
            osmium::builder::add_node(buffer, _id(id), _version(1), _location(at), _tag("name", name),
                                      _tag(POI_KEYS[i % 5], POI_VALUES[i % 5]), _tag("addr:city", "Musterstadt"));
        } else {
            osmium::builder::add_node(buffer, _id(id), _version(1), _location(at));
        }
        flush();
    }
    const std::int64_t first_poi_way_node = id;
    for (std::int64_t i = 0; i < POI_WAYS; ++i) {
        const double south = lat(random);
        const double west = lon(random);
        for (const auto& [dy, dx] : {std::pair{0.0, 0.0}, {0.0, 0.001}, {0.001, 0.001}, {0.001, 0.0}}) {
            osmium::builder::add_node(buffer, _id(id++), _version(1), _location(osmium::Location{west + dx, south + dy}));
        }
        flush();
    }
    const std::int64_t first_road_node = id;
    for (std::int64_t i = 0; i < ROAD_WAYS; ++i) {
        double y = lat(random);
        double x = lon(random);
        for (std::int64_t n = 0; n < ROAD_NODES; ++n) {
            osmium::builder::add_node(buffer, _id(id++), _version(1), _location(osmium::Location{x, y}));
            x += step(random);
            y += step(random);
        }
        flush();
    }
    std::int64_t way_id = 1;
    for (std::int64_t i = 0; i < POI_WAYS; ++i) {
        const std::int64_t a = first_poi_way_node + i * 4;
        const std::string name = "Building " + std::to_string(way_id);
        osmium::builder::add_way(buffer, _id(way_id++), _version(1), _nodes({a, a + 1, a + 2, a + 3, a}),
                                 _tag("name", name), _tag("building", "yes"), _tag(POI_KEYS[i % 5], POI_VALUES[i % 5]));
        flush();
    }
    for (std::int64_t i = 0; i < ROAD_WAYS; ++i) {
        std::vector<osmium::object_id_type> refs;
        for (std::int64_t n = 0; n < ROAD_NODES; ++n) {
            refs.push_back(first_road_node + i * ROAD_NODES + n);
        }
        if (i % 2 == 0) {
            const std::string name = "Street " + std::to_string(way_id);
            osmium::builder::add_way(buffer, _id(way_id++), _version(1), _nodes(refs), _tag("highway", "residential"),
                                     _tag("name", name));
        } else {
            osmium::builder::add_way(buffer, _id(way_id++), _version(1), _nodes(refs), _tag("highway", "track"));
        }
        flush();
    }
    writer(std::move(buffer));
    writer.close();
}

// Counts named ways with an amenity after a single pass that keeps every node location.
struct FlexMemCounter : osmium::handler::Handler {
    std::size_t located = 0;
    // Counts a way whose first node has a location.
    void way(const osmium::Way& way)
    {
        if (way.tags().has_key("name") && !way.nodes().empty() && way.nodes().front().location().valid()) {
            ++located;
        }
    }
};

// Decoding threads of the comparison reads: as many as the import uses.
constexpr int DECODE_THREADS = 4;

// Reads the file once with every node location in a flex_mem index; returns the located ways.
std::size_t flex_mem_single_pass(const std::string& path)
{
    osmium::thread::Pool pool{DECODE_THREADS};
    using Index = osmium::index::map::FlexMem<osmium::unsigned_object_id_type, osmium::Location>;
    Index index;
    osmium::handler::NodeLocationsForWays<Index> locations{index};
    locations.ignore_errors();
    FlexMemCounter counter;
    osmium::io::Reader reader{path, osmium::osm_entity_bits::node | osmium::osm_entity_bits::way,
                              osmium::io::read_meta::no, pool};
    osmium::apply(reader, locations, counter);
    reader.close();
    return counter.located;
}

// The argument vector of the reference run.
std::vector<std::string> tags_filter_argv(const std::string& path, const std::string& out)
{
    return {"osmium", "tags-filter", "--overwrite", "-o", out, path,
            "nw/aeroway,amenity,club,craft,healthcare,historic,leisure,man_made,natural,office,place,railway,shop,sport,tourism"};
}

// The generated extract, made once per process.
class Extract {
public:
    Extract() : path_((folder_.path() / "country.osm.pbf").string()) { generate_extract(path_); }
    // Returns the file's path.
    [[nodiscard]] const std::string& path() const noexcept { return path_; }
    // Returns the folder for other files of the run.
    [[nodiscard]] const std::filesystem::path& folder() const noexcept { return folder_.path(); }
    // Returns the file's bytes.
    [[nodiscard]] std::string bytes() const
    {
        std::ifstream in{path_, std::ios::binary};
        return {std::istreambuf_iterator<char>{in}, std::istreambuf_iterator<char>{}};
    }

private:
    testing_kit::TempFolder folder_;
    std::string path_;
};

// Returns the extract shared by the benchmarks.
const Extract& extract()
{
    static const Extract made;  // generated once, on first use
    return made;
}

void BM_ReadExtractPois(benchmark::State& state)
{
    const std::string& path = extract().path();
    std::size_t pois = 0;
    std::size_t kept = 0;
    for (auto _ : state) {
        const ortelo::ExtractPois read = ortelo::read_extract_pois(path);
        pois = read.rows.size();
        kept = read.kept_locations;
        benchmark::DoNotOptimize(pois);
    }
    state.counters["pois"] = static_cast<double>(pois);
    state.counters["kept_locations"] = static_cast<double>(kept);
}
BENCHMARK(BM_ReadExtractPois)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DownloadAndImport(benchmark::State& state)
{
    testing_kit::FakeHttpService service;
    service.on("GET", "/country.osm.pbf", testing_kit::FakeResponse::text(extract().bytes(), "application/octet-stream"));
    const testing_kit::TempFolder store;
    ortelo::GeoCache cache{store.path() / "geocache.db"};
    ortelo::OSMDataManager manager{cache, service.base_url()};
    std::int64_t pois = 0;
    // Seconds spent in each phase, split by the progress reports that end the download and the read.
    double download_s = 0.0;
    double parse_s = 0.0;
    double import_s = 0.0;
    for (auto _ : state) {
        auto mark = std::chrono::steady_clock::now();
        const auto progress = [&](int current, int) {
            const auto now = std::chrono::steady_clock::now();
            const double seconds = std::chrono::duration<double>(now - mark).count();
            if (current == ortelo::OSMDataManager::DL_END) {
                download_s += seconds;  // both reports of 300 end the download
                mark = now;
            } else if (current == ortelo::OSMDataManager::PARSE_END) {
                parse_s += seconds;
                mark = now;
            }
        };
        const ortelo::ImportResult result =
            manager.download_and_import("DE", "Germany", service.base_url() + "/country.osm.pbf", progress);
        // The write runs from the end of the read to the return: the last progress report comes
        // before the index builds and the commit.
        import_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - mark).count();
        if (!result.success) {
            state.SkipWithError(result.message.c_str());
            break;
        }
        pois = result.poi_count;
    }
    state.counters["pois"] = static_cast<double>(pois);
    const auto runs = static_cast<double>(state.iterations());
    state.counters["download_ms"] = download_s * 1000.0 / runs;
    state.counters["parse_ms"] = parse_s * 1000.0 / runs;
    state.counters["import_ms"] = import_s * 1000.0 / runs;
}
BENCHMARK(BM_DownloadAndImport)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FlexMemSinglePass(benchmark::State& state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(flex_mem_single_pass(extract().path()));
    }
}
BENCHMARK(BM_FlexMemSinglePass)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_OsmiumTagsFilter(benchmark::State& state)
{
    const std::string out = (extract().folder() / "filtered.osm.pbf").string();
    for (auto _ : state) {
        const auto result = platform::run_process(tags_filter_argv(extract().path(), out), std::chrono::minutes(10));
        if (result.exit_code != 0) {
            state.SkipWithError(("osmium tags-filter failed: " + result.err + result.error).c_str());
            break;
        }
    }
}
BENCHMARK(BM_OsmiumTagsFilter)->Unit(benchmark::kMillisecond)->Iterations(3);

// Returns the peak resident memory of this process image in KiB (VmHWM: unlike getrusage's
// ru_maxrss it does not carry the peak of the process that started this one).
long peak_rss_kib()
{
    std::ifstream status{"/proc/self/status"};
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

// Runs one memory mode on `path` in this process and prints "peak_rss_kib N".
int measure(const std::string& mode, const std::string& path)
{
    if (mode == "import") {
        const ortelo::ExtractPois read = ortelo::read_extract_pois(path);
        std::cout << "pois " << read.rows.size() << "\nkept_locations " << read.kept_locations << "\n";
    } else if (mode == "read") {
        std::size_t objects = 0;
        osmium::thread::Pool pool{DECODE_THREADS};
        osmium::io::Reader reader{path, osmium::osm_entity_bits::node | osmium::osm_entity_bits::way,
                                  osmium::io::read_meta::no, pool};
        while (osmium::memory::Buffer buffer = reader.read()) {
            objects += static_cast<std::size_t>(std::distance(buffer.begin(), buffer.end()));
        }
        reader.close();
        std::cout << "objects " << objects << "\n";
    } else if (mode == "flexmem") {
        std::cout << "located_ways " << flex_mem_single_pass(path) << "\n";
    } else if (mode == "osmium") {
        // GNU time forks the reference from its own small image and reports its peak ("%M" KiB).
        std::vector<std::string> argv{"/usr/bin/time", "-f", "peak_rss_kib %M"};
        const auto reference = tags_filter_argv(path, path + ".filtered.pbf");
        argv.insert(argv.end(), reference.begin(), reference.end());
        const auto result = platform::run_process(argv, std::chrono::minutes(10));
        std::cout << "exit " << result.exit_code << "\n" << result.err << "\n";
        return result.exit_code;
    } else if (mode != "baseline") {
        std::cerr << "unknown mode " << mode << "\n";
        return 2;
    }
    std::cout << "peak_rss_kib " << peak_rss_kib() << "\n";
    return 0;
}

// Starts this program once per memory mode and prints the peak memory of each; returns the
// figures printed, in KiB, by mode ("?" when a run gave none).
std::map<std::string, std::string> report_memory()
{
    std::map<std::string, std::string> peaks;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::cout << "\nPeak resident memory (one process per mode):\n";
    for (const std::string mode : {"baseline", "read", "import", "flexmem", "osmium"}) {
        const auto result = platform::run_process({self, "--measure", mode, extract().path()}, std::chrono::minutes(10));
        const auto at = result.out.find("peak_rss_kib ");
        const std::string value = at == std::string::npos ? "?" : result.out.substr(at + 13, result.out.find('\n', at) - at - 13);
        std::printf("  %-9s %8s KiB\n", mode.c_str(), value.c_str());
        peaks[mode] = value;
        if (mode == "import") {
            const auto kept = result.out.find("kept_locations ");
            if (kept != std::string::npos) {
                const double count = std::stod(result.out.substr(kept + 15));
                std::printf("            node locations kept for POI ways: %.0f x 16 bytes = %.1f MiB\n", count,
                            count * 16.0 / 1048576.0);
            }
        }
    }
    std::printf("  every node location in memory: %lld nodes x 8 bytes (dense) = %.1f MiB, x 16 bytes (sparse) = %.1f MiB\n",
                static_cast<long long>(TOTAL_NODES), TOTAL_NODES * 8.0 / 1048576.0, TOTAL_NODES * 16.0 / 1048576.0);
    std::printf("  file size: %.1f MiB\n", static_cast<double>(std::filesystem::file_size(extract().path())) / 1048576.0);
    return peaks;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string{argv[1]} == "--measure") {
        return measure(argv[2], argv[3]);
    }
    if (argc == 3 && std::string{argv[1]} == "--generate") {
        generate_extract(argv[2]);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    bench::run_keeping_figures();
    auto peaks = report_memory();
    const auto milliseconds = [](const std::string& name) {
        const auto found = bench::figures().find(name);
        return found == bench::figures().end() ? std::string{"?"} : std::to_string(std::lround(found->second * 1000));
    };
    std::printf("%s; download and import %s ms, osmium tags-filter %s ms; peak memory of the import %s KiB, of "
                "osmium tags-filter %s KiB\n",
                bench::NO_AIM, milliseconds("BM_DownloadAndImport").c_str(), milliseconds("BM_OsmiumTagsFilter").c_str(),
                peaks["import"].c_str(), peaks["osmium"].c_str());
    return 0;
}
