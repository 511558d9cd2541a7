// The face tag sync run behind the Face Tags tab's Sync button, with its conflict hand-off.

#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/event.hpp"
#include "suite/daemon_thread.hpp"
#include "suite/exiftool/read_only_target.hpp"
#include "suite/py_format.hpp"
#include "tagmend/app/run_exiftool.hpp"
#include "tagmend/app/tagmend_app.hpp"
#include "tagmend/engine/folder_scan.hpp"
#include "tagmend/sync/face_merge.hpp"
#include "tagmend/sync/face_reader.hpp"
#include "tagmend/sync/face_writer.hpp"

namespace tagmend {
namespace {

// Photos read per ExifTool request.
constexpr std::size_t FACE_BATCH = 50;
// How close (normalised, on each axis) a merged region's centre must be to take a chosen name.
constexpr double CENTRE_TOLERANCE = 0.01;

// The counters of one face run; the end step reads them after the worker is done with them.
struct FaceCounters {
    std::size_t total = 0;
    std::size_t images_with_faces = 0;
    std::size_t total_regions = 0;
    std::size_t total_conflicts = 0;  // conflicts answered in photos whose answers were all given and kept
    std::size_t total_orphans = 0;
    std::size_t synced = 0;
    std::size_t skipped = 0;
    std::size_t failed = 0;
    bool cancelled = false;
    bool error = false;  // an unforeseen error ended the run
};

// One conflict handed to the Tk thread: the event the worker waits on and the slot for the answer.
struct HandOff {
    platform::Event answered;
    std::mutex mutex;
    std::optional<ConflictChoice> choice;
};

// Releases the worker when the posted dialog step is gone, whether it ran, failed or was dropped
// with its window: the slot then stays empty, which the worker reads as "Cancel sync".
struct HandOffRelease {
    std::shared_ptr<HandOff> hand_off;
    explicit HandOffRelease(std::shared_ptr<HandOff> shared) noexcept : hand_off(std::move(shared)) {}
    HandOffRelease(const HandOffRelease&) = delete;
    HandOffRelease& operator=(const HandOffRelease&) = delete;
    ~HandOffRelease() { hand_off->answered.set(); }
};

// Returns whether the photo holds a named region of any format or a PersonInImage name.
bool has_named_faces(const ImageFaceTags& tags)
{
    const auto named = [](const std::vector<FaceRegion>& regions) {
        return std::any_of(regions.begin(), regions.end(), [](const FaceRegion& r) { return !r.name.empty(); });
    };
    return named(tags.mwg_regions) || named(tags.mp_regions) || named(tags.acdsee_regions) || !tags.iptc_names.empty();
}

// Returns the found-list line of one photo: its named faces sorted by code point, then the formats
// that hold them.
std::string found_line(const std::string& file_name, const ImageFaceTags& tags)
{
    std::set<std::string> names;
    std::vector<std::string> sources;
    const auto gather = [&](const std::vector<FaceRegion>& regions, const char* source) {
        bool any = false;
        for (const auto& region : regions) {
            if (!region.name.empty()) {
                names.insert(region.name);
                any = true;
            }
        }
        if (any) {
            sources.emplace_back(source);
        }
    };
    gather(tags.mwg_regions, "MWG");
    gather(tags.mp_regions, "MP");
    gather(tags.acdsee_regions, "ACDSee");
    if (!tags.iptc_names.empty()) {
        names.insert(tags.iptc_names.begin(), tags.iptc_names.end());
        sources.emplace_back("IPTC");
    }
    std::string line = "  " + file_name + ": ";
    bool first = true;
    for (const auto& name : names) {
        line += (first ? "" : ", ") + name;
        first = false;
    }
    line += "  [";
    for (std::size_t i = 0; i < sources.size(); ++i) {
        line += (i > 0 ? ", " : "") + sources[i];
    }
    return line + "]";
}

// Returns the names of the named regions, in list order.
std::vector<std::string> named_regions(const std::vector<FaceRegion>& merged)
{
    std::vector<std::string> names;
    for (const auto& region : merged) {
        if (!region.name.empty()) {
            names.push_back(region.name);
        }
    }
    return names;
}

// Gives each settled conflict's name to the first merged region centred within the tolerance.
void apply_resolved_names(const std::vector<FaceConflict>& conflicts, std::vector<FaceRegion>& merged)
{
    for (const auto& conflict : conflicts) {
        if (conflict.resolved_name.empty()) {
            continue;
        }
        for (auto& region : merged) {
            if (std::abs(region.x - conflict.region_area[0]) < CENTRE_TOLERANCE &&
                std::abs(region.y - conflict.region_area[1]) < CENTRE_TOLERANCE) {
                region.name = conflict.resolved_name;
                break;
            }
        }
    }
}

// Returns a count with "," between groups of three digits.
std::string grouped(std::size_t n)
{
    return suite::group_thousands(static_cast<std::int64_t>(n));
}

} // namespace

void TagmendApp::_face_sync()
{
    if (!sync_start_checks()) {
        return;
    }
    const std::string folder = folder_var.str();
    const bool subfolders = subfolder_var.boolean();
    _face_clear_log();
    interp_->call({_face_sync_btn, "configure", "-state", "disabled"});
    _show_sync_controls("face");
    _face_auto_resolve->clear();
    FaceWriteOptions options;
    options.write_mp = _face_write_mp.boolean();
    options.write_acdsee = _face_write_acdsee.boolean();
    options.write_iptc_person = _face_write_iptc.boolean();
    options.write_dc_subject = _face_write_dc.boolean();
    sync_running_ = true;

    suite::DaemonThread("Face tag sync", [this, folder, subfolders, options, pause = _pause_event, quit = _quit_flag,
                                          locator = locator_, warnings = warnings_,
                                          auto_resolve = _face_auto_resolve] {
        const auto log = [this](std::string text, std::string tag) {
            post([this, text = std::move(text), tag = std::move(tag)] { _face_log_msg(text, tag); });
        };
        const auto counters = std::make_shared<FaceCounters>();
        auto& c = *counters;
        std::optional<FaceExiftool> et;
        try {
            const auto images = scan_images(folder, subfolders);
            const std::size_t total = images.size();
            c.total = total;
            if (total == 0) {
                log("No images found.", "warn");
                post([this] {
                    interp_->call({_face_sync_btn, "configure", "-state", "normal"});
                    _hide_sync_controls("face");
                    sync_running_ = false;
                });
                return;
            }
            post([this, total] {
                interp_->call({_face_status_lbl, "configure", "-text",
                               "Reading face tags from " + grouped(total) + " images..."});
                interp_->call({_face_progress, "configure", "-mode", "indeterminate", "-maximum", 50});
                interp_->call({_face_progress, "start", 15});
            });
            if (!start_run_exiftool(*locator, [&et, locator](const std::string&) { et.emplace(*locator); })) {
                post([this] {
                    interp_->call({_face_progress, "stop"});
                    interp_->call({_face_progress, "configure", "-mode", "determinate", "-value", 0});
                    _face_log_msg("exiftool not found!", "err");
                    interp_->call({_face_sync_btn, "configure", "-state", "normal"});
                    _hide_sync_controls("face");
                    sync_running_ = false;
                });
                return;
            }
            const auto read_progress = [this](std::size_t counted, std::size_t all) {
                post([this, counted, all] {
                    interp_->call({_face_status_lbl, "configure", "-text",
                                   "Reading face tags... " + grouped(counted) + " / " + grouped(all)});
                });
            };
            const FaceData face_data = read_face_tags_batch(images, FACE_BATCH, read_progress, &*et, locator, warnings);

            // The faces found, in one burst.
            std::vector<std::string> found_lines;
            for (const auto& key : images) {
                const auto found = face_data.find(key);
                if (found != face_data.end() && !found->second.read_failed && has_named_faces(found->second)) {
                    found_lines.push_back(found_line(std::filesystem::path(key).filename().string(), found->second));
                }
            }
            post([this, found_lines = std::move(found_lines)] {
                for (const auto& line : found_lines) {
                    _face_log_msg(line, "dim");
                }
            });
            post([this, total] {
                interp_->call({_face_progress, "stop"});
                interp_->call({_face_progress, "configure", "-mode", "determinate", "-maximum",
                               static_cast<long long>(std::max<std::size_t>(total, 1)), "-value", 0});
                interp_->call({_face_status_lbl, "configure", "-text", "Syncing face tags..."});
            });

            for (std::size_t index = 0; index < total; ++index) {
                pause->wait();
                if (quit->load()) {
                    c.cancelled = true;
                    break;
                }
                const std::string& key = images[index];
                const std::string file_name = std::filesystem::path(key).filename().string();
                const auto post_progress = [this, index, total, &c] {
                    post([this, index, total, synced = c.synced, failed = c.failed] {
                        interp_->call({_face_progress, "configure", "-value", static_cast<long long>(index + 1)});
                        interp_->call({_face_status_lbl, "configure", "-text",
                                       "Syncing face tags... " + grouped(index + 1) + " / " + grouped(total) + "  (" +
                                           std::to_string(synced) + " synced, " + std::to_string(failed) + " failed)"});
                    });
                };
                const auto found = face_data.find(key);
                if (found != face_data.end() && found->second.read_failed) {
                    ++c.failed;
                    log("✗ " + file_name + ": read failed", "err");
                    post_progress();
                    continue;
                }
                if (found == face_data.end() || !has_named_faces(found->second)) {
                    ++c.skipped;
                    post([this, index] {
                        interp_->call({_face_progress, "configure", "-value", static_cast<long long>(index + 1)});
                    });
                    continue;
                }
                const ImageFaceTags& tags = found->second;
                ++c.images_with_faces;
                FaceMerge merge = merge_face_tags(tags);
                c.total_regions += named_regions(merge.merged).size();
                c.total_orphans += merge.orphan_names.size();
                for (const auto& orphan : merge.orphan_names) {
                    log("⚠ " + file_name + ": IPTC name \"" + orphan + "\" has no matching region", "warn");
                }
                // A photo's conflicts count as resolved once all of them are answered: a cancel
                // in the middle leaves the photo, and its answers, unused.
                std::size_t answered = 0;
                for (auto& conflict : merge.conflicts) {
                    ++answered;
                    std::vector<std::string> conflict_key;
                    for (const auto& option : conflict.options) {
                        conflict_key.push_back(option.first);
                    }
                    std::sort(conflict_key.begin(), conflict_key.end());
                    if (const auto remembered = auto_resolve->find(conflict_key);
                        remembered != auto_resolve->end()) {
                        conflict.resolved_name = remembered->second;
                        continue;
                    }
                    auto hand_off = std::make_shared<HandOff>();
                    {
                        auto release = std::make_shared<HandOffRelease>(hand_off);
                        post([this, release, key, conflict] {
                            try {
                                ConflictChoice choice = _show_conflict_dialog(key, conflict);
                                const std::lock_guard lock(release->hand_off->mutex);
                                release->hand_off->choice = std::move(choice);
                            } catch (const std::exception& error) {
                                interp_->errors().report(std::string("The conflict dialog failed: ") + error.what());
                            }
                            release->hand_off->answered.set();
                        });
                    }
                    hand_off->answered.wait();
                    std::optional<ConflictChoice> choice;
                    {
                        const std::lock_guard lock(hand_off->mutex);
                        choice = hand_off->choice;
                    }
                    if (!choice || choice->cancelled) {
                        c.cancelled = true;
                        break;
                    }
                    if (!choice->name.empty()) {
                        conflict.resolved_name = choice->name;
                        if (choice->apply_all) {
                            (*auto_resolve)[conflict_key] = choice->name;
                        }
                    }
                }
                if (c.cancelled) {
                    break;
                }
                apply_resolved_names(merge.conflicts, merge.merged);
                const auto names = named_regions(merge.merged);
                if (names.empty()) {
                    c.total_conflicts += answered;
                    ++c.skipped;
                    continue;
                }
                const FaceWriteResult result =
                    write_face_tags(*et, key, merge.merged, tags.image_w, tags.image_h, options, &tags);
                // Answers count as resolved only in a photo that holds them afterwards: a failed
                // write counts the photo as failed and nothing else.
                if (result.written || result.unchanged) {
                    c.total_conflicts += answered;
                }
                if (result.written) {
                    ++c.synced;
                    std::string line = "✓ " + file_name + ": ";
                    for (std::size_t i = 0; i < names.size(); ++i) {
                        line += (i > 0 ? ", " : "") + names[i];
                    }
                    log(line + " (" + result.description + ")", "ok");
                } else if (result.unchanged) {
                    ++c.skipped;
                } else {
                    ++c.failed;
                    log("✗ " + file_name + ": " + suite::explain_refused_write(key, result.message), "err");
                }
                post_progress();
            }
        } catch (const std::exception& error) {
            c.error = true;
            log(std::string("Error: ") + error.what(), "err");
        }
        if (et) {
            et->close();
        }
        post([this, counters] {
            const auto& c = *counters;
            interp_->call({_face_progress, "stop"});
            interp_->call({_face_progress, "configure", "-mode", "determinate", "-value",
                           static_cast<long long>(c.total)});
            interp_->call({_face_sync_btn, "configure", "-state", "normal"});
            _hide_sync_controls("face");
            sync_running_ = false;
            const auto n = [](std::size_t value) { return std::to_string(value); };
            _face_log_msg(summary_separator(), "dim");
            if (c.cancelled) {
                _face_log_msg("  Sync cancelled by user.", "warn");
            }
            if (c.failed > 0 || c.error) {
                // A run in which any photo failed is never shown as a plain success.
                _face_log_msg(FAILED_RUN_VERDICT, "err");
            }
            _face_log_msg("  " + n(c.images_with_faces) + " images with face tags", "bold");
            _face_log_msg("  " + n(c.total_regions) + " total face regions found", "dim");
            if (c.synced > 0) {
                _face_log_msg("  " + n(c.synced) + " images synced", "ok");
            }
            if (c.total_conflicts > 0) {
                _face_log_msg("  " + n(c.total_conflicts) + " conflicts resolved", "purple");
            }
            if (c.total_orphans > 0) {
                _face_log_msg("  " + n(c.total_orphans) + " orphan IPTC names (no region)", "warn");
            }
            if (c.failed > 0) {
                _face_log_msg("  " + n(c.failed) + " images failed", "err");
            }
            _face_log_msg("  " + n(c.total) + " images scanned total", "dim");
            std::string status = std::string{c.cancelled ? "Cancelled: " : "Done: "} + n(c.synced) + " synced, " + n(c.skipped) + " skipped";
            if (c.total_conflicts > 0) {
                status += ", " + n(c.total_conflicts) + " conflicts";
            }
            if (c.failed > 0) {
                status += ", " + n(c.failed) + " failed";
            }
            interp_->call({_face_status_lbl, "configure", "-text", status});
        });
    });
}

} // namespace tagmend
