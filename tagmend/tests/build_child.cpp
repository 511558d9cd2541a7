// Tagmend's "Build cache" without a window, for the benchmark that ends it with SIGKILL in the
// middle of its work: builds the cache of FOLDER (subfolders too) into DATA_FOLDER/imagecache.db
// and DATA_FOLDER/thumbcache, reading with EXIFTOOL, one thumbnail thread and one ExifTool reader
// per processor as the tab starts them, each thumbnail thread through a worker process of the
// thumbnail program beside this one.
//
// Usage: tagmend-build-child FOLDER DATA_FOLDER EXIFTOOL
// Prints the tab's log lines as they come and its last status line, and ends with status 0 when
// the build ended "Done", 1 otherwise, 2 for a wrong command line.
#include "platform/folders.hpp"
#include "tagmend/engine/cache_build.hpp"
#include "tagmend/engine/tagmend_paths.hpp"
#include "tagmend/engine/thumb_processes.hpp"

#include <atomic>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

// A cache tab that runs every posted step at once and prints its log lines.
class PrintingTab : public tagmend::CacheTabView {
public:
    void post(std::function<void()> step) override
    {
        const std::scoped_lock guard(mutex_);
        step();
    }
    void set_status(const std::string& text) override { status = text; }
    void set_bar(tagmend::CacheBar /*bar*/, std::optional<double> /*value*/, std::optional<double> /*maximum*/) override {}
    void set_count(tagmend::CacheBar /*bar*/, const std::string& /*text*/) override {}
    void log(const std::string& text, const std::string& /*tag*/) override { std::cout << text << std::endl; }
    void finish() override {}

    std::string status;  // the last status line

private:
    std::mutex mutex_;
};

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (args.size() != 3) {
        std::cerr << "usage: tagmend-build-child FOLDER DATA_FOLDER EXIFTOOL\n";
        return 2;
    }
    const std::filesystem::path data{args[1]};
    std::error_code error;
    std::filesystem::create_directories(data / "thumbcache", error);
    tagmend::CacheRun run;
    run.folder = args[0];
    run.include_subfolders = true;
    run.et_path = args[2];
    run.db_file = data / "imagecache.db";
    run.thumb_dir = data / "thumbcache";
    run.workers = tagmend::thumb_workers();
    run.thumbnailer = platform::program_folder() / tagmend::THUMBNAILER_PROGRAM;
    run.slice_readers = tagmend::slice_readers();
    run.pause = std::make_shared<platform::Event>();
    run.pause->set();
    run.quit = std::make_shared<std::atomic<bool>>(false);
    PrintingTab tab;
    tagmend::cache_build(run, tab);
    std::cout << "status " << tab.status << std::endl;
    return tab.status.rfind("Done", 0) == 0 ? 0 : 1;
}
