#pragma once

#include "ortelo/core/et_runner.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

namespace ortelo {

// The kind of a message box.
enum class BoxKind { info, warning, error };

// Shows one modal message box and returns when the user has closed it.
using MessageBoxFunction = std::function<void(BoxKind kind, std::string_view title, std::string_view text)>;

// Where a single-photo run reports.
struct SingleFileOutput {
    std::ostream& out;         // result lines (and, headless, the texts a box would show)
    std::ostream& err;         // the configuration errors of a headless run
    MessageBoxFunction boxes;  // the boxes of a run without --headless; never called when headless
};

// The exit status of a run whose photo was processed and written.
inline constexpr int EXIT_WRITTEN = 0;
// The exit status of a headless run that could not start: no ExifTool, no AI key.
inline constexpr int EXIT_CONFIGURATION = 1;
// The exit status of a headless run that reported without writing the photo.
inline constexpr int EXIT_NOT_WRITTEN = 2;
// The exit status of a run, with or without --headless, whose location store (geocache.db) could
// not be used: a full disk, a lock, damage, a read-only folder.
inline constexpr int EXIT_STORE_FAILED = 1;

// Processes one photo without the main window, in the mode "geocode" (the place of its GPS
// position from geocache.db or Nominatim, written into its IPTC location fields) or "ai" (the AI
// service's description, keywords and quality written into it). Loads the settings, finds ExifTool
// (storing its path in config.json), may add to geocache.db and drops the photo's imagecache.db
// row after a write. Headless, the result lines go to `output.out` one per line and a box's text is
// printed there instead; otherwise the outcome is shown in `output.boxes`. A write refused by a
// read-only folder or a full disk says so before ExifTool's reason. A location store that cannot be
// used ends the run with one line "ERROR: " + why on `output.err` (headless) or one error box that
// names the photo and says why, and EXIT_STORE_FAILED. Otherwise returns the exit status: headless,
// EXIT_WRITTEN only when the photo was written, EXIT_CONFIGURATION without ExifTool or AI key,
// EXIT_NOT_WRITTEN otherwise; without --headless 0. The "geocode" write gives ExifTool
// `write_timeout` (tests shorten it).
int _process_single_file(const std::filesystem::path& filepath, const std::string& mode, bool headless,
                         const SingleFileOutput& output,
                         std::chrono::milliseconds write_timeout = ET_DEFAULT_TIMEOUT);

} // namespace ortelo
