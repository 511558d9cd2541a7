#include "suite/exiftool/read_only_target.hpp"

#include "platform/disk_room.hpp"
#include "platform/write_access.hpp"
#include "suite/exiftool/photo_paths.hpp"

#include <filesystem>

namespace suite {

namespace {

// Returns the folder that holds `photo_path` ("." for a bare name).
std::filesystem::path folder_of(const std::string& photo_path)
{
    std::filesystem::path folder = std::filesystem::path{photo_path}.parent_path();
    return folder.empty() ? std::filesystem::path{"."} : folder;
}

} // namespace

std::string read_only_folder(const std::string& photo_path)
{
    const std::filesystem::path folder = folder_of(photo_path);
    return platform::refuses_writing(folder) ? printable_path(folder.string()) : std::string{};
}

std::string read_only_reason(const std::string& photo_path)
{
    if (const std::string folder = read_only_folder(photo_path); !folder.empty()) {
        return "The folder is read-only, so the photo cannot be written: " + folder;
    }
    const std::filesystem::path photo{photo_path};
    if (platform::refuses_writing(photo)) {
        return "The file is read-only, so it cannot be written: " + printable_path(photo_path);
    }
    return {};
}

std::string read_only_trash_reason(const std::string& photo_path)
{
    const std::string folder = read_only_folder(photo_path);
    return folder.empty() ? std::string{} : "The folder is read-only, so the photo cannot be moved to the Recycle Bin: " + folder;
}

std::string full_disk_reason(const std::string& photo_path)
{
    if (!platform::disk_is_full(photo_path)) {
        return {};
    }
    return "The disk that holds the folder is full, so the photo cannot be written: " +
           printable_path(folder_of(photo_path).string());
}

std::string explain_refused_write(const std::string& photo_path, std::string_view reason)
{
    std::string plain = read_only_reason(photo_path);
    if (plain.empty()) {
        plain = full_disk_reason(photo_path);
    }
    // A reason already explained (a line of another of the suite's programs) is told once.
    if (plain.empty() || reason.starts_with(plain)) {
        return std::string{reason};
    }
    return reason.empty() ? plain : plain + " — " + std::string{reason};
}

} // namespace suite
