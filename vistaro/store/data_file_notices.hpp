#pragma once

#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace vistaro {

// What the window is told when one of the browser's data files (imagecache.db,
// corrupt_images.db) stops taking writes during a session: one notice per file and session,
// handed to a sink the program sets (notices from before it are kept and handed over when it is
// set). Safe from any thread; the sink is called without the object's lock held.
class DataFileNotices {
public:
    // Receives the sentence to show.
    using Sink = std::function<void(const std::string& notice)>;

    // Sets who is told; the notices that came before are handed over at once, in order.
    void set_sink(Sink sink);

    // Tells `notice` when nothing was told about `file` yet this session; returns whether it did
    // (or kept it for the sink).
    bool tell_once(const std::filesystem::path& file, const std::string& notice);

private:
    std::mutex lock_;                      // guards everything below
    std::set<std::filesystem::path> told_; // files told about this session
    Sink sink_;                            // empty until set
    std::vector<std::string> pending_;     // notices that came before the sink
};

// Returns the notice for a write of the metadata cache `file` that failed, for the exception
// being handled: which file and why (suite::current_database_error), and that the photos are
// not touched by it. Call inside a catch block only.
[[nodiscard]] std::string cache_write_notice(const std::filesystem::path& file);

// Returns the notice for a damaged photo that could not be recorded in the list `file`, for
// `error`: which file and why, and that the photos found are recorded once the file can be
// written again.
[[nodiscard]] std::string registry_write_notice(const std::filesystem::path& file, const std::exception_ptr& error);

} // namespace vistaro
