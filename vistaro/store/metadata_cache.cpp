#include "vistaro/store/metadata_cache.hpp"

#include "suite/cache/file_stamp.hpp"
#include "suite/cache_file.hpp"
#include "suite/database_file_error.hpp"
#include "suite/exiftool/exact_json.hpp"
#include "suite/sqlite_database.hpp"

#include <SQLiteCpp/Statement.h>

#include <mutex>
#include <optional>

namespace vistaro {

namespace {

namespace fs = std::filesystem;

// Returns the SQL of one get_batch query for `count` paths.
std::string batch_query(std::size_t count)
{
    std::string sql = "SELECT * FROM image_meta WHERE filepath IN (";
    for (std::size_t i = 0; i < count; ++i) {
        sql += i == 0 ? "?" : ",?";
    }
    sql += ")";
    return sql;
}

// Reads a JSON list of plain texts (no escapes, only texts) as both programs write it, into
// `items`; returns false when the text is anything else, so the full parser decides.
bool read_plain_text_list(std::string_view text, std::vector<std::string>& items)
{
    std::size_t at = 0;
    const auto skip_blanks = [&] {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) {
            ++at;
        }
    };
    skip_blanks();
    if (at >= text.size() || text[at] != '[') {
        return false;
    }
    ++at;
    skip_blanks();
    if (at < text.size() && text[at] == ']') {
        ++at;
        skip_blanks();
        return at == text.size();
    }
    while (at < text.size()) {
        if (text[at] != '"') {
            return false;
        }
        const std::size_t start = ++at;
        while (at < text.size() && text[at] != '"') {
            const auto c = static_cast<unsigned char>(text[at]);
            if (c == '\\' || c < 0x20) {
                return false;
            }
            ++at;
        }
        if (at >= text.size()) {
            return false;
        }
        items.emplace_back(text.substr(start, at - start));
        ++at;
        skip_blanks();
        if (at < text.size() && text[at] == ',') {
            ++at;
            skip_blanks();
            continue;
        }
        if (at < text.size() && text[at] == ']') {
            ++at;
            skip_blanks();
            return at == text.size();
        }
        return false;
    }
    return false;
}

// Returns the list a JSON column holds: empty for NULL or the empty text; numbers and other
// scalars as their text. Nothing when the text is not a JSON list.
std::optional<std::vector<std::string>> list_column(const SQLite::Column& column)
{
    std::vector<std::string> items;
    if (column.isNull()) {
        return items;
    }
    const char* text = column.getText();
    const std::string_view view{text, static_cast<std::size_t>(column.getBytes())};
    if (view.empty() || read_plain_text_list(view, items)) {
        return items;
    }
    items.clear();
    try {
        const auto parsed = suite::parse_exiftool_json(view);
        if (!parsed.is_array()) {
            return std::nullopt;
        }
        items.reserve(parsed.size());
        for (const auto& item : parsed) {
            items.push_back(item.is_string() ? item.get<std::string>() : item.dump());
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return items;
}

// Returns a text column, "" for NULL.
std::string text_column(const SQLite::Column& column)
{
    return std::string{column.getText(""), static_cast<std::size_t>(column.getBytes())};
}

// Returns the record of the row the query stands on, or nothing when a list column is broken.
std::optional<suite::ImageMeta> record_of_row(const SQLite::Statement& row)
{
    suite::ImageMeta meta;
    meta.w = row.getColumn(2).getInt();
    meta.h = row.getColumn(3).getInt();
    const double aspect = row.getColumn(4).getDouble();
    meta.aspect = aspect != 0.0 ? aspect : 1.333;
    meta.country = text_column(row.getColumn(5));
    meta.state = text_column(row.getColumn(6));
    meta.city = text_column(row.getColumn(7));
    meta.sublocation = text_column(row.getColumn(8));
    meta.poi = text_column(row.getColumn(9));
    meta.description = text_column(row.getColumn(10));
    auto keywords = list_column(row.getColumn(11));
    if (!keywords) {
        return std::nullopt;
    }
    meta.keywords = std::move(*keywords);
    meta.rating = row.getColumn(12).getInt();
    meta.date = text_column(row.getColumn(13));
    meta.gps_lat = row.getColumn(14).getDouble();
    meta.gps_lon = row.getColumn(15).getDouble();
    if (row.getColumnCount() > 17) {
        meta.personal = row.getColumn(17).getInt();
    }
    if (row.getColumnCount() > 18) {
        auto persons = list_column(row.getColumn(18));
        if (!persons) {
            return std::nullopt;
        }
        meta.persons = std::move(*persons);
    }
    return meta;
}

// Opens an existing SQLite file for reading and writing, with the suite's busy time-out.
SQLite::Database open_existing(const fs::path& file)
{
    SQLite::Database db{file.string(), SQLite::OPEN_READWRITE};
    db.setBusyTimeout(suite::SQLITE_BUSY_TIMEOUT_MS);
    return db;
}

} // namespace

void migrate_legacy_cache(const fs::path& data_dir) noexcept
{
    try {
        const fs::path legacy = data_dir / LEGACY_CACHE_FILE_NAME;
        const fs::path cache = data_dir / suite::IMAGE_CACHE_FILE_NAME;
        std::error_code error;
        if (!fs::is_regular_file(legacy, error)) {
            return;
        }
        if (!fs::exists(cache, error) && !error) {
            {
                // Reading opens the write-ahead log; closing the only connection then folds it
                // into the file and removes it, so the rename takes every row along.
                SQLite::Database db = open_existing(legacy);
                (void)db.execAndGet("SELECT count(*) FROM sqlite_master");
            }
            fs::rename(legacy, cache);
            return;
        }
        {
            SQLite::Database db = open_existing(legacy);
            SQLite::Statement attach{db, "ATTACH DATABASE ? AS newdb"};
            attach.bind(1, cache.string());
            attach.exec();
            try {
                // The legacy rows have no file stamp: they fill the cache's stamp columns with
                // NULL and are read again before they are trusted.
                db.exec("INSERT OR IGNORE INTO newdb.image_meta (filepath, mtime, width, height, aspect, country, "
                        "state, city, sublocation, poi, description, keywords, rating, date_taken, gps_lat, "
                        "gps_lon, cached_at, personal, persons)\nSELECT * FROM image_meta");
            } catch (...) {
                db.exec("DETACH DATABASE newdb");
                throw;
            }
            db.exec("DETACH DATABASE newdb");
        }
        fs::remove(legacy);
    } catch (...) {
        // Both files stay as they are; the next start tries again.
    }
}

std::unique_ptr<suite::MetadataCache> open_metadata_cache(const fs::path& data_dir)
{
    migrate_legacy_cache(data_dir);
    return std::make_unique<suite::MetadataCache>(data_dir / suite::IMAGE_CACHE_FILE_NAME);
}

namespace {

// Returns what the window says when the cache `file` was found damaged and set aside as `kept`.
std::string cache_set_aside_text(const fs::path& file, const fs::path& kept)
{
    return suite::set_aside_notice("metadata cache", file, kept) + " The photos' details are read from the photos again.";
}

} // namespace

OpenedCache open_cache_for_start(const fs::path& data_dir, const LaterSetAside& told_later)
{
    migrate_legacy_cache(data_dir);
    const fs::path file = data_dir / suite::IMAGE_CACHE_FILE_NAME;
    OpenedCache opened;
    try {
        const auto kept =
            suite::open_cache_file(file, [&] { opened.cache = std::make_unique<suite::MetadataCache>(file); });
        if (kept) {
            opened.notice = cache_set_aside_text(file, *kept);
        }
        opened.cache->renew_when_damaged([file, told_later](const fs::path& kept_later) {
            if (told_later) {
                told_later(kept_later, cache_set_aside_text(file, kept_later));
            }
        });
    } catch (...) {
        opened.cache.reset();
        opened.notice = "Vistaro cannot use its metadata cache. " + std::string{suite::current_database_error(file).what()} +
                        "\n\nVistaro runs without it until it is started again: the photos' details are read from "
                        "the photos each time a folder is opened, and nothing is kept for the next start.";
    }
    return opened;
}

namespace {

// The stored stamp of each record read_rows took, by the record's key (a key of the records).
using RowStamps = std::vector<std::pair<const std::string*, std::optional<suite::FileStamp>>>;

// Reads the rows of `filepaths` as get_batch describes; with `stamps`, also each taken row's
// stored stamp.
CachedRecords read_rows(suite::MetadataCache& cache, const std::vector<std::string>& filepaths, RowStamps* stamps)
{
    CachedRecords records;
    if (filepaths.empty()) {
        return records;
    }
    // Started over on a cache made anew after damage was found: the new one has no rows.
    cache.use_connection([&](SQLite::Database& db) {
        records.clear();
        records.reserve(filepaths.size());
        if (stamps != nullptr) {
            stamps->clear();
            stamps->reserve(filepaths.size());
        }
        std::optional<SQLite::Statement> full_chunk;
        for (std::size_t offset = 0; offset < filepaths.size(); offset += GET_BATCH_CHUNK) {
            const std::size_t count = std::min(GET_BATCH_CHUNK, filepaths.size() - offset);
            std::optional<SQLite::Statement> last_chunk;
            SQLite::Statement* query = nullptr;
            if (count == GET_BATCH_CHUNK) {
                if (!full_chunk) {
                    full_chunk.emplace(db, batch_query(count));
                }
                full_chunk->reset();
                query = &*full_chunk;
            } else {
                last_chunk.emplace(db, batch_query(count));
                query = &*last_chunk;
            }
            for (std::size_t i = 0; i < count; ++i) {
                query->bindNoCopy(static_cast<int>(i + 1), filepaths[offset + i]);
            }
            while (query->executeStep()) {
                auto record = record_of_row(*query);
                if (!record) {
                    continue;
                }
                const auto [at, inserted] = records.insert_or_assign(text_column(query->getColumn(0)), std::move(*record));
                if (stamps != nullptr && inserted) {
                    stamps->emplace_back(&at->first, suite::stored_stamp(*query));
                }
            }
        }
    });
    return records;
}

} // namespace

CachedRecords get_batch(suite::MetadataCache& cache, const std::vector<std::string>& filepaths)
{
    return read_rows(cache, filepaths, nullptr);
}

CachedRecords get_fresh_batch(suite::MetadataCache& cache, const std::vector<std::string>& filepaths,
                              std::vector<std::string>* changed)
{
    RowStamps stamps;
    CachedRecords records = read_rows(cache, filepaths, &stamps);
    for (const auto& [key, stored] : stamps) {
        const std::optional<suite::FileStamp> now = suite::file_stamp(*key);
        if (!stored || !now || !suite::still_current(*stored, *now)) {
            if (changed != nullptr) {
                changed->push_back(*key);
            }
            records.erase(*key);
        }
    }
    return records;
}

} // namespace vistaro
