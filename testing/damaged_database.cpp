#include "testing/damaged_database.hpp"

#include "testing/file_io.hpp"

#include <SQLiteCpp/Statement.h>

#include <stdexcept>
#include <string_view>

namespace testing_kit {

namespace {

// Where the first page's table list starts, after the file header.
constexpr std::size_t FIRST_PAGE_BODY = 100;

// Where `inside` damage starts (the fourth page of 4,096 bytes) and how many bytes it overwrites.
constexpr std::size_t INSIDE_FROM = 12288;
constexpr std::size_t INSIDE_LENGTH = 6000;

// Damages the pages of the database at `file` past its first three; returns its bytes.
std::string damage_inside(const std::filesystem::path& file)
{
    {
        SQLite::Database db{file.string(), SQLite::OPEN_READWRITE};
        (void)db.execAndGet("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    std::string bytes = read_file(file);
    if (bytes.size() < INSIDE_FROM + INSIDE_LENGTH) {
        throw std::runtime_error{file.string() + " is too short to be damaged inside"};
    }
    for (std::size_t i = INSIDE_FROM; i < INSIDE_FROM + INSIDE_LENGTH; ++i) {
        bytes[i] = static_cast<char>(0xA5);
    }
    write_file(file, bytes);
    bool sound = false;
    try {
        SQLite::Database db{file.string(), SQLite::OPEN_READWRITE};
        sound = db.execAndGet("PRAGMA integrity_check").getString() == "ok";
    } catch (const SQLite::Exception&) {
        // The check itself stopped at the damage.
    }
    if (sound) {
        throw std::runtime_error{file.string() + " passes the integrity check after its damage"};
    }
    return bytes;
}

} // namespace

std::string damage_name(Damage damage)
{
    switch (damage) {
    case Damage::garbage:
        return "garbage";
    case Damage::malformed:
        return "malformed";
    case Damage::wrong_schema:
        return "wrong_schema";
    case Damage::inside:
        return "inside";
    }
    return "unknown";
}

std::string write_damaged_database(const std::filesystem::path& file, Damage damage)
{
    if (damage == Damage::inside) {
        return damage_inside(file);
    }
    std::filesystem::create_directories(file.parent_path());
    std::filesystem::remove(file);
    if (damage == Damage::garbage) {
        std::string bytes;
        for (int i = 0; i < 4096; ++i) {
            bytes += static_cast<char>('A' + i % 26);
        }
        write_file(file, bytes);
        return bytes;
    }
    {
        SQLite::Database db{file.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE};
        // In the programs' journal mode, so opening it changes no byte of it.
        db.exec("PRAGMA journal_mode=WAL");
        // Tables of the programs' names with one column that none of them has.
        for (const std::string_view table : {"image_meta", "thumb_meta", "corrupt_images", "geocache"}) {
            db.exec("CREATE TABLE " + std::string{table} + " (filepath TEXT, note TEXT)");
        }
        SQLite::Statement insert{db, "INSERT INTO image_meta VALUES (?, ?)"};
        for (int i = 0; i < 200; ++i) {
            insert.bind(1, "/photos/" + std::to_string(i) + ".jpg");
            insert.bind(2, std::string(100, 'n'));
            insert.exec();
            insert.reset();
        }
    }
    std::string bytes = read_file(file);
    if (damage == Damage::malformed) {
        for (std::size_t i = FIRST_PAGE_BODY; i < 4096 && i < bytes.size(); ++i) {
            bytes[i] = static_cast<char>(0xA5);
        }
        write_file(file, bytes);
    }
    return bytes;
}

DatabaseHold::DatabaseHold(const std::filesystem::path& file) : db_{file.string(), SQLite::OPEN_READWRITE}
{
    db_.exec("PRAGMA locking_mode=EXCLUSIVE");
    db_.exec("BEGIN EXCLUSIVE");
    // The first read takes the file's lock for good in this mode.
    (void)db_.execAndGet("SELECT count(*) FROM sqlite_master");
}

DatabaseHold::~DatabaseHold()
{
    try {
        db_.exec("ROLLBACK");
    } catch (...) {
        // The connection closes with the object all the same.
    }
}

} // namespace testing_kit
