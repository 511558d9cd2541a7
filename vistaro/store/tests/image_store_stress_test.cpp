// Rescans racing batch reads, rating writes and views on real photos: every thread finishes, and
// the list left current is consistent (each record under its own rating once). Built also on its
// own with ThreadSanitizer.
#include "vistaro/store/image_store.hpp"
#include "testing/photo_fixtures.hpp"
#include "testing/temp_folder.hpp"
#include "vistaro/store/metadata_cache.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Four threads share one store without any lock of their own, so the order between their calls is
// left open. Return values are therefore ignored while they run; the state is checked after the
// joins.
TEST(ImageStoreStress, RescansRaceReadsRatingsAndViews)
{
    const testing_kit::TempFolder data;
    const testing_kit::TempFolder photos;
    std::filesystem::create_directory(photos.path() / "sub");
    for (int i = 0; i < 4; ++i) {
        // The photos carry "kw0" and "kw1" by turns; the filter "kw" below finds both, as keywords
        // match by part of their text.
        testing_kit::make_photo(photos.path(), "p" + std::to_string(i) + ".jpg",
                                {.tags = {{"XMP-dc:Subject", "kw" + std::to_string(i % 2)}}});
        testing_kit::make_photo(photos.path() / "sub", "s" + std::to_string(i) + ".jpg");
    }
    vistaro::StartupValues values{data.path(), suite::ExiftoolSearchPlaces{}};
    values.exiftool().init_exiftool();
    const auto cache = vistaro::open_metadata_cache(data.path());
    vistaro::ImageStore store{values, cache.get()};
    ASSERT_EQ(store.scan(photos.path(), false), 4U);

    std::atomic<int> done{0};
    std::vector<std::thread> threads;
    // Scans alternate between eight photos and four, each replacing the current list under the
    // other threads. The last pass has i = 39, which is odd, so the list left at the end has the
    // four of the top folder.
    threads.emplace_back([&] {
        for (int i = 0; i < 40; ++i) {
            (void)store.scan(photos.path(), i % 2 == 0);
        }
        ++done;
    });
    threads.emplace_back([&] {
        for (int i = 0; i < 4; ++i) {
            (void)store.read_metadata_batch(0, 50);
        }
        ++done;
    });
    // Positions 0 to 3 exist in the short list as well as in the long one, and they get the
    // ratings 1 to 4.
    threads.emplace_back([&] {
        for (int i = 0; i < 4; ++i) {
            (void)store.write_rating(static_cast<std::size_t>(i) % 4, i + 1);
        }
        ++done;
    });
    threads.emplace_back([&] {
        // Each call may meet a newer list than the call before it. Position 7, filtered from eight
        // photos, may be sorted against a list of four, so the views must bear positions past the
        // end. record is asked for 0 to 8, and 8 is past the end of both lists.
        for (int i = 0; i < 300; ++i) {
            const auto kept = store.apply_filters("", i % 3, std::vector<std::string>{"kw"});
            const auto order = store.apply_sort(kept, i % 2 == 0 ? "rating" : "name", i % 4 < 2);
            (void)store.apply_grouping(order, "keyword");
            (void)store.get_all_keywords();
            (void)store.get_all_locations();
            (void)store.record(static_cast<std::size_t>(i) % 9);
        }
        ++done;
    });
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(done.load(), 4);

    // One list is held for the whole check, so records and rating index are compared within the
    // same list.
    const auto list = store.current();
    for (std::size_t idx = 0; idx < list->size(); ++idx) {
        const int rating = list->record(idx)->meta.rating;
        const auto rated = list->rated(rating);
        // A count of 0 would mean a rating write lost the photo from its index; 2 would mean it
        // was entered twice.
        EXPECT_EQ(std::count(rated.begin(), rated.end(), static_cast<std::uint32_t>(idx)), 1) << idx;
    }
    // The registry works in the background; waiting here lets it finish while the data folder
    // still exists. The limit turns a hang into a failure.
    ASSERT_TRUE(values.corrupt_registry().wait_until_idle(std::chrono::seconds{10}));
}

} // namespace
