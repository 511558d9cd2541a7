#include "platform/folders.hpp"

#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace platform {

namespace {

// Returns the environment variable's value, or an empty text when it is unset.
std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value == nullptr ? std::string{} : std::string{value};
}

// Returns the home folder the password database gives for the current user, empty when none.
std::filesystem::path home_from_password_database()
{
    long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    while (true) {
        const int error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE && buffer.size() < (1U << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0 || found == nullptr || found->pw_dir == nullptr) {
            return {};
        }
        return std::filesystem::path{found->pw_dir};
    }
}

} // namespace

std::filesystem::path program_folder()
{
    std::error_code error;
    auto executable = std::filesystem::canonical("/proc/self/exe", error);
    if (error) {
        // The link names a file that is gone (replaced while running): its folder is still right.
        executable = std::filesystem::read_symlink("/proc/self/exe", error);
        if (error) {
            return {};
        }
    }
    return executable.parent_path();
}

std::filesystem::path local_app_data()
{
    if (const auto value = environment("LOCALAPPDATA"); !value.empty()) {
        return std::filesystem::path{value};
    }
    if (const auto value = environment("XDG_DATA_HOME"); !value.empty() && value.front() == '/') {
        return std::filesystem::path{value};
    }
    const auto home = home_folder();
    if (home.empty()) {
        return {};
    }
    return home / ".local" / "share";
}

std::filesystem::path home_folder()
{
    if (const auto value = environment("HOME"); !value.empty()) {
        return std::filesystem::path{value};
    }
    return home_from_password_database();
}

} // namespace platform
