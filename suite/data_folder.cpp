#include "suite/data_folder.hpp"

#include "platform/folders.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

namespace suite {

namespace {

constexpr const char* kFolderName = "Ortelo";

// Makes `folder` (and its missing parents); a folder made here gets mode 0700 whatever the
// umask is, one that was already there keeps its mode. Returns whether `folder` is now a folder.
bool make_private_folder(const std::filesystem::path& folder)
{
    std::error_code error;
    const auto parent = folder.parent_path();
    if (!parent.empty()) {
        std::filesystem::create_directories(parent, error);
        if (error) {
            return false;
        }
    }
    if (::mkdir(folder.c_str(), 0700) == 0) {
        return ::chmod(folder.c_str(), 0700) == 0;
    }
    return errno == EEXIST && std::filesystem::is_directory(folder, error);
}

} // namespace

std::filesystem::path data_folder()
{
    const auto base = platform::local_app_data();
    if (!base.empty()) {
        auto folder = base / kFolderName;
        if (make_private_folder(folder)) {
            return folder;
        }
    }
    return platform::program_folder();
}

} // namespace suite
