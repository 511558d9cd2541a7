// The write step of a batch run: each photo's missing fields worked out and written, the outcome
// counted.
#include "ortelo/pipeline/batch_run.hpp"

#include "ortelo/core/ai_fields.hpp"
#include "ortelo/core/run_log.hpp"
#include "ortelo/core/settings.hpp"
#include "ortelo/pipeline/image_cache_rows.hpp"
#include "platform/utf8.hpp"
#include "suite/exiftool/read_only_target.hpp"
#include "suite/path_key.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

namespace ortelo {

void BatchRun::write_cluster(ClusterJob& job)
{
    const FieldMap common_write =
        ticked_fields(make_write_set(job.geo_info, job.cluster_poi), options_.tag_location, options_.poi_sweep);
    std::vector<std::pair<std::string, FieldMap>> batch_write_files;
    for (const auto& image : job.images) {
        if (cancelled()) {
            break;
        }
        ++img_idx_;
        progress(img_idx_, total_with_gps_);
        if (!options_.tag_location && !options_.poi_sweep) {
            continue;  // neither box asks for a location field: nothing to work out
        }
        const std::string filename = std::filesystem::path{image.path}.filename().string();
        std::set<std::string> empty_fields;
        if (options_.overwrite) {
            for (const auto& entry : common_write) {
                empty_fields.insert(entry.first);
            }
        } else {
            const auto found = job.existing_map.find(image.path);
            empty_fields = missing_fields(found == job.existing_map.end() ? LocationFields{} : found->second);
            if (empty_fields.empty()) {
                stats_.skipped_complete += 1;
                say("skip", fmt::format("  {} - All fields present", filename));
                continue;
            }
        }
        FieldMap to_write = select_fields(common_write, empty_fields);
        if (to_write.empty()) {
            stats_.no_new_data += 1;
            say("skip", fmt::format("  {} - No new data", filename));
            continue;
        }
        batch_write_files.emplace_back(image.path, std::move(to_write));
    }

    if (options_.ai_analyze && !S.text("ai_api_key").empty()) {
        for (const auto& image : job.images) {
            if (ai_seen_files_.insert(image.path).second) {
                ai_tasks_collected_.emplace_back(image.path, job.geo_info);
            }
        }
    }

    if (batch_write_files.empty() || cancelled()) {
        return;
    }
    const FieldMap& first_fields = batch_write_files.front().second;
    const bool all_same = std::all_of(batch_write_files.begin(), batch_write_files.end(),
                                      [&](const auto& pair) { return pair.second == first_fields; });
    const auto written =
        all_same && batch_write_files.size() > 1 ? write_batch(batch_write_files) : write_each(batch_write_files);
    forget_cached_meta(written);
}

std::vector<std::string> BatchRun::write_batch(const std::vector<std::pair<std::string, FieldMap>>& files)
{
    const FieldMap& fields = files.front().second;
    std::vector<std::string> paths;
    paths.reserve(files.size());
    for (const auto& pair : files) {
        paths.push_back(pair.first);
    }
    const auto [num_ok, num_fail, msg] = et_write_iptc_batch(paths, to_location_fields(fields));
    stats_.updated += num_ok;
    stats_.write_failed += num_fail;
    if (num_ok > 0) {
        say("success", fmt::format("  Batch updated {} file(s): {}", num_ok, fields_text(fields)));
        for (int i = 0; i < num_ok; ++i) {
            record_written(fields);
        }
    }
    if (num_fail > 0) {
        // A folder that cannot be written refuses every photo in it: say so in plain words.
        const std::string why = suite::explain_refused_write(paths.front(), platform::first_characters(msg, 200));
        say("error", fmt::format("  Batch failed for {} file(s): {}", num_fail, why));
    }
    // A partly failed batch does not say which photos were written: forget them all.
    return num_ok > 0 ? paths : std::vector<std::string>{};
}

std::vector<std::string> BatchRun::write_each(const std::vector<std::pair<std::string, FieldMap>>& files)
{
    std::vector<std::string> written;
    for (const auto& [path, fields] : files) {
        if (cancelled()) {
            break;
        }
        wait_while_paused();
        const std::string filename = std::filesystem::path{path}.filename().string();
        const auto [ok, message] = et_write_iptc(path, to_location_fields(fields));
        if (ok) {
            stats_.updated += 1;
            say("success", fmt::format("  {} - Updated: {}", filename, fields_text(fields)));
            record_written(fields);
            written.push_back(path);
        } else {
            stats_.write_failed += 1;
            say("error", fmt::format("  {} - exiftool failed: {}", filename, suite::explain_refused_write(path, message)));
        }
    }
    return written;
}

void BatchRun::record_written(const FieldMap& fields)
{
    const LocationFields values = to_location_fields(fields);
    cache_->record_location(values.country, values.state, values.city);
    cache_->record_poi(values.poi);
}

} // namespace ortelo
