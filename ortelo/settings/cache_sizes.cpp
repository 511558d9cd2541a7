#include "ortelo/settings/cache_sizes.hpp"

#include <fmt/format.h>

#include <system_error>

namespace ortelo::settings {
namespace {

// Returns the size of a regular file, 0 when it is missing or unreadable.
std::uint64_t file_size_or_zero(const std::filesystem::path& file) noexcept
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) {
        return 0;
    }
    const auto size = std::filesystem::file_size(file, error);
    return error ? 0 : size;
}

// Returns the size of a database file and its write-ahead log.
std::uint64_t database_size(const std::filesystem::path& database) noexcept
{
    std::filesystem::path wal = database;
    wal += "-wal";
    return file_size_or_zero(database) + file_size_or_zero(wal);
}

} // namespace

std::string _fmt_size(std::uint64_t size)
{
    const auto n = static_cast<double>(size);
    if (size < 1024) {
        return fmt::format("{} B", size);
    }
    if (size < 1048576) {
        return fmt::format("{:.1f} KB", n / 1024);
    }
    if (size < 1073741824) {
        return fmt::format("{:.1f} MB", n / 1048576);
    }
    return fmt::format("{:.2f} GB", n / 1073741824);
}

std::uint64_t _dir_size(const std::filesystem::path& folder) noexcept
{
    std::uint64_t total = 0;
    std::error_code error;
    std::filesystem::directory_iterator it(folder, error);
    const std::filesystem::directory_iterator end;
    while (!error && it != end) {
        if (it->is_regular_file(error) && !error) {
            const auto size = it->file_size(error);
            if (error) {
                break;
            }
            total += size;
        }
        error.clear();
        it.increment(error);
    }
    return total;
}

std::map<std::string, std::uint64_t> _calc_cache_sizes(const std::filesystem::path& data_dir)
{
    std::map<std::string, std::uint64_t> sizes;
    sizes["geocache"] = database_size(data_dir / "geocache.db");
    sizes["imagecache"] = database_size(data_dir / "imagecache.db");
    std::error_code error;
    const auto thumbs = data_dir / "thumbcache";
    sizes["thumbcache"] = std::filesystem::is_directory(thumbs, error) ? _dir_size(thumbs) : 0;
    return sizes;
}

} // namespace ortelo::settings
