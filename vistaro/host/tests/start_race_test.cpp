// Programs started together on a fresh data folder: two photo browsers (one saving a keyword, one
// a rating) and Tagmend's cache build, the real child programs at once, all setting up the same
// new imagecache.db. In every other try another program is in the middle of creating that file
// and lets its write lock go after a while, later in each try; every program waits for the
// others and ends well. Real photos, real ExifTool, real SQLite files.
#include "platform/child_process.hpp"
#include "suite/cache/metadata_cache.hpp"
#include "testing/exiftool_cli.hpp"
#include "testing/photo_fixtures.hpp"
#include "testing/temp_folder.hpp"
#include "testing/write_lock_hold.hpp"

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <array>
#include <future>
#include <optional>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int TRIES = 20;
constexpr int TAGMEND_PHOTOS = 4;

// Returns the path of a child program of the build.
std::string child(const char* name)
{
    return (fs::path{SUITE_BINARY_DIR} / "bin" / name).string();
}

TEST(StartRace, ThreeProgramsStartedTogetherOnAFreshDataFolderAllEndWell)
{
    const testing_kit::TempFolder photos;
    const std::string keyworded = testing_kit::make_photo(photos.path(), "a.jpg", {}).string();
    const std::string rated = testing_kit::make_photo(photos.path(), "b.jpg", {}).string();
    const testing_kit::TempFolder tagmend_photos;
    for (int i = 0; i < TAGMEND_PHOTOS; ++i) {
        (void)testing_kit::make_photo(tagmend_photos.path(), "t" + std::to_string(i) + ".jpg", {});
    }
    for (int attempt = 0; attempt < TRIES; ++attempt) {
        const testing_kit::TempDataFolder data;
        const fs::path cache = data.data_folder() / suite::IMAGE_CACHE_FILE_NAME;
        const std::array<std::vector<std::string>, 3> programs{{
            {child("vistaro-save-child"), photos.path().string(), keyworded, "raced"},
            {child("vistaro-save-child"), "--rate", photos.path().string(), rated, "3"},
            {child("tagmend-build-child"), tagmend_photos.path().string(), data.data_folder().string(),
             testing_kit::exiftool_program().string()},
        }};
        std::optional<testing_kit::WriteLockHold> creating;
        if (attempt % 2 == 1) {
            fs::create_directories(data.data_folder());
            creating.emplace(cache, 150ms * (attempt / 2 + 1));
        }
        std::vector<std::future<platform::ProcessResult>> runs;
        for (const auto& argv : programs) {
            runs.push_back(std::async(std::launch::async, [&argv] { return platform::run_process(argv, 120s); }));
        }
        for (std::size_t i = 0; i < runs.size(); ++i) {
            const platform::ProcessResult result = runs[i].get();
            EXPECT_TRUE(result.started) << result.error;
            EXPECT_EQ(result.exit_code, 0) << "try " << attempt << ", " << programs[i][0] << ":\n"
                                           << result.out << result.err;
            EXPECT_EQ(result.out.find("locked"), std::string::npos) << "try " << attempt << ":\n" << result.out;
        }
        creating.reset();
        SQLite::Database db{cache.string(), SQLite::OPEN_READONLY};
        EXPECT_EQ(db.execAndGet("SELECT count(*) FROM image_meta").getInt(), TAGMEND_PHOTOS + 2) << "try " << attempt;
        EXPECT_EQ(db.execAndGet("PRAGMA journal_mode").getString(), "wal") << "try " << attempt;
        if (HasFailure()) {
            return;
        }
    }
}

} // namespace
