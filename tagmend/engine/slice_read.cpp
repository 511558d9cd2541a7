#include "tagmend/engine/slice_read.hpp"

#include "tagmend/engine/metadata_reader.hpp"

#include <map>
#include <optional>

namespace tagmend {

std::vector<suite::MetaItem> read_slice(const std::string& et_path, const std::vector<TimedPath>& photos)
{
    if (photos.empty()) {
        return {};
    }
    std::vector<std::string> paths;
    paths.reserve(photos.size());
    for (const auto& photo : photos) {
        paths.push_back(photo.path);
    }
    return _read_metadata_exiftool(paths, et_path);
}

std::size_t store_slice(suite::MetadataCache& cache, const std::vector<TimedPath>& photos,
                        const std::vector<suite::MetaItem>& answer)
{
    if (answer.empty()) {
        return 0;
    }
    std::map<std::string, double> read_times;
    for (const auto& photo : photos) {
        read_times.emplace(photo.path, photo.mtime);
    }
    std::vector<std::optional<double>> mtimes;
    mtimes.reserve(answer.size());
    for (const auto& [path, meta] : answer) {
        const auto found = read_times.find(path);
        mtimes.push_back(found == read_times.end() ? std::nullopt : std::optional<double>(found->second));
    }
    cache.store_batch_at(answer, mtimes);
    return answer.size();
}

std::size_t read_and_store(suite::MetadataCache& cache, const std::string& et_path,
                           const std::vector<TimedPath>& photos)
{
    return store_slice(cache, photos, read_slice(et_path, photos));
}

} // namespace tagmend
