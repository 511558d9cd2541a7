// The photo browser's cache read of a whole folder: get_batch of 100,000 cached paths beside a
// plain read of the same rows through SQLite's C API (the same 900-path lists, every column read
// and dropped). The ratio of the two means is the figure to watch (aim: at most 2).
//
// The opening of a folder of 100,000 photo files whose rows are all cached: ImageStore::scan
// beside the reference (the same folder listed, then the plain read of its rows; aim: at most
// 2.5 times), and the heap a scan keeps per photo, records, path map and indexes included
// (mallinfo2, aim: under 1 KiB), and its change over further scans of the same folder. glibc's
// per-thread cache keeps some freed blocks that mallinfo2 counts as in use; run with
// GLIBC_TUNABLES=glibc.malloc.tcache_count=0 to see the store's own change alone. Prints each
// figure against its aim and, last, how many aims were met.

#include "bench/timed_runs.hpp"
#include "bench/verdict.hpp"
#include "suite/cache/file_stamp.hpp"
#include "suite/cache/metadata_cache.hpp"
#include "testing/temp_folder.hpp"
#include "vistaro/store/image_files.hpp"
#include "vistaro/store/image_store.hpp"
#include "vistaro/store/metadata_cache.hpp"

#include <benchmark/benchmark.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <fmt/format.h>

#include <memory>
#include <string>
#include <vector>

#include <fstream>

#include <malloc.h>
#include <sqlite3.h>

namespace {

constexpr std::size_t PHOTOS = 100'000;

// The folder that holds the photo files (a fresh temporary folder).
const std::filesystem::path& photo_root()
{
    static const testing_kit::TempFolder root;
    return root.path();
}

// Returns the path key of photo `i`: about 70 characters, 100 photos a folder.
std::string photo_path(std::size_t i)
{
    return fmt::format("{}/Summer holiday {:04}/IMG_{:06}.JPG", photo_root().string(), i / 100, i);
}

// A data folder whose imagecache.db holds a typical row for each of the PHOTOS paths.
struct CachedFolder {
    testing_kit::TempFolder data;
    std::unique_ptr<suite::MetadataCache> cache;
    std::vector<std::string> paths;

    CachedFolder()
    {
        for (std::size_t i = 0; i < PHOTOS; i += 100) {
            std::filesystem::create_directories(std::filesystem::path{photo_path(i)}.parent_path());
        }
        for (std::size_t i = 0; i < PHOTOS; ++i) {
            std::ofstream{photo_path(i)} << "";
        }
        cache = vistaro::open_metadata_cache(data.path());
        paths.reserve(PHOTOS);
        const std::lock_guard held{cache->lock()};
        SQLite::Database& db = cache->connection();
        SQLite::Transaction transaction{db, SQLite::TransactionBehavior::IMMEDIATE};
        SQLite::Statement insert{db, "INSERT INTO image_meta VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"};
        for (std::size_t i = 0; i < PHOTOS; ++i) {
            paths.push_back(photo_path(i));
            // The stamp of the file as it is, so the scan takes every row as fresh.
            const suite::FileStamp stamp = suite::file_stamp(paths.back()).value();
            insert.bind(1, paths.back());
            insert.bind(2, stamp.mtime);
            insert.bind(3, 6000);
            insert.bind(4, 4000);
            insert.bind(5, 1.5);
            insert.bind(6, "France");
            insert.bind(7, "Provence-Alpes-Côte d'Azur");
            insert.bind(8, "Nice");
            insert.bind(9, "Vieux Nice");
            insert.bind(10, "Cours Saleya");
            insert.bind(11, "Flower market in the morning light");
            insert.bind(12, R"(["holiday", "beach", "family", "summer", "sea"])");
            insert.bind(13, static_cast<int>(i % 6));
            insert.bind(14, "2019:07:14 10:21:33");
            insert.bind(15, 43.6954);
            insert.bind(16, 7.2752);
            insert.bind(17, 1.7e9);
            insert.bind(18, 0);
            insert.bind(19, "[]");
            insert.bind(20, stamp.size);
            insert.bind(21, stamp.inode);
            insert.bind(22, stamp.ctime_ns);
            insert.exec();
            insert.reset();
        }
        transaction.commit();
    }
};

// Returns the folder, built on first use and shared by every benchmark of the run.
CachedFolder& cached_folder()
{
    static CachedFolder folder;
    return folder;
}

void BM_GetBatch(benchmark::State& state)
{
    CachedFolder& folder = cached_folder();
    for (auto _ : state) {
        auto records = vistaro::get_batch(*folder.cache, folder.paths);
        benchmark::DoNotOptimize(records);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * PHOTOS));
}
BENCHMARK(BM_GetBatch)->Unit(benchmark::kMillisecond);

// Reads the rows of `paths` with the same statements as get_batch, through the C API, and
// drops every column.
void plain_read(sqlite3* db, const std::vector<std::string>& paths)
{
    for (std::size_t offset = 0; offset < paths.size(); offset += vistaro::GET_BATCH_CHUNK) {
        const std::size_t count = std::min(vistaro::GET_BATCH_CHUNK, paths.size() - offset);
        std::string sql = "SELECT * FROM image_meta WHERE filepath IN (";
        for (std::size_t i = 0; i < count; ++i) {
            sql += i == 0 ? "?" : ",?";
        }
        sql += ")";
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &statement, nullptr);
        for (std::size_t i = 0; i < count; ++i) {
            const auto& path = paths[offset + i];
            sqlite3_bind_text(statement, static_cast<int>(i + 1), path.data(), static_cast<int>(path.size()),
                              SQLITE_STATIC);
        }
        while (sqlite3_step(statement) == SQLITE_ROW) {
            const int columns = sqlite3_column_count(statement);
            for (int c = 0; c < columns; ++c) {
                switch (sqlite3_column_type(statement, c)) {
                case SQLITE_INTEGER:
                    benchmark::DoNotOptimize(sqlite3_column_int64(statement, c));
                    break;
                case SQLITE_FLOAT:
                    benchmark::DoNotOptimize(sqlite3_column_double(statement, c));
                    break;
                case SQLITE_TEXT:
                    benchmark::DoNotOptimize(sqlite3_column_text(statement, c));
                    benchmark::DoNotOptimize(sqlite3_column_bytes(statement, c));
                    break;
                default:
                    break;
                }
            }
        }
        sqlite3_finalize(statement);
    }
}

void BM_PlainRead(benchmark::State& state)
{
    CachedFolder& folder = cached_folder();
    for (auto _ : state) {
        const std::lock_guard held{folder.cache->lock()};
        plain_read(folder.cache->connection().getHandle(), folder.paths);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * PHOTOS));
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);

void BM_Scan(benchmark::State& state)
{
    CachedFolder& folder = cached_folder();
    vistaro::StartupValues values{folder.data.path(), suite::ExiftoolSearchPlaces{}};
    vistaro::ImageStore store{values, folder.cache.get()};
    for (auto _ : state) {
        benchmark::DoNotOptimize(store.scan(photo_root(), true));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * PHOTOS));
}
BENCHMARK(BM_Scan)->Unit(benchmark::kMillisecond);

void BM_ScanReference(benchmark::State& state)
{
    CachedFolder& folder = cached_folder();
    for (auto _ : state) {
        const auto paths = vistaro::scan_images(photo_root(), true);
        const std::lock_guard held{folder.cache->lock()};
        plain_read(folder.cache->connection().getHandle(), paths);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * PHOTOS));
}
BENCHMARK(BM_ScanReference)->Unit(benchmark::kMillisecond);

// Returns the bytes the heap holds in use, large blocks that malloc maps on their own included.
double heap_in_use()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
}

void BM_ScanMemory(benchmark::State& state)
{
    CachedFolder& folder = cached_folder();
    vistaro::StartupValues values{folder.data.path(), suite::ExiftoolSearchPlaces{}};
    for (auto _ : state) {
        const double before = heap_in_use();
        auto store = std::make_unique<vistaro::ImageStore>(values, folder.cache.get());
        (void)store->scan(photo_root(), true);
        const double first = heap_in_use();
        (void)store->scan(photo_root(), true);
        const double second = heap_in_use();
        for (int i = 0; i < 4; ++i) {
            (void)store->scan(photo_root(), true);
        }
        const double third = heap_in_use();
        state.counters["bytes_per_photo"] = (first - before) / static_cast<double>(PHOTOS);
        state.counters["rescan_growth_bytes"] = second - first;
        state.counters["growth_over_four_more_scans_bytes"] = third - second;
        store.reset();
    }
}
BENCHMARK(BM_ScanMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

constexpr double BATCH_AIM = 2.0;            // get_batch / the plain read, at most
constexpr double SCAN_AIM = 2.5;             // scan / the reference, at most
constexpr double BYTES_PER_PHOTO_AIM = 1024; // heap a scan keeps per photo, under

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    bench::run_keeping_figures();
    auto& f = bench::figures();
    const auto ratio = [&f](const std::string& ours, const std::string& reference) {
        return f.contains(ours) && f[reference] > 0 ? f[ours] / f[reference] : -1.0;
    };
    int judged = 0;
    int met = 0;
    const auto judge = [&](bool measured, bool met_it) {
        judged += 1;
        met += measured && met_it ? 1 : 0;
        return bench::verdict(measured && met_it);
    };
    const double batch = ratio("BM_GetBatch", "BM_PlainRead");
    fmt::print("get_batch / plain read of {} rows: {:.2f}x (aim: at most {:.1f}) {}\n", PHOTOS, batch, BATCH_AIM,
               judge(batch > 0, batch <= BATCH_AIM));
    const double scan = ratio("BM_Scan", "BM_ScanReference");
    fmt::print("scan / reference over {} cached photos: {:.2f}x (aim: at most {:.1f}) {}\n", PHOTOS, scan, SCAN_AIM,
               judge(scan > 0, scan <= SCAN_AIM));
    const bool memory_measured = f.contains("BM_ScanMemory:bytes_per_photo");
    const double per_photo = memory_measured ? f["BM_ScanMemory:bytes_per_photo"] : 0.0;
    fmt::print("heap a scan keeps per photo: {:.0f} bytes (aim: under {:.0f}) {}\n", per_photo, BYTES_PER_PHOTO_AIM,
               judge(memory_measured, per_photo < BYTES_PER_PHOTO_AIM));
    fmt::print("bench_vistaro_store: {} of {} aims met; all aims: {}\n", met, judged, bench::verdict(met == judged));
    return 0;
}
