// The IPTC <-> XMP sync run behind the first tab's Sync button.

#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "suite/daemon_thread.hpp"
#include "suite/exiftool/exiftool_batch.hpp"
#include "suite/exiftool/read_only_target.hpp"
#include "suite/py_format.hpp"
#include "tagmend/app/run_exiftool.hpp"
#include "tagmend/app/tagmend_app.hpp"
#include "tagmend/engine/folder_scan.hpp"
#include "tagmend/sync/field_reader.hpp"
#include "tagmend/sync/field_sync.hpp"

namespace tagmend {
namespace {

// Photos read per one-shot ExifTool run.
constexpr std::size_t BATCH = 50;

// The counters of one run; the end step reads them after the worker is done with them.
struct IptcCounters {
    // Stays 0 when the scan throws, so the end step then works with a total of 0.
    std::size_t total = 0;
    std::size_t ok = 0;
    std::size_t skip = 0;
    std::size_t fail = 0;
    std::size_t unreadable = 0; // photos ExifTool could not read: neither synced nor in sync
    bool error = false; // an unforeseen error ended the run
};

} // namespace

// Reads the tab's choices and locks its button on the calling thread, then leaves the scan, the
// reads and the writes to a worker. The worker changes the window only through steps handed to
// post().
void TagmendApp::_sync()
{
    if (!sync_start_checks()) {
        return;
    }
    // Copied before the thread starts: changing the folder, master or subfolder controls during a
    // run has no effect on it.
    const std::string folder = folder_var.str();
    const bool iptc_master = master_var.str() == "iptc";
    const std::string master_name = iptc_master ? "IPTC" : "XMP";
    const bool subfolders = subfolder_var.boolean();

    _clear_log();
    interp_->call({_sync_btn, "configure", "-state", "disabled"});
    _show_sync_controls("iptc");
    // Reset by one of three posted steps: back_to_idle, the "exiftool not found!" step or the end
    // step. A new way out of the worker must post one of them too, or the button stays disabled.
    sync_running_ = true;

    suite::DaemonThread("IPTC/XMP sync", [this, folder, iptc_master, master_name, subfolders,
                                          pause = _pause_event, quit = _quit_flag, locator = locator_,
                                          warnings = warnings_] {
        // Posted steps; each carries copies of what it shows.
        const auto log = [this](std::string text, std::string tag) {
            post([this, text = std::move(text), tag = std::move(tag)] { _log_msg(text, tag); });
        };
        // For a run with nothing to do: restores the tab without writing a summary.
        const auto back_to_idle = [this] {
            post([this] {
                interp_->call({_sync_btn, "configure", "-state", "normal"});
                _hide_sync_controls("iptc");
                sync_running_ = false;
            });
        };
        // Shared because the end step may run after the worker's function has returned. It needs
        // no lock: the worker's last write comes before done() posts that step, and progress steps
        // carry copies instead.
        const auto counters = std::make_shared<IptcCounters>();
        // The end step: restores the tab and writes the summary.
        const auto done = [this, counters, master_name, iptc_master] {
            post([this, counters, master_name, iptc_master] {
                const auto& c = *counters;
                interp_->call({_iptc_progress, "configure", "-value", static_cast<long long>(c.total)});
                interp_->call({_sync_btn, "configure", "-state", "normal"});
                _hide_sync_controls("iptc");
                sync_running_ = false;
                std::string status;
                // Tested first, so a cancelled run gets the cancel summary even if photos failed;
                // those were logged one by one as they came up. The flag is read when this step
                // runs, not when the loop ended.
                if (_quit_flag->load()) {
                    _log_msg(summary_separator(), "dim");
                    _log_msg("  Sync cancelled by user.", "warn");
                    _log_msg("  " + std::to_string(c.ok) + " synced, " + std::to_string(c.skip) + " in sync before cancel",
                             "dim");
                    status = "Cancelled: " + std::to_string(c.ok) + " synced, " + std::to_string(c.skip) + " in sync.";
                } else if (c.ok == 0 && c.fail == 0 && c.unreadable == 0 && !c.error) {
                    _log_msg("✓ All " + std::to_string(c.total) + " images already in sync!", "ok");
                    status = "All " + std::to_string(c.total) + " images already in sync.";
                } else {
                    _log_msg(summary_separator(), "dim");
                    if (c.fail > 0 || c.unreadable > 0 || c.error) {
                        // A run in which any photo failed is never shown as a plain success.
                        _log_msg(FAILED_RUN_VERDICT, "err");
                    }
                    _log_msg("  " + std::to_string(c.ok) + " images synced (" + master_name + " → " +
                                 (iptc_master ? "XMP" : "IPTC") + ")",
                             "ok");
                    _log_msg("  " + std::to_string(c.skip) + " images already in sync", "dim");
                    if (c.unreadable > 0) {
                        _log_msg("  " + std::to_string(c.unreadable) + " images unreadable", "err");
                    }
                    if (c.fail > 0) {
                        _log_msg("  " + std::to_string(c.fail) + " images failed", "err");
                    }
                    _log_msg("  " + std::to_string(c.total) + " images total", "bold");
                    // With 120 photos, 3 written, 115 in step, 1 unreadable and 1 refused, this
                    // gives "Done: 3 synced, 115 in sync, 1 unreadable, 1 failed."; the unreadable
                    // part is left out when it is 0.
                    status = "Done: " + std::to_string(c.ok) + " synced, " + std::to_string(c.skip) + " in sync, " +
                             (c.unreadable > 0 ? std::to_string(c.unreadable) + " unreadable, " : std::string{}) +
                             std::to_string(c.fail) + " failed.";
                }
                interp_->call({_iptc_status_lbl, "configure", "-text", status});
            });
        };

        // Declared outside the try block so that it can be closed after an exception as well as
        // after a normal end. It stays empty until ExifTool has been started.
        std::optional<suite::ExiftoolBatch> et_batch;
        try {
            const auto images = scan_images(folder, subfolders);
            counters->total = images.size();
            const std::size_t total = images.size();
            // Returns before ExifTool is started and without done(), whose summary would otherwise
            // claim that all 0 images are in sync.
            if (total == 0) {
                log("No images found.", "warn");
                back_to_idle();
                return;
            }
            post([this, total, master_name] {
                interp_->call({_iptc_status_lbl, "configure", "-text",
                               "Syncing " + suite::group_thousands(static_cast<std::int64_t>(total)) + " images (" +
                                   master_name + " as master)..."});
                interp_->call({_iptc_progress, "configure", "-maximum",
                               static_cast<long long>(std::max<std::size_t>(total, 1)), "-value", 0});
            });
            // The callback builds the batch in place from the located path. False means there is
            // no ExifTool to run; other start failures arrive as exceptions.
            if (!start_run_exiftool(*locator, [&et_batch](const std::string& path) { et_batch.emplace(path); })) {
                post([this] {
                    _log_msg("exiftool not found!", "err");
                    interp_->call({_sync_btn, "configure", "-state", "normal"});
                    _hide_sync_controls("iptc");
                    sync_running_ = false;
                });
                return;
            }

            auto& c = *counters;
            std::size_t processed = 0;
            bool quit_now = false;
            // 120 photos give slices starting at 0, 50 and 100; the end is capped at the total, so
            // the last slice holds 20.
            for (std::size_t start = 0; start < total && !quit_now; start += BATCH) {
                const std::vector<std::string> slice(images.begin() + static_cast<std::ptrdiff_t>(start),
                                                     images.begin() +
                                                         static_cast<std::ptrdiff_t>(std::min(total, start + BATCH)));
                // The whole slice is read before any of its photos is written, so a record can be
                // out of date by the time its photo's turn comes.
                const auto field_data = read_fields_batch(slice, BATCH, {}, &*et_batch, locator, warnings);
                for (const auto& key : slice) {
                    // The wait comes before the quit test, so a quit made during a pause is seen
                    // as soon as the wait returns, before the next photo is touched.
                    pause->wait();
                    if (quit->load()) {
                        quit_now = true;
                        break;
                    }
                    const auto found = field_data.find(key);
                    // A path missing from the result gets a default record and passes through the
                    // same tests, so it still lands in one of the counters.
                    const FieldRecord record = found != field_data.end() ? found->second : FieldRecord{};
                    const std::string name = std::filesystem::path(key).filename().string();
                    if (record.read_failed) {
                        ++c.unreadable;
                        log("✗ " + name + " — unreadable" +
                                (record.read_error.empty() ? std::string{} : ": " + record.read_error),
                            "err");
                    } else if (!needs_sync(record)) {
                        ++c.skip;
                    } else {
                        // Three outcomes: ok means synced, not ok without changes means nothing
                        // was left to write, and not ok with changes means a refused write. The
                        // empty list must be ruled out before changes.front() is used for the
                        // message.
                        const auto [ok, changes] = sync_file_batch(*et_batch, key, record, iptc_master);
                        if (ok) {
                            ++c.ok;
                        } else if (changes.empty()) {
                            ++c.skip;  // in step by the time of its write: another program saved it
                        } else {
                            ++c.fail;
                            log("✗ " + name + " — " + suite::explain_refused_write(key, changes.front().field),
                                "err");
                        }
                    }
                    // Counts every photo that got an outcome, so it equals ok + skip + unreadable
                    // + fail here; a quit breaks out before reaching it.
                    ++processed;
                }
                // The break above leaves only the inner loop. Testing the flag again also catches
                // a quit that came during the slice's last photo, before another progress step is
                // posted.
                if (quit_now || quit->load()) {
                    break;
                }
                // One step per slice, so 120 photos show 50, 100 and 120. The counters are
                // captured by value because the worker goes on changing them while the step waits
                // its turn.
                post([this, processed, total, ok = c.ok, skip = c.skip] {
                    const auto group = [](std::size_t n) { return suite::group_thousands(static_cast<std::int64_t>(n)); };
                    interp_->call({_iptc_progress, "configure", "-value", static_cast<long long>(processed)});
                    interp_->call({_iptc_status_lbl, "configure", "-text",
                                   "Syncing... " + group(processed) + " / " + group(total) + "  (" + group(ok) +
                                       " changed, " + group(skip) + " in sync)"});
                });
            }
        } catch (const std::exception& error) {
            // Keeps the end step from reporting success: a scan that throws leaves every counter
            // at 0, which would otherwise read as "All 0 images already in sync!".
            counters->error = true;
            log(std::string("Error: ") + error.what(), "err");
        }
        // Closed before the end step is posted, so the button comes back only after this run's
        // ExifTool has been closed.
        if (et_batch) {
            et_batch->close();
        }
        // Reached after a full run, a cancel or a caught exception; the two early returns restore
        // the tab themselves.
        done();
    });
}

} // namespace tagmend
