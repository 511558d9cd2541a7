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
#include <vector>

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

// One pass of an action over its cache, which holds the pass's success lines back until it ends:
// what they tell was read from the file the pass began with, which a renewal sets aside.
class CachePass {
public:
    // A pass beginning now over `cache` for `tab`; `after_renewal`: the file was made anew during
    // the run before the pass began.
    CachePass(CacheTabView& tab, const suite::MetadataCache& cache, bool after_renewal) noexcept;

    // Returns whether the pass runs over a file made anew during the run (begun after a renewal,
    // or begun again by restart()): every fresh row it holds was written by the run.
    [[nodiscard]] bool over_new_file() const noexcept { return over_new_file_; }

    // Returns whether the cache went over to a file made anew since the pass began.
    [[nodiscard]] bool renewed() const noexcept;

    // Holds `step`, log lines to run on the Tk thread, until the pass ends.
    void hold(std::function<void()> step);

    // Holds one log line of `text` with `tag` until the pass ends.
    void hold_log(std::string text, std::string tag);

    // Begins the pass again over the file the cache went over to: drops the lines held so far.
    void restart() noexcept;

    // Posts the lines held, in order, and lets them go.
    void post_held();

    // Lets the lines held go unposted.
    void drop_held() noexcept;

private:
    CacheTabView& tab_;
    const suite::MetadataCache& cache_;
    std::size_t renewals_;                    // cache_.renewals() when the pass began
    bool over_new_file_;
    std::vector<std::function<void()>> held_;  // the success lines, in order
};

// On an action's thread: runs `body`, a pass over `cache` (`number`: 0 for the first), handing
// it the CachePass that holds its success lines. When the pass ends over the file it began with,
// also by quit or by an error (which passes on), posts them and returns true. When the file was
// made anew meanwhile, drops them and returns whether the action is done all the same (quit set);
// when not, posts "  Starting again over the new cache file." ("dim") and returns false, so the
// caller runs the pass once more. Throws std::runtime_error naming the file when the pass ran
// over a file made anew already (CachePass::over_new_file), which was so found damaged again; the
// action's counts then tell nothing, and `counts_known` is set to false.
bool run_cache_pass(CacheTabView& tab, suite::MetadataCache& cache, int number, const std::atomic<bool>& quit,
                    bool& counts_known, const std::function<void(CachePass&)>& body);

// On an action's thread: opens the action's imagecache.db into `cache`; a damaged file, found so
// at opening or by any later statement of `cache`, is set aside and made anew, which is logged
// ("warn") with where the copy is (cache->renewals() counts the files made anew after opening).
// Throws suite::DatabaseFileError when the cache cannot be used.
void open_action_cache(const std::filesystem::path& db_file, std::optional<suite::MetadataCache>& cache,
                       CacheTabView& tab);

} // namespace tagmend
