#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace vistaro {

// The text of the viewer debug log's first line, written at every start.
inline constexpr std::string_view VIEWER_LOG_HEADER = "=== Vistaro viewer debug log ===";

// The trace file of the photo browser ("viewer_debug.log"): emptied to its header at start,
// then one line per _vlog call, "[HH:MM:SS.mmm] message" in local time with a CR LF end. Writing
// never fails its caller: a line that cannot be written is lost. Safe from any thread: each
// line is appended whole, and the file is opened and closed per line.
class DebugLog {
public:
    // Where the current time comes from (tests inject a fixed clock).
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    // Makes the log of `file`; nothing is written here.
    explicit DebugLog(std::filesystem::path file, Clock clock = std::chrono::system_clock::now);

    // Replaces the file by the single header line; any error is ignored.
    void start() noexcept;

    // Appends one line with `msg`; never throws, a failure drops the line.
    void _vlog(std::string_view msg) noexcept;

    // Returns the time text of a line for `when`: "HH:MM:SS.mmm" in local time, the milliseconds
    // being the fraction of the second rounded to three places (a fraction of 0.9995 or more
    // gives "000" and keeps its second).
    [[nodiscard]] static std::string time_text(std::chrono::system_clock::time_point when);

    // Returns the file's path.
    [[nodiscard]] const std::filesystem::path& file() const noexcept { return file_; }

private:
    std::filesystem::path file_;
    Clock clock_;
    std::mutex lock_;  // one line at a time, so lines of several threads never interleave
};

} // namespace vistaro
