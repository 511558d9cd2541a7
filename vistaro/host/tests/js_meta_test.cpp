// The page's record of one image and the runs a slice of stale indices is read in.
#include "vistaro/host/js_meta.hpp"
#include "vistaro/host/stale_runs.hpp"

#include <gtest/gtest.h>

namespace {

using nlohmann::ordered_json;

// The page's record keeps the date in its EXIF form, unlike get_image_info, and rounds the aspect
// from 1.33333 to 1.333. Of the folder's path only the last name is kept.
TEST(JsMeta, KeepsTheKeyOrderTheExifDateAndTheLastFolderName)
{
    vistaro::ImageRecord record;
    record.path = "/photos/Trip 2024/IMG_1.jpg";
    record.name = "IMG_1.jpg";
    record.folder = "/photos/Trip 2024";
    record.meta.aspect = 1.33333;
    record.meta.country = "France";
    record.meta.state = "\xc3\x8e" "le-de-France";
    record.meta.city = "Paris";
    record.meta.sublocation = "Louvre";
    // The literal is split because "e" is a hex digit: unsplit, the escape would run on as \xa9e
    // and no longer fit in a char.
    record.meta.poi = "Mus\xc3\xa9" "e";
    // The closing script tag must come through unchanged, so code that puts this record into a
    // script cannot count on _img_to_js to escape it.
    record.meta.keywords = {"art", "</script>"};
    record.meta.description = "it's \"here\"";
    record.meta.rating = 4;
    record.meta.date = "2024:07:15 14:30:22";
    record.meta.gps_lat = 48.8606;
    record.meta.gps_lon = 2.3376;
    record.meta.personal = 1;
    record.meta.persons = {"Ana"};
    record.meta_loaded = true;

    const ordered_json expected = ordered_json::parse(R"({
        "idx": 12, "aspect": 1.333, "country": "France", "city": "Paris", "poi": "Mus\u00e9e",
        "keywords": ["art", "</script>"], "description": "it's \"here\"", "rating": 4,
        "date": "2024:07:15 14:30:22", "folder": "Trip 2024", "personal": 1, "persons": ["Ana"],
        "name": "IMG_1.jpg", "state": "\u00cele-de-France", "sublocation": "Louvre",
        "gps_lat": 48.8606, "gps_lon": 2.3376})");
    const ordered_json js = vistaro::_img_to_js(12, record);
    EXPECT_EQ(js, expected);
    EXPECT_EQ(js.dump(), expected.dump()); // the same key order
}

TEST(JsMeta, ARootFolderAndAnEmptyRecordGiveEmptyTexts)
{
    vistaro::ImageRecord record;
    record.path = "/a.jpg";
    record.name = "a.jpg";
    record.folder = "/";
    // The path "/" has no last name, so the folder text is empty, as it is for the cleared folder
    // further down. The aspect of a record that never had a size set is 1.333 and not 0.
    const ordered_json js = vistaro::_img_to_js(0, record);
    EXPECT_EQ(js["folder"], "");
    EXPECT_EQ(js["date"], "");
    EXPECT_EQ(js["aspect"], 1.333);
    EXPECT_EQ(js["persons"], ordered_json::array());
    record.folder.clear();
    EXPECT_EQ(vistaro::_img_to_js(0, record)["folder"], "");
}

// A slice of stale indices and the runs it is read in.
struct RunsCase {
    std::vector<std::uint32_t> slice;
    // Each run is its first index and its length, so {5, 3} stands for 5, 6 and 7.
    std::vector<vistaro::IndexRun> runs;
};

TEST(StaleRuns, SplitsASliceIntoRunsOfConsecutiveIndices)
{
    // A run grows only while the next index is exactly one higher. In 1, 3, 4, 9 the step from 1
    // to 3 closes the first run, 3 and 4 join, and 9 stands alone. The slice is not sorted first:
    // 3, 2, 1 stays in its order as three runs of one.
    const RunsCase cases[] = {
        {{}, {}},
        {{4}, {{4, 1}}},
        {{5, 6, 7, 10, 11}, {{5, 3}, {10, 2}}},
        {{0, 1, 2, 3}, {{0, 4}}},
        {{3, 2, 1}, {{3, 1}, {2, 1}, {1, 1}}},
        {{1, 3, 4, 9}, {{1, 1}, {3, 2}, {9, 1}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vistaro::split_runs(c.slice), c.runs) << ::testing::PrintToString(c.slice);
    }
}

} // namespace
