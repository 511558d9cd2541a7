#pragma once

#include "platform/child_process.hpp"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace tagmend {

// File name of the thumbnail worker program, beside Tagmend.
inline constexpr const char* THUMBNAILER_PROGRAM = "tagmend-thumbnailer";

// How long a worker process may take over one photo's thumbnails before it is ended and they
// count as not made.
inline constexpr std::chrono::milliseconds THUMB_PROCESS_TIMEOUT{std::chrono::minutes{5}};

// A photo's thumbnails to ask of a worker process: its path and widths.
struct ThumbAsk {
    const std::string& path;
    std::span<const int> widths;
};

// The thumbnail worker processes of one pool run. Each is the worker program with a libvips of
// its own, so the pool's threads share no lock of the image library; each thread that asks uses
// one process at a time, started on its first photo and kept for the next. A thread may hand its
// next photo to its process before it waits for the answer of the current one, so the process
// goes from one photo to the next without waiting for the thread; the process then stays the
// thread's until it is asked that photo. A process that dies (a photo that crashes the decoder) or
// overruns its time costs only the thumbnails of its photo: the next photo (also one handed to it
// ahead) goes to a new process. Safe from any thread.
class ThumbProcesses {
public:
    // Processes of `program` (an absolute path) that write into `folder`, each photo allowed
    // `per_photo`.
    ThumbProcesses(std::filesystem::path program, std::filesystem::path folder,
                   std::chrono::milliseconds per_photo = THUMB_PROCESS_TIMEOUT);
    ThumbProcesses(const ThumbProcesses&) = delete;
    ThumbProcesses& operator=(const ThumbProcesses&) = delete;
    // Ends the processes: an idle one at once, one still making a photo handed to it ahead once it
    // has made it (within the photo's time), so no file is left half written.
    ~ThumbProcesses();

    // Has a worker process make the thumbnails of `path` at `widths` into the folder, and hands
    // `next` (when given) to the same process meanwhile; returns for each width, in order,
    // whether its file was written (none when the process died, gave no answer or overran its
    // time: it is ended), and through `write_errors` (when given, one per width) the errno of each
    // thumbnail made whose file could not be written, 0 for the others. Returns nothing when no
    // worker process can be started, now or since an earlier start failed: the caller makes them
    // itself. Never throws.
    [[nodiscard]] std::optional<std::vector<bool>> make(const std::string& path, std::span<const int> widths,
                                                        std::optional<ThumbAsk> next = std::nullopt,
                                                        std::vector<int>* write_errors = nullptr) noexcept;

    // Starts processes until `count` are running, so that their start (the image library's) is
    // behind them when the first photos come; they wait idle for their photos. Stops at the first
    // that cannot be started (make() then tells so). Never throws.
    void start_idle(int count) noexcept;

private:
    // A process with what it has been asked and not yet answered.
    struct Line {
        std::unique_ptr<platform::ChildProcess> process;
        std::string out;                 // bytes of answers read and not yet taken
        std::optional<std::string> ahead; // the photo handed over ahead, not yet asked for
        std::vector<int> ahead_widths;    // its widths
    };

    // Returns the calling thread's process holding a photo handed ahead, or an idle one, or a new
    // one; a line without a process when none can be started.
    Line take() noexcept;

    // Returns a new process, or nothing when none can be started (now or since a start failed).
    std::unique_ptr<platform::ChildProcess> start() noexcept;

    std::filesystem::path program_;
    std::filesystem::path folder_;
    std::chrono::milliseconds per_photo_;
    std::atomic<bool> unstartable_{false};                     // a start failed: none is tried again
    std::mutex lock_;                                         // guards idle_ and ahead_
    std::vector<std::unique_ptr<platform::ChildProcess>> idle_; // processes waiting for a photo
    std::map<std::thread::id, Line> ahead_;                   // processes holding a photo handed ahead
};

} // namespace tagmend
