#include "tagmend/engine/cache_run.hpp"

#include "platform/folders.hpp"
#include "tagmend/engine/tagmend_paths.hpp"
#include "tagmend/engine/thumb_processes.hpp"

namespace tagmend {

CacheRun machine_cache_run(const std::filesystem::path& folder, const std::string& et_path,
                           const std::filesystem::path& db_file, const std::optional<std::filesystem::path>& thumb_dir)
{
    CacheRun run;
    run.folder = folder;
    run.include_subfolders = true;
    run.et_path = et_path;
    run.db_file = db_file;
    run.thumb_dir = thumb_dir;
    run.workers = thumb_workers();
    run.thumbnailer = platform::program_folder() / THUMBNAILER_PROGRAM;
    run.slice_readers = slice_readers();
    run.pause = std::make_shared<platform::Event>();
    run.pause->set();
    run.quit = std::make_shared<std::atomic<bool>>(false);
    return run;
}

} // namespace tagmend
