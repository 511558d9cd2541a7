#include "vistaro/store/debug_log.hpp"

#include "platform/unique_fd.hpp"
#include "platform/write_all.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <ctime>

#include <fcntl.h>
#include <unistd.h>

namespace vistaro {

namespace {

// Writes all bytes to the file opened with `flags`; returns false on any failure.
bool write_whole(const std::filesystem::path& file, int flags, std::string_view bytes) noexcept
{
    const platform::UniqueFd fd{::open(file.c_str(), flags | O_WRONLY | O_CLOEXEC, 0644)};
    return fd && platform::write_all(fd.get(), bytes);
}

} // namespace

DebugLog::DebugLog(std::filesystem::path file, Clock clock) : file_{std::move(file)}, clock_{std::move(clock)} {}

void DebugLog::start() noexcept
{
    try {
        const std::lock_guard held{lock_};
        (void)write_whole(file_, O_CREAT | O_TRUNC, std::string{VIEWER_LOG_HEADER} + "\r\n");
    } catch (...) {
        // The log is a trace only: a file that cannot be written leaves it out.
    }
}

std::string DebugLog::time_text(std::chrono::system_clock::time_point when)
{
    const auto since_epoch = when.time_since_epoch();
    const auto whole = std::chrono::floor<std::chrono::seconds>(since_epoch);
    const double fraction = std::chrono::duration<double>(since_epoch - whole).count();
    const std::time_t seconds = static_cast<std::time_t>(whole.count());
    std::tm local{};
    if (::localtime_r(&seconds, &local) == nullptr) {
        throw std::runtime_error("the local time cannot be told");
    }
    // "0.123" or "1.000": the part after the point is the millisecond text.
    const std::string millis = fmt::format("{:.3f}", fraction).substr(2);
    return fmt::format("{:02}:{:02}:{:02}.{}", local.tm_hour, local.tm_min, local.tm_sec, millis);
}

void DebugLog::_vlog(std::string_view msg) noexcept
{
    try {
        std::string line = "[" + time_text(clock_()) + "] ";
        line += msg;
        line += "\r\n";
        const std::lock_guard held{lock_};
        (void)write_whole(file_, O_CREAT | O_APPEND, line);
    } catch (...) {
        // A line that cannot be made or written is lost; the caller goes on.
    }
}

} // namespace vistaro
