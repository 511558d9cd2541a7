#include "suite/thumbnails/thumbnail_folder.hpp"

#include "platform/file_holders.hpp"
#include "platform/private_folder.hpp"
#include "platform/temp_file.hpp"
#include "suite/path_key.hpp"
#include "suite/thumbnails/thumbnail_key.hpp"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <stdlib.h>

#include <sys/stat.h>
#include <unistd.h>

namespace suite {

namespace {

namespace fs = std::filesystem;

// Makes `folder` with mode 0700 (its parents as usual); returns whether it is a folder now.
bool make_folder(const fs::path& folder)
{
    std::error_code error;
    if (folder.has_parent_path()) {
        fs::create_directories(folder.parent_path(), error);
    }
    if (::mkdir(folder.c_str(), 0700) == 0) {
        return true;
    }
    return errno == EEXIST && fs::is_directory(folder, error);
}

} // namespace

std::optional<fs::path> thumbnail_folder(const fs::path& data_folder)
{
    const fs::path folder = data_folder / THUMBNAIL_FOLDER_NAME;
    if (make_folder(folder)) {
        return folder;
    }
    const fs::path fallback = platform::temp_folder() / FALLBACK_THUMBNAIL_FOLDER_NAME;
    if (platform::make_private_folder(fallback)) {
        return fallback;
    }
    return std::nullopt;
}

bool remove_thumbnail_file(const fs::path& folder, const fs::path& thumb_path) noexcept
{
    try {
        const fs::path file{normalise_path(thumb_path)};
        if (normalise_path(file.parent_path()) != normalise_path(folder) ||
            !is_thumbnail_file_name(file.filename().string())) {
            return false;
        }
        struct stat info {};
        if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
            return false;
        }
        return ::unlink(file.c_str()) == 0;
    } catch (...) {
        return false;
    }
}

bool write_thumbnail_file(const std::filesystem::path& target, std::string_view bytes) noexcept
{
    std::string name = target.string() + ".XXXXXX.tmp";
    const int fd = ::mkostemps(name.data(), 4, O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    bool ok = true;
    while (ok && !bytes.empty()) {
        const auto written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        ok = written > 0;
        if (ok) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
    }
    ok = ::close(fd) == 0 && ok;
    ok = ok && std::rename(name.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(name.c_str());
    }
    return ok;
}

bool is_whole_jpeg(std::string_view bytes) noexcept
{
    const auto byte = [&bytes](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
    return bytes.size() >= 4 && byte(0) == 0xFF && byte(1) == 0xD8 && byte(bytes.size() - 2) == 0xFF &&
           byte(bytes.size() - 1) == 0xD9;
}

bool is_unfinished_thumbnail_name(std::string_view name) noexcept
{
    constexpr std::string_view suffix = ".tmp";
    constexpr std::size_t random = 6;
    constexpr std::size_t thumbnail = 32 + 4;  // the thumbnail file name, "….jpg"
    if (name.size() != thumbnail + 1 + random + suffix.size() || !name.ends_with(suffix) || name[thumbnail] != '.') {
        return false;
    }
    for (const char c : name.substr(thumbnail + 1, random)) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) {
            return false;
        }
    }
    return is_thumbnail_file_name(name.substr(0, thumbnail));
}

std::size_t remove_unfinished_thumbnails(const fs::path& folder, std::chrono::system_clock::time_point now) noexcept
{
    std::size_t removed = 0;
    try {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator{folder, error}) {
            if (!is_unfinished_thumbnail_name(entry.path().filename().string()) ||
                !entry.is_regular_file(error) || entry.is_symlink(error)) {
                continue;
            }
            const auto unchanged = platform::unchanged_for(entry.path(), now);
            if (!unchanged || *unchanged < platform::UNFINISHED_FILE_SETTLE ||
                platform::held_open(entry.path()) != false) {
                continue;
            }
            if (::unlink(entry.path().c_str()) == 0) {
                ++removed;
            }
        }
    } catch (...) {
        // What is left goes at a later cleanup.
    }
    return removed;
}

} // namespace suite
