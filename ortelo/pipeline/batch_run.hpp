#pragma once

#include "ortelo/location/geo_cache.hpp"
#include "ortelo/pipeline/ai_handover.hpp"
#include "ortelo/location/reverse_geocoder.hpp"
#include "ortelo/pipeline/clustering.hpp"
#include "ortelo/pipeline/poi_resolver.hpp"
#include "ortelo/pipeline/run_callbacks.hpp"
#include "ortelo/pipeline/run_options.hpp"
#include "ortelo/pipeline/write_plan.hpp"

#include "ortelo/core/location_fields.hpp"

#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace ortelo {

class OverpassPool;

// One cluster while the run works on it.
struct ClusterJob {
    int number = 0;                                   // k, counted from 1
    Position centre{};
    std::vector<PhotoEntry> images;                   // in cluster order
    std::vector<std::string> paths;                   // the same photos' paths
    GeoInfo geo_info{};                               // the centre's location result
    bool was_cached = false;                          // the result came from the geocoding cache
    std::map<std::string, LocationFields> existing_map;  // existing fields by path text; empty with Overwrite
    bool needs_poi = false;                           // cluster_needs_poi
    std::string cluster_poi;                          // the POI to write, "" for none
};

// The state and steps of one call of process_images, from set-up to the done callback.
class BatchRun {
public:
    // Keeps the run's parameters; opens nothing yet.
    BatchRun(const RunOptions& options, const RunCallbacks& callbacks, RunControl control,
             const RunEnvironment& environment);

    // Runs every phase and calls the done callback exactly once. Never throws.
    void run() noexcept;

private:
    // Opens the store and the geocoder; logs the start line. A store that cannot be opened throws
    // a message that names the file and says what is wrong with it.
    void set_up();
    // Collects the photo list; returns false when there is nothing to do.
    bool scan();
    // Reads every photo's position (stop tested before each photo), with filmstrip images.
    void gps_read();
    // Returns false for an early end right after the GPS read.
    bool after_gps_read();
    // Clusters, then processes the clusters until done or stopped.
    void cluster_phase();
    // Processes one cluster; returns false when the stop ended the cluster loop.
    bool process_cluster(ClusterJob& job, int clusters);
    // The write step: works out each photo's missing fields (stop tested before each photo,
    // progress advanced per photo), queues the photos for the AI phase, then writes them in one
    // batch call when they all need the same fields, else one call per photo; counts the outcome
    // in the statistics and geocache.db and drops the written photos' imagecache.db rows.
    void write_cluster(ClusterJob& job);
    // Writes the same fields to every photo of `files` in one call; returns the photos to forget.
    std::vector<std::string> write_batch(const std::vector<std::pair<std::string, FieldMap>>& files);
    // Writes each photo's own fields (stop and pause honoured between photos); returns the written ones.
    std::vector<std::string> write_each(const std::vector<std::pair<std::string, FieldMap>>& files);
    // Counts one written photo in the location and POI statistics of geocache.db.
    void record_written(const FieldMap& fields);
    // The AI phase after the cluster loop: adds the photos without GPS, pre-checks and filters
    // the tasks, hands the rest to the AI window and waits for it (or for the stop).
    void ai_phase();
    // Pre-checks the tasks' AI status and drops those already done (unless Overwrite is set).
    void filter_ai_tasks();
    // Hands the tasks to the AI window and waits in steps until it is done or the run is stopped.
    void hand_over_ai_tasks();
    // The end of a run that got through the cluster loop: end line, store closed, done.
    void finish();
    // Closes the store and calls done, once, without the end line.
    void end_early();
    // Reports a failure that escaped every phase, counts the run as failed (RunStats::failure),
    // then ends the run.
    void fail(const std::exception_ptr& failure) noexcept;

    // Writes an on-screen log line.
    void say(const std::string& level, const std::string& message) const;
    // Reports (current, total) progress.
    void progress(int current, int total) const;
    // Waits in 0.2 s steps while the pause event is set and the stop event is not.
    void wait_while_paused() const;
    // Returns whether the stop event is set.
    [[nodiscard]] bool cancelled() const noexcept { return control_.cancel_flag->is_set(); }
    // Closes the store when it is open; errors go to the run log.
    void close_store() noexcept;
    // Calls the done callback unless it has been called; its failure goes to the run log.
    void call_done() noexcept;
    // Returns the Overpass pool in use.
    [[nodiscard]] OverpassPool& overpass() const;

    RunOptions options_;
    RunCallbacks callbacks_;
    RunControl control_;
    RunEnvironment environment_;

    RunStats stats_{};
    std::unique_ptr<GeoCache> cache_;
    std::unique_ptr<ReverseGeocoder> geocoder_;
    std::vector<std::string> images_;            // the scan's photos, in scan order
    std::vector<PhotoEntry> images_with_gps_;    // in scan order
    std::vector<std::string> images_no_gps_;     // in scan order
    PoiMemory poi_memory_{};
    std::vector<AiTask> ai_tasks_collected_;     // filled by the write step when AI analysis is on
    std::set<std::string> ai_seen_files_;        // paths already on ai_tasks_collected_
    int img_idx_ = 0;
    int total_with_gps_ = 0;
    bool done_called_ = false;
};

} // namespace ortelo
