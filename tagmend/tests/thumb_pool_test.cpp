// The thumbnail pool: every task done once on exactly the asked threads, progress at each 20th
// task and the last, quit and pause at the top of a worker's loop, and the real task on photos.
#include "suite/cache/metadata_cache.hpp"
#include "suite/thumbnails/thumbnail_key.hpp"
#include "tagmend/engine/thumb_pool.hpp"
#include "testing/file_io.hpp"
#include "testing/photo_fixtures.hpp"
#include "testing/temp_folder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <span>
#include <tuple>
#include <thread>

namespace {

namespace fs = std::filesystem;
using tagmend::ThumbTask;

// Returns `count` distinct tasks.
std::vector<ThumbTask> tasks_of(std::size_t count)
{
    std::vector<ThumbTask> tasks;
    for (std::size_t i = 0; i < count; ++i) {
        tasks.push_back({"/photos/" + std::to_string(i) + ".jpg", 300});
    }
    return tasks;
}

// Records what the pool reports and which tasks it ran, from any thread.
struct Recorder {
    std::mutex mutex;
    std::vector<std::pair<std::size_t, std::size_t>> posts;
    std::multiset<std::string> ran;
    std::set<std::thread::id> threads;

    tagmend::ThumbProgress progress()
    {
        return [this](std::size_t d, std::size_t t) {
            const std::scoped_lock guard(mutex);
            posts.emplace_back(d, t);
        };
    }
    void record(const ThumbTask& task)
    {
        const std::scoped_lock guard(mutex);
        ran.insert(task.path);
        threads.insert(std::this_thread::get_id());
    }
    std::vector<std::pair<std::size_t, std::size_t>> sorted_posts()
    {
        const std::scoped_lock guard(mutex);
        auto copy = posts;
        std::sort(copy.begin(), copy.end());
        return copy;
    }
};

class ThumbPool : public ::testing::Test {
protected:
    ThumbPool() { pause.set(); }
    platform::Event pause;
    std::atomic<bool> quit{false};
    Recorder recorder;
};

TEST_F(ThumbPool, PostsEachTwentiethTaskAndTheLastOnce)
{
    struct Case {
        std::size_t tasks;
        std::vector<std::pair<std::size_t, std::size_t>> posts;
    };
    const Case cases[] = {
        {45, {{20, 45}, {40, 45}, {45, 45}}},
        {40, {{20, 40}, {40, 40}}},
        {3, {{3, 3}}},
    };
    for (const auto& c : cases) {
        Recorder rec;
        const auto tasks = tasks_of(c.tasks);
        const auto result = tagmend::run_thumb_pool(
            tasks, 4, [&](const ThumbTask& t) { rec.record(t); return true; }, rec.progress(), pause, quit);
        EXPECT_EQ(result.done, c.tasks);
        EXPECT_EQ(result.written, c.tasks);
        EXPECT_EQ(rec.sorted_posts(), c.posts) << c.tasks << " tasks";
        EXPECT_EQ(rec.ran.size(), c.tasks);
        EXPECT_EQ(std::set<std::string>(rec.ran.begin(), rec.ran.end()).size(), c.tasks) << "a task ran twice";
    }
}

TEST_F(ThumbPool, EachThreadIsToldItsNextPhotoAndMakesItNextUntilAPauseOrQuit)
{
    // 30 photos of two widths on 3 threads: every call names as its next photo the photo the same
    // thread makes in its next call, or none; every photo is made once. The last 3 photos, no more
    // than the threads, are named to none: each goes to the thread that is free first.
    std::vector<ThumbTask> tasks;
    for (int photo = 0; photo < 30; ++photo) {
        for (const int width : {300, 600}) {
            tasks.push_back({"/photos/" + std::to_string(photo) + ".jpg", width});
        }
    }
    std::mutex mutex;
    std::map<std::thread::id, std::vector<std::pair<std::string, std::string>>> calls;  // (photo, next photo)
    const tagmend::ThumbAheadWork work = [&](std::span<const ThumbTask> taken, std::span<const ThumbTask> next) {
        EXPECT_EQ(taken.size(), 2U);
        EXPECT_TRUE(next.empty() || next.size() == 2U);
        const std::scoped_lock guard(mutex);
        calls[std::this_thread::get_id()].emplace_back(taken.front().path, next.empty() ? "" : next.front().path);
        return taken.size();
    };
    const auto result = tagmend::run_thumb_pool(tasks, 3, work, recorder.progress(), pause, quit);
    EXPECT_EQ(result.done, 60U);
    EXPECT_EQ(result.written, 60U);
    const std::set<std::string> last{"/photos/27.jpg", "/photos/28.jpg", "/photos/29.jpg"};
    std::set<std::string> made;
    for (const auto& [thread, made_here] : calls) {
        for (std::size_t i = 0; i < made_here.size(); ++i) {
            EXPECT_TRUE(made.insert(made_here[i].first).second) << made_here[i].first << " made twice";
            const std::string after = i + 1 < made_here.size() ? made_here[i + 1].first : "";
            if (made_here[i].second.empty()) {
                EXPECT_TRUE(after.empty() || last.contains(after)) << after << " taken late";
            } else {
                EXPECT_EQ(made_here[i].second, after);
                EXPECT_FALSE(last.contains(made_here[i].second)) << made_here[i].second << " taken ahead";
            }
        }
    }
    EXPECT_EQ(made.size(), 30U);

    // Paused while a thread makes a photo: it is told no next photo, and waits after it. Quit
    // while it makes one: the photo it was told of is still made and counted, and no other.
    for (const bool quitting : {false, true}) {
        SCOPED_TRACE(quitting ? "quit" : "pause");
        platform::Event paused_here;
        paused_here.set();
        std::atomic<bool> quit_here{false};
        std::vector<std::pair<std::string, std::string>> one_thread;
        const tagmend::ThumbAheadWork stopping = [&](std::span<const ThumbTask> taken, std::span<const ThumbTask> next) {
            one_thread.emplace_back(taken.front().path, next.empty() ? "" : next.front().path);
            if (one_thread.size() == 2) {
                if (quitting) {
                    quit_here.store(true);
                } else {
                    paused_here.clear();
                }
            }
            // The photo made while paused (told of no next one) resumes the run once it is made.
            if (!quitting && one_thread.size() == 3) {
                paused_here.set();
            }
            return taken.size();
        };
        const auto stopped = tagmend::run_thumb_pool(tasks, 1, stopping, recorder.progress(), paused_here, quit_here);
        ASSERT_GE(one_thread.size(), 2U);
        EXPECT_EQ(one_thread[1].second, "/photos/2.jpg") << "told before the pause or quit";
        if (quitting) {
            ASSERT_EQ(one_thread.size(), 3U);
            EXPECT_EQ(one_thread[2], (std::pair<std::string, std::string>{"/photos/2.jpg", ""}));
            EXPECT_EQ(stopped.done, 6U);
        } else {
            ASSERT_EQ(one_thread.size(), 30U);
            EXPECT_EQ(one_thread[2], (std::pair<std::string, std::string>{"/photos/2.jpg", ""}))
                << "told of no next photo while paused";
            EXPECT_EQ(one_thread[3].second, "/photos/4.jpg");
            EXPECT_EQ(stopped.done, 60U);
        }
    }
}

TEST_F(ThumbPool, TasksOfOnePhotoAreTakenTogetherAndEachTwentiethIsPostedOnce)
{
    // 21 photos of two widths and one of three: groups of 2 pass 20 and 40 without landing on them.
    std::vector<ThumbTask> tasks;
    for (int photo = 0; photo < 22; ++photo) {
        for (const int width : photo == 10 ? std::vector<int>{300, 600, 900} : std::vector<int>{300, 600}) {
            tasks.push_back({"/photos/" + std::to_string(photo) + ".jpg", width});
        }
    }
    std::mutex mutex;
    std::vector<std::vector<ThumbTask>> groups;
    const auto result = tagmend::run_thumb_pool(
        tasks, 4,
        [&](std::span<const ThumbTask> taken) {
            const std::scoped_lock guard(mutex);
            groups.emplace_back(taken.begin(), taken.end());
            return taken.size() - 1;  // one of each photo's files is not written
        },
        recorder.progress(), pause, quit);
    EXPECT_EQ(result.done, 45U);
    EXPECT_EQ(result.written, 23U);
    EXPECT_EQ(recorder.sorted_posts(),
              (std::vector<std::pair<std::size_t, std::size_t>>{{20, 45}, {40, 45}, {45, 45}}));
    ASSERT_EQ(groups.size(), 22U);
    std::vector<ThumbTask> all;
    for (const auto& group : groups) {
        EXPECT_EQ(group.size(), group.front().path == "/photos/10.jpg" ? 3U : 2U);
        for (const auto& task : group) {
            EXPECT_EQ(task.path, group.front().path);
            all.push_back(task);
        }
    }
    std::sort(all.begin(), all.end(), [](const ThumbTask& a, const ThumbTask& b) {
        return std::tie(a.path, a.width) < std::tie(b.path, b.width);
    });
    auto expected = tasks;
    std::sort(expected.begin(), expected.end(), [](const ThumbTask& a, const ThumbTask& b) {
        return std::tie(a.path, a.width) < std::tie(b.path, b.width);
    });
    EXPECT_EQ(all, expected);
}

TEST_F(ThumbPool, StartsEveryWorkerEvenForFewerTasks)
{
    // Each task holds its thread until all three have started, so three threads must run them.
    std::mutex mutex;
    std::condition_variable all_in;
    int inside = 0;
    const auto tasks = tasks_of(3);
    const auto result = tagmend::run_thumb_pool(
        tasks, 8,
        [&](const ThumbTask& t) {
            recorder.record(t);
            std::unique_lock lock(mutex);
            ++inside;
            all_in.notify_all();
            all_in.wait(lock, [&] { return inside == 3; });
            return false;
        },
        recorder.progress(), pause, quit);
    EXPECT_EQ(result.done, 3U);
    EXPECT_EQ(result.written, 0U);
    EXPECT_EQ(recorder.threads.size(), 3U);
    EXPECT_EQ(recorder.sorted_posts(), (std::vector<std::pair<std::size_t, std::size_t>>{{3, 3}}));
}

TEST_F(ThumbPool, QuitPartWayDropsTheRestAndKeepsTheLastPost)
{
    std::size_t calls = 0;
    const auto tasks = tasks_of(100);
    const auto result = tagmend::run_thumb_pool(
        tasks, 1,
        [&](const ThumbTask&) {
            if (++calls == 57) {
                quit = true;
            }
            return true;
        },
        recorder.progress(), pause, quit);
    EXPECT_EQ(result.done, 57U);
    EXPECT_EQ(recorder.sorted_posts(), (std::vector<std::pair<std::size_t, std::size_t>>{{20, 100}, {40, 100}}));
}

TEST_F(ThumbPool, PausedWorkerWaitsAndOnQuitTakesOneMoreTask)
{
    std::mutex mutex;
    std::condition_variable changed;
    bool first_done = false;
    std::size_t calls = 0;
    const auto tasks = tasks_of(10);
    tagmend::ThumbPoolResult result;
    std::thread action([&] {
        result = tagmend::run_thumb_pool(
            tasks, 1,
            [&](const ThumbTask&) {
                if (++calls == 1) {
                    pause.clear();
                    const std::scoped_lock guard(mutex);
                    first_done = true;
                    changed.notify_all();
                }
                return true;
            },
            recorder.progress(), pause, quit);
    });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return first_done; });
    }
    // Quit only once the worker is held at its pause.
    while (pause.waiting() == 0) {
        std::this_thread::yield();
    }
    quit = true;
    pause.set();
    action.join();
    EXPECT_EQ(result.done, 2U);
    EXPECT_TRUE(recorder.sorted_posts().empty());
}

TEST_F(ThumbPool, RowsRecordedFromManyThreadsAreAllWrittenInBatchesAndTheRestAtTheEnd)
{
    testing_kit::TempFolder folder;
    suite::MetadataCache cache(folder.path() / "imagecache.db");
    constexpr std::size_t PER_THREAD = 300;
    std::set<std::pair<std::string, int>> asked;
    {
        tagmend::ThumbRows rows{cache};
        {
            std::vector<std::jthread> threads;
            for (int t = 0; t < 4; ++t) {
                threads.emplace_back([&rows, t] {
                    for (std::size_t i = 0; i < PER_THREAD; ++i) {
                        const std::string photo = "/photos/" + std::to_string(t) + "/" + std::to_string(i) + ".jpg";
                        rows.record(photo, 300, "/thumbs/" + std::to_string(t) + "-" + std::to_string(i) + ".jpg");
                    }
                });
            }
        }
        // Whole batches are written while the rows come; only the rest waits for the end.
        EXPECT_EQ(cache.count_thumbs(), static_cast<std::int64_t>(4 * PER_THREAD / tagmend::ThumbRows::THUMB_ROWS_PER_WRITE *
                                                                  tagmend::ThumbRows::THUMB_ROWS_PER_WRITE));
        rows.record("/photos/last.jpg", 600, "/thumbs/last.jpg");
    }
    EXPECT_EQ(cache.count_thumbs(), static_cast<std::int64_t>(4 * PER_THREAD + 1));
    std::map<std::pair<std::string, int>, std::string> written;
    for (const auto& entry : cache.all_thumb_entries()) {
        written[{entry.path, entry.width}] = entry.thumb_path;
    }
    EXPECT_EQ(written[std::make_pair(std::string{"/photos/2/17.jpg"}, 300)], "/thumbs/2-17.jpg");
    EXPECT_EQ(written[std::make_pair(std::string{"/photos/last.jpg"}, 600)], "/thumbs/last.jpg");
}

TEST_F(ThumbPool, RealTaskWritesFilesAndRowsAndCountsADamagedPhotoWithNeither)
{
    testing_kit::start_vips();
    testing_kit::TempFolder folder;
    const fs::path thumbs = folder.path() / "thumbcache";
    fs::create_directories(thumbs);
    testing_kit::PhotoSpec spec;
    spec.width = 800;
    spec.height = 600;
    const std::string good = testing_kit::make_photo(folder.path(), "good.jpg", spec).string();
    const std::string damaged =
        testing_kit::write_file(folder.path() / "damaged.jpg", std::string("\xFF\xD8\xFF\xE0 not a photo")).string();
    suite::MetadataCache cache(folder.path() / "imagecache.db");
    const std::vector<ThumbTask> tasks = {{good, 300}, {good, 600}, {damaged, 300}, {damaged, 600}};
    const auto result =
        tagmend::run_thumb_pool(tasks, 3, tagmend::thumbnail_entry_work(cache, thumbs), recorder.progress(), pause, quit);
    EXPECT_EQ(result.done, 4U);
    EXPECT_EQ(result.written, 2U);
    EXPECT_EQ(recorder.sorted_posts(), (std::vector<std::pair<std::size_t, std::size_t>>{{4, 4}}));
    std::map<std::pair<std::string, int>, std::string> rows;
    for (const auto& entry : cache.all_thumb_entries()) {
        rows[{entry.path, entry.width}] = entry.thumb_path;
    }
    for (const int width : {300, 600}) {
        const fs::path file = thumbs / suite::thumb_cache_key(good, width);
        EXPECT_TRUE(fs::is_regular_file(file)) << width;
        EXPECT_EQ(rows[std::make_pair(good, width)], file.string());
        EXPECT_EQ(rows.count(std::make_pair(damaged, width)), 0U);
        EXPECT_FALSE(fs::exists(thumbs / suite::thumb_cache_key(damaged, width)));
    }

    // Both widths of a photo made from one read of it: the same files and rows.
    const fs::path together = folder.path() / "together";
    fs::create_directories(together);
    suite::MetadataCache other(folder.path() / "other.db");
    Recorder photos;
    const auto grouped = tagmend::run_thumb_pool(tasks, 3, tagmend::thumbnail_entries_work(other, together),
                                                 photos.progress(), pause, quit);
    EXPECT_EQ(grouped.done, 4U);
    EXPECT_EQ(grouped.written, 2U);
    EXPECT_EQ(photos.sorted_posts(), (std::vector<std::pair<std::size_t, std::size_t>>{{4, 4}}));
    EXPECT_EQ(other.count_thumbs(), 2);
    for (const int width : {300, 600}) {
        const std::string key = suite::thumb_cache_key(good, width);
        EXPECT_EQ(testing_kit::read_file(together / key), testing_kit::read_file(thumbs / key)) << width;
        EXPECT_FALSE(fs::exists(together / suite::thumb_cache_key(damaged, width)));
    }
}

} // namespace
