// The part of a batch run before any geocoding, on 20,000 fixture JPEGs in 20 subfolders: the
// folder scan, the GPS read (one thread against the ordered reader pool) and the clustering,
// each alone and all three together. The fixtures are copies of 500 small JPEGs whose GPS
// positions ExifTool wrote: 125 places with 4 photos each, within about 20 m of one another.
// The last line gives the time of all three together, which has no aim to be judged by.
#include "bench/timed_runs.hpp"
#include "bench/verdict.hpp"
#include "ortelo/core/startup.hpp"
#include "ortelo/pipeline/clustering.hpp"
#include "ortelo/pipeline/image_scan.hpp"
#include "ortelo/pipeline/ordered_gps_reader.hpp"
#include "testing/exiftool_cli.hpp"
#include "testing/photo_fixtures.hpp"
#include "testing/temp_folder.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int PHOTOS = 20'000;
constexpr int DISTINCT = 500;
constexpr int SUBFOLDERS = 20;
constexpr double RADIUS_M = 30.0;

// Returns the position of distinct photo `i`: place i / 4, photo i % 4 a few metres from it.
std::pair<double, double> position_of(int i)
{
    const int place = i / 4;
    const double lat = 40.0 + place * 0.2 + (i % 4) * 0.00005;
    const double lon = -10.0 + place * 0.3 + (i % 2) * 0.0001;
    return {lat, lon};
}

// Makes the fixture tree under `top` and returns the number of photos made.
int make_fixtures(const fs::path& top)
{
    const fs::path originals = top / "originals";
    fs::create_directories(originals);
    testing_kit::PhotoSpec spec;
    spec.width = 320;
    spec.height = 240;
    const fs::path base = testing_kit::make_photo(originals, "base.jpg", spec);
    std::vector<std::string> args{"-overwrite_original"};
    std::vector<fs::path> distinct;
    for (int i = 0; i < DISTINCT; ++i) {
        const fs::path file = originals / fmt::format("d{:03}.jpg", i);
        fs::copy_file(base, file);
        distinct.push_back(file);
        const auto [lat, lon] = position_of(i);
        if (i > 0) {
            args.emplace_back("-execute");
            args.emplace_back("-overwrite_original");
        }
        args.push_back(fmt::format("-GPSLatitude={:.7f}", std::abs(lat)));
        args.push_back(lat < 0 ? "-GPSLatitudeRef=S" : "-GPSLatitudeRef=N");
        args.push_back(fmt::format("-GPSLongitude={:.7f}", std::abs(lon)));
        args.push_back(lon < 0 ? "-GPSLongitudeRef=W" : "-GPSLongitudeRef=E");
        args.push_back(file.string());
    }
    const auto result = testing_kit::run_exiftool(args);
    if (result.exit_code != 0) {
        throw std::runtime_error("exiftool failed to write the fixture positions");
    }
    fs::remove(base);
    const fs::path photos = top / "photos";
    for (int i = 0; i < PHOTOS; ++i) {
        const fs::path folder = photos / fmt::format("sub{:02}", i % SUBFOLDERS);
        fs::create_directories(folder);
        fs::copy_file(distinct[static_cast<std::size_t>(i % DISTINCT)], folder / fmt::format("p{:05}.jpg", i));
    }
    return PHOTOS;
}

// Reads every position in list order with `threads` readers; returns the positioned photos.
std::vector<ortelo::PhotoEntry> read_positions(const std::vector<std::string>& files, unsigned threads)
{
    std::vector<ortelo::PhotoEntry> entries;
    entries.reserve(files.size());
    ortelo::OrderedGpsReader reader{files, threads};
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (const auto position = reader.get(i)) {
            entries.push_back({files[i], position->first, position->second});
        }
    }
    return entries;
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    const testing_kit::TempDataFolder data;
    (void)ortelo::start_up();
    const testing_kit::TempFolder temp;
    make_fixtures(temp.path());
    const fs::path photos = temp.path() / "photos";
    const auto files = ortelo::scan_images(photos, true);
    const auto entries = read_positions(files, ortelo::OrderedGpsReader::default_threads());
    if (files.size() != PHOTOS || entries.size() != PHOTOS) {
        fmt::print(stderr, "fixtures: {} files, {} with GPS\n", files.size(), entries.size());
        return 1;
    }

    benchmark::RegisterBenchmark("pipeline/scan/20000", [&](benchmark::State& state) {
        for (auto _ : state) {
            benchmark::DoNotOptimize(ortelo::scan_images(photos, true));
        }
    })->Unit(benchmark::kMillisecond)->UseRealTime();

    for (const unsigned threads : {1U, ortelo::OrderedGpsReader::default_threads()}) {
        benchmark::RegisterBenchmark(fmt::format("pipeline/gps_read/20000/threads:{}", threads).c_str(),
                                     [&, threads](benchmark::State& state) {
                                         for (auto _ : state) {
                                             benchmark::DoNotOptimize(read_positions(files, threads));
                                         }
                                     })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }

    benchmark::RegisterBenchmark("pipeline/cluster/20000", [&](benchmark::State& state) {
        std::size_t clusters = 0;
        for (auto _ : state) {
            clusters = ortelo::cluster_images(entries, RADIUS_M).size();
        }
        state.counters["clusters"] = static_cast<double>(clusters);
    })->Unit(benchmark::kMillisecond)->UseRealTime();

    benchmark::RegisterBenchmark("pipeline/pre_geocoding/20000", [&](benchmark::State& state) {
        for (auto _ : state) {
            const auto found = ortelo::scan_images(photos, true);
            const auto positioned = read_positions(found, ortelo::OrderedGpsReader::default_threads());
            benchmark::DoNotOptimize(ortelo::cluster_images(positioned, RADIUS_M));
        }
    })->Unit(benchmark::kMillisecond)->UseRealTime();

    bench::run_keeping_figures();
    const auto together = bench::figures().find("pipeline/pre_geocoding/20000");
    fmt::print("{}; scan, GPS read and clustering of {} photos together: {}\n", bench::NO_AIM, PHOTOS,
               together == bench::figures().end() ? "not measured" : fmt::format("{:.0f} ms", together->second * 1000));
    return 0;
}
