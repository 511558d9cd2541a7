#include "tagmend/engine/tagmend_paths.hpp"

#include "platform/folders.hpp"
#include "suite/cache/metadata_cache.hpp"
#include "suite/data_folder.hpp"
#include "suite/thumbnails/thumbnail_folder.hpp"

#include <algorithm>
#include <thread>

namespace tagmend {

TagmendPaths compute_tagmend_paths()
{
    TagmendPaths paths;
    paths.SCRIPT_DIR = platform::program_folder();
    paths._user_data_dir = suite::data_folder();
    paths._meta_cache_db = paths._user_data_dir / suite::IMAGE_CACHE_FILE_NAME;
    paths._thumb_cache_dir = suite::thumbnail_folder(paths._user_data_dir);
    return paths;
}

int thumb_workers() noexcept
{
    const unsigned reported = std::thread::hardware_concurrency();
    const int processors = reported == 0 ? 4 : static_cast<int>(reported);
    return std::max(2, processors + processors / 2);
}

int slice_readers() noexcept
{
    const unsigned reported = std::thread::hardware_concurrency();
    const int processors = reported == 0 ? 4 : static_cast<int>(reported);
    return std::max(1, processors);
}

} // namespace tagmend
