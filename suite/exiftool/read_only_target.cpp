#include "suite/exiftool/read_only_target.hpp"

#include "suite/exiftool/photo_paths.hpp"

#include <cerrno>
#include <filesystem>

#include <unistd.h>

namespace suite {

namespace {

// Returns whether the file system refuses writing `path` for its mode or its mount ("read-only
// file system"); a path that does not exist is not called read-only.
bool refuses_writing(const std::filesystem::path& path) noexcept
{
    if (::access(path.c_str(), W_OK) == 0) {
        return false;
    }
    const int error = errno;
    return error == EROFS || error == EACCES || error == EPERM;
}

} // namespace

std::string read_only_folder(const std::string& photo_path)
{
    std::filesystem::path folder = std::filesystem::path{photo_path}.parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    return refuses_writing(folder) ? printable_path(folder.string()) : std::string{};
}

std::string read_only_reason(const std::string& photo_path)
{
    if (const std::string folder = read_only_folder(photo_path); !folder.empty()) {
        return "The folder is read-only, so the photo cannot be written: " + folder;
    }
    const std::filesystem::path photo{photo_path};
    if (refuses_writing(photo)) {
        return "The file is read-only, so it cannot be written: " + printable_path(photo_path);
    }
    return {};
}

std::string read_only_trash_reason(const std::string& photo_path)
{
    const std::string folder = read_only_folder(photo_path);
    return folder.empty() ? std::string{} : "The folder is read-only, so the photo cannot be moved to the Recycle Bin: " + folder;
}

std::string explain_refused_write(const std::string& photo_path, std::string_view reason)
{
    const std::string plain = read_only_reason(photo_path);
    if (plain.empty()) {
        return std::string{reason};
    }
    return reason.empty() ? plain : plain + " — " + std::string{reason};
}

} // namespace suite
