#pragma once

#include "suite/exiftool/exiftool_args.hpp"
#include "suite/exiftool/exiftool_log.hpp"
#include "platform/file_holders.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace suite {

// What ExifTool appends to a photo's name for the new file it writes before renaming it over
// the photo. A write killed half-way leaves that file, and ExifTool refuses every later write of
// the photo while it is there.
inline constexpr std::string_view EXIFTOOL_TEMP_SUFFIX = "_exiftool_tmp";

// The reason a write gets when another process is writing the same photo.
inline constexpr std::string_view ANOTHER_WRITER_TEXT = "another program is writing this photo";

// What clear_leftover_temp found beside a photo.
enum class LeftoverTemp {
    none,    // no temporary file (or it went while it was watched: its writer finished)
    removed, // a file no process held open and nothing had changed for the settle time: removed
    in_use,  // a file a running process holds open: another program is writing this photo
    kept,    // something that is not a plain file, one that cannot be removed, or one that kept
             // changing: left for ExifTool to refuse
};

// How long clear_leftover_temp waits. ExifTool closes its new file and sets its mode just before
// it renames it over the photo; a file removed in that moment would make ExifTool delete the photo
// itself (it then tries to delete the photo and rename again). So a file nobody holds open counts
// as left behind only once neither its content nor its status has changed for `settle`.
struct LeftoverTiming {
    std::chrono::milliseconds settle{platform::UNFINISHED_FILE_SETTLE};
    std::chrono::milliseconds poll{std::chrono::milliseconds{100}}; // pause between looks
    std::function<std::chrono::system_clock::time_point()> now{};  // empty: the system clock
    std::function<void(std::chrono::milliseconds)> sleep{};         // empty: this thread sleeps
};

// Looks at `photo` + EXIFTOOL_TEMP_SUFFIX and removes it when it was left by a write that did
// not finish: no process holds it open and it has not changed for `timing.settle` (a younger
// one is watched until it is old enough, goes, or is held; at most twice the settle time).
// Never touches the photo itself. Never throws.
LeftoverTemp clear_leftover_temp(const std::filesystem::path& photo, const LeftoverTiming& timing = {}) noexcept;

// Runs clear_leftover_temp for every photo of `args` (once each) when one of its commands writes
// ("-overwrite_original"; a read never looks at a leftover), logging what it removed and what
// another program is writing. Never throws.
void clear_leftover_temps(const ExiftoolArgs& args, const LeftoverTiming& timing, const ExiftoolLog& log) noexcept;

// Returns ExifTool's error text with each "Error: Temporary file already exists: PHOTO_exiftool_tmp"
// line (after clear_leftover_temps, only a live writer's file is left) replaced by
// "Error: another program is writing this photo - PHOTO", which names the photo as every other
// per-file error line does.
[[nodiscard]] std::string name_other_writers(std::string_view err);

} // namespace suite
