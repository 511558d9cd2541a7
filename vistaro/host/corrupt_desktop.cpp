/*
 * Forwards each CorruptDesktop call to a platform function and hands its LaunchResult back
 * unchanged, so callers must look at `started` and `error` themselves.
 */
#include "vistaro/host/corrupt_desktop.hpp"

#include "platform/default_application.hpp"
#include "platform/file_manager.hpp"
#include "platform/trash.hpp"

namespace vistaro {

namespace {

// The session's own desktop.
class SystemDesktop final : public CorruptDesktop {
public:
    platform::LaunchResult reveal(const std::filesystem::path& path) override
    {
        return platform::reveal_in_file_manager(path);
    }
    platform::LaunchResult open_folder(const std::filesystem::path& path) override
    {
        return platform::open_with_default_application(path.string());
    }
    platform::LaunchResult open_default(const std::filesystem::path& path) override
    {
        return platform::open_with_default_application(path.string());
    }
    platform::LaunchResult trash(const std::filesystem::path& path) override { return platform::move_to_trash(path); }
};

} // namespace

// SystemDesktop has no fields, so every call can make a fresh object and callers share no state
// through it.
std::shared_ptr<CorruptDesktop> system_desktop()
{
    return std::make_shared<SystemDesktop>();
}

} // namespace vistaro
