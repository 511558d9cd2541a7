// The host's per-photo markers: the AI skip that keeps a photo out of Ortelo's AI analysis, the
// private marker of the page's Personal Tag, and the password of the page's private-photo lock.
// Writes are judged by ExifTool's output photo by photo; records, cache rows and page records
// change only for photos written.

#include "vistaro/host/vistaro_api.hpp"

#include "suite/exiftool/exact_json.hpp"
#include "suite/exiftool/photo_paths.hpp"
#include "suite/exiftool/write_report.hpp"
#include "suite/photo_markers.hpp"
#include "vistaro/host/private_marker.hpp"
#include "vistaro/host/private_password.hpp"
#include "vistaro/host/photo_writes.hpp"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vistaro {

namespace {

// The AI skip's field.
constexpr const char* INSTRUCTIONS_TAG = "XMP-photoshop:Instructions";

// Returns the photo's XMP-photoshop:Instructions text exactly as stored ("" when it has none).
// Throws std::runtime_error with the reason when the photo cannot be read.
std::string read_instructions(ExiftoolAccess& exiftool, const std::string& path)
{
    if (suite::check_photo_path(path) != suite::PathVerdict::ok) {
        throw std::runtime_error{"the path cannot be given to ExifTool"};
    }
    suite::ExiftoolArgs args;
    args.option("-json").option("-charset").option("utf8").option(std::string{"-"} + INSTRUCTIONS_TAG).file(path);
    const suite::ExiftoolRun run = exiftool._et_run(args);
    if (run.out.find_first_not_of(" \t\r\n") == std::string::npos) {
        // No answer at all: ExifTool could not read the photo, or says why on its error stream.
        const std::string error = suite::first_error_line(run.err);
        if (!error.empty() || run.exit_code != 0) {
            throw std::runtime_error{error.empty() ? std::string{"ExifTool gave no answer"} : error};
        }
        return {};
    }
    const nlohmann::json answer = suite::parse_exiftool_json(run.out);
    if (!answer.is_array() || answer.empty()) {
        return {};
    }
    if (const auto error = suite::member_text(answer.front(), "Error")) {
        throw std::runtime_error{*error};
    }
    return suite::member_text(answer.front(), "Instructions").value_or(std::string{});
}

} // namespace

void VistaroAPI::add_marker_methods()
{
    methods_.add("delete_images", [this](const CallArgs& args) { return delete_images(args.raw(0)); });
    methods_.add("toggle_personal", [this](const CallArgs& args) {
        if (!args.raw(1).is_boolean()) {
            throw ArgumentError{"toggle_personal: argument 2 (mark) must be true or false"};
        }
        return toggle_personal(args.raw(0), args.raw(1).get<bool>());
    });
    methods_.add("check_private_password",
                 [this](const CallArgs& args) { return check_private_password(args.text(0, "entered")); });
}

bool VistaroAPI::toggle_skip_ai(long long idx, bool skip)
{
    const std::shared_ptr<ImageList> list = store_->current();
    if (idx < 0 || static_cast<unsigned long long>(idx) >= list->size()) {
        return false;
    }
    const std::string failure = skip ? "The AI skip was not set: " : "The AI skip was not cleared: ";
    PhotoWrite write{list->path(static_cast<std::size_t>(idx)), {}};
    std::string reason;
    try {
        // The marker is added to, or taken from, what the field holds: its other text stays.
        const std::string instructions = read_instructions(values_.exiftool(), write.path);
        const std::string wanted =
            skip ? suite::with_ai_skip_marker(instructions) : suite::without_ai_skip_marker(instructions);
        if (wanted == instructions) {
            return true;  // already as asked: nothing to write
        }
        write.assignments.emplace_back(INSTRUCTIONS_TAG, wanted);
        const std::vector<PhotoWriteResult> results = run_photo_writes(values_.exiftool(), {write}, ET_RUN_TIMEOUT);
        if (results.front().written) {
            return true;
        }
        reason = results.front().reason;
    } catch (const std::exception& error) {
        reason = error.what();
    }
    values_._vlog("toggle_skip_ai: not written: " + write.path + ": " + reason);
    throw std::runtime_error{failure + reason};
}

bool VistaroAPI::check_skip_ai(long long idx)
{
    const std::shared_ptr<ImageList> list = store_->current();
    if (idx < 0 || static_cast<unsigned long long>(idx) >= list->size()) {
        return false;
    }
    std::string instructions;
    try {
        instructions = read_instructions(values_.exiftool(), list->path(static_cast<std::size_t>(idx)));
    } catch (const std::exception& error) {
        throw std::runtime_error{std::string{"The AI skip cannot be read: "} + error.what()};
    }
    return instructions.find(suite::AI_SKIP_MARKER) != std::string::npos;
}

ServerHost::Json VistaroAPI::toggle_personal(const Json& indices, bool mark)
{
    const std::uint64_t generation = folder_generation();
    const std::shared_ptr<ImageList> list = store_->current();
    // Each photo is read from its file just before it is written: a record that is not loaded
    // yet, or stale after another program's write, must never wipe keywords.
    return paint_photos(*list, valid_indices(*list, indices), generation,
                        [&](std::size_t idx, const PhotoNow& now, suite::ImageMeta& after) {
                            PhotoWrite write = private_marker_write(list->path(idx), now, mark);
                            after.keywords = private_keywords(now.meta.keywords, mark);
                            after.personal = mark ? 1 : 0;
                            return write;
                        });
}

ServerHost::Json VistaroAPI::check_private_password(const std::string& entered) const
{
    return vistaro::check_private_password(values_.config_file(), entered);
}

} // namespace vistaro
