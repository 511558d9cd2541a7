// The private marker's keyword rules and the private lock's password check against config.json
// files made here.
#include "vistaro/host/private_marker.hpp"
#include "vistaro/host/private_password.hpp"

#include "platform/password_hash.hpp"
#include "testing/file_io.hpp"
#include "testing/temp_folder.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Keywords = std::vector<std::string>;

// The name becomes the suffix of the generated test's name, so it must be unique in its table and
// made of letters and digits.
struct KeywordCase {
    const char* name;
    Keywords before;
    bool mark;
    Keywords after;
};

class PrivateKeywords : public ::testing::TestWithParam<KeywordCase> {};

TEST_P(PrivateKeywords, FollowTheMarkAndUnmarkRules)
{
    EXPECT_EQ(vistaro::private_keywords(GetParam().before, GetParam().mark), GetParam().after);
}

// Marking keeps the first of each repeated keyword and appends "private" only when that exact
// spelling is missing, so "Private" stays and gains a second, lower-case entry. Unmarking is
// looser about case but touches nothing else: {"Private", "city", "private", "PRIVATE"} leaves
// {"city"}, while "private " with its trailing space and the repeated "a" both survive.
INSTANTIATE_TEST_SUITE_P(
    Rules, PrivateKeywords,
    ::testing::Values(
        KeywordCase{"MarkAppendsAndDropsRepeats", {"beach", "sea", "beach"}, true, {"beach", "sea", "private"}},
        KeywordCase{"MarkAgainChangesNothing", {"beach", "sea", "private"}, true, {"beach", "sea", "private"}},
        KeywordCase{"MarkKeepsAPrivateInPlace", {"private", "city"}, true, {"private", "city"}},
        KeywordCase{"MarkComparesExactly", {"Private"}, true, {"Private", "private"}},
        KeywordCase{"MarkEmpty", {}, true, {"private"}},
        KeywordCase{"UnmarkDropsEveryCase", {"Private", "city", "private", "PRIVATE"}, false, {"city"}},
        KeywordCase{"UnmarkKeepsRepeats", {"a", "a", "private", "b"}, false, {"a", "a", "b"}},
        KeywordCase{"UnmarkKeepsLookalikes", {"private ", "privately", "pri\nvate"}, false, {"private ", "privately", "pri\nvate"}},
        KeywordCase{"LineBreakStaysOneKeyword", {"two\nlines"}, true, {"two\nlines", "private"}}),
    [](const auto& info) { return std::string{info.param.name}; });

// Returns what a photo holding `keywords` and the private label when `personal` was read to hold.
vistaro::PhotoNow photo_now(Keywords keywords, bool personal, suite::IptcBefore iptc = suite::IptcBefore::present)
{
    vistaro::PhotoNow now;
    now.meta.keywords = std::move(keywords);
    // The label state is a number here, 1 for set and 0 for not set.
    now.meta.personal = personal ? 1 : 0;
    now.iptc = iptc;
    return now;
}

// The label and the keywords are compared with the request separately, so either part can be left
// out of the write, and a photo that already matches gets no assignments.
TEST(PrivateMarkerWrite, ChangesOnlyWhatIsNotAsAskedYet)
{
    const vistaro::PhotoWrite mark = vistaro::private_marker_write("/p/a.jpg", photo_now({"sea"}, false), true);
    EXPECT_EQ(mark.path, "/p/a.jpg");
    // Order matters in this list: the label comes first, then an empty value for both keyword
    // fields, then one pair per keyword in the photo's order. The old keyword "sea" is written
    // again because the whole list is replaced, not added to.
    EXPECT_EQ(mark.assignments, (std::vector<vistaro::TagValue>{{"XMP-xmp:Label", "private"},
                                                                 {"IPTC:Keywords", ""},
                                                                 {"XMP-dc:Subject", ""},
                                                                 {"IPTC:Keywords", "sea"},
                                                                 {"XMP-dc:Subject", "sea"},
                                                                 {"IPTC:Keywords", "private"},
                                                                 {"XMP-dc:Subject", "private"}}));
    // The label alone, the keywords alone, or nothing at all.
    EXPECT_EQ(vistaro::private_marker_write("/p/a.jpg", photo_now({"sea", "private"}, false), true).assignments,
              (std::vector<vistaro::TagValue>{{"XMP-xmp:Label", "private"}}));
    // No label was read, so none is touched. Dropping "Private" leaves no keywords, and only the
    // two empty assignments remain.
    EXPECT_EQ(vistaro::private_marker_write("/p/a.jpg", photo_now({"Private"}, false), false).assignments,
              (std::vector<vistaro::TagValue>{{"IPTC:Keywords", ""}, {"XMP-dc:Subject", ""}}));
    EXPECT_TRUE(vistaro::private_marker_write("/p/a.jpg", photo_now({"private"}, true), true).assignments.empty());
    EXPECT_TRUE(vistaro::private_marker_write("/p/a.jpg", photo_now({"sea"}, false), false).assignments.empty());
    const vistaro::PhotoWrite unmark =
        vistaro::private_marker_write("/p/a.jpg", photo_now({"private"}, true, suite::IptcBefore::absent), false);
    // Unmarking a labelled photo still puts the label ahead of the keyword fields.
    EXPECT_EQ(unmark.assignments.front(), (vistaro::TagValue{"XMP-xmp:Label", ""}));
    // What was read about the IPTC block travels with the write unchanged; the helper's default is
    // present, so this case passes absent to tell the two apart.
    EXPECT_EQ(unmark.iptc_before, suite::IptcBefore::absent);
}

// What config.json holds for one password case; nothing: no file at all.
struct PasswordCase {
    const char* name;
    std::optional<std::string> config;
    std::string entered;
    nlohmann::ordered_json verdict;
};

class PrivatePassword : public ::testing::TestWithParam<PasswordCase> {};

// An ordered_json object compares its keys in order too, so "ok" has to stay ahead of "reason" in
// these verdicts.
const nlohmann::ordered_json OK = {{"ok", true}};
const nlohmann::ordered_json WRONG = {{"ok", false}, {"reason", "wrong"}};
const nlohmann::ordered_json NONE = {{"ok", false}, {"reason", "no_password"}};

// Returns config.json text whose private password is `stored`.
std::string with_password(const std::string& stored)
{
    // Building the text through the JSON library escapes whatever the stored password contains.
    // The exiftool_path entry is a neighbour that the check has to read past.
    return nlohmann::json{{"exiftool_path", ""}, {"settings", {{"private_password", stored}}}}.dump();
}

TEST_P(PrivatePassword, GivesTheVerdictAndLeavesTheFileAsItWas)
{
    // Each case gets its own folder, so a file from another case can't stand in for the missing
    // one.
    const testing_kit::TempFolder data;
    const fs::path config = data.path() / "config.json";
    if (GetParam().config) {
        testing_kit::write_file(config, *GetParam().config);
    }
    const nlohmann::ordered_json verdict = vistaro::check_private_password(config, GetParam().entered);
    EXPECT_EQ(verdict, GetParam().verdict);
    // Both outcomes are checked after the verdict: an existing file must keep its exact bytes, and
    // a missing one must not be created by the check.
    if (GetParam().config) {
        EXPECT_EQ(testing_kit::read_file(config), *GetParam().config) << "the photo browser never writes config.json";
    } else {
        EXPECT_FALSE(fs::exists(config));
    }
}

// Hashed and plain passwords both match exactly, including case and trailing spaces. A stored
// value that looks like a hash but is broken is not compared as plain text: entering the very same
// "pbkdf2_sha256$x" gives WRONG. A byte order mark before the JSON is accepted. A file that can't
// be parsed, settings that aren't an object, and a stored number such as 1234 all count as having
// no password, so entering "1234" gives NONE, not WRONG.
INSTANTIATE_TEST_SUITE_P(
    Table, PrivatePassword,
    ::testing::Values(
        PasswordCase{"HashRight", with_password(platform::hash_password("Sesam öffne")), "Sesam öffne", OK},
        PasswordCase{"HashWrong", with_password(platform::hash_password("Sesam öffne")), "sesam öffne", WRONG},
        PasswordCase{"HashTrailingSpace", with_password(platform::hash_password("Sesam")), "Sesam ", WRONG},
        PasswordCase{"BrokenHashMatchesNothing", with_password("pbkdf2_sha256$x"), "pbkdf2_sha256$x", WRONG},
        PasswordCase{"PlainRight", with_password("geheim"), "geheim", OK},
        PasswordCase{"PlainTrailingSpace", with_password("geheim"), "geheim ", WRONG},
        PasswordCase{"PlainCase", with_password("geheim"), "Geheim", WRONG},
        PasswordCase{"PlainWithBom", "\xEF\xBB\xBF" + with_password("geheim"), "geheim", OK},
        PasswordCase{"NoFile", std::nullopt, "geheim", NONE},
        PasswordCase{"NoSettings", R"({"exiftool_path": ""})", "", NONE},
        PasswordCase{"SettingsNotAnObject", R"({"settings": "geheim"})", "geheim", NONE},
        PasswordCase{"NoKey", R"({"settings": {"ai_api_key": ""}})", "", NONE},
        PasswordCase{"EmptyForEmpty", with_password(""), "", NONE},
        PasswordCase{"EmptyForText", with_password(""), "geheim", NONE},
        PasswordCase{"NotText", R"({"settings": {"private_password": 1234}})", "1234", NONE},
        PasswordCase{"NotJson", "{\"settings\": {\"private_password\": \"geheim\"", "geheim", NONE}),
    [](const auto& info) { return std::string{info.param.name}; });

} // namespace
