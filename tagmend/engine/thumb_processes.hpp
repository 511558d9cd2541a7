#pragma once

#include "platform/child_process.hpp"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tagmend {

// File name of the thumbnail worker program, beside Tagmend.
inline constexpr const char* THUMBNAILER_PROGRAM = "tagmend-thumbnailer";

// How long a worker process may take over one photo's thumbnails before it is ended and they
// count as not made.
inline constexpr std::chrono::milliseconds THUMB_PROCESS_TIMEOUT{std::chrono::minutes{5}};

// The thumbnail worker processes of one pool run. Each is the worker program with a libvips of
// its own, so the pool's threads share no lock of the image library; each thread that asks uses
// one process at a time, started on its first photo and kept for the next. A process that dies
// (a photo that crashes the decoder) or overruns its time costs only the thumbnails of its photo:
// the next photo gets a new process. Safe from any thread.
class ThumbProcesses {
public:
    // Processes of `program` (an absolute path) that write into `folder`, each photo allowed
    // `per_photo`.
    ThumbProcesses(std::filesystem::path program, std::filesystem::path folder,
                   std::chrono::milliseconds per_photo = THUMB_PROCESS_TIMEOUT);
    ThumbProcesses(const ThumbProcesses&) = delete;
    ThumbProcesses& operator=(const ThumbProcesses&) = delete;
    // Ends the processes (they are idle: every photo asked of them was answered).
    ~ThumbProcesses();

    // Has a worker process make the thumbnails of `path` at `widths` into the folder; returns
    // for each width, in order, whether its file was written (none when the process died, gave
    // no answer or overran its time: it is ended). Returns nothing when no worker process can be
    // started, now or since an earlier start failed: the caller makes them itself. Never throws.
    [[nodiscard]] std::optional<std::vector<bool>> make(const std::string& path, std::span<const int> widths) noexcept;

private:
    // Returns an idle process, or a new one; null when none can be started.
    std::unique_ptr<platform::ChildProcess> take() noexcept;

    std::filesystem::path program_;
    std::filesystem::path folder_;
    std::chrono::milliseconds per_photo_;
    std::atomic<bool> unstartable_{false};                     // a start failed: none is tried again
    std::mutex lock_;                                         // guards idle_
    std::vector<std::unique_ptr<platform::ChildProcess>> idle_; // processes waiting for a photo
};

} // namespace tagmend
