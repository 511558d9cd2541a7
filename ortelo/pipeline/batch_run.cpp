// The frame of a batch run: set-up, scan, GPS read, the cluster loop, the end and its failures.
#include "ortelo/pipeline/batch_run.hpp"

#include "ortelo/core/ai_answer.hpp"
#include "ortelo/core/ai_fields.hpp"
#include "ortelo/core/corrupt_registry.hpp"
#include "ortelo/core/failure_text.hpp"
#include "ortelo/core/run_log.hpp"
#include "ortelo/core/settings.hpp"
#include "ortelo/location/overpass_pool.hpp"
#include "ortelo/location/service_settings.hpp"
#include "ortelo/location/store_failure.hpp"
#include "ortelo/pipeline/filmstrip_image.hpp"
#include "ortelo/pipeline/image_cache_rows.hpp"
#include "ortelo/pipeline/ordered_gps_reader.hpp"
#include "suite/database_file_error.hpp"
#include "suite/path_key.hpp"
#include "platform/error_text.hpp"
#include "suite/thumbnails/image_library.hpp"

#include <SQLiteCpp/Exception.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace ortelo {

namespace {

using namespace std::chrono_literals;

// Returns why a cluster failed, as the window tells it: a failure of the location store `store`
// (the one database a cluster works with) names the file and says what is wrong with it, such as
// another program holding its lock; anything else gives its own text. Call inside a catch block only.
std::string cluster_failure_text(const std::filesystem::path& store)
{
    try {
        // The bare rethrow lets the handlers below sort the failure by its type. With no exception
        // being handled it would end the program through std::terminate.
        throw;
    } catch (const SQLite::Exception&) {
        return suite::current_database_error(store).what();
    } catch (...) {
        return platform::current_error_text();
    }
}

// Returns "True" or "False", as the run log writes flags.
const char* flag_text(bool value) noexcept
{
    return value ? "True" : "False";
}

// Returns whether a text is empty or only white space.
bool is_blank(const std::string& text) noexcept
{
    // An empty text has no such character either, so it gives npos and counts as blank.
    return text.find_first_not_of(" \t\n\r\f\v") == std::string::npos;
}

// Returns whether a GPS position is (0, 0) within a thousandth of a degree: no real position.
bool is_null_island(const Position& position) noexcept
{
    // Both coordinates must be near zero: (0.0005, -0.0009) is refused, while (0.0005, 10.0), a
    // real place near the equator, is kept.
    return std::abs(position.first) < 0.001 && std::abs(position.second) < 0.001;
}

} // namespace

BatchRun::BatchRun(const RunOptions& options, const RunCallbacks& callbacks, RunControl control,
                   const RunEnvironment& environment)
    : options_(options), callbacks_(callbacks), control_(std::move(control)), environment_(environment)
{
    // The caller may leave either event out. Filling the gaps here lets cancelled() and
    // wait_while_paused() use both pointers without a null test.
    if (!control_.cancel_flag) {
        control_.cancel_flag = std::make_shared<platform::Event>();
    }
    if (!control_.pause_flag) {
        control_.pause_flag = std::make_shared<platform::Event>();
    }
}

void BatchRun::run() noexcept
{
    // The phases share their results through the members, so their order is fixed. Where scan() or
    // after_gps_read() returns false, end_early() has already called done and closed the store, so
    // a plain return is enough.
    try {
        set_up();
        if (!scan()) {
            return;
        }
        gps_read();
        if (!after_gps_read()) {
            return;
        }
        cluster_phase();
        ai_phase();
        finish();
    } catch (...) {
        // Whatever escapes a phase ends up here, including an exception thrown by one of the
        // caller's callbacks. fail() closes the store and still reports the end through done.
        fail(std::current_exception());
    }
}

void BatchRun::set_up()
{
    // Logged before the store is opened, so a run that fails on its store still has its start line
    // in the run log.
    log().info("START folder={}, images subfolders={}", options_.folder.string(),
               flag_text(options_.include_subfolders));
    try {
        cache_ = std::make_unique<GeoCache>(options_.cache_db_path);
    } catch (...) {
        // Takes the place of the database's own exception; fail() then shows this text after
        // "Processing failed: ".
        throw std::runtime_error{"the location store cannot be opened. " + location_store_failure(options_.cache_db_path)};
    }
    // The geocoder is built on *cache_, so the store has to be open first and close_store() has to
    // drop the geocoder before it.
    geocoder_ = std::make_unique<ReverseGeocoder>(*cache_, environment_.geocoder_timing, environment_.nominatim_url);
}

bool BatchRun::scan()
{
    say("info", "Scanning for images...");
    images_ = scan_images(options_.folder, options_.include_subfolders, environment_.lister);
    stats_.total = static_cast<int>(images_.size());
    say("info", fmt::format("Found {} image(s).", stats_.total));
    if (stats_.total == 0) {
        end_early();
        return false;
    }
    return true;
}

void BatchRun::gps_read()
{
    say("info", "Reading GPS data...");
    if (callbacks_.phase) {
        callbacks_.phase("gps_read");
    }
    // A thread count of 0 in the environment stands for the reader's own default.
    const unsigned threads =
        environment_.gps_read_threads == 0 ? OrderedGpsReader::default_threads() : environment_.gps_read_threads;
    OrderedGpsReader reader{images_, threads};
    const int total = stats_.total;
    for (int i = 0; i < total; ++i) {
        // Photos not reached when the stop comes land in neither list. The counts below cover only
        // those read so far, and after_gps_read() then ends the run.
        if (cancelled()) {
            break;
        }
        // Reports each hundredth photo and the last one: with 250 photos the calls come at 100,
        // 200 and 250.
        if ((i + 1) % 100 == 0 || i == total - 1) {
            progress(i + 1, total);
        }
        const std::string& path = images_[static_cast<std::size_t>(i)];
        const auto position = reader.get(static_cast<std::size_t>(i));
        // A position at (0, 0) is treated like a missing one, so such photos do not form a cluster
        // of their own and are not geocoded.
        if (!position || is_null_island(*position)) {
            images_no_gps_.push_back(path);
        } else {
            images_with_gps_.push_back(PhotoEntry{path, position->first, position->second});
        }
        // Makes a picture for one photo in twenty, starting with the first: 45 photos give those
        // at index 0, 20 and 40.
        if (callbacks_.thumbnail && i % 20 == 0) {
            std::optional<vips::VImage> thumb;
            try {
                thumb = make_filmstrip_image(path);
            } catch (const suite::ImageRefused&) {
                // Not a photo, or more pixels than the image library takes: never corrupt.
            } catch (...) {
                _flag_corrupt(path);
            }
            // The callback runs outside the try block above, so an exception of its own is not
            // mistaken for a corrupt photo. After a failed load thumb is empty and the callback is
            // skipped.
            if (thumb) {
                callbacks_.thumbnail(path, *thumb, position.has_value());
            }
        }
    }
    stats_.skipped_no_gps = static_cast<int>(images_no_gps_.size());
    if (stats_.skipped_no_gps != 0) {
        say("skip", fmt::format("{} image(s) without GPS data", stats_.skipped_no_gps));
    }
}

bool BatchRun::after_gps_read()
{
    if (cancelled()) {
        end_early();
        return false;
    }
    if (images_with_gps_.empty()) {
        // Only a run that analyses photos has anything left to do.
        if (!options_.ai_analyze || S.text("ai_api_key").empty()) {
            end_early();
            return false;
        }
        // The run goes on with no photos to cluster: cluster_phase() reports 0 clusters, its loop
        // does nothing, and ai_phase() follows.
        say("info", "No GPS images to geocode. Proceeding to AI analysis...");
    }
    return true;
}

void BatchRun::cluster_phase()
{
    if (options_.poi_sweep) {
        // The count only feeds the log line; the run goes on even when no server is healthy.
        int alive = 0;
        for (const auto& [url, state] : overpass().overpass_state()) {
            alive += state.kind == EndpointState::Kind::Healthy ? 1 : 0;
        }
        say("info", fmt::format("Overpass: {}/{} server(s) available", alive, overpass().endpoints().all().size()));
    }

    std::vector<Cluster> clusters;
    if (!images_with_gps_.empty()) {
        // Loaded once into a local, so the clustering works with a single radius even if the
        // setting changes meanwhile.
        const double radius = CLUSTER_RADIUS_M.load();
        say("info", fmt::format("Clustering {} images by location ({}m)...", images_with_gps_.size(),
                                setting_number_text("cluster_radius_m", fmt::format("{}", radius))));
        clusters = cluster_images(images_with_gps_, radius);
    }
    log().info("{} images -> {} clusters", images_with_gps_.size(), clusters.size());
    say("info", fmt::format("Found {} location cluster(s).", clusters.size()));
    if (callbacks_.phase) {
        callbacks_.phase("processing");
    }
    img_idx_ = 0;
    // From here on progress counts only photos with GPS, whereas gps_read() counted every photo of
    // the scan.
    total_with_gps_ = static_cast<int>(images_with_gps_.size());

    const int count = static_cast<int>(clusters.size());
    for (int k = 1; k <= count; ++k) {
        auto& cluster = clusters[static_cast<std::size_t>(k - 1)];
        ClusterJob job;
        job.number = k;
        job.centre = cluster.center;
        // The photos are moved out of the cluster, so from here on they are found in the job only.
        job.images = std::move(cluster.images);
        const int size = static_cast<int>(job.images.size());
        // Kept for the failure path, because the cluster may fail after some of its photos have
        // already advanced the counter.
        const int idx_before = img_idx_;
        bool go_on = true;
        try {
            // False comes back only for a stop. An exception leaves go_on true, so one failed
            // cluster does not keep the later ones from being processed.
            go_on = process_cluster(job, count);
        } catch (...) {
            const std::string message = platform::current_error_text();
            const std::string kind = platform::current_error_kind();
            log().error("UNHANDLED EXCEPTION in cluster {}: {}", k, message);
            log().error("{}: {}", kind, message);
            say("error", fmt::format("  Cluster {} failed: {}", k, cluster_failure_text(options_.cache_db_path)));
            stats_.errors += size;
            // Sets the counter from the saved start instead of adding to it. With 10 before and a
            // cluster of 4 it becomes 14, whether the failure came after none or two of the
            // photos.
            img_idx_ = idx_before + size;
            progress(img_idx_, total_with_gps_);
        }
        if (!go_on) {
            break;
        }
    }
}

bool BatchRun::process_cluster(ClusterJob& job, int clusters)
{
    if (cancelled()) {
        say("warn", "Processing stopped by user.");
        return false;
    }
    wait_while_paused();

    const auto [clat, clon] = job.centre;
    const int size = static_cast<int>(job.images.size());
    say("info", fmt::format("Cluster {}/{}: {} image(s) at {:.5f}, {:.5f}", job.number, clusters, size, clat, clon));

    // The cluster's status sink; it may outlive this run inside a background query.
    const auto log_sink = callbacks_.log;
    // Captures its own copy of the log callback and nothing of this object, so a late call does
    // not reach into a destroyed BatchRun.
    const std::function<void(const std::string&)> status = [log_sink](const std::string& message) {
        if (log_sink) {
            log_sink("info", "  " + message);
        }
    };
    auto [geo_info, was_cached] = geocoder_->geocode(clat, clon, status);
    if (!geo_info) {
        // Without a location there is nothing to write, so the whole cluster counts as failed and
        // progress moves past all its photos. Returning true lets the loop take the next cluster.
        stats_.errors += size;
        log().warn("Geocoding None for cluster {} at {:.5f},{:.5f}", job.number, clat, clon);
        say("error", fmt::format("  Geocoding failed for cluster {}", job.number));
        img_idx_ += size;
        progress(img_idx_, total_with_gps_);
        return true;
    }
    job.geo_info = std::move(*geo_info);
    // The counter below goes up once per cluster, not per photo: 30 photos at one place add 1 to
    // either cached or api_calls.
    job.was_cached = was_cached;
    (was_cached ? stats_.cached : stats_.api_calls) += 1;

    for (const auto& image : job.images) {
        job.paths.push_back(image.path);
    }
    // With Overwrite the existing fields are not read and existing_map stays empty.
    if (!options_.overwrite) {
        job.existing_map = et_read_iptc_batch(job.paths);
    }

    // An empty map without Overwrite means that no existing fields were found, so every photo
    // lacks a POI.
    if (options_.overwrite || job.existing_map.empty()) {
        job.needs_poi = true;
    } else {
        // The POI is worked out for the cluster as a whole, so one photo without it is enough.
        // With "Cafe", " " and "Park" the second photo sets needs_poi and ends the search.
        for (const auto& path : job.paths) {
            const auto found = job.existing_map.find(path);
            if (found == job.existing_map.end() || is_blank(found->second.poi)) {
                job.needs_poi = true;
                break;
            }
        }
    }
    log().info("Cluster center={:.4f},{:.4f} needs_poi={} poi_sweep={} quick_poi={}", clat, clon,
               flag_text(job.needs_poi), flag_text(options_.poi_sweep), flag_text(options_.quick_poi));

    const PoiStepInput input{job.centre,       job.geo_info,      job.paths,         size,
                             job.needs_poi,    options_.poi_sweep, options_.quick_poi};
    const PoiStepServices services{*cache_,
                                   overpass(),
                                   callbacks_.log,
                                   status,
                                   callbacks_.poi_chooser,
                                   callbacks_.auto_download,
                                   callbacks_.cooldown,
                                   control_.pause_flag,
                                   options_.continue_on_fail};
    // poi_memory_ belongs to the run, not to the job, so the same object is handed over for each
    // cluster.
    job.cluster_poi = resolve_cluster_poi(input, poi_memory_, services);

    // Finding the POI can take long, so the stop is tested again before any file is touched. A
    // stop here leaves this cluster's photos unwritten and ends the loop.
    if (cancelled()) {
        return false;
    }
    wait_while_paused();
    write_cluster(job);
    return true;
}

void BatchRun::finish()
{
    log().info("process_images DONE: {}", stats_.to_text());
    // The store is closed first, so the done callback runs when this run no longer holds it.
    close_store();
    call_done();
}

void BatchRun::end_early()
{
    call_done();
    close_store();
}

void BatchRun::fail(const std::exception_ptr& failure) noexcept
{
    // This method is noexcept, so an exception leaving it would end the program. The nested try
    // blocks keep a failing log or callback from stopping the steps after it.
    try {
        std::string message;
        std::string kind;
        try {
            // Rethrowing makes the failure the current exception again, which the two error
            // helpers in the handler need to read it.
            std::rethrow_exception(failure);
        } catch (...) {
            message = platform::current_error_text();
            kind = platform::current_error_kind();
        }
        try {
            log().error("process_images failed: {}", message);
            log().error("{}: {}", kind, message);
        } catch (...) {
        }
        try {
            say("error", fmt::format("Processing failed: {}", message));
        } catch (...) {
            log().error("The log callback failed while reporting the failure");
        }
        // Never left empty, since the text in this field is what marks the run as failed.
        stats_.failure = message.empty() ? "unknown error" : message;
    } catch (...) {
        stats_.failure = "unknown error";
    }
    close_store();
    call_done();
}

void BatchRun::say(const std::string& level, const std::string& message) const
{
    // Each callback is optional. An exception from the callback is passed on: during a cluster it
    // counts as that cluster's failure, elsewhere it reaches run().
    if (callbacks_.log) {
        callbacks_.log(level, message);
    }
}

void BatchRun::progress(int current, int total) const
{
    if (callbacks_.progress) {
        callbacks_.progress(current, total);
    }
}

void BatchRun::wait_while_paused() const
{
    while (control_.pause_flag->is_set() && !control_.cancel_flag->is_set()) {
        // Waits on the stop event instead of sleeping, so a stop ends the pause at once, while the
        // end of a pause is noticed within 200 ms.
        control_.cancel_flag->wait_for(200ms);
    }
}

void BatchRun::close_store() noexcept
{
    // The geocoder works on the store, so it goes first. The method may be called again: with
    // cache_ empty it returns without doing anything.
    geocoder_.reset();
    if (!cache_) {
        return;
    }
    try {
        // Closed explicitly before the object is destroyed, so that a failure can be caught and
        // logged here.
        cache_->close();
    } catch (const std::exception& error) {
        log().error("Closing geocache.db failed: {}", error.what());
    } catch (...) {
        log().error("Closing geocache.db failed");
    }
    cache_.reset();
}

void BatchRun::call_done() noexcept
{
    if (done_called_) {
        return;
    }
    // Set before the call, so a callback that throws is not called a second time.
    done_called_ = true;
    try {
        if (callbacks_.done) {
            callbacks_.done(stats_);
        }
    } catch (const std::exception& error) {
        log().error("The done callback failed: {}", error.what());
    } catch (...) {
        log().error("The done callback failed");
    }
}

OverpassPool& BatchRun::overpass() const
{
    // A pool given in the environment wins over the shared one.
    return environment_.overpass_pool ? *environment_.overpass_pool : overpass_pool();
}

void process_images(const RunOptions& options, const RunCallbacks& callbacks, const RunControl& control,
                    const RunEnvironment& environment) noexcept
{
    std::unique_ptr<BatchRun> run;
    try {
        // Copying the options and callbacks can throw, and then no BatchRun exists to report the
        // end. The handler therefore calls the caller's own done callback directly.
        run = std::make_unique<BatchRun>(options, callbacks, control, environment);
    } catch (...) {
        // Not even the run's state could be made: report the end all the same.
        try {
            log().error("process_images could not start its run");
            if (callbacks.done) {
                RunStats stats;
                stats.failure = "the run could not be started";
                callbacks.done(stats);
            }
        } catch (...) {
        }
        return;
    }
    // Needs no try block: run() is noexcept and reports its failures through done itself.
    run->run();
}

} // namespace ortelo
