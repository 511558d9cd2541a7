/*
 * Settles where suite programs are looked for and how programs and files are started, each setting
 * taking the place of a platform default when given. The holder shares one immutable settings
 * object under a lock, so a caller of get() keeps its snapshot even after a later set().
 */
#include "vistaro/host/child_tool_settings.hpp"

#include "platform/child_process.hpp"
#include "platform/default_application.hpp"
#include "platform/folders.hpp"

#include <cstdlib>
#include <utility>

namespace vistaro {

std::filesystem::path ChildToolSettings::program_folder() const
{
    return program_dir.empty() ? platform::program_folder() : program_dir;
}

std::filesystem::path ChildToolSettings::install_folder() const
{
    if (!install_dir.empty()) {
        return install_dir;
    }
    // An unknown base gives an empty path, not a relative one.
    const std::filesystem::path base = platform::local_app_data();
    return base.empty() ? std::filesystem::path{} : base / "Programs" / "Ortelo";
}

std::optional<std::filesystem::path> ChildToolSettings::find(const suite::SuiteProgram& program) const
{
    std::string path_value;
    // A given path_env wins even when empty; the process's own PATH is read only without it.
    if (path_env) {
        path_value = *path_env;
    } else if (const char* value = std::getenv("PATH")) {
        path_value = value;
    }
    return suite::find_suite_program(program, program_folder(), path_value);
}

platform::LaunchResult ChildToolSettings::start_program(const std::vector<std::string>& argv) const
{
    return start ? start(argv) : platform::start_detached(argv);
}

platform::LaunchResult ChildToolSettings::open_file(const std::filesystem::path& path) const
{
    return open ? open(path.string()) : platform::open_with_default_application(path.string());
}

void ChildToolSettingsHolder::set(ChildToolSettings settings)
{
    // Built before locking, so readers never wait on the allocation.
    auto shared = std::make_shared<const ChildToolSettings>(std::move(settings));
    const std::lock_guard held{lock_};
    settings_ = std::move(shared);
}

std::shared_ptr<const ChildToolSettings> ChildToolSettingsHolder::get() const
{
    const std::lock_guard held{lock_};
    return settings_;
}

} // namespace vistaro
