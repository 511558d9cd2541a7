#pragma once

#include "suite/exiftool/exiftool_runner.hpp"
#include "vistaro/host/corrupt_desktop.hpp"
#include "vistaro/host/method_table.hpp"
#include "vistaro/image_check/image_checker.hpp"
#include "vistaro/store/image_store.hpp"
#include "vistaro/store/startup_values.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace vistaro {

// Time-outs of the corrupt-image manager's ExifTool runs.
inline constexpr std::chrono::milliseconds CORRUPT_THUMB_READ_TIMEOUT{std::chrono::seconds{10}};
inline constexpr std::chrono::milliseconds CORRUPT_ANALYSIS_TIMEOUT{std::chrono::seconds{15}};
inline constexpr std::chrono::milliseconds CORRUPT_THUMB_WRITE_TIMEOUT{std::chrono::seconds{30}};

// Shortest embedded thumbnail, in bytes, that counts as one.
inline constexpr std::size_t EMBEDDED_THUMB_MIN_BYTES = 101;

// The answer of a thumbnail rewrite that did not give a readable thumbnail.
inline constexpr const char* THUMB_REWRITE_FAILED = "Thumbnail regeneration failed or image too damaged";

// What the corrupt-image manager's calls work on.
struct CorruptCallsParts {
    StartupValues* values = nullptr;          // corrupt-image store, ExifTool and its lock, debug log
    std::shared_ptr<ImageStore> store;        // the loaded list's path map and the metadata cache
    std::shared_ptr<CorruptDesktop> desktop;  // file manager, default program, trash
    ImageChecker checker{ImageChecker::default_program()}; // every decode check
    unsigned scan_parallel = 0;               // checks at once in a folder scan; 0: one per core
    // Opens the viewer on an image of the loaded folder and gives the call's answer; empty: such a
    // photo is opened with its default program like any other.
    std::function<nlohmann::ordered_json(std::size_t idx)> open_viewer;
};

// The host calls of the corrupt-image manager: the registry's list, previews and analysis of one
// file, and the actions on it (file manager, trash, viewer or default program, embedded
// thumbnail rewrite), the folder scan and the list of photos rated 1. Every decode runs in the
// image checker program. A path from the page that is not absolute or holds CR, LF or NUL gets
// the call's not-found or error answer and reaches no ExifTool, trash, opener or checker.
// Read-only ExifTool runs take no lock; the thumbnail write holds `_et_lock`. Safe from any
// thread; calls may run at once.
class CorruptImageCalls {
public:
    // Makes the calls over `parts`. Throws std::invalid_argument when the values, the store or the
    // desktop are missing.
    explicit CorruptImageCalls(CorruptCallsParts parts);

    // Adds the page methods "get_corrupt_images", "get_corrupt_preview", "analyse_corrupt_image",
    // "open_file_location", "delete_corrupt_image", "open_viewer_by_path",
    // "regenerate_exif_thumbnail", "check_corrupt_in_path" and "get_1star_images" to `table`;
    // the object must outlive the table's use.
    void add_to(MethodTable& table);

    // Returns the registry's rows as corrupt records, newest detection first; [] (with a log
    // line) when it cannot be read.
    [[nodiscard]] nlohmann::ordered_json get_corrupt_images();
    // Returns {"thumb_b64", "quick_b64"}: the embedded EXIF thumbnail as stored and an upright
    // preview of at most 160 pixels, each base64 JPEG or null.
    [[nodiscard]] nlohmann::ordered_json get_corrupt_preview(const std::string& filepath);
    // Returns {"ok": true, "data": analysis data} or {"ok": false, "error": "File not found"}.
    [[nodiscard]] nlohmann::ordered_json analyse_corrupt_image(const std::string& filepath);
    // Shows the file in the file manager (its folder when the file is gone): {"ok": true},
    // {"error": "Path not found"} or {"error": text}.
    [[nodiscard]] nlohmann::ordered_json open_file_location(const std::string& filepath);
    // Moves the regular file to the trash and then forgets its registry row (only the row when the
    // file is gone): {"ok": true} or {"ok": false, "error": text}; a refused move keeps the row.
    [[nodiscard]] nlohmann::ordered_json delete_corrupt_image(const std::string& filepath);
    // Opens the viewer on a photo of the loaded folder (its answer), else hands a photo file to
    // its default program ({"ok": true, "fallback": true}); {"error": "File not found"}. Throws
    // std::runtime_error when the default program cannot be started or the file is no photo.
    [[nodiscard]] nlohmann::ordered_json open_viewer_by_path(const std::string& filepath);
    // Rewrites the embedded EXIF thumbnail from the photo itself and reads it back:
    // {"ok": true, "thumb_b64"} or {"ok": false, "error"}; a failed write leaves the photo as it was.
    [[nodiscard]] nlohmann::ordered_json regenerate_exif_thumbnail(const std::string& filepath);
    // Checks the files of the folder holding `filepath` (not its subfolders) strictly, as many at
    // once as cores, registers each failure at once and returns their scan hits in listing order.
    // Throws when the folder cannot be listed or the registry cannot be opened.
    [[nodiscard]] nlohmann::ordered_json check_corrupt_in_path(const std::string& filepath);
    // Returns a record for every cached photo rated 1, of any folder, in the order read.
    [[nodiscard]] nlohmann::ordered_json get_1star_images();

private:
    // Returns the embedded thumbnail of `tool_path` read by ExifTool, or nothing.
    [[nodiscard]] std::optional<std::string> read_embedded_thumbnail(const std::string& tool_path) const;
    // Fills the ExifTool fields of an analysis.
    void analyse_with_exiftool(const std::string& tool_path, nlohmann::ordered_json& data) const;
    // Writes a line to the debug log.
    void log(const std::string& line) const noexcept;

    CorruptCallsParts parts_;
    suite::ExiftoolRunner runner_;
};

} // namespace vistaro
