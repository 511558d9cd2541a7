#include "tagmend/engine/slice_read.hpp"

#include "tagmend/engine/metadata_reader.hpp"

#include <map>
#include <optional>

namespace tagmend {

std::size_t read_and_store(suite::MetadataCache& cache, const std::string& et_path,
                           const std::vector<TimedPath>& photos)
{
    if (photos.empty()) {
        return 0;
    }
    std::vector<std::string> paths;
    std::map<std::string, double> read_times;
    paths.reserve(photos.size());
    for (const auto& photo : photos) {
        paths.push_back(photo.path);
        read_times.emplace(photo.path, photo.mtime);
    }
    const std::vector<suite::MetaItem> results = _read_metadata_exiftool(paths, et_path);
    if (results.empty()) {
        return 0;
    }
    std::vector<std::optional<double>> mtimes;
    mtimes.reserve(results.size());
    for (const auto& [path, meta] : results) {
        const auto found = read_times.find(path);
        mtimes.push_back(found == read_times.end() ? std::nullopt : std::optional<double>(found->second));
    }
    cache.store_batch_at(results, mtimes);
    return results.size();
}

} // namespace tagmend
