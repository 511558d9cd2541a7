#include "suite/thumbnails/thumbnail_folder.hpp"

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

// Makes the shared fallback folder, or accepts an existing one only when it is this user's own
// real folder; an own folder that others may enter is closed. Returns whether it can be used.
bool make_private_folder(const fs::path& folder)
{
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
        return false;
    }
    if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) {
        return false;
    }
    return true;
}

} // namespace

std::optional<fs::path> thumbnail_folder(const fs::path& data_folder)
{
    const fs::path folder = data_folder / THUMBNAIL_FOLDER_NAME;
    if (make_folder(folder)) {
        return folder;
    }
    const fs::path fallback = platform::temp_folder() / FALLBACK_THUMBNAIL_FOLDER_NAME;
    if (make_private_folder(fallback)) {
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

} // namespace suite
