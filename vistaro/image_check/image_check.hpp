#pragma once

#include "vistaro/image_check/check_mode.hpp"

#include <nlohmann/json.hpp>

#include <string>

namespace vistaro {

// Checks one file in `mode`, inside the checker program only: the image library and its warning
// handler are the process's own. Returns the checker's answer object:
//   "verdict": "passed", "failed" or "refused" (a file the suite never decodes: not a damaged photo),
//   "error": the failure or refusal text, else null,
//   "warnings": the decoder's warnings in the order reported (tolerant modes; empty otherwise),
//   "width", "height": the decoded size, or null,
//   "opened": whether the file's header (and, for a raw camera file, its structure) could be read,
//   "jpeg_b64": the preview or thumbnail JPEG as base64 (those modes), else null.
// A raw camera file is never decoded by the image library: its verdict is its structure's, its
// preview the largest picture it embeds (none: no preview, not a failure). Never throws.
[[nodiscard]] nlohmann::ordered_json check_image(const std::string& filepath, CheckMode mode) noexcept;

// Starts recording the image library's warnings (and GLib's) for check_image; call once, before
// the first check, in the checker program.
void capture_decoder_warnings();

} // namespace vistaro
