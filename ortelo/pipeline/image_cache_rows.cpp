#include "ortelo/pipeline/image_cache_rows.hpp"

#include "ortelo/core/app_paths.hpp"
#include "ortelo/core/run_log.hpp"
#include "suite/cache/metadata_cache.hpp"
#include "suite/path_key.hpp"

#include <system_error>

namespace ortelo {

void forget_cached_meta(const std::vector<std::string>& filepaths, const std::filesystem::path& db_file) noexcept
{
    if (filepaths.empty()) {
        return;
    }
    try {
        const auto file = db_file.empty() ? app_paths().user_data_dir / suite::IMAGE_CACHE_FILE_NAME : db_file;
        std::error_code error;
        if (!std::filesystem::is_regular_file(file, error)) {
            return;
        }
        std::vector<std::string> keys;
        keys.reserve(filepaths.size());
        for (const auto& path : filepaths) {
            keys.push_back(suite::normalise_path(path));
        }
        suite::MetadataCache cache{file};
        cache.delete_meta(keys);
        cache.close();
    } catch (const std::exception& failure) {
        try {
            log().warn("imagecache.db rows not removed: {}", failure.what());
        } catch (...) {
        }
    } catch (...) {
    }
}

} // namespace ortelo
