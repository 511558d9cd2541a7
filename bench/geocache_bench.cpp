// Lookup speed of GeoCache on a store the size of a large country import: 1,000,000 offline POIs
// in four downloaded regions, 100,000 cached places and 10,000 custom POIs. Each benchmark reports
// the median time of a single lookup ("median_us") besides Google Benchmark's mean.
// The replace_offline_pois benchmarks time the write of a 100,000-POI import on their own store.
// The last line judges the one aim: the offline index read once per opening.

#include "bench/timed_runs.hpp"
#include "bench/verdict.hpp"
#include "ortelo/location/geo_cache.hpp"
#include "testing/temp_folder.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::size_t OFFLINE_POIS = 1'000'000;
constexpr std::size_t CACHED_PLACES = 100'000;
constexpr std::size_t CUSTOM_POIS = 10'000;
constexpr std::size_t QUERY_POINTS = 4096;

// Positions spread like a country's POIs: half around 40 towns, half anywhere in the country.
class CountryPositions {
public:
    explicit CountryPositions(std::uint64_t seed) : random_{seed}
    {
        std::uniform_real_distribution<double> lat{47.5, 54.5};
        std::uniform_real_distribution<double> lon{6.5, 14.5};
        for (int i = 0; i < 40; ++i) {
            towns_.emplace_back(lat(random_), lon(random_));
        }
    }

    // Returns the next position.
    std::pair<double, double> next()
    {
        if (std::bernoulli_distribution{0.5}(random_)) {
            const auto& town = towns_[std::uniform_int_distribution<std::size_t>{0, towns_.size() - 1}(random_)];
            std::normal_distribution<double> spread{0.0, 0.04};
            return {town.first + spread(random_), town.second + spread(random_)};
        }
        return {std::uniform_real_distribution<double>{47.0, 55.0}(random_),
                std::uniform_real_distribution<double>{6.0, 15.0}(random_)};
    }

private:
    std::mt19937_64 random_;
    std::vector<std::pair<double, double>> towns_;
};

// The store, built once for every benchmark of the run.
struct BenchStore {
    testing_kit::TempFolder folder;
    std::unique_ptr<ortelo::GeoCache> cache;
    std::vector<std::pair<double, double>> queries;

    BenchStore()
    {
        const auto path = folder.path() / "geocache.db";
        CountryPositions positions{42};
        {
            ortelo::GeoCache writer{path};
            // Four regions of one country (by latitude band), so coverage asks the POIs.
            std::vector<std::vector<ortelo::OfflinePoiRow>> regions(4);
            for (std::size_t i = 0; i < OFFLINE_POIS; ++i) {
                const auto [lat, lon] = positions.next();
                const auto band = static_cast<std::size_t>(std::clamp((lat - 47.0) / 2.0, 0.0, 3.0));
                regions[band].push_back(
                    ortelo::OfflinePoiRow{"POI " + std::to_string(i), lat, lon, "amenity", "cafe", "", ""});
            }
            for (std::size_t band = 0; band < regions.size(); ++band) {
                writer.replace_offline_pois(ortelo::DownloadRecord{"DE", "Germany", "band" + std::to_string(band),
                                                                   "Band", "2025-01-01T00:00:00", 0, 0},
                                            regions[band]);
            }
            auto& db = writer.conn();
            SQLite::Transaction transaction{db, SQLite::TransactionBehavior::IMMEDIATE};
            SQLite::Statement place{db, "INSERT INTO geocache (lat, lon, country, state, city, sublocation, poi) "
                                        "VALUES (?, ?, 'Germany', 'State', 'City', 'Area', '')"};
            for (std::size_t i = 0; i < CACHED_PLACES; ++i) {
                const auto [lat, lon] = positions.next();
                place.bind(1, lat);
                place.bind(2, lon);
                place.exec();
                place.reset();
            }
            SQLite::Statement custom{db, "INSERT INTO custom_poi (lat, lon, name, radius_m, user_added) "
                                         "VALUES (?, ?, ?, 25, 1)"};
            for (std::size_t i = 0; i < CUSTOM_POIS; ++i) {
                const auto [lat, lon] = positions.next();
                custom.bind(1, lat);
                custom.bind(2, lon);
                custom.bind(3, "Custom " + std::to_string(i));
                custom.exec();
                custom.reset();
            }
            transaction.commit();
        }
        cache = std::make_unique<ortelo::GeoCache>(path);
        for (std::size_t i = 0; i < QUERY_POINTS; ++i) {
            queries.push_back(positions.next());
        }
        // Build the offline index outside the timed loops (the first offline lookup of a store builds it).
        (void)cache->lookup_geonames(50.0, 10.0);
    }
};

BenchStore& store()
{
    static BenchStore instance;
    return instance;
}

// Runs `lookup` once per iteration on successive query points and reports the median call time.
template <typename Lookup>
void run_lookups(benchmark::State& state, Lookup&& lookup)
{
    BenchStore& bench = store();
    std::vector<double> micros;
    std::size_t next = 0;
    std::size_t hits = 0;
    for (auto _ : state) {
        const auto& [lat, lon] = bench.queries[next++ % bench.queries.size()];
        const auto start = std::chrono::steady_clock::now();
        hits += lookup(*bench.cache, lat, lon) ? 1 : 0;
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    std::nth_element(micros.begin(), micros.begin() + static_cast<std::ptrdiff_t>(micros.size() / 2), micros.end());
    state.counters["median_us"] = micros.empty() ? 0.0 : micros[micros.size() / 2];
    state.counters["hit_rate"] = state.iterations() == 0 ? 0.0 : double(hits) / double(state.iterations());
}

void BM_lookup_geonames(benchmark::State& state)
{
    const double radius = static_cast<double>(state.range(0));
    run_lookups(state, [radius](ortelo::GeoCache& cache, double lat, double lon) {
        return !cache.lookup_geonames(lat, lon, radius).empty();
    });
}

void BM_is_location_covered(benchmark::State& state)
{
    run_lookups(state, [](ortelo::GeoCache& cache, double lat, double lon) {
        return cache.is_location_covered("de", lat, lon);
    });
}

// Positions far from every POI of the country: the coverage test finds nothing in its box.
void BM_is_location_covered_uncovered(benchmark::State& state)
{
    run_lookups(state, [](ortelo::GeoCache& cache, double lat, double lon) {
        return cache.is_location_covered("de", lat - 10.0, lon);
    });
}

void BM_GeoCache_lookup(benchmark::State& state)
{
    run_lookups(state, [](ortelo::GeoCache& cache, double lat, double lon) { return cache.lookup(lat, lon).has_value(); });
}

void BM_lookup_custom_poi(benchmark::State& state)
{
    run_lookups(state, [](ortelo::GeoCache& cache, double lat, double lon) {
        return cache.lookup_custom_poi(lat, lon).has_value();
    });
}

// Opening the store (100,000 cached places into memory) and the first two offline lookups: the
// first builds the memory index of the 1,000,000 offline POIs, the second finds it built.
// index_builds is the number of times the index was read per opening (aim: 1).
void BM_open_and_first_offline_lookup(benchmark::State& state)
{
    const auto path = store().folder.path() / "geocache.db";
    std::size_t builds = 0;
    for (auto _ : state) {
        ortelo::GeoCache cache{path};
        benchmark::DoNotOptimize(cache.lookup_geonames(50.0, 10.0));
        benchmark::DoNotOptimize(cache.lookup_geonames(50.1, 10.1));
        builds += cache.offline_index_builds();
    }
    state.counters["index_builds"] =
        state.iterations() == 0 ? 0.0 : double(builds) / double(state.iterations());
}

// The rows of one country extract: 100,000 POIs in extract order (not sorted by position),
// a few hundred towns and states.
std::vector<ortelo::OfflinePoiRow> import_rows()
{
    constexpr std::size_t IMPORT_POIS = 100'000;
    CountryPositions positions{7};
    std::vector<ortelo::OfflinePoiRow> rows;
    rows.reserve(IMPORT_POIS);
    for (std::size_t i = 0; i < IMPORT_POIS; ++i) {
        const auto [lat, lon] = positions.next();
        rows.push_back(ortelo::OfflinePoiRow{"Place " + std::to_string(i * 7919 % 1'000'003), lat, lon, "amenity",
                                             i % 2 == 0 ? "cafe" : "museum", "State " + std::to_string(i % 16),
                                             "Town " + std::to_string(i % 500)});
    }
    return rows;
}

// One import of the rows into `cache` as the whole country `code`.
void import_country(ortelo::GeoCache& cache, const char* code, const std::vector<ortelo::OfflinePoiRow>& rows)
{
    cache.replace_offline_pois(ortelo::DownloadRecord{code, "Country", "", "", "2025-01-01T00:00:00", 0, 0}, rows,
                               [](std::size_t, std::size_t) {});
}

// A fresh store for one timed import: made and closed (with its checkpoint) outside the timing.
struct ImportStore {
    std::optional<testing_kit::TempFolder> folder;
    std::optional<ortelo::GeoCache> cache;

    // Closes the previous store and opens an empty one, holding `countries` imports of the rows.
    void reset(std::initializer_list<const char*> countries, const std::vector<ortelo::OfflinePoiRow>& rows)
    {
        cache.reset();
        folder.reset();
        folder.emplace();
        cache.emplace(folder->path() / "geocache.db");
        for (const char* code : countries) {
            import_country(*cache, code, rows);
        }
    }
};

// The first import of a country into an empty store.
void BM_replace_offline_pois_empty_store(benchmark::State& state)
{
    const auto rows = import_rows();
    ImportStore store;
    for (auto _ : state) {
        state.PauseTiming();
        store.reset({}, rows);
        state.ResumeTiming();
        import_country(*store.cache, "DE", rows);
    }
}

// The first import of a country into a store holding another country's 100,000 POIs.
void BM_replace_offline_pois_new_country(benchmark::State& state)
{
    const auto rows = import_rows();
    ImportStore store;
    for (auto _ : state) {
        state.PauseTiming();
        store.reset({"AT"}, rows);
        state.ResumeTiming();
        import_country(*store.cache, "DE", rows);
    }
}

// A new import of a country over its own 100,000 POIs (besides another country's 100,000).
void BM_replace_offline_pois_again(benchmark::State& state)
{
    const auto rows = import_rows();
    ImportStore store;
    for (auto _ : state) {
        state.PauseTiming();
        store.reset({"AT", "DE"}, rows);
        state.ResumeTiming();
        import_country(*store.cache, "DE", rows);
    }
}

// A region of 100,000 POIs imported again beside nine other regions' 900,000 (no index rebuild).
void BM_replace_offline_pois_small_region(benchmark::State& state)
{
    const auto rows = import_rows();
    ImportStore store;
    for (auto _ : state) {
        state.PauseTiming();
        store.reset({}, rows);
        for (int region = 0; region < 10; ++region) {
            store.cache->replace_offline_pois(
                ortelo::DownloadRecord{"DE", "Germany", "r" + std::to_string(region), "Region", "2025-01-01T00:00:00", 0, 0},
                rows);
        }
        state.ResumeTiming();
        store.cache->replace_offline_pois(
            ortelo::DownloadRecord{"DE", "Germany", "r3", "Region", "2025-01-01T00:00:00", 0, 0}, rows);
    }
}

} // namespace

BENCHMARK(BM_replace_offline_pois_empty_store)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_replace_offline_pois_small_region)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_replace_offline_pois_new_country)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_replace_offline_pois_again)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_lookup_geonames)->Arg(40)->Arg(250)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_is_location_covered)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_is_location_covered_uncovered)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GeoCache_lookup)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_lookup_custom_poi)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_open_and_first_offline_lookup)->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    bench::run_keeping_figures();
    const auto builds = bench::figures().find("BM_open_and_first_offline_lookup:index_builds");
    if (builds == bench::figures().end()) {
        fmt::print("offline index reads per opening: not measured (aim: 1) missed\n");
        return 0;
    }
    fmt::print("offline index reads per opening: {:.2f} (aim: 1; the lookup and import times have none) {}\n",
               builds->second, bench::verdict(builds->second == 1.0));
    return 0;
}
