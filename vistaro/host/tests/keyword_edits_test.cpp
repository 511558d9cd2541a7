// The keyword rules of saves that apply the user's edits to what a photo holds now.
#include "vistaro/host/keyword_edits.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Keywords = std::vector<std::string>;

struct EditCase {
    const char* name;
    Keywords now;    // what the photo holds when the save reads it
    Keywords shown;  // what the page showed
    Keywords edited; // what the user left in the page
    Keywords after;
};

class KeywordEdits : public ::testing::TestWithParam<EditCase> {};

TEST_P(KeywordEdits, ApplyOnlyWhatTheUserChanged)
{
    const EditCase& c = GetParam();
    EXPECT_EQ(vistaro::apply_keyword_edits(c.now, c.shown, c.edited), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, KeywordEdits,
    ::testing::Values(
        EditCase{"AnAddedKeywordJoinsWhatAnotherProgramAdded", {"a", "b", "c"}, {"a", "b"}, {"a", "b", "d"},
                 {"a", "b", "c", "d"}},
        EditCase{"ARemovedKeywordGoesAndTheOthersStay", {"a", "b", "c"}, {"a", "b"}, {"b"}, {"b", "c"}},
        EditCase{"AKeywordAnotherProgramRemovedStaysRemoved", {"b"}, {"a", "b"}, {"a", "b", "d"}, {"b", "d"}},
        EditCase{"AnAddedKeywordThePhotoHoldsIsNotDoubled", {"a", "d"}, {"a"}, {"a", "d"}, {"a", "d"}},
        EditCase{"EveryCopyOfARemovedKeywordGoes", {"a", "x", "a"}, {"a", "x"}, {"x"}, {"x"}},
        EditCase{"CaseAndBlanksCountAsOtherKeywords", {"Room #12", "sea "}, {"Room #12", "sea "}, {"room #12", "sea"},
                 {"room #12", "sea"}},
        EditCase{"NoEditKeepsThePhotosList", {"c", "a", "b"}, {"a", "b"}, {"a", "b"}, {"c", "a", "b"}},
        EditCase{"AReorderIsNoEdit", {"a", "b"}, {"a", "b"}, {"b", "a"}, {"a", "b"}}),
    [](const auto& info) { return std::string{info.param.name}; });

TEST(AppendedKeywords, AddEachMissingKeywordOnceAndKeepThePhotosOwn)
{
    EXPECT_EQ(vistaro::appended_keywords({"Beach", "dog", "dog"}, {"beach", "dog", "sea", "sea"}),
              (Keywords{"Beach", "dog", "dog", "beach", "sea"}));
    EXPECT_EQ(vistaro::appended_keywords({}, {"sea"}), Keywords{"sea"});
}

} // namespace
