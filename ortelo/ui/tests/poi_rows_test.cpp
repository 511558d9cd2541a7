/*
 * Checks how the chooser's list is put together and how late candidates are filtered, without
 * opening a window. A table of cases feeds candidates and session names to the row builder and
 * compares texts, names and the start of the session rows. A separate test passes existing row
 * names to the late filter, which must let through only what the list lacks.
 */
#include "ortelo/ui/poi_rows.hpp"

#include <gtest/gtest.h>

namespace {

using ortelo::PoiCandidate;
using ortelo::ui::build_poi_rows;
using ortelo::ui::new_late_candidates;

struct RowsCase {
    const char* title;
    std::vector<PoiCandidate> candidates;
    std::vector<std::string> session_names;
    std::vector<std::string> texts;
    // Index just after "Add your own", set even without session rows: 2 in the empty case, equal
    // to the row count.
    int session_start_idx;
};

class PoiRowsTest : public ::testing::TestWithParam<RowsCase> {};

TEST_P(PoiRowsTest, RowsFollowTheModel)
{
    const auto& c = GetParam();
    const auto rows = build_poi_rows(c.candidates, c.session_names);
    EXPECT_EQ(rows.texts, c.texts);
    EXPECT_EQ(rows.session_start_idx, c.session_start_idx);
    // Must stop the test on failure, since the checks below index `names`.
    ASSERT_EQ(rows.names.size(), rows.texts.size());
    EXPECT_FALSE(rows.names.front().has_value());
    EXPECT_EQ(rows.names[static_cast<std::size_t>(c.session_start_idx) - 1], std::optional<std::string>{"__custom__"});
}

// "B" is dropped from the session rows because a candidate has that name. "straße" and "STRASSE"
// fold alike and keep their given order; "Ärm" sorts after "Zoo".
INSTANTIATE_TEST_SUITE_P(
    Cases, PoiRowsTest,
    ::testing::Values(
        RowsCase{"empty", {}, {}, {"  (Save empty POI)", "  + Add your own..."}, 2},
        RowsCase{"typed_and_untyped",
                 {{"Fountain", "amenity"}, {"Old Bridge", ""}},
                 {},
                 {"  (Save empty POI)", "  Fountain  (amenity)", "  Old Bridge", "  + Add your own..."},
                 4},
        RowsCase{"session_sorted_by_folding",
                 {{"B", "OSM (4m)"}},
                 {"cherry", "Banana", "apple", "B"},
                 {"  (Save empty POI)", "  B  (OSM (4m))", "  + Add your own...", "  + apple", "  + Banana",
                  "  + cherry"},
                 3},
        RowsCase{"fold_alike_keep_order_and_non_ascii",
                 {},
                 {"straße", "Zoo", "STRASSE", "Ärm"},
                 {"  (Save empty POI)", "  + Add your own...", "  + straße", "  + STRASSE", "  + Zoo", "  + Ärm"},
                 2},
        RowsCase{"hostile_name_is_plain_text",
                 {{"[exec rm -rf ~]", "$x"}},
                 {"{unbalanced"},
                 {"  (Save empty POI)", "  [exec rm -rf ~]  ($x)", "  + Add your own...", "  + {unbalanced"},
                 3}),
    [](const auto& info) { return std::string{info.param.title}; });

TEST(PoiLateCandidates, OnlyNewNamesOnceComparedExactly)
{
    const std::vector<std::optional<std::string>> names = {std::nullopt, "Fountain", "__custom__", "Cafe"};
    // "fountain" differs from "Fountain" in case and is kept; of the two "Park" entries the first
    // wins, with its type.
    const auto kept = new_late_candidates(
        names, {{"Fountain", "amenity"}, {"fountain", "amenity"}, {"Cafe", ""}, {"Park", "leisure"}, {"Park", "x"}});
    EXPECT_EQ(kept, (std::vector<PoiCandidate>{{"fountain", "amenity"}, {"Park", "leisure"}}));
}

} // namespace
