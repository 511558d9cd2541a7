// The IPTC/XMP pairs against the real ExifTool: batch reads through one-shot runs and the
// persistent process, failed reads, HEIC without IPTC, and sync writes read back.
#include "tagmend/sync/field_reader.hpp"
#include "tagmend/sync/field_sync.hpp"
#include "testing/exiftool_cli.hpp"
#include "testing/photo_fixtures.hpp"
#include "testing/tag_reader.hpp"
#include "testing/temp_folder.hpp"
#include "testing/xmp_packet.hpp"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using testing_kit::PhotoSpec;
using testing_kit::TagAssignment;
using Items = std::vector<std::string>;

// Collects the warning lines of a reader.
struct LogLines {
    // Holds one entry per log call in call order, so a test can check both the number of lines and
    // their exact texts.
    std::vector<std::string> lines;
    // Returns a log that appends to lines.
    suite::ExiftoolLog log()
    {
        // The returned log keeps a pointer to this object, so the LogLines must outlive the log
        // and must not be moved while it is in use. The level is dropped: a line of any level
        // lands in lines and counts in the size checks.
        return [this](suite::ExiftoolLogLevel, const std::string& text) { lines.push_back(text); };
    }
};

// Returns a JPEG spec carrying these tags.
PhotoSpec tagged(std::vector<TagAssignment> tags, bool latin1 = false)
{
    PhotoSpec spec;
    spec.tags = std::move(tags);
    spec.iptc_latin1 = latin1;
    return spec;
}

// Six paths in slices of two give {a, b}, {missing, refused} and {the second spelling of b,
// not_utf8}, so good and unreadable paths share slices. The whole check runs once per channel, and
// both channels must give the same records, progress and log lines.
TEST(ReadFieldsBatch, SlicesThroughBothChannelsKeepExactTextsAndMarkUnreadPhotos)
{
    const testing_kit::TempFolder folder;
    // The values are chosen to break under careless parsing: "1.50" would become 1.5 if it passed
    // through a number, and "Smith, John" would fall into two keywords if lists were joined and
    // split at commas.
    const std::string a = testing_kit::make_photo(folder.path(), "a.jpg",
                                                  tagged({{"IPTC:City", "1.50"}, {"XMP-photoshop:City", "1.50"},
                                                          {"IPTC:Keywords", "Smith, John"}, {"IPTC:Keywords", "b"},
                                                          {"XMP-dc:Subject", "Smith, John"}, {"XMP-dc:Subject", "b"}}))
                              .string();
    const std::string b =
        testing_kit::make_photo(folder.path(), "b.jpg", tagged({{"XMP-photoshop:Country", "Japan"}})).string();
    const std::string missing = (folder.path() / "gone.jpg").string();
    // ExifTool's argument files hold one argument per line, so a path with a line break would
    // arrive there as two arguments. Such a path has to be turned down without spoiling the rest
    // of its slice.
    const std::string refused = (folder.path() / "line\nbreak.jpg").string();
    const std::string not_utf8 = (folder.path() / "bad\xff.jpg").string();
    // The fifth entry names b.jpg again through a "." component. It is a different text for the
    // same file, so it must get a record of its own instead of being folded into the one for b.
    const std::vector<std::string> paths{a, b, missing, refused, (folder.path() / "." / "b.jpg").string(), not_utf8};

    suite::ExiftoolBatch batch{testing_kit::exiftool_program().string()};
    // The null channel stands for the one-shot runs, the other for the persistent process. The
    // cast is needed because a bare nullptr and a pointer have different types, and the element
    // type of the braced list could not be deduced.
    for (suite::ExiftoolBatch* channel : {static_cast<suite::ExiftoolBatch*>(nullptr), &batch}) {
        std::vector<std::pair<std::size_t, std::size_t>> progress;
        LogLines log;
        const auto data = tagmend::read_fields_batch(
            paths, 2, [&](std::size_t done, std::size_t total) { progress.emplace_back(done, total); }, channel,
            nullptr, log.log());
        // Progress counts the paths handled after each slice, including those that could not be
        // read, so it reaches the total even with three unreadable paths among the six.
        EXPECT_EQ(progress, (std::vector<std::pair<std::size_t, std::size_t>>{{2, 6}, {4, 6}, {6, 6}}));
        // Six texts give six records, failed ones included. This is an ASSERT because the at()
        // calls below throw on a missing key.
        ASSERT_EQ(data.size(), 6U);
        const auto& first = data.at(a);
        EXPECT_FALSE(first.read_failed);
        EXPECT_EQ(first.pair("City").iptc, Items{"1.50"});
        EXPECT_EQ(first.pair("Keywords").iptc, (Items{"Smith, John", "b"}));
        EXPECT_FALSE(tagmend::needs_sync(first));
        EXPECT_EQ(data.at(b).pair("Country").xmp, Items{"Japan"});
        EXPECT_TRUE(tagmend::needs_sync(data.at(b)));
        // A missing file is marked as unread without a log line, unlike the refused and the
        // non-UTF-8 path. That is why the count of lines below is two and not three.
        EXPECT_TRUE(data.at(missing).read_failed);
        EXPECT_TRUE(data.at(refused).read_failed);
        EXPECT_TRUE(data.at(not_utf8).read_failed);
        EXPECT_EQ(log.lines.size(), 2U); // the refused and the non-UTF-8 path, no failed slice
        EXPECT_EQ(data.at(paths[4]).pair("Country").xmp, Items{"Japan"}); // keyed by the text as given
    }
    // Empty input must return an empty result without calling the progress callback: FAIL() in its
    // body would fail the test on the first call.
    EXPECT_TRUE(tagmend::read_fields_batch({}, 50, [](std::size_t, std::size_t) { FAIL(); }).empty());
}

TEST(ReadFieldsBatch, AFailedSliceIsLoggedAndItsPhotosAreUnread)
{
    const testing_kit::TempFolder folder;
    const testing_kit::TempFolder empty;
    // A locator whose search places hold no ExifTool. With a null channel the reader has to go
    // through it, so both slices fail before a photo is read, and the photos do not even need to
    // exist.
    tagmend::ExiftoolLocator nowhere{tagmend::ExiftoolSearchPlaces{empty.path(), "", {}, {}}};
    LogLines log;
    const std::vector<std::string> paths{(folder.path() / "a.jpg").string(), (folder.path() / "b.jpg").string(),
                                         (folder.path() / "c.jpg").string()};
    const auto data = tagmend::read_fields_batch(paths, 2, {}, nullptr, &nowhere, log.log());
    // Three photos in slices of two give slices that start at index 0 and index 2. The offset is
    // the index of the slice's first path, not the slice's number, and there is one line per
    // slice, not per photo.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"read_fields_batch error at offset 0: exiftool not found",
                                                   "read_fields_batch error at offset 2: exiftool not found"}));
    ASSERT_EQ(data.size(), 3U);
    for (const auto& [path, record] : data) {
        EXPECT_TRUE(record.read_failed) << path;
        // A record without values because its read failed must not look like a photo with empty
        // fields, or a sync could be planned from nothing.
        EXPECT_FALSE(tagmend::needs_sync(record));
    }
}

// Three passes over one photo, each building on the state the last one left: IPTC as master, a
// repeat that finds nothing to do, and XMP as master after an outside edit. The record is read
// again before each pass, since the older one no longer describes the photo.
TEST(SyncFileBatch, IptcMasterAndXmpMasterWritesReadBackExactly)
{
    const testing_kit::TempFolder folder;
    // Legacy Latin-1 IPTC written by another tool; the XMP side holds a CJK city.
    const auto photo = testing_kit::make_photo(
        folder.path(), "p.jpg",
        tagged({{"IPTC:Caption-Abstract", "café"}, {"IPTC:Keywords", "Smith, John"}, {"IPTC:Keywords", "b"},
                {"XMP-dc:Subject", "c"}, {"XMP-photoshop:City", "東京"}, {"XMP-iptcCore:Location", "1.50"},
                {"IPTC:Sub-location", "1.5"}},
               true));
    suite::ExiftoolBatch batch{testing_kit::exiftool_program().string()};
    auto data = tagmend::read_fields_batch({photo.string()}, 50, {}, &batch);
    // With IPTC as master, the Sub-location "1.5" replaces the XMP "1.50", because values are
    // compared as texts, and the two IPTC keywords replace "c". City has no IPTC value, so it goes
    // the other way and is filled from XMP. Country and State are empty on both sides and yield no
    // change.
    const auto [ok, changes] = tagmend::sync_file_batch(batch, photo.string(), data.at(photo.string()), true);
    // When a write fails, the field of the first change carries the reason, so it is printed here.
    // The list can also be empty, which means there was nothing to write, hence the check before
    // front().
    ASSERT_TRUE(ok) << (changes.empty() ? "" : changes.front().field);
    EXPECT_EQ(changes.size(), 4U); // City, Sublocation, Description, Keywords
    // Latin-1 cannot hold this city, so the photo's IPTC has to move to UTF-8 before it is
    // written.
    EXPECT_EQ(testing_kit::read_tag(photo, "IPTC:City"), "東京");
    // The caption was stored as Latin-1 and is not itself rewritten from XMP. It must be converted
    // along with the block, or its "é" would be misread once the block is marked as UTF-8.
    EXPECT_EQ(testing_kit::read_tag(photo, "IPTC:Caption-Abstract"), "café");
    EXPECT_EQ(testing_kit::read_tag(photo, "XMP-dc:Description"), "café");
    EXPECT_EQ(testing_kit::read_tag(photo, "XMP-iptcCore:Location"), "1.5");
    // The old item "c" must be gone: a list is replaced as a whole, not merged, and the comma
    // inside a keyword does not split it.
    EXPECT_EQ(testing_kit::read_list(photo, "XMP-dc:Subject"), (Items{"Smith, John", "b"}));
    EXPECT_EQ(testing_kit::read_list(photo, "IPTC:Keywords"), (Items{"Smith, John", "b"}));

    data = tagmend::read_fields_batch({photo.string()}, 50, {}, &batch);
    EXPECT_FALSE(tagmend::needs_sync(data.at(photo.string())));
    const auto [again, none] = tagmend::sync_file_batch(batch, photo.string(), data.at(photo.string()), true);
    // False with an empty change list means the photo was already in step. A failure also returns
    // false, but with one entry that holds the reason, so callers must look at both parts.
    EXPECT_FALSE(again);
    EXPECT_TRUE(none.empty());

    // XMP as master: its values win over IPTC ones.
    ASSERT_EQ(testing_kit::run_exiftool({"-overwrite_original", "-XMP-photoshop:City=Ōsaka", photo.string()}).exit_code, 0);
    data = tagmend::read_fields_batch({photo.string()}, 50, {}, &batch);
    const auto [xmp_ok, xmp_changes] = tagmend::sync_file_batch(batch, photo.string(), data.at(photo.string()), false);
    ASSERT_TRUE(xmp_ok);
    // A change lists the field, the value that was replaced, the value written and the direction.
    // City is the only entry because the first pass left the other pairs equal.
    EXPECT_EQ(xmp_changes, (std::vector<tagmend::ChangeRecord>{{"City", "東京", "Ōsaka", "IPTC←XMP"}}));
    EXPECT_EQ(testing_kit::read_tag(photo, "IPTC:City"), "Ōsaka");
    EXPECT_EQ(testing_kit::read_list(photo, "IPTC:Keywords"), (Items{"Smith, John", "b"}));
}

// The photo is deleted between the read and the write, so the record handed in still says that
// Rome must be copied to XMP. The sync has to notice this and report it in the usual failure
// shape: false and a single change whose field is the reason.
TEST(SyncFileBatch, APhotoGoneBeforeItsWriteIsAFailureWithItsReason)
{
    const testing_kit::TempFolder folder;
    const auto photo = testing_kit::make_photo(folder.path(), "p.jpg", tagged({{"IPTC:City", "Rome"}}));
    suite::ExiftoolBatch batch{testing_kit::exiftool_program().string()};
    const auto data = tagmend::read_fields_batch({photo.string()}, 50, {}, &batch);
    fs::remove(photo);
    const auto [ok, changes] = tagmend::sync_file_batch(batch, photo.string(), data.at(photo.string()), true);
    EXPECT_FALSE(ok);
    ASSERT_EQ(changes.size(), 1U);
    // The read just before the write finds it gone: nothing is written from the older read.
    EXPECT_TRUE(changes.front().field.starts_with("Error: the photo could not be read")) << changes.front().field;
    EXPECT_TRUE(changes.front().before.empty());
    // The failed write must not leave a new file at the old path.
    EXPECT_FALSE(fs::exists(photo));
}

// Covers the IPTC length limits of 32 bytes for State and City, 64 per keyword and 2000 for the
// caption. The XMP side has no such limits and must keep its full values even when IPTC is master,
// or each sync would shorten them.
TEST(SyncFileBatch, LongValuesAreCutForIptcOnlyAndOtherProgramsDataStays)
{
    const testing_kit::TempFolder folder;
    // This text is 33 bytes long, one over the limit, so the cut drops just the closing bracket.
    const std::string state = "Province/State (Core) (ref2019.1)";
    // The cut has to fall between characters. "Ünïcödé Stadt " takes 18 bytes and each CJK
    // character 3, so four of them reach 30 bytes and a fifth would reach 33. The IPTC value
    // therefore ends after 30 bytes, not 32.
    const std::string city = "Ünïcödé Stadt 東京都渋谷区神南";
    const std::string keyword(70, 'k');
    const std::string description(2500, 'd');
    const std::vector<TagAssignment> xmp_side{{"XMP-photoshop:State", state}, {"XMP-photoshop:City", city},
                                              {"XMP-dc:Subject", keyword}, {"XMP-dc:Subject", "short"},
                                              {"XMP-dc:Description", description},
                                              {"XMP-dc:Description-de", "Beschreibung"},
                                              {"XMP-dc:Description-fr", "Description en français"}};
    std::vector<TagAssignment> iptc_side;
    for (const auto& [tag, value] : xmp_side) {
        if (tag == "XMP-photoshop:State") {
            iptc_side.push_back({"IPTC:Province-State", value});
        } else if (tag == "XMP-dc:Subject") {
            iptc_side.push_back({"IPTC:Keywords", value});
        }
    }
    // One photo holds the XMP side only (IPTC is filled from it, whichever side is master); one
    // holds IPTC values ExifTool itself cut, with the longer XMP twins (IPTC master).
    const auto xmp_only = testing_kit::make_photo(folder.path(), "xmp.jpg", tagged(xmp_side));
    const auto both = testing_kit::make_photo(folder.path(), "both.jpg", tagged(xmp_side));
    // ExifTool is given the long values directly here, so the shortening is its own and not that
    // of the sync. Setting the digest to "new" in the same run makes it match the IPTC just
    // written, which the next assertion confirms before the sync is tried.
    ASSERT_EQ(testing_kit::run_exiftool({"-q", "-overwrite_original", "-IPTC:CodedCharacterSet=UTF8",
                                         "-IPTC:Province-State=" + state, "-IPTC:City=" + city,
                                         "-Photoshop:IPTCDigest=new", both.string()})
                  .exit_code,
              0);
    ASSERT_EQ(testing_kit::iptc_digest_current(both), true);
    suite::ExiftoolBatch batch{testing_kit::exiftool_program().string()};
    // The first pass does the writing with IPTC as master. The second, with XMP as master, must
    // leave the same values in place, which shows that a cut value is not taken for a difference
    // in either direction.
    for (const bool iptc_master : {true, false}) {
        const auto data = tagmend::read_fields_batch({xmp_only.string(), both.string()}, 50, {}, &batch);
        const auto [ok, changes] = tagmend::sync_file_batch(batch, xmp_only.string(), data.at(xmp_only.string()), iptc_master);
        if (iptc_master) {
            ASSERT_TRUE(ok) << (changes.empty() ? "" : changes.front().field);
            ASSERT_EQ(changes.size(), 4U);
            // The note about the cut belongs to the change record only. The tag itself gets the
            // bare 32 bytes, as the read-back below shows.
            EXPECT_EQ(changes[0], (tagmend::ChangeRecord{"State", "", "Province/State (Core) (ref2019.1 (cut to 32 bytes for IPTC)",
                                                        "IPTC←XMP"}));
            EXPECT_EQ(changes[1].written, "Ünïcödé Stadt 東京都渋 (cut to 32 bytes for IPTC)");
        } else {
            // Everything is in step after the first pass: nothing to write.
            EXPECT_FALSE(ok);
            EXPECT_TRUE(changes.empty());
        }
        // ExifTool's own cuts ("..") are mended from the XMP side, which stays whole, whichever side is master.
        const auto [both_ok, both_changes] = tagmend::sync_file_batch(batch, both.string(), data.at(both.string()), iptc_master);
        // The result is checked on the first pass only, because a pass that finds a photo in step
        // returns false.
        if (iptc_master) {
            EXPECT_TRUE(both_ok);
        }
        // Both photos must end with the same tags although they started differently: IPTC holds
        // the cut values, XMP the whole ones.
        for (const auto& photo : {xmp_only, both}) {
            EXPECT_EQ(testing_kit::read_tag(photo, "IPTC:Province-State"), state.substr(0, 32)) << photo;
            EXPECT_EQ(testing_kit::read_tag(photo, "IPTC:City"), "Ünïcödé Stadt 東京都渋") << photo;
            // The limit applies to each keyword alone, so the 70-byte one is cut to 64 and "short"
            // stays as it is.
            EXPECT_EQ(testing_kit::read_list(photo, "IPTC:Keywords"), (Items{std::string(64, 'k'), "short"})) << photo;
            EXPECT_EQ(testing_kit::read_tag(photo, "XMP-photoshop:State"), state) << photo;
            EXPECT_EQ(testing_kit::read_tag(photo, "XMP-photoshop:City"), city) << photo;
            EXPECT_EQ(testing_kit::read_list(photo, "XMP-dc:Subject"), (Items{keyword, "short"})) << photo;
            EXPECT_EQ(testing_kit::read_tag(photo, "XMP-dc:Description"), description) << photo;
            // The German and French descriptions have no IPTC counterpart, so a sync of the
            // description must leave them alone.
            EXPECT_EQ(testing_kit::read_tag(photo, "XMP-dc:Description-de"), "Beschreibung") << photo;
            EXPECT_EQ(testing_kit::read_tag(photo, "XMP-dc:Description-fr"), "Description en français") << photo;
            EXPECT_FALSE(testing_kit::read_tag(photo, "ExifTool:Warning").has_value()) << photo;
        }
        EXPECT_EQ(testing_kit::read_tag(xmp_only, "IPTC:Caption-Abstract"), description.substr(0, 2000));
        // The digest was current before the sync, so it has to be renewed together with the IPTC
        // it covers.
        EXPECT_EQ(testing_kit::iptc_digest_current(both), true);
    }
    // A second pass over the same photos writes nothing.
    const auto data = tagmend::read_fields_batch({xmp_only.string(), both.string()}, 50, {}, &batch);
    EXPECT_FALSE(tagmend::needs_sync(data.at(xmp_only.string())));
    EXPECT_FALSE(tagmend::needs_sync(data.at(both.string())));
}

TEST(SyncFileBatch, IptcMadeFromXmpOnAPhotoWithoutIptcGetsACurrentDigest)
{
    const testing_kit::TempFolder folder;
    // An image editor's photo: XMP values, no IPTC records, the all-zero digest it leaves there.
    const std::string zero_digest(32, '0');
    const auto edited = testing_kit::make_photo(
        folder.path(), "edited.jpg",
        tagged({{"XMP-photoshop:City", "Berlin"}, {"XMP-dc:Subject", "zoo"}, {"Photoshop:IPTCDigest", zero_digest}}));
    // A photo whose IPTC disagrees with its digest: that stays so.
    const auto stale = testing_kit::make_photo(folder.path(), "stale.jpg",
                                               tagged({{"IPTC:Country-PrimaryLocationName", "Germany"},
                                                       {"XMP-photoshop:City", "Berlin"},
                                                       {"Photoshop:IPTCDigest", zero_digest}}));
    // Makes sure the fixture really stored the digest, since the checks after the write mean
    // nothing without that starting state.
    ASSERT_EQ(testing_kit::read_tag(edited, "Photoshop:IPTCDigest"), zero_digest);
    ASSERT_EQ(testing_kit::iptc_digest_current(stale), false);
    suite::ExiftoolBatch batch{testing_kit::exiftool_program().string()};
    const auto data = tagmend::read_fields_batch({edited.string(), stale.string()}, 50, {}, &batch);
    // A stored Photoshop digest does not count as IPTC. This flag decides whether the write may
    // set a new digest outright or must first see that the old one matched.
    EXPECT_FALSE(data.at(edited.string()).iptc_found);
    EXPECT_TRUE(data.at(stale.string()).iptc_found);
    for (const auto& photo : {edited, stale}) {
        // XMP is master here and City is missing from IPTC in both photos, so each gets "Berlin"
        // there and its IPTC changes. The two differ in what may then happen to the digest.
        const auto [ok, changes] = tagmend::sync_file_batch(batch, photo.string(), data.at(photo.string()), false);
        EXPECT_TRUE(ok) << photo;
        EXPECT_EQ(testing_kit::read_tag(photo, "IPTC:City"), "Berlin") << photo;
    }
    EXPECT_EQ(testing_kit::iptc_digest_current(edited), true);
    EXPECT_FALSE(testing_kit::read_tag(edited, "ExifTool:Warning").has_value())
        << "no \"IPTCDigest is not current\" warning";
    EXPECT_EQ(testing_kit::read_list(edited, "IPTC:Keywords"), Items{"zoo"});
    // Renewing this digest would hide that the IPTC had been changed by something that did not
    // update it, so the mismatch has to survive the write.
    EXPECT_EQ(testing_kit::iptc_digest_current(stale), false) << "a stale digest stays stale";
}

// The record read ahead knows only "harbour" in IPTC and nothing in XMP. Each case then edits the
// photo behind its back, and the sync must act on the newer contents.
TEST(SyncFileBatch, AWriteIsPlannedFromWhatThePhotoHoldsWhenItIsWrittenNotFromTheReadAhead)
{
    struct Case {
        const char* what;
        std::vector<std::string> other_write;  // what another program writes between the read and the write
        // Drives two expectations: a photo already in step gives false and no changes, any other
        // gives true and at least one change.
        bool in_step_then;                     // the pairs are in step after it
        Items iptc_after;
        Items xmp_after;
    };
    for (const Case& c : {
             Case{"the photo browser saved a keyword into both copies",
                  {"-IPTC:Keywords+=beach", "-XMP-dc:Subject=harbour", "-XMP-dc:Subject+=beach"},
                  true,
                  {"harbour", "beach"},
                  {"harbour", "beach"}},
             Case{"another program added an IPTC keyword", {"-IPTC:Keywords+=boats"}, false, {"harbour", "boats"},
                  {"harbour", "boats"}},
         }) {
        // In the first case the other program leaves "harbour, beach" on both sides, so no write
        // is due. In the second only IPTC gains "boats", and both keywords must reach XMP; a write
        // planned from the older read would have put "harbour" there alone.
        SCOPED_TRACE(c.what);
        const testing_kit::TempFolder folder;
        const fs::path photo = testing_kit::make_photo(folder.path(), "p.jpg", tagged({{"IPTC:Keywords", "harbour"}}));
        suite::ExiftoolBatch batch{testing_kit::exiftool_program().string()};
        // The run reads its slice ahead of the writes.
        const auto ahead = tagmend::read_fields_batch({photo.string()}, 50, {}, &batch);
        ASSERT_TRUE(tagmend::needs_sync(ahead.at(photo.string())));

        // -P keeps the file's modification time, so the outside edit cannot be noticed by
        // comparing times.
        std::vector<std::string> args{"-P", "-overwrite_original"};
        args.insert(args.end(), c.other_write.begin(), c.other_write.end());
        args.push_back(photo.string());
        ASSERT_EQ(testing_kit::run_exiftool(args).exit_code, 0);

        const auto [ok, changes] = tagmend::sync_file_batch(batch, photo.string(), ahead.at(photo.string()), true);
        EXPECT_EQ(ok, !c.in_step_then);
        EXPECT_EQ(changes.empty(), c.in_step_then) << "nothing to write once in step";
        EXPECT_EQ(testing_kit::read_list(photo, "IPTC:Keywords"), c.iptc_after);
        EXPECT_EQ(testing_kit::read_list(photo, "XMP-dc:Subject"), c.xmp_after);
    }
}

// IPTC has one caption without a language, while the XMP description holds one text per language.
// The caption may replace the default text "Old" but not the German and French ones.
TEST(SyncFileBatch, ADescriptionWrittenFromIptcKeepsTheOtherLanguages)
{
    const testing_kit::TempFolder folder;
    const auto photo = testing_kit::make_photo(
        folder.path(), "p.jpg",
        tagged({{"IPTC:Caption-Abstract", "Harbour"}, {"XMP-dc:Description", "Old"},
                {"XMP-dc:Description-de", "Hafen"}, {"XMP-dc:Description-fr", "Port"}}));
    suite::ExiftoolBatch batch{testing_kit::exiftool_program().string()};
    const auto data = tagmend::read_fields_batch({photo.string()}, 50, {}, &batch);
    const auto [ok, changes] = tagmend::sync_file_batch(batch, photo.string(), data.at(photo.string()), true);
    ASSERT_TRUE(ok);
    EXPECT_EQ(testing_kit::read_tag(photo, "XMP-dc:Description"), "Harbour");
    EXPECT_EQ(testing_kit::read_tag(photo, "XMP-dc:Description-de"), "Hafen");
    EXPECT_EQ(testing_kit::read_tag(photo, "XMP-dc:Description-fr"), "Port");
}

TEST(SyncFileBatch, AnUnchangedReplyWithAWarningFailsWithThatLine)
{
    const testing_kit::TempFolder folder;
    const auto photo = testing_kit::make_photo(folder.path(), "catalogue.jpg", tagged({{"IPTC:City", "Bergen"}}));
    // The packet makes ExifTool answer with a warning about a namespace and leave the file
    // unchanged. The sync must report that as a failure and not as a photo with nothing to do.
    testing_kit::put_xmp_packet(photo, testing_kit::CATALOGUE_XMP_PACKET);
    suite::ExiftoolBatch batch{testing_kit::exiftool_program().string()};
    // The second run shows that the first changed nothing: the photo still needs the sync and
    // fails with the same line, and the persistent process still answers after a failure.
    for (int run = 0; run < 2; ++run) {
        const auto data = tagmend::read_fields_batch({photo.string()}, 50, {}, &batch);
        ASSERT_TRUE(tagmend::needs_sync(data.at(photo.string())));
        const auto [ok, changes] = tagmend::sync_file_batch(batch, photo.string(), data.at(photo.string()), true);
        EXPECT_FALSE(ok);
        ASSERT_EQ(changes.size(), 1U);
        EXPECT_EQ(changes.front().field, "exiftool: Warning: [minor] Fixed incorrect URI for xmlns:photoshop - " + photo.string());
    }
}

TEST(ReadFieldsBatch, HeicHasNoIptcSideAndIsNeverRewritten)
{
    // The fixture has to be encoded as HEIC first, which depends on how the image library was
    // built, so the test is skipped where that is not possible.
    if (!testing_kit::heic_encoding_available()) {
        GTEST_SKIP() << "libvips cannot write HEIC here";
    }
    const testing_kit::TempFolder folder;
    PhotoSpec spec = tagged({{"XMP-photoshop:City", "Rome"}});
    spec.format = testing_kit::PhotoFormat::Heic;
    const auto photo = testing_kit::make_photo(folder.path(), "p.heic", spec);
    const auto data = tagmend::read_fields_batch({photo.string()});
    const auto& record = data.at(photo.string());
    EXPECT_FALSE(record.read_failed);
    // has_iptc tells whether the format has an IPTC side at all, which is different from
    // iptc_found, which tells whether a photo holds IPTC records.
    EXPECT_FALSE(record.has_iptc);
    EXPECT_EQ(record.pair("City").xmp, Items{"Rome"});
    // An XMP value without an IPTC twin is normally a reason to write. Here it must not be, or the
    // photo would come up as out of step on every run.
    EXPECT_FALSE(tagmend::needs_sync(record));
}

} // namespace

namespace {

TEST(SyncFileBatch, UnmarkedUtf8IptcIsReadAndKeptAsUtf8)
{
    const testing_kit::TempFolder folder;
    const auto photo = testing_kit::make_photo(folder.path(), "agency.jpg",
                                               tagged({{"XMP-photoshop:City", "東京 ©"}, {"XMP-photoshop:Country", "日本"}}));
    // The agency stored its IPTC as UTF-8 bytes without the UTF-8 marker.
    ASSERT_EQ(testing_kit::run_exiftool({"-q", "-overwrite_original", "-charset", "iptc=UTF8", "-IPTC:City=東京 ©",
                                         "-IPTC:CopyrightNotice=© Agency", photo.string()})
                  .exit_code,
              0);
    // Confirms the starting state: "©" is the bytes C2 A9 in UTF-8, and without the marker they
    // are read as two Latin characters, "Â" and "©".
    ASSERT_EQ(testing_kit::read_tag(photo, "IPTC:CopyrightNotice"), "Â© Agency");
    suite::ExiftoolBatch batch{testing_kit::exiftool_program().string()};
    for (const bool iptc_master : {true, false}) {
        const auto data = tagmend::read_fields_batch({photo.string()}, 50, {}, &batch);
        const auto& fields = data.at(photo.string());
        // The reader has to recognise the unmarked bytes as UTF-8. Otherwise City would look
        // different from its XMP twin, and with IPTC as master the garbled text would be copied
        // over the good one.
        EXPECT_EQ(fields.pair("City").iptc, Items{"東京 ©"});
        const auto [ok, changes] = tagmend::sync_file_batch(batch, photo.string(), fields, iptc_master);
        if (iptc_master) {
            ASSERT_TRUE(ok);
            // City already agrees, so Country is the single field written. That write still
            // touches the whole IPTC block, because the block has to become marked UTF-8 to hold
            // "日本".
            EXPECT_EQ(changes, (std::vector<tagmend::ChangeRecord>{{"Country", "", "日本", "IPTC←XMP"}}));
        } else {
            EXPECT_TRUE(changes.empty()); // in step after the first pass
        }
        EXPECT_EQ(testing_kit::read_tag(photo, "XMP-photoshop:City"), "東京 ©");
        EXPECT_EQ(testing_kit::read_tag(photo, "IPTC:City"), "東京 ©");
        EXPECT_EQ(testing_kit::read_tag(photo, "IPTC:CopyrightNotice"), "© Agency");
    }
}

} // namespace
