#pragma once

// Texts and steps that the cache tab's actions share.

#include "suite/cache/metadata_cache.hpp"
#include "tagmend/engine/cache_tab_view.hpp"
#include "tagmend/engine/unwritten_thumbnails.hpp"

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <memory>
#include <functional>
#include <map>
#include <string>

namespace tagmend {

// Returns a count of the cache tab's texts: decimal with "," between groups of three digits.
[[nodiscard]] std::string count_text(std::size_t value);

// Returns "{done} / {total}" with both counts as count_text writes them.
[[nodiscard]] std::string of_text(std::size_t done, std::size_t total);

// Returns the line that opens every action's closing lines: a line break and 40 "─" (U+2500).
[[nodiscard]] std::string closing_rule();

// From any thread: posts one log line of `text` with `tag` to the tab.
void post_log(CacheTabView& tab, std::string text, std::string tag);

// From any thread: posts the end of a run that found no photo: "No images found." ("warn"), then
// Start enabled and Pause and Quit hidden.
void post_no_images(CacheTabView& tab);

// How an action's guarded part ended.
struct GuardedEnd {
    bool closing = true;  // the closing step follows
    std::string failure;  // the error that ended the action early, as logged; empty when none did
};

// From an action's thread: posts its closing step, which on the Tk thread enables Start, hides
// Pause and Quit, logs closing_rule() ("dim"), then "  Cancelled by user." ("warn") when `quit` is
// set at that moment or else runs `summary` (its own log lines), and sets the status line to
// `status`. After a failure (`end.failure` not empty) the summary is followed by
// "  {failed_title}." ("err") and the status line reads "{failed_title}: {failure}" instead, so a
// failed action never reads as done.
void post_closing(CacheTabView& tab, std::shared_ptr<std::atomic<bool>> quit, std::function<void()> summary,
                  std::string status, const GuardedEnd& end, const std::string& failed_title);

// Returns, in plain words, why thumbnail files could not be written into `folder` for `error` (an
// errno): "the disk that holds \"FOLDER\" is full" (ENOSPC, EDQUOT), "the folder \"FOLDER\" is
// read-only" (EROFS, EACCES, EPERM), else "the folder \"FOLDER\" could not be written (MESSAGE)".
[[nodiscard]] std::string unwritten_reason(int error, const std::filesystem::path& folder);

// On the Tk thread: when fewer of `done` thumbnail tasks than all kept a file with its row
// (`written`), logs why: "{n} thumbnails could not be made (unreadable or unsupported images)"
// ("warn") for those `unwritten` does not count, then for each errno of `unwritten.files`
// (thumbnails made whose files into `folder` could not be written) "{n} thumbnails could not be
// written: {unwritten_reason}." ("err") and for each cause of `unwritten.rows` (thumbnails whose
// rows the cache refused) "{n} thumbnails could not be recorded in the cache: {why}" ("err").
void log_unmade_thumbnails(CacheTabView& tab, std::size_t done, std::size_t written, const UnwrittenCounts& unwritten,
                           const std::filesystem::path& folder);

// Returns what an action's "Done: " status line ends with when thumbnails made are not kept
// (`unwritten`): " {n} thumbnails not written (the disk is full)." (or "the thumbnail folder is
// read-only", "the thumbnail folder could not be written", "the cache could not be written") for
// the reason of most of them, so the line never reads as a clean end; "" when there were none.
// The log names the folder or file.
[[nodiscard]] std::string unwritten_status(const UnwrittenCounts& unwritten);

// On an action's thread: runs `body`, which returns whether the run goes on to its closing step;
// an error it raises is posted as one "Error: " + message log line ("err") and the closing step
// follows; an error of SQLite's is told as one of the action's cache `db_file`
// (suite::current_database_error: the file named, a full disk as such). Returns whether the
// closing step follows and the error, if any. Never throws.
GuardedEnd run_guarded(CacheTabView& tab, const std::filesystem::path& db_file,
                       const std::function<bool()>& body) noexcept;

// On an action's thread: opens the action's imagecache.db into `cache`; a damaged file, found so
// at opening or by any later statement of `cache`, is set aside and made anew, which is logged
// ("warn") with where the copy is (cache->renewals() counts the files made anew after opening).
// Throws suite::DatabaseFileError when the cache cannot be used.
void open_action_cache(const std::filesystem::path& db_file, std::optional<suite::MetadataCache>& cache,
                       CacheTabView& tab);

} // namespace tagmend
