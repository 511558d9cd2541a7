// Tagmend's "Build cache" without a window, for the benchmark that ends it with SIGKILL in the
// middle of its work: builds the cache of FOLDER (subfolders too) into DATA_FOLDER/imagecache.db
// and DATA_FOLDER/thumbcache, reading with EXIFTOOL, one thumbnail thread and one ExifTool reader
// per processor as the tab starts them, each thumbnail thread through a worker process of the
// thumbnail program beside this one.
//
// Usage: tagmend-build-child FOLDER DATA_FOLDER EXIFTOOL
// Prints the tab's log lines as they come and its last status line, and ends with status 0 when
// the build ended "Done", 1 otherwise, 2 for a wrong command line.
#include "suite/thumbnails/image_library.hpp"
#include "tagmend/engine/cache_build.hpp"
#include "tagmend/engine/cache_run.hpp"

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
    suite::prepare_image_library();
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (args.size() != 3) {
        std::cerr << "usage: tagmend-build-child FOLDER DATA_FOLDER EXIFTOOL\n";
        return 2;
    }
    const std::filesystem::path data{args[1]};
    std::error_code error;
    std::filesystem::create_directories(data / "thumbcache", error);
    const tagmend::CacheRun run =
        tagmend::machine_cache_run(args[0], args[2], data / "imagecache.db", data / "thumbcache");
    PrintingTab tab;
    tagmend::cache_build(run, tab);
    std::cout << "status " << tab.status << std::endl;
    return tab.status.rfind("Done", 0) == 0 ? 0 : 1;
}
