/*
 * Exercises the making of thumbnails: how many ordinary decodes may run at once, which calls skip
 * the queue, and which failures mark a photo as corrupt. A call for a thumbnail passes a width
 * check, takes a slot unless it has priority, and runs a decode step; a damaged photo is then
 * reported through a callback. The tests replace the decode step or the callback where they need
 * to see inside, and otherwise use real photos and read the registry's table. That table is filled
 * by a background writer, so it must be idle before it is read.
 */
#include "vistaro/server/thumbnail_values.hpp"
#include "vistaro/server/tests/loopback_pair.hpp"

#include "suite/exiftool/exiftool_search.hpp"
#include "testing/file_io.hpp"
#include "testing/photo_fixtures.hpp"
#include "testing/temp_folder.hpp"
#include "vistaro/store/startup_values.hpp"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using suite::ThumbnailFailure;
using vistaro::ThumbnailValues;

// Paths the corrupt-image store of `values` holds, after the registry's writer caught up.
std::vector<std::string> corrupt_paths(vistaro::StartupValues& values)
{
    // Flagging only queues a path for the writer. Without this wait an empty result could mean
    // that the row was not written yet.
    EXPECT_TRUE(values.corrupt_registry().wait_until_idle(10s));
    auto& store = values.corrupt_image_db().get();
    // The connection is shared with the store's other users, so its lock is held until the last
    // row has been read.
    const std::lock_guard hold{store.lock()};
    SQLite::Statement query{store.connection(), "SELECT filepath FROM corrupt_images ORDER BY filepath"};
    std::vector<std::string> paths;
    while (query.executeStep())
        paths.push_back(query.getColumn(0).getString());
    return paths;
}

struct WorkerCase {
    unsigned processors;
    int workers;
};

class ThumbWorkers : public ::testing::TestWithParam<WorkerCase> {};

TEST_P(ThumbWorkers, LeaveTwoProcessorsFreeButKeepTwoSlots)
{
    EXPECT_EQ(vistaro::thumb_workers(GetParam().processors), GetParam().workers);
}

// The count is processors minus two, but at least two: 16 gives 14, 8 gives 6, and 4, 1 and 0 all
// give 2.
INSTANTIATE_TEST_SUITE_P(Processors, ThumbWorkers,
                         ::testing::Values(WorkerCase{0, 2}, WorkerCase{1, 2}, WorkerCase{2, 2}, WorkerCase{4, 2},
                                           WorkerCase{8, 6}, WorkerCase{16, 14}));

class ThumbnailValuesTest : public ::testing::Test {
protected:
    void SetUp() override { testing_kit::start_vips(); }

    testing_kit::TempFolder data;
    testing_kit::TempFolder photos;
    // Members are built in order and destroyed in reverse, so startup must stay below data, whose
    // path it takes, and above flag, which calls into it.
    vistaro::StartupValues startup{data.path(), suite::ExiftoolSearchPlaces{}};
    ThumbnailValues::FlagCorrupt flag = [this](std::string path) { startup._flag_corrupt(std::move(path)); };
};

TEST_F(ThumbnailValuesTest, StartUpMakesTheFolderTheSlotsAndAnEmptyMemoryCache)
{
    // The last argument stands in for the machine's processor count, so the 6 slots expected below
    // hold on any machine.
    ThumbnailValues values{data.path(), flag, ThumbnailValues::suite_decode_step(), 8};
    ASSERT_TRUE(values._thumb_cache_dir());
    EXPECT_EQ(*values._thumb_cache_dir(), data.path() / "thumbcache");
    EXPECT_TRUE(std::filesystem::is_directory(data.path() / "thumbcache"));
    EXPECT_EQ(values._thumb_workers(), 6);
    EXPECT_EQ(values._thumb_mem_cache().maxsize(), 500U);
    EXPECT_FALSE(values._thumb_mem_cache().get("anything"));
}

TEST_F(ThumbnailValuesTest, RealPhotosComeUprightAndNeverEnlarged)
{
    ThumbnailValues values{data.path(), flag};
    const auto sideways = testing_kit::make_photo(photos.path(), "portrait.jpg",
                                                  {.width = 480, .height = 640, .orientation = 6});
    const auto small = testing_kit::make_photo(photos.path(), "small.png", {.format = testing_kit::PhotoFormat::Png,
                                                                             .width = 120, .height = 90});
    const auto portrait = values._generate_thumbnail(sideways.string(), 300);
    // An upright 480 by 640 photo scaled to 300 wide is 640 * 300 / 480 = 400 high. Left sideways
    // it would come out 225 high.
    ASSERT_TRUE(portrait);
    EXPECT_EQ(portrait->width, 300);
    EXPECT_EQ(portrait->height, 400);
    const auto kept = values._generate_thumbnail(small.string(), 600);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->width, 120);
    EXPECT_THAT(corrupt_paths(startup), ::testing::IsEmpty());
}

TEST_F(ThumbnailValuesTest, ATruncatedJpegIsDecodedNotFlagged)
{
    ThumbnailValues values{data.path(), flag};
    const auto whole = testing_kit::make_photo(photos.path(), "cut.jpg", {.width = 800, .height = 600, .marker = false});
    // Only the first two thirds of the bytes stay, so the header is intact but the picture data
    // stops early.
    std::filesystem::resize_file(whole, std::filesystem::file_size(whole) * 2 / 3);
    const auto thumbnail = values._generate_thumbnail(whole.string(), 600);
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->width, 600);
    EXPECT_THAT(corrupt_paths(startup), ::testing::IsEmpty());
}

TEST_F(ThumbnailValuesTest, PhotosNoWayCanDecodeAreFlaggedOncePerAttemptAndMissingOnesAreNot)
{
    ThumbnailValues values{data.path(), flag};
    const auto missing = (photos.path() / "missing.jpg").string();
    const auto text = (photos.path() / "notes.jpg").string();
    testing_kit::write_file(text, "just some words, no picture at all\n");
    EXPECT_FALSE(values._generate_thumbnail(missing, 300));
    // The last argument asks for priority, and a damaged photo is flagged on that path as well.
    EXPECT_FALSE(values._generate_thumbnail(text, 300, std::nullopt, true));
    // A photo that is gone is not a damaged one.
    EXPECT_THAT(corrupt_paths(startup), ::testing::ElementsAre(text));
}

struct FlagCase {
    ThumbnailFailure failure;
    bool flagged;
};

class FailureFlag : public ::testing::TestWithParam<FlagCase> {};

TEST_P(FailureFlag, OnlyADamagedPhotoReachesTheRegistry)
{
    testing_kit::TempFolder data;
    std::vector<std::string> flagged;
    // The replaced decode step reports the failure under test through its out parameter and
    // returns nothing, so no real decoder has a say in the outcome.
    ThumbnailValues values{data.path(), [&](std::string path) { flagged.push_back(std::move(path)); },
                           [&](const std::string&, int, ThumbnailFailure* failure) -> std::optional<suite::Thumbnail> {
                               *failure = GetParam().failure;
                               return std::nullopt;
                           }};
    // The file has to exist, because a missing photo is never flagged and the damaged case would
    // then fail for the wrong reason.
    const auto photo = testing_kit::write_file(data.path() / "a.jpg", "there, whatever it holds");
    EXPECT_FALSE(values._generate_thumbnail(photo.string(), 300));
    EXPECT_EQ(flagged.size(), GetParam().flagged ? 1U : 0U);
}

INSTANTIATE_TEST_SUITE_P(Failures, FailureFlag,
                         ::testing::Values(FlagCase{ThumbnailFailure::damaged, true},
                                           FlagCase{ThumbnailFailure::refused, false}));

TEST(ThumbnailValuesWidth, AWidthBelowOneMakesNothingAndFlagsNothing)
{
    testing_kit::TempFolder data;
    bool decoded = false;
    bool flagged = false;
    // The fakes only record that they were called. The width has to be turned away before the
    // decode step, with priority or without.
    ThumbnailValues values{data.path(), [&](std::string) { flagged = true; },
                           [&](const std::string&, int, ThumbnailFailure*) -> std::optional<suite::Thumbnail> {
                               decoded = true;
                               return std::nullopt;
                           }};
    for (const int width : {0, -1})
        for (const bool priority : {false, true})
            EXPECT_FALSE(values._generate_thumbnail("/photos/a.jpg", width, std::nullopt, priority));
    EXPECT_FALSE(decoded);
    EXPECT_FALSE(flagged);
}

// A decode step that holds every photo whose name starts with "held" until the gate opens,
// counts how many ordinary decodes run at once, and hands every other photo to the suite.
class Gate {
public:
    ThumbnailValues::DecodeStep step()
    {
        // The step captures this, so the Gate must outlive every ThumbnailValues that was given
        // its step.
        return [this](const std::string& path, int width, ThumbnailFailure* failure) -> std::optional<suite::Thumbnail> {
            const bool held = std::filesystem::path{path}.filename().string().starts_with("held");
            {
                // The lock covers only the bookkeeping and the wait. It is released before the
                // suite decodes, or a priority decode would block the others here.
                std::unique_lock hold{lock_};
                decoded_.push_back(path);
                if (held) {
                    ++running_;
                    most_running_ = std::max(most_running_, running_);
                    changed_.notify_all();
                    // Waiting releases the lock, so other held decodes can enter and be counted.
                    // One condition variable serves both this wait and wait_running, which is why
                    // notify_all is used throughout.
                    changed_.wait(hold, [this] { return open_; });
                    --running_;
                }
            }
            if (held)
                return suite::Thumbnail{.jpeg = "held", .width = width, .height = width};
            return ThumbnailValues::suite_decode_step()(path, width, failure);
        };
    }

    // Waits until `count` held decodes run at once; returns whether they did within ten seconds.
    bool wait_running(int count)
    {
        std::unique_lock hold{lock_};
        return changed_.wait_for(hold, 10s, [&] { return running_ == count; });
    }

    void open()
    {
        const std::lock_guard hold{lock_};
        // The gate stays open for good, so held photos that arrive later pass straight through.
        open_ = true;
        changed_.notify_all();
    }

    int most_running()
    {
        const std::lock_guard hold{lock_};
        return most_running_;
    }

    std::vector<std::string> decoded()
    {
        const std::lock_guard hold{lock_};
        return decoded_;
    }

private:
    // Guards all the fields below, which decode threads and the test thread share.
    std::mutex lock_;
    std::condition_variable changed_;
    bool open_ = false;
    int running_ = 0;
    int most_running_ = 0;
    std::vector<std::string> decoded_;
};

TEST_F(ThumbnailValuesTest, WithEverySlotHeldPriorityRunsAtOnceAndADepartedClientIsNeverDecoded)
{
    Gate gate;
    ThumbnailValues values{data.path(), flag, gate.step(), 4};
    ASSERT_EQ(values._thumb_workers(), 2);
    const auto photo = testing_kit::make_photo(photos.path(), "viewer.jpg", {.width = 1600, .height = 1200});
    const auto reset_photo = testing_kit::make_photo(photos.path(), "scrolled-away.jpg");
    const auto live_photo = testing_kit::make_photo(photos.path(), "still-wanted.jpg");

    std::vector<std::future<std::optional<suite::Thumbnail>>> ordinary;
    // A future from std::async blocks in its destructor until its call ends. This object is
    // declared after the ordinary futures and so destroyed before them; if an ASSERT leaves the
    // test early, the gate still opens and they can finish.
    struct OpenAtEnd {
        Gate& gate;
        ~OpenAtEnd() { gate.open(); }
    } open_at_end{gate};
    for (const char* name : {"held-1.jpg", "held-2.jpg", "held-3.jpg"})
        ordinary.push_back(std::async(std::launch::async, [&values, path = (photos.path() / name).string()] {
            return values._generate_thumbnail(path, 300);
        }));
    // Four processors give two slots, so two of the three held photos are decoding and the third
    // waits for a slot.
    ASSERT_TRUE(gate.wait_running(2));

    auto priority = std::async(std::launch::async, [&] { return values._generate_thumbnail(photo.string(), 800, std::nullopt, true); });
    ASSERT_EQ(priority.wait_for(60s), std::future_status::ready) << "a priority call waited for a slot";
    const auto first_image = priority.get();
    ASSERT_TRUE(first_image);
    EXPECT_EQ(first_image->width, 800);

    auto departed = vistaro_test::connect_loopback();
    vistaro_test::reset_client(departed);
    // The hang-up must have reached the server's end before the call starts, or the call could
    // still find the client present.
    ASSERT_TRUE(vistaro_test::wait_for_hangup(departed));
    const auto present = vistaro_test::connect_loopback();
    // Both calls hand over the server's end of a connection. No slot is free yet, so they queue,
    // and whether the client is still there counts before the decode.
    auto gone_call = std::async(std::launch::async, [&] {
        return values._generate_thumbnail(reset_photo.string(), 300, departed.server.get());
    });
    auto live_call = std::async(std::launch::async, [&] {
        return values._generate_thumbnail(live_photo.string(), 300, present.server.get());
    });

    gate.open();
    for (auto& call : ordinary)
        EXPECT_TRUE(call.get());
    EXPECT_FALSE(gone_call.get());
    EXPECT_TRUE(live_call.get());
    // Three held photos but never more than two at once: the third did wait for its slot.
    EXPECT_EQ(gate.most_running(), 2);
    EXPECT_THAT(gate.decoded(), ::testing::Not(::testing::Contains(reset_photo.string())));
    EXPECT_THAT(gate.decoded(), ::testing::Contains(live_photo.string()));
    EXPECT_THAT(corrupt_paths(startup), ::testing::IsEmpty());
}

TEST_F(ThumbnailValuesTest, AFailingDecodeStillGivesItsSlotBack)
{
    int calls = 0;
    ThumbnailValues values{data.path(), flag,
                           [&](const std::string&, int, ThumbnailFailure*) -> std::optional<suite::Thumbnail> {
                               ++calls;
                               // The exception passes through to the caller. With two slots, a
                               // slot lost on each throw would leave the third call waiting
                               // forever.
                               throw std::runtime_error{"image library could not start"};
                           },
                           4};
    for (int i = 0; i < 3; ++i)  // more calls than slots: each one must find a free slot
        EXPECT_THROW((void)values._generate_thumbnail("/photos/a.jpg", 300), std::runtime_error);
    EXPECT_EQ(calls, 3);
}

} // namespace
