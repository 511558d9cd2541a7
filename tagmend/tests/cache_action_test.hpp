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
#include <utility>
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
        // The real ExifTool behind a wrapper. A run of its own counts as one read; with a "hold" file,
        // a run given the photo it names waits (at most 30 s) until a "go" file exists; with a "race"
        // file, the photo it names is written after the read (keeping its file time, as Ortelo and the
        // photo browser do, when a "race-keeps-time" file is there too). A persistent process
        // ("-stay_open") counts its start in "exiftool-starts" and each request as one read, holds a request naming the held photo in
        // the same way and writes the raced photo once ExifTool has answered, before its end marker
        // reaches the reader.
        std::string script = R"SH(#!/bin/sh
held=
[ -f 'HOLD' ] && held=$(cat 'HOLD')
hold() { n=0; while [ ! -f 'GO' ] && [ $n -lt 1500 ]; do sleep 0.02; n=$((n+1)); done; }
race() { keep=; [ -f 'RACE-keeps-time' ] && keep=-P; 'REAL' -q $keep -overwrite_original -IPTC:City=Later "$(cat 'RACE')"; }
if [ "$1" = "-stay_open" ]; then
  echo start >> 'STARTS'
  fresh=1
  while IFS= read -r line; do
    if [ $fresh = 1 ] && [ "$line" != "-stay_open" ]; then echo run >> 'CALLS'; fi
    fresh=0
    case "$line" in -execute*) fresh=1;; esac
    if [ -n "$held" ] && [ "$line" = "$held" ]; then hold; fi
    printf '%s\n' "$line"
  done | 'REAL' "$@" | while IFS= read -r line; do
    case "$line" in "{ready"*) [ -f 'RACE' ] && race;; esac
    printf '%s\n' "$line"
  done
  exit 0
fi
echo run >> 'CALLS'
if [ -n "$held" ]; then for a in "$@"; do [ "$a" = "$held" ] && hold; done; fi
'REAL' "$@"
status=$?
[ -f 'RACE' ] && race
exit $status
)SH";
        const std::vector<std::pair<std::string, std::string>> names{
            {"HOLD", (folder.path() / "hold").string()},  {"GO", (folder.path() / "go").string()},
            {"RACE", (folder.path() / "race").string()},  {"CALLS", calls.string()},
            {"STARTS", (folder.path() / "exiftool-starts").string()},
            {"REAL", testing_kit::exiftool_program().string()}};
        for (const auto& [name, value] : names) {
            for (std::size_t at = script.find("'" + name); at != std::string::npos; at = script.find("'" + name, at)) {
                script.replace(at + 1, name.size(), value);
                at += value.size();
            }
        }
        wrapper = testing_kit::write_file(folder.path() / "exiftool", script,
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

    // Returns the number of ExifTool reads started so far (runs of their own and requests to
    // persistent processes).
    int exiftool_runs() const { return lines_of(calls); }

    // Returns the number of persistent ExifTool processes started so far.
    int exiftool_starts() const { return lines_of(folder.path() / "exiftool-starts"); }

    // Returns the number of lines in `file` (0 when it is not there).
    static int lines_of(const fs::path& file)
    {
        std::ifstream in(file);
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
