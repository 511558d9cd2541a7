#include "vistaro/image_check/image_check.hpp"

#include "platform/base64.hpp"
#include "platform/text.hpp"
#include "suite/file_type.hpp"
#include "suite/thumbnails/image_library.hpp"
#include "suite/thumbnails/raw_previews.hpp"
#include "suite/thumbnails/thumbnail_generator.hpp"
#include "vistaro/image_check/raw_structure.hpp"

#include <glib.h>
#include <vips/vips8>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

namespace vistaro {

namespace {

// The warnings the library reported since the current check began. The checker program checks
// one file per process, so this log is the process's own.
struct WarningLog {
    std::mutex lock;
    std::vector<std::string> lines;
};

WarningLog& warning_log()
{
    static WarningLog log;
    return log;
}

// GLib log handler: records a warning's text in the order reported.
void record_warning(const gchar* /*domain*/, GLogLevelFlags /*level*/, const gchar* message, gpointer /*data*/)
{
    WarningLog& log = warning_log();
    const std::lock_guard held{log.lock};
    log.lines.emplace_back(platform::trimmed(message == nullptr ? "" : message));
}

// Returns the warnings recorded so far and forgets them.
std::vector<std::string> take_warnings()
{
    WarningLog& log = warning_log();
    const std::lock_guard held{log.lock};
    return std::exchange(log.lines, {});
}

// Returns the answer object with every key at its starting value.
nlohmann::ordered_json blank_answer()
{
    return nlohmann::ordered_json{{"verdict", "passed"}, {"error", nullptr},          {"warnings", nlohmann::ordered_json::array()},
                                  {"width", nullptr},    {"height", nullptr},         {"opened", false},
                                  {"jpeg_b64", nullptr}};
}

// Returns a library error's text without its trailing line breaks.
std::string error_text(const std::exception& error)
{
    return platform::trimmed(error.what());
}

// Returns `image` reduced so its longer side is at most CHECK_PREVIEW_SIDE: each side the integer
// part of side x min(160 / width, 160 / height), Lanczos; a smaller image keeps its size.
vips::VImage bounded(const vips::VImage& image)
{
    const int width = image.width();
    const int height = image.height();
    if (width <= CHECK_PREVIEW_SIDE && height <= CHECK_PREVIEW_SIDE) {
        return image;
    }
    const double ratio = std::min(static_cast<double>(CHECK_PREVIEW_SIDE) / width,
                                  static_cast<double>(CHECK_PREVIEW_SIDE) / height);
    const int new_width = std::max(1, static_cast<int>(std::floor(width * ratio)));
    const int new_height = std::max(1, static_cast<int>(std::floor(height * ratio)));
    return image.resize(static_cast<double>(new_width) / width,
                        vips::VImage::option()
                            ->set("vscale", static_cast<double>(new_height) / height)
                            ->set("kernel", VIPS_KERNEL_LANCZOS3));
}

// Returns the base64 text of `image` as a JPEG of quality CHECK_PREVIEW_QUALITY.
std::string jpeg_base64(const vips::VImage& image)
{
    const vips::VImage ready = suite::jpeg_ready(image);
    void* buffer = nullptr;
    std::size_t size = 0;
    ready.write_to_buffer(".jpg", &buffer, &size,
                          vips::VImage::option()->set("Q", CHECK_PREVIEW_QUALITY)->set("strip", true));
    std::string bytes(static_cast<const char*>(buffer), size);
    g_free(buffer);
    return platform::encode_base64(bytes);
}

// Checks a raw camera file by its structure; its preview is its largest embedded picture.
void check_raw(const std::string& filepath, CheckMode mode, nlohmann::ordered_json& answer)
{
    if (mode == CheckMode::thumbnail) {
        answer["verdict"] = "refused";
        answer["error"] = "Thumbnail rewrite is not offered for raw camera files";
        return;
    }
    if (const auto fault = raw_structure_fault(filepath)) {
        answer["verdict"] = "failed";
        answer["error"] = *fault;
        return;
    }
    answer["opened"] = true;
    if (mode != CheckMode::preview) {
        return;
    }
    try {
        const suite::RawPictures pictures = suite::raw_previews(filepath);
        for (const auto& preview : pictures.previews) {
            try {
                const vips::VImage image = vips::VImage::new_from_buffer(preview.bytes, "");
                answer["jpeg_b64"] = jpeg_base64(
                    suite::apply_orientation(bounded(image).copy_memory(), pictures.orientation));
                return;
            } catch (const vips::VError&) {
                suite::clear_image_errors();
            }
        }
    } catch (const std::exception&) {
        // No readable embedded picture: no preview, never a failure.
    }
}

// Decodes an ordinary photo in `mode` with the image library.
void check_decoded(const std::string& filepath, CheckMode mode, nlohmann::ordered_json& answer)
{
    try {
        (void)suite::check_photo(filepath);
    } catch (const suite::ImageRefused& refused) {
        answer["verdict"] = "refused";
        answer["error"] = error_text(refused);
        return;
    }
    answer["opened"] = true;
    const VipsFailOn fail_on = mode == CheckMode::scan ? VIPS_FAIL_ON_TRUNCATED : VIPS_FAIL_ON_NONE;
    const vips::VImage image = vips::VImage::new_from_file(
        filepath.c_str(), vips::VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL)->set("fail_on", fail_on));
    answer["width"] = image.width();
    answer["height"] = image.height();
    if (image.width() <= 0 || image.height() <= 0) {
        answer["verdict"] = "failed";
        answer["error"] = "The image has no pixels";
        return;
    }
    switch (mode) {
    case CheckMode::analysis:
    case CheckMode::scan:
        (void)image.avg();
        break;
    case CheckMode::preview:
        answer["jpeg_b64"] =
            jpeg_base64(suite::apply_orientation(bounded(image).copy_memory(), suite::get_orientation(filepath)));
        break;
    case CheckMode::thumbnail:
        answer["jpeg_b64"] = jpeg_base64(bounded(image).copy_memory());
        break;
    }
}

} // namespace

void capture_decoder_warnings()
{
    const auto levels = static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE);
    g_log_set_handler("VIPS", levels, record_warning, nullptr);
    g_log_set_handler("GLib-GObject", levels, record_warning, nullptr);
    g_log_set_handler(nullptr, levels, record_warning, nullptr);
}

nlohmann::ordered_json check_image(const std::string& filepath, CheckMode mode) noexcept
{
    nlohmann::ordered_json answer = blank_answer();
    try {
        (void)take_warnings();
        suite::ensure_image_library();
        if (suite::is_raw_camera_file(filepath)) {
            check_raw(filepath, mode, answer);
        } else {
            check_decoded(filepath, mode, answer);
        }
    } catch (const std::exception& error) {
        suite::clear_image_errors();
        answer["verdict"] = "failed";
        answer["error"] = error_text(error);
        answer["jpeg_b64"] = nullptr;
    }
    if (mode == CheckMode::analysis || mode == CheckMode::preview || mode == CheckMode::thumbnail) {
        answer["warnings"] = take_warnings();
    } else {
        (void)take_warnings();
    }
    return answer;
}

} // namespace vistaro
