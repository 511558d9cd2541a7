/*
 * Stands in for the desktop by noting each request as kind, space and path, such as "trash
 * /a.jpg", and answering with success or a refusal. Requests are noted even when refused.
 */
#include "vistaro/host/tests/recording_desktop.hpp"

namespace vistaro::testing {

platform::LaunchResult RecordingDesktop::reveal(const std::filesystem::path& path)
{
    return record("reveal", path);
}

platform::LaunchResult RecordingDesktop::open_folder(const std::filesystem::path& path)
{
    return record("folder", path);
}

platform::LaunchResult RecordingDesktop::open_default(const std::filesystem::path& path)
{
    return record("default", path);
}

platform::LaunchResult RecordingDesktop::trash(const std::filesystem::path& path)
{
    const auto result = record("trash", path);
    // An accepted trash really deletes the file, so callers see it gone; a refused one leaves it
    // in place.
    if (result.started) {
        std::filesystem::remove(path);
    }
    return result;
}

std::vector<std::string> RecordingDesktop::requests() const
{
    // The copy is made under the lock, so it stays whole while other threads record.
    const std::lock_guard held{lock_};
    return requests_;
}

platform::LaunchResult RecordingDesktop::record(const std::string& kind, const std::filesystem::path& path)
{
    const std::lock_guard held{lock_};
    requests_.push_back(kind + " " + path.string());
    return refuse ? platform::LaunchResult{false, "refused by the desktop"} : platform::LaunchResult{true, {}};
}

} // namespace vistaro::testing
