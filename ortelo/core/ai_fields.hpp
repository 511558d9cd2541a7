#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ortelo {

// What a photo says about the AI analysis.
enum class AiStatus {
    has_data, // it has an IPTC description or IPTC keywords (XMP for HEIC/HEIF)
    skipped,  // it carries the AI-skip marker (or, in the batch check, the private label)
};

// Returns the status as text: "has_data" or "skipped".
[[nodiscard]] std::string_view ai_status_text(AiStatus status) noexcept;

// Waits between write attempts; tests pass one that does not sleep.
using SleepFunction = std::function<void(std::chrono::milliseconds)>;

// Returns the text cleaned for a tag value: CR LF, CR, LF and tab become blanks, other control
// characters (below U+0020, and U+007F) are removed, runs of blanks become one blank, and white
// space at both ends goes.
[[nodiscard]] std::string _sanitize_exif_text(std::string_view text);

// Writes the AI results to one photo: the cleaned description (IPTC, and XMP in its default
// language only, so other languages stay), the keywords (each "_" turned into a blank and
// cleaned; empty ones dropped; IPTC and XMP, replacing the photo's keywords) and, for quality
// "poor", the rating 1. IPTC values are cut to their byte limits (logged); the IPTC digest is
// kept. Up to three attempts 0.5 s apart when
// ExifTool reports "Error renaming". Holds the write lock per attempt. Returns (written,
// ExifTool's trimmed output or the reason; "nothing to write", "exiftool timeout"). Never throws.
std::pair<bool, std::string> et_write_ai_fields(const std::string& filepath, const std::string& description = "",
                                                const std::optional<std::vector<std::string>>& keywords = std::nullopt,
                                                const std::string& quality = "", const SleepFunction& sleep = {});

// Adds the AI-skip marker to the photo's XMP-photoshop:Instructions (suite::with_ai_skip_marker: the
// field's own text stays) with a read and a write under one hold of the write lock; logs "AI skip mark
// written to NAME: ..." only when ExifTool reports the photo written ("AI skip mark already in NAME"
// when the field holds it, nothing written), else "AI skip mark FAILED for NAME: ..." at ERROR, also
// when the read fails (nothing is written then). Returns (whether the photo holds the marker, why
// not: ExifTool's line or the error, "" when it does). Never throws.
std::pair<bool, std::string> _mark_ai_skipped(const std::string& filepath);

// Returns one photo's AI status (the private label is not looked at), or nothing when it has
// none or the read fails. Holds the write lock for the read and its parsing.
[[nodiscard]] std::optional<AiStatus> _is_ai_processed(const std::string& filepath);

// Returns the AI status of many photos, keyed by normalised path (suite::normalise_path), reading
// `batch_size` photos per ExifTool run under the write lock; the private label counts as
// "skipped". A failed batch logs a warning and gives its photos no status (keyed by their given
// text). Calls progress_callback(done, total) after every batch. Photos without an entry have
// no status.
[[nodiscard]] std::map<std::string, std::optional<AiStatus>> batch_check_ai_processed(
    const std::vector<std::string>& filepaths, std::size_t batch_size = 50,
    const std::function<void(std::size_t, std::size_t)>& progress_callback = {});

} // namespace ortelo
