// The photo browser's cache read of a whole folder: get_batch of 100,000 cached paths beside a
// plain read of the same rows through SQLite's C API (the same 900-path lists, every column read
// and dropped). The ratio of the two means is the figure to watch (aim: at most 2).

#include "suite/cache/metadata_cache.hpp"
#include "testing/temp_folder.hpp"
#include "vistaro/store/metadata_cache.hpp"

#include <benchmark/benchmark.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <fmt/format.h>

#include <memory>
#include <string>
#include <vector>

#include <sqlite3.h>

namespace {

constexpr std::size_t PHOTOS = 100'000;

// Returns the path key of photo `i`: about 70 characters, 100 photos a folder.
std::string photo_path(std::size_t i)
{
    return fmt::format("/home/photographer/Pictures/Archive/2019/Summer holiday {:04}/IMG_{:06}.JPG", i / 100, i);
}

// A data folder whose imagecache.db holds a typical row for each of the PHOTOS paths.
struct CachedFolder {
    testing_kit::TempFolder data;
    std::unique_ptr<suite::MetadataCache> cache;
    std::vector<std::string> paths;

    CachedFolder()
    {
        cache = vistaro::open_metadata_cache(data.path());
        paths.reserve(PHOTOS);
        const std::lock_guard held{cache->lock()};
        SQLite::Database& db = cache->connection();
        SQLite::Transaction transaction{db};
        SQLite::Statement insert{db, "INSERT INTO image_meta VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"};
        for (std::size_t i = 0; i < PHOTOS; ++i) {
            paths.push_back(photo_path(i));
            insert.bind(1, paths.back());
            insert.bind(2, 1.7e9 + static_cast<double>(i));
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

} // namespace

BENCHMARK_MAIN();
