// Region matching and the merge of one photo's formats, as pure functions.
#include "tagmend/sync/face_merge.hpp"

#include <gtest/gtest.h>

namespace {

using tagmend::FaceRegion;

// Returns a region.
FaceRegion region(std::string name, double x, double y, double w, double h, std::string source = "")
{
    return FaceRegion{std::move(name), x, y, w, h, "Face", std::move(source)};
}

TEST(RegionsMatch, OverlapDecidesAtTheThreshold)
{
    struct Case {
        const char* what;
        FaceRegion a;
        FaceRegion b;
        double threshold;
        bool match;
    };
    const Case cases[] = {
        {"same box", region("", 0.5, 0.5, 0.2, 0.2), region("", 0.5, 0.5, 0.2, 0.2), 0.2, true},
        {"exactly the threshold", region("", 0.5, 0.5, 0.5, 0.25), region("", 0.5, 0.5, 0.5, 0.5), 0.5, true},
        {"just above the overlap", region("", 0.5, 0.5, 0.5, 0.25), region("", 0.5, 0.5, 0.5, 0.5), 0.5001, false},
        {"touching edges", region("", 0.25, 0.5, 0.5, 0.5), region("", 0.75, 0.5, 0.5, 0.5), 0.0, false},
        {"zero width", region("", 0.5, 0.5, 0.0, 0.2), region("", 0.5, 0.5, 0.2, 0.2), 0.0, false},
        {"small neighbours", region("", 0.40, 0.5, 0.1, 0.1), region("", 0.48, 0.5, 0.1, 0.1), 0.2, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tagmend::regions_match(c.a, c.b, c.threshold), c.match) << c.what;
        EXPECT_EQ(tagmend::regions_match(c.b, c.a, c.threshold), c.match) << c.what << " (swapped)";
    }
}

TEST(NameKey, LowerCasesUnicodeAndStripsWhiteSpace)
{
    EXPECT_EQ(tagmend::name_key(" ANNA\u00A0"), "anna");
    EXPECT_EQ(tagmend::name_key("\u00C9LODIE\x1f"), "\u00E9lodie");
    EXPECT_EQ(tagmend::name_key("\u0394\u03A3"), "\u03B4\u03C3");
}

TEST(MergeFaceTags, FormatsMergeIntoMwgWithConflictsAndOrphans)
{
    tagmend::ImageFaceTags tags;
    tags.mwg_regions = {region("Anna", 0.3, 0.3, 0.2, 0.2), region("", 0.8, 0.8, 0.1, 0.1), region("Nobox", 0, 0, 0, 0)};
    tags.mp_regions = {region("anna", 0.31, 0.3, 0.2, 0.2, "mp"), region("Bob", 0.3, 0.31, 0.2, 0.2, "mp"),
                       region("Eve", 0.8, 0.8, 0.1, 0.1, "mp"), region("Dan", 0.6, 0.1, 0.1, 0.1, "mp"),
                       region("Dan2", 0.6, 0.1, 0.1, 0.1, "mp"), region("NoCoords", 0.5, 0.5, 0, 0, "mp")};
    tags.acdsee_regions = {region("Bob", 0.3, 0.3, 0.2, 0.2, "acdsee"), region("bob", 0.3, 0.3, 0.21, 0.2, "acdsee"),
                           region("", 0.6, 0.1, 0.1, 0.1, "acdsee"), region("Carl", 0.6, 0.1, 0.1, 0.1, "acdsee"),
                           region("", 0.1, 0.9, 0.1, 0.1, "acdsee")};
    tags.iptc_names = {"ANNA", "Bob", "Zoe", "Zoe", "eve"};
    const auto result = tagmend::merge_face_tags(tags);

    ASSERT_EQ(result.merged.size(), 6U);
    EXPECT_EQ(result.merged[0].name, "Anna");
    EXPECT_EQ(result.merged[0].source, "mwg");
    EXPECT_EQ(result.merged[1].name, "Eve"); // the unnamed MWG region takes the only name known
    EXPECT_EQ(result.merged[2].name, "Nobox");
    EXPECT_EQ(result.merged[3].name, "Dan"); // no MWG counterpart: appended
    EXPECT_EQ(result.merged[4].name, "Dan2"); // never matched with a region of its own format
    EXPECT_EQ(result.merged[5].name, "");    // unnamed, matches nothing: carried through
    EXPECT_EQ(result.merged[5].source, "acdsee");
    ASSERT_EQ(result.conflicts.size(), 2U);
    using Options = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(result.conflicts[0].options,
              (Options{{"Anna", "mwg"}, {"Bob", "mp"}, {"Bob", "acdsee"}, {"bob", "acdsee"}}));
    EXPECT_DOUBLE_EQ(result.conflicts[0].region_area[0], 0.3);
    EXPECT_EQ(result.conflicts[1].options, (Options{{"Dan", "mp"}, {"Carl", "acdsee"}}));
    EXPECT_EQ(result.orphan_names, (std::vector<std::string>{"Bob", "Zoe", "Zoe"}));
}

TEST(MergeFaceTags, SimpleCases)
{
    const tagmend::ImageFaceTags empty;
    const auto none = tagmend::merge_face_tags(empty);
    EXPECT_TRUE(none.merged.empty() && none.conflicts.empty() && none.orphan_names.empty());

    tagmend::ImageFaceTags mp_only;
    mp_only.mp_regions = {region("A", 0.5, 0.5, 0.2, 0.2, "mp"), region("B", 0.52, 0.5, 0.2, 0.2, "mp")};
    mp_only.acdsee_regions = {region("A", 0.5, 0.5, 0.2, 0.2, "acdsee")};
    const auto merged = tagmend::merge_face_tags(mp_only);
    ASSERT_EQ(merged.merged.size(), 2U);
    EXPECT_TRUE(merged.conflicts.empty());
    EXPECT_EQ(mp_only.mp_regions[0].source, "mp"); // input untouched
}

} // namespace
