#pragma once

#include <optional>
#include <string_view>

namespace vistaro {

// How the image checker decodes one file.
enum class CheckMode {
    analysis,  // tolerant decode, every warning recorded, the decoded size reported
    scan,      // strict decode: data that end early fail; warnings that leave the image whole do not
    preview,   // tolerant decode into an upright JPEG of at most CHECK_PREVIEW_SIDE pixels
    thumbnail, // tolerant decode into a JPEG of at most CHECK_PREVIEW_SIDE pixels in stored order
};

// Longest side of a preview or a rewritten embedded thumbnail, and their JPEG quality.
inline constexpr int CHECK_PREVIEW_SIDE = 160;
inline constexpr int CHECK_PREVIEW_QUALITY = 80;

// Returns the mode a checker argument names ("analysis", "scan", "preview", "thumbnail"), or nothing.
[[nodiscard]] std::optional<CheckMode> check_mode_named(std::string_view name) noexcept;

// Returns the argument that names `mode` for the checker program.
[[nodiscard]] std::string_view check_mode_name(CheckMode mode) noexcept;

} // namespace vistaro
