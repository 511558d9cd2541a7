#pragma once

// The fixture of the cache actions' tests.
#include "tagmend/engine/cache_run.hpp"
#include "tagmend/engine/thumb_processes.hpp"
#include "tagmend/tests/recording_tab.hpp"
#include "testing/exiftool_cli.hpp"
#include "testing/file_io.hpp"
#include "testing/photo_fixtures.hpp"
#include "testing/temp_folder.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace tagmend_testing {

namespace fs = std::filesystem;

// A photo folder, a thumbnail folder and imagecache.db in a temporary folder, and the real
// ExifTool behind a wrapper that counts its runs.
class CacheActionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing_kit::start_vips();
        photos = folder.path() / "photos";
        fs::create_directories(photos);
        fs::create_directories(folder.path() / "thumbcache");
        calls = folder.path() / "exiftool-calls";
        // Counts each start; with a "hold" file, a run given the photo it names waits (at most 30 s)
        // until a "go" file exists; then hands the run to the real ExifTool; with a "race" file,
        // writes the photo it names after the read (keeping its file time, as Ortelo and the photo
        // browser do, when a "race-keeps-time" file is there too).
        const std::string hold = (folder.path() / "hold").string();
        const std::string go = (folder.path() / "go").string();
        const std::string race = (folder.path() / "race").string();
        wrapper = testing_kit::write_file(
            folder.path() / "exiftool",
            "#!/bin/sh\necho run >> '" + calls.string() + "'\nif [ -f '" + hold + "' ]; then held=$(cat '" + hold +
                "'); for a in \"$@\"; do if [ \"$a\" = \"$held\" ]; then n=0; while [ ! -f '" + go +
                "' ] && [ $n -lt 1500 ]; do sleep 0.02; n=$((n+1)); done; fi; done; fi\n'" +
                testing_kit::exiftool_program().string() +
                "' \"$@\"\nstatus=$?\nkeep=\n[ -f '" + race + "-keeps-time' ] && keep=-P\nif [ -f '" + race +
                "' ]; then '" + testing_kit::exiftool_program().string() +
                "' -q $keep -overwrite_original -IPTC:City=Later \"$(cat '" + race + "')\"; fi\nexit $status\n",
            0755);
        pause->set();
    }

    // Makes `count` photos in the photo folder (one real photo, copied).
    std::vector<std::string> make_photos(int count)
    {
        testing_kit::PhotoSpec spec;
        spec.width = 640;
        spec.height = 480;
        spec.tags = {{"IPTC:City", "Lyon"}};
        const fs::path first = testing_kit::make_photo(photos, "p0.jpg", spec);
        std::vector<std::string> paths{first.string()};
        for (int i = 1; i < count; ++i) {
            const fs::path copy = photos / ("p" + std::to_string(i) + ".jpg");
            fs::copy_file(first, copy);
            paths.push_back(copy.string());
        }
        return paths;
    }

    // Returns a run over the photo folder with three thumbnail workers, each handing its photos
    // to a worker process of the program the build made.
    tagmend::CacheRun run_of() const
    {
        tagmend::CacheRun run;
        run.folder = photos;
        run.include_subfolders = true;
        run.et_path = wrapper.string();
        run.db_file = folder.path() / "imagecache.db";
        run.thumb_dir = folder.path() / "thumbcache";
        run.workers = 3;
        run.thumbnailer = fs::path{SUITE_BINARY_DIR} / "bin" / tagmend::THUMBNAILER_PROGRAM;
        run.pause = pause;
        run.quit = quit;
        return run;
    }

    // Returns the number of ExifTool runs started so far.
    int exiftool_runs() const
    {
        std::ifstream in(calls);
        int count = 0;
        for (std::string line; std::getline(in, line);) {
            ++count;
        }
        return count;
    }

    testing_kit::TempFolder folder;
    fs::path photos;
    fs::path calls;
    fs::path wrapper;
    std::shared_ptr<platform::Event> pause = std::make_shared<platform::Event>();
    std::shared_ptr<std::atomic<bool>> quit = std::make_shared<std::atomic<bool>>(false);
};

} // namespace tagmend_testing
