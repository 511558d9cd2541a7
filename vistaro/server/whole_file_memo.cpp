/*
 * Keeps one stamp per file name and counts a file as whole only while its current stamp equals the
 * stored one. whole_file_stamp builds stamps from stat results, remember stores or replaces them
 * and known_whole compares; one mutex covers every access to the map.
 */
#include "vistaro/server/whole_file_memo.hpp"

#include <algorithm>

namespace vistaro {

namespace {

// Returns a file time in nanoseconds since the epoch.
std::int64_t nanoseconds(const struct timespec& time) noexcept
{
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + static_cast<std::int64_t>(time.tv_nsec);
}

} // namespace

WholeFileStamp whole_file_stamp(const struct stat& info) noexcept
{
    return WholeFileStamp{.device = static_cast<std::uint64_t>(info.st_dev),
                          .inode = static_cast<std::uint64_t>(info.st_ino),
                          .size = static_cast<std::int64_t>(info.st_size),
                          .mtime_ns = nanoseconds(info.st_mtim),
                          .ctime_ns = nanoseconds(info.st_ctim)};
}

WholeFileMemo::WholeFileMemo(std::size_t max_entries) : max_entries_{std::max<std::size_t>(max_entries, 1)} {}

bool WholeFileMemo::known_whole(const std::string& name, const WholeFileStamp& stamp) const
{
    const std::lock_guard held{lock_};
    const auto found = stamps_.find(name);
    return found != stamps_.end() && found->second == stamp;
}

bool WholeFileMemo::remember(const std::string& name, const WholeFileStamp& stamp,
                             std::chrono::system_clock::time_point checked_from)
{
    // The later of the two times counts: a program can set the modification time back, but that
    // renews the status change time. For a check begun at 10.0 s the limit is 8.0 s, so a file
    // last changed at 7.9 s is remembered and one at exactly 8.0 s is not.
    const auto settled_before =
        std::chrono::duration_cast<std::chrono::nanoseconds>((checked_from - WHOLE_FILE_SETTLE).time_since_epoch());
    const bool settled = std::max(stamp.ctime_ns, stamp.mtime_ns) < settled_before.count();
    const std::lock_guard held{lock_};
    if (!settled) {
        stamps_.erase(name);
        return false;
    }
    if (const auto found = stamps_.find(name); found != stamps_.end()) {
        found->second = stamp;
        return true;
    }
    // Only a new name can evict. The map is unordered, so begin() is an arbitrary entry, not the
    // oldest; the constructor's minimum of 1 ensures there is one to erase.
    if (stamps_.size() >= max_entries_)
        stamps_.erase(stamps_.begin());
    stamps_.emplace(name, stamp);
    return true;
}

void WholeFileMemo::forget(const std::string& name)
{
    const std::lock_guard held{lock_};
    stamps_.erase(name);
}

std::size_t WholeFileMemo::size() const
{
    const std::lock_guard held{lock_};
    return stamps_.size();
}

} // namespace vistaro
