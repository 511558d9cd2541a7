// The IPTC/XMP sync rule and the reading of answer objects, as pure functions.
#include "suite/exiftool/exact_json.hpp"
#include "tagmend/sync/field_reader.hpp"
#include "tagmend/sync/field_sync.hpp"
#include "tagmend/sync/json_values.hpp"

#include <gtest/gtest.h>

namespace {

using tagmend::ChangeRecord;
using tagmend::FieldRecord;
using Items = std::vector<std::string>;

// Returns a record with the given pairs.
FieldRecord record(std::initializer_list<std::pair<const std::string, tagmend::FieldPair>> pairs)
{
    // Sets the pairs and leaves the flags at their defaults, which stand for a photo that was
    // read, can hold IPTC and does hold some. Tests of other states change the flags afterwards.
    FieldRecord r;
    r.pairs = pairs;
    return r;
}

// Used together, these two renew the digest only if it matched the IPTC before the write: "-=old"
// is a condition on the current value, and "=new" then stores the one for the new IPTC. A digest
// that was already out of date stays as it is.
constexpr const char* DIGEST_OLD = "-Photoshop:IPTCDigest-=old";
constexpr const char* DIGEST_NEW = "-Photoshop:IPTCDigest=new";

// Returns the last command of a built write.
std::vector<std::string> write_command(const suite::ExiftoolArgs& args)
{
    // The write itself comes last; commands that prepare the IPTC character set, if there are any,
    // stand before it.
    return args.commands().back();
}

// Checks the exact arguments for each kind of difference. No photo is touched, so the path does
// not need to exist.
TEST(SyncRule, MasterValueDecidesPerField)
{
    struct Case {
        const char* what;
        // Within a pair the IPTC items come first and the XMP items second.
        FieldRecord fields;
        bool iptc_master;
        std::vector<std::string> assignments; // between "-overwrite_original" (and the UTF-8 mark) and the path
        std::vector<ChangeRecord> changes;
    };
    // An empty master does not erase the other side but is filled from it, whatever the flag says.
    // A list is first cleared with a bare "=" and then set one item at a time, so "Smith, John"
    // stays one keyword. Blank keywords are still a value: they win over "c", but nothing is added
    // after the clearing.
    const Case cases[] = {
        {"case differs", record({{"City", {{"Paris"}, {"paris"}}}}), true, {DIGEST_OLD, DIGEST_NEW, "-XMP-photoshop:City=Paris"},
         {{"City", "paris", "Paris", "XMP←IPTC"}}},
        {"empty master is filled", record({{"City", {{}, {"Lyon"}}}}), true,
         {"-IPTC:CodedCharacterSet=UTF8", DIGEST_OLD, DIGEST_NEW, "-IPTC:City=Lyon"}, {{"City", "", "Lyon", "IPTC←XMP"}}},
        {"XMP master fills XMP in its default language", record({{"Description", {{"Cap"}, {}}}}), false,
         {DIGEST_OLD, DIGEST_NEW, "-XMP-dc:Description-x-default=Cap"},
         {{"Description", "", "Cap", "XMP←IPTC"}}},
        {"keywords keep their items", record({{"Keywords", {{"Smith, John", "b"}, {"c"}}}}), true,
         {DIGEST_OLD, DIGEST_NEW, "-XMP-dc:Subject=", "-XMP-dc:Subject=Smith, John", "-XMP-dc:Subject=b"},
         {{"Keywords", "c", "Smith, John, b", "XMP←IPTC"}}},
        {"blank keywords only clear", record({{"Keywords", {{"  "}, {"c"}}}}), true,
         {DIGEST_OLD, DIGEST_NEW, "-XMP-dc:Subject="},
         {{"Keywords", "c", "  ", "XMP←IPTC"}}},
        {"number-like text stays", record({{"Sublocation", {{"1.50"}, {"1.5"}}}}), false,
         {"-IPTC:CodedCharacterSet=UTF8", DIGEST_OLD, DIGEST_NEW, "-IPTC:Sub-location=1.5"},
         {{"Sublocation", "1.50", "1.5", "IPTC←XMP"}}},
        {"a long value reaches IPTC cut, and the record says so",
         record({{"State", {{}, {"Province/State (Core) (ref2019.1)"}}}}), false,
         {"-IPTC:CodedCharacterSet=UTF8", DIGEST_OLD, DIGEST_NEW, "-IPTC:Province-State=Province/State (Core) (ref2019.1"},
         {{"State", "", "Province/State (Core) (ref2019.1 (cut to 32 bytes for IPTC)", "IPTC←XMP"}}},
        {"each keyword is cut alone", record({{"Keywords", {{}, {std::string(70, 'k'), "b"}}}}), true,
         {"-IPTC:CodedCharacterSet=UTF8", DIGEST_OLD, DIGEST_NEW, "-IPTC:Keywords=", "-IPTC:Keywords=" + std::string(64, 'k'),
          "-IPTC:Keywords=b"},
         {{"Keywords", "", std::string(64, 'k') + " (cut to 64 bytes for IPTC), b", "IPTC←XMP"}}},
    };
    for (const auto& c : cases) {
        const auto [args, changes] = tagmend::_build_sync_args("/photos/a.jpg", c.fields, c.iptc_master);
        ASSERT_TRUE(args.has_value()) << c.what;
        auto command = write_command(*args);
        EXPECT_EQ(command.front(), "-overwrite_original") << c.what;
        EXPECT_EQ(command.back(), "/photos/a.jpg") << c.what;
        // Drops the leading option and the trailing path, so the order of the assignments in
        // between is checked as well.
        EXPECT_EQ(std::vector<std::string>(command.begin() + 1, command.end() - 1), c.assignments) << c.what;
        EXPECT_EQ(changes, c.changes) << c.what;
        // A write that sets IPTC moves unmarked IPTC to UTF-8 first, in commands of their own.
        const bool writes_iptc = c.changes.front().direction == "IPTC←XMP";
        // Two preparing commands plus the write make three. A write to XMP alone does not need the
        // IPTC character set and is a single command.
        EXPECT_EQ(args->commands().size(), writes_iptc ? 3U : 1U) << c.what;
    }
}

TEST(SyncRule, AllSixFieldsInTableOrderAndNothingWhenEqual)
{
    FieldRecord all;
    // Gives every field in the table a difference, so the order of the changes can be compared
    // with the order of the table.
    for (const auto& spec : tagmend::FIELD_MAP) {
        all.pairs[std::string{spec.name}] = {{"a"}, {"b"}};
    }
    const auto [args, changes] = tagmend::_build_sync_args("/p.jpg", all, true);
    ASSERT_EQ(changes.size(), 6U);
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(changes[i].field, tagmend::FIELD_MAP[i].name);
    }
    // Index 0 is the overwrite option and 1 and 2 are the digest arguments, so index 3 is the
    // first assignment, here for Country.
    EXPECT_EQ(write_command(*args)[3], "-XMP-photoshop:Country=a");

    const FieldRecord agree = record({{"City", {{"Rome"}, {"Rome"}}}});
    EXPECT_FALSE(tagmend::needs_sync(agree));
    EXPECT_FALSE(tagmend::_build_sync_args("/p.jpg", agree).first.has_value());
    FieldRecord heif = record({{"City", {{}, {"Rome"}}}});
    // Without this flag the missing IPTC city would count as a difference and be filled from XMP.
    heif.has_iptc = false;
    EXPECT_FALSE(tagmend::needs_sync(heif));
    FieldRecord failed = record({{"City", {{"Rome"}, {}}}});
    // The missing XMP value may simply not have been read, so it must not lead to a write.
    failed.read_failed = true;
    EXPECT_FALSE(tagmend::needs_sync(failed));
    // Texts are compared exactly; a trailing space is enough to make a pair differ.
    EXPECT_TRUE(tagmend::needs_sync(record({{"City", {{"Rome "}, {"Rome"}}}})));
    // An IPTC value that is its XMP twin cut for IPTC is in step, whichever side is master.
    const std::string tokyo = "Ünïcödé Stadt 東京都渋谷区神南";
    // The city is cut after 30 bytes because the next character would end at byte 33, past the
    // limit of 32. The first keyword is cut from 70 bytes to 64, and each list item is compared
    // with its own twin.
    const FieldRecord cut = record({{"City", {{"Ünïcödé Stadt 東京都渋"}, {tokyo}}},
                                    {"Keywords", {{std::string(64, 'k'), "b"}, {std::string(70, 'k'), "b"}}}});
    EXPECT_FALSE(tagmend::needs_sync(cut));
    // Were the cut value taken as a difference, IPTC as master would overwrite the full XMP text
    // with the short one.
    EXPECT_FALSE(tagmend::_build_sync_args("/p.jpg", cut, true).first.has_value());
    EXPECT_FALSE(tagmend::_build_sync_args("/p.jpg", cut, false).first.has_value());
    // ExifTool's own byte cut with dots is not.
    EXPECT_TRUE(tagmend::needs_sync(record({{"City", {{"Ünïcödé Stadt 東京都渋.."}, {tokyo}}}})));
}

// With no IPTC before the write there is nothing an old digest could have matched, so the
// condition would keep the new digest from being stored. It is left out, and the digest is set
// outright.
TEST(SyncRule, APhotoThatHeldNoIptcGetsOnlyTheNewDigest)
{
    FieldRecord bare = record({{"City", {{}, {"Lyon"}}}});
    bare.iptc_found = false;
    const auto [args, changes] = tagmend::_build_sync_args("/photos/a.jpg", bare, false);
    ASSERT_TRUE(args.has_value());
    EXPECT_EQ(write_command(*args),
              (std::vector<std::string>{"-overwrite_original", "-IPTC:CodedCharacterSet=UTF8", DIGEST_NEW,
                                        "-IPTC:City=Lyon", "/photos/a.jpg"}));
    // Read from ExifTool's answer: the IPTC digest it computes, or any IPTC value, tells of IPTC records.
    const auto read = [](const char* text) {
        // The second argument is false for formats with an IPTC side. With true, as in the HEIC
        // check below, iptc_found stays false even if the answer carries a digest.
        return tagmend::fields_from_object(suite::parse_exiftool_json(text), false).iptc_found;
    };
    EXPECT_FALSE(read(R"({"SourceFile": "/p.jpg", "XMP-photoshop:City": "Lyon"})"));
    EXPECT_TRUE(read(R"({"SourceFile": "/p.jpg", "File:CurrentIPTCDigest": "ab", "XMP-photoshop:City": "Lyon"})"));
    EXPECT_TRUE(read(R"({"SourceFile": "/p.png", "IPTC:City": "Lyon"})"));
    EXPECT_FALSE(tagmend::fields_from_object(
                     suite::parse_exiftool_json(R"({"SourceFile": "/p.heic", "File:CurrentIPTCDigest": "ab"})"), true)
                     .iptc_found);
}

// Arguments reach ExifTool one per line, so a value with line breaks would be split, and its line
// "-if" would be read as an option.
TEST(SyncRule, HostileValuesTravelAsValueFiles)
{
    const auto [args, changes] =
        tagmend::_build_sync_args("/p.jpg", record({{"Description", {{"two\nlines\n-if\n1"}, {}}}}), true);
    ASSERT_TRUE(args.has_value());
    EXPECT_EQ(args->value_file_count(), 1U);
    // "<=" makes ExifTool take the value from the named file, so its line breaks are kept as part
    // of the text.
    EXPECT_TRUE(write_command(*args)[3].starts_with("-XMP-dc:Description-x-default<="));
}

TEST(FieldsFromObject, ExactTextsAndListItems)
{
    // The city is an unquoted 1.50 on one side and a quoted one on the other. Both must give the
    // same text, which fails if the number is parsed and printed again as 1.5.
    const auto object = suite::parse_exiftool_json(R"({"SourceFile": "/p.jpg",
        "IPTC:City": 1.50, "XMP-photoshop:City": "1.50", "IPTC:Keywords": ["Smith, John", 7, true],
        "XMP-dc:Subject": "Smith, John, 7, true", "XMP-dc:Description": "", "IPTC:Province-State": 0})");
    const FieldRecord r = tagmend::fields_from_object(object, false);
    EXPECT_EQ(r.pair("City").iptc, Items{"1.50"});
    EXPECT_EQ(r.pair("City").xmp, Items{"1.50"});
    // Numbers and booleans in a list become texts, because ExifTool may print a keyword such as 7
    // without quotes.
    EXPECT_EQ(r.pair("Keywords").iptc, (Items{"Smith, John", "7", "true"}));
    EXPECT_EQ(r.pair("Keywords").xmp, Items{"Smith, John, 7, true"}); // one item: a different list
    // An empty text gives no items, the same as a missing tag, while the 0 below is a real value
    // and is kept.
    EXPECT_TRUE(r.pair("Description").xmp.empty());
    EXPECT_EQ(r.pair("State").iptc, Items{"0"});
    // City agrees, but one joined keyword is not the same as three separate ones, and State has no
    // XMP twin.
    EXPECT_TRUE(tagmend::needs_sync(r));
}

} // namespace

namespace {

TEST(AnswerValues, NumbersTextsAndCuts)
{
    using nlohmann::json;
    // Surrounding blanks are ignored and an empty text counts as zero, but a word is an error and
    // not zero.
    EXPECT_DOUBLE_EQ(tagmend::value_number(json(" 0.5 ")), 0.5);
    EXPECT_DOUBLE_EQ(tagmend::value_number(json("")), 0.0);
    EXPECT_THROW((void)tagmend::value_number(json("left")), std::runtime_error);
    EXPECT_EQ(tagmend::value_integer(json("4000")), 4000);
    // The fraction is dropped toward zero, so -7.9 gives -7 and not -8.
    EXPECT_EQ(tagmend::value_integer(json(-7.9)), -7);
    // Decimal texts, as the exact reader hands on ExifTool's reals, give their whole part.
    for (const auto& [text, whole] : std::vector<std::pair<std::string, long long>>{
             {"4000.0", 4000}, {" 12.5 ", 12}, {"-7.9", -7}, {"+3.99", 3}, {"1e3", 1000}}) {
        EXPECT_EQ(tagmend::value_integer(json(text)), whole) << text;
    }
    // A number must fill the whole text and fit the integer type: "4000px" has a tail, 1e300 is
    // far out of range, and inf, nan and hexadecimal are refused although C's strtod would accept
    // them.
    for (const std::string text : {"wide", "4000px", "inf", "nan", "1e300", "0x10"}) {
        EXPECT_THROW((void)tagmend::value_integer(json(text)), std::runtime_error) << text;
    }
    EXPECT_FALSE(tagmend::is_empty_value(json("0")));
    EXPECT_TRUE(tagmend::is_empty_value(json::array()));
    // The limit counts characters, not bytes: these four take six bytes in UTF-8, and a cut after
    // four bytes would lose the end of the word.
    EXPECT_EQ(tagmend::first_characters("d\u00e9j\u00e0 vu", 4), "d\u00e9j\u00e0");
    EXPECT_EQ(tagmend::first_characters(std::string(150, 'x'), 100).size(), 100U);
}

} // namespace
