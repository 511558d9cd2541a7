#include "suite/exiftool/leftover_temp.hpp"

#include "platform/file_holders.hpp"

#include <algorithm>
#include <cerrno>
#include <set>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace suite {

namespace {

using Clock = std::chrono::system_clock;

// The start of ExifTool's line for a write refused because its temporary file exists.
constexpr std::string_view TEMP_EXISTS = "Error: Temporary file already exists: ";

} // namespace

LeftoverTemp clear_leftover_temp(const std::filesystem::path& photo, const LeftoverTiming& timing) noexcept
{
    try {
        const std::filesystem::path temp = photo.string() + std::string{EXIFTOOL_TEMP_SUFFIX};
        const auto now = [&timing] { return timing.now ? timing.now() : Clock::now(); };
        const auto pause = [&timing](std::chrono::milliseconds duration) {
            if (timing.sleep) {
                timing.sleep(duration);
            } else {
                std::this_thread::sleep_for(duration);
            }
        };
        // What a file that can no longer be examined is: gone (its writer renamed it), or kept.
        const auto gone_or_kept = [&temp] {
            struct stat info {};
            return ::lstat(temp.c_str(), &info) != 0 && errno == ENOENT ? LeftoverTemp::none : LeftoverTemp::kept;
        };
        const Clock::time_point give_up = now() + 2 * timing.settle;
        for (;;) {
            struct stat info {};
            if (::lstat(temp.c_str(), &info) != 0) {
                return errno == ENOENT ? LeftoverTemp::none : LeftoverTemp::kept;
            }
            if (!S_ISREG(info.st_mode)) {
                return LeftoverTemp::kept;
            }
            const std::optional<bool> held = platform::held_open(temp);
            if (!held) {
                return gone_or_kept();
            }
            if (*held) {
                return LeftoverTemp::in_use;
            }
            const Clock::time_point at = now();
            const std::optional<Clock::duration> unchanged = platform::unchanged_for(temp, at);
            if (!unchanged) {
                return gone_or_kept();
            }
            if (*unchanged >= timing.settle) {
                if (::unlink(temp.c_str()) == 0) {
                    return LeftoverTemp::removed;
                }
                return errno == ENOENT ? LeftoverTemp::none : LeftoverTemp::kept;
            }
            if (at >= give_up) {
                return LeftoverTemp::kept;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(timing.settle - *unchanged);
            pause(std::clamp(left, std::chrono::milliseconds{1}, timing.poll));
        }
    } catch (...) {
        return LeftoverTemp::kept;
    }
}

void clear_leftover_temps(const ExiftoolArgs& args, const LeftoverTiming& timing, const ExiftoolLog& log) noexcept
{
    try {
        // Only a write trips over a leftover (a read never looks at it), and every write of the
        // suite replaces the photo ("-overwrite_original").
        const auto writes = [](const std::vector<std::string>& command) {
            return std::find(command.begin(), command.end(), "-overwrite_original") != command.end();
        };
        if (std::none_of(args.commands().begin(), args.commands().end(), writes)) {
            return;
        }
        std::set<std::string> seen;
        for (const std::string& photo : args.files()) {
            if (!seen.insert(photo).second) {
                continue;
            }
            const LeftoverTemp found = clear_leftover_temp(photo, timing);
            if (!log) {
                continue;
            }
            if (found == LeftoverTemp::removed) {
                log(ExiftoolLogLevel::info, "Removed the temporary file an interrupted write left beside " + photo);
            } else if (found == LeftoverTemp::in_use) {
                log(ExiftoolLogLevel::warning, std::string{ANOTHER_WRITER_TEXT} + ": " + photo);
            }
        }
    } catch (...) {
        // The writes go on; ExifTool refuses a photo whose temporary file is still there.
    }
}

std::string name_other_writers(std::string_view err)
{
    std::string out;
    out.reserve(err.size());
    std::size_t pos = 0;
    while (pos < err.size()) {
        const std::size_t end = std::min(err.find('\n', pos), err.size());
        std::string_view line = err.substr(pos, end - pos);
        const bool carriage_return = !line.empty() && line.back() == '\r';
        if (carriage_return) {
            line.remove_suffix(1);
        }
        if (line.starts_with(TEMP_EXISTS) && line.ends_with(EXIFTOOL_TEMP_SUFFIX)) {
            line.remove_prefix(TEMP_EXISTS.size());
            line.remove_suffix(EXIFTOOL_TEMP_SUFFIX.size());
            out += "Error: ";
            out += ANOTHER_WRITER_TEXT;
            out += " - ";
            out += line;
        } else {
            out += line;
        }
        if (carriage_return) {
            out += '\r';
        }
        if (end < err.size()) {
            out += '\n';
        }
        pos = end + 1;
    }
    return out;
}

} // namespace suite
