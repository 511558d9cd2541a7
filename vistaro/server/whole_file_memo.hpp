#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

#include <sys/stat.h>

namespace vistaro {

// Entries the memo of whole thumbnail files holds at most (about 10 MB at most).
inline constexpr std::size_t WHOLE_FILE_MEMO_SIZE = 65536;

// How long before the moment of its check a file must have last changed for its stamp to be
// remembered: longer than the coarsest step of file times (two seconds) and far longer than a
// tick of the clock that stamps files, so a change after the check always gives another stamp.
inline constexpr std::chrono::milliseconds WHOLE_FILE_SETTLE{2000};

// What any write to a file, any change of its status or any file put in its place changes.
struct WholeFileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t mtime_ns = 0;  // modification time, nanoseconds since the epoch
    std::int64_t ctime_ns = 0;  // status change time, nanoseconds since the epoch

    friend bool operator==(const WholeFileStamp&, const WholeFileStamp&) = default;
};

// Returns the stamp of a file from its stat result.
[[nodiscard]] WholeFileStamp whole_file_stamp(const struct stat& info) noexcept;

// The thumbnail files this process has found whole (every coded block decoded), each by name
// with the stamp it had then, so a file whose stamp has not changed since is not decoded again;
// any other stamp is unknown and the file is checked anew. Bounded in entries: one past the bound
// forgets another, which is then checked again when asked. Safe from any thread.
class WholeFileMemo {
public:
    // Makes an empty memo of at most `max_entries` (at least 1) entries.
    explicit WholeFileMemo(std::size_t max_entries = WHOLE_FILE_MEMO_SIZE);
    WholeFileMemo(const WholeFileMemo&) = delete;
    WholeFileMemo& operator=(const WholeFileMemo&) = delete;

    // Returns whether the file `name` was found whole with exactly `stamp`.
    [[nodiscard]] bool known_whole(const std::string& name, const WholeFileStamp& stamp) const;

    // Remembers the file `name` as found whole with `stamp`, read after `checked_from` (a moment
    // taken before the stamp): only when the file changed last at least WHOLE_FILE_SETTLE before
    // that moment, since a file changed within one tick of its clock may keep its stamp; else
    // the file is forgotten. Returns whether it was remembered.
    bool remember(const std::string& name, const WholeFileStamp& stamp,
                  std::chrono::system_clock::time_point checked_from);

    // Forgets the file `name` (found not whole, or gone).
    void forget(const std::string& name);

    // Returns how many files it holds.
    [[nodiscard]] std::size_t size() const;

private:
    std::unordered_map<std::string, WholeFileStamp> stamps_;
    std::size_t max_entries_;
    mutable std::mutex lock_;  // guards stamps_
};

} // namespace vistaro
