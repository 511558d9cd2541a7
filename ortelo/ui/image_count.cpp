#include "ortelo/ui/image_count.hpp"

#include <string>

namespace ortelo::ui {

std::int64_t count_images(const std::filesystem::path& folder, bool include_subfolders,
                          const DirectoryLister& lister) noexcept
{
    try {
        return static_cast<std::int64_t>(
            scan_files(folder, include_subfolders, lister, [](const std::string& name) {
                return is_countable_image_name(name);
            }).size());
    } catch (...) {
        return 0;
    }
}

std::uint64_t ImageCount::begin() noexcept
{
    const std::lock_guard lock(mutex_);
    count_ = 0;
    return ++generation_;
}

bool ImageCount::finish(std::uint64_t generation, std::int64_t count) noexcept
{
    const std::lock_guard lock(mutex_);
    if (generation != generation_) {
        return false;
    }
    count_ = count;
    return true;
}

bool ImageCount::is_newest(std::uint64_t generation) const noexcept
{
    const std::lock_guard lock(mutex_);
    return generation == generation_;
}

std::int64_t ImageCount::value() const noexcept
{
    const std::lock_guard lock(mutex_);
    return count_;
}

} // namespace ortelo::ui
