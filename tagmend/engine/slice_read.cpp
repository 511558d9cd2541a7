#include "tagmend/engine/slice_read.hpp"

#include "tagmend/engine/metadata_reader.hpp"

#include <map>
#include <optional>

namespace tagmend {

std::vector<std::string> paths_of(const std::vector<TimedPath>& photos)
{
    std::vector<std::string> paths;
    paths.reserve(photos.size());
    for (const auto& photo : photos) {
        paths.push_back(photo.path);
    }
    return paths;
}

std::vector<suite::MetaItem> read_slice(const std::string& et_path, const std::vector<TimedPath>& photos)
{
    if (photos.empty()) {
        return {};
    }
    return _read_metadata_exiftool(paths_of(photos), et_path);
}

std::size_t store_slice(suite::MetadataCache& cache, const std::vector<TimedPath>& photos,
                        const std::vector<suite::MetaItem>& answer)
{
    if (answer.empty()) {
        return 0;
    }
    std::map<std::string, suite::FileStamp> read_stamps;
    for (const auto& photo : photos) {
        read_stamps.emplace(photo.path, photo.stamp);
    }
    std::vector<std::optional<suite::FileStamp>> stamps;
    stamps.reserve(answer.size());
    for (const auto& [path, meta] : answer) {
        const auto found = read_stamps.find(path);
        stamps.push_back(found == read_stamps.end() ? std::nullopt : std::optional{found->second});
    }
    cache.store_batch_at(answer, stamps);
    return answer.size();
}

std::size_t read_and_store(suite::MetadataCache& cache, const std::string& et_path,
                           const std::vector<TimedPath>& photos)
{
    return store_slice(cache, photos, read_slice(et_path, photos));
}

} // namespace tagmend
