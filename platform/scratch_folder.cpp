#include "platform/scratch_folder.hpp"

#include "platform/private_folder.hpp"

#include <cerrno>
#include <charconv>
#include <string>
#include <system_error>

#include <signal.h>
#include <unistd.h>

namespace platform {

namespace {

// Returns the running executable's file name, or "program" when it cannot be told.
std::string program_name()
{
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    const std::string name = error ? std::string{} : exe.filename().string();
    return name.empty() ? std::string{"program"} : name;
}

// Returns the process id that a name made by scratch_file carries (the digits before its last
// "-"), or 0 when the name has none.
pid_t owner_of(std::string_view name) noexcept
{
    const std::size_t dash = name.rfind('-');
    if (dash == std::string_view::npos) {
        return 0;
    }
    std::size_t start = dash;
    while (start > 0 && name[start - 1] >= '0' && name[start - 1] <= '9') {
        --start;
    }
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(name.data() + start, name.data() + dash, pid);
    return error == std::errc{} && end == name.data() + dash ? pid : 0;
}

// Returns whether a process of this id runs (or ran and is not reaped yet).
bool process_exists(pid_t pid) noexcept
{
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

} // namespace

std::filesystem::path scratch_folder()
{
    const std::filesystem::path base = temp_folder();
    const std::filesystem::path folder = base / (program_name() + "-" + std::to_string(::geteuid()));
    return make_private_folder(folder) ? folder : base;
}

TempFile scratch_file(std::string_view prefix, std::string_view suffix)
{
    std::string owned{prefix};
    owned += std::to_string(::getpid());
    owned += '-';
    return TempFile{scratch_folder(), owned, suffix};
}

void clear_scratch_folder() noexcept
{
    try {
        const std::filesystem::path folder = scratch_folder();
        if (folder == temp_folder()) {
            return;  // no folder of its own: nothing there is known to be this program's
        }
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator{folder, error}) {
            const pid_t owner = owner_of(entry.path().filename().string());
            if (owner > 0 && !process_exists(owner) && entry.is_regular_file(error)) {
                std::filesystem::remove(entry.path(), error);
            }
        }
    } catch (...) {
        // What is left goes at a later start.
    }
}

} // namespace platform
