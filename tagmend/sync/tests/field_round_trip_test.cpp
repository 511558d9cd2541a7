// The IPTC/XMP pairs against the real ExifTool: batch reads through one-shot runs and the
// persistent process, failed reads, HEIC without IPTC, and sync writes read back.
#include "tagmend/sync/field_reader.hpp"
#include "tagmend/sync/field_sync.hpp"
#include "testing/exiftool_cli.hpp"
#include "testing/photo_fixtures.hpp"
#include "testing/tag_reader.hpp"
#include "testing/temp_folder.hpp"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using testing_kit::PhotoSpec;
using testing_kit::TagAssignment;
using Items = std::vector<std::string>;

// Collects the warning lines of a reader.
struct LogLines {
    std::vector<std::string> lines;
    // Returns a log that appends to lines.
    suite::ExiftoolLog log()
    {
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

TEST(ReadFieldsBatch, SlicesThroughBothChannelsKeepExactTextsAndMarkUnreadPhotos)
{
    const testing_kit::TempFolder folder;
    const std::string a = testing_kit::make_photo(folder.path(), "a.jpg",
                                                  tagged({{"IPTC:City", "1.50"}, {"XMP-photoshop:City", "1.50"},
                                                          {"IPTC:Keywords", "Smith, John"}, {"IPTC:Keywords", "b"},
                                                          {"XMP-dc:Subject", "Smith, John"}, {"XMP-dc:Subject", "b"}}))
                              .string();
    const std::string b =
        testing_kit::make_photo(folder.path(), "b.jpg", tagged({{"XMP-photoshop:Country", "Japan"}})).string();
    const std::string missing = (folder.path() / "gone.jpg").string();
    const std::string refused = (folder.path() / "line\nbreak.jpg").string();
    const std::string not_utf8 = (folder.path() / "bad\xff.jpg").string();
    const std::vector<std::string> paths{a, b, missing, refused, (folder.path() / "." / "b.jpg").string(), not_utf8};

    suite::ExiftoolBatch batch{testing_kit::exiftool_program().string()};
    for (suite::ExiftoolBatch* channel : {static_cast<suite::ExiftoolBatch*>(nullptr), &batch}) {
        std::vector<std::pair<std::size_t, std::size_t>> progress;
        LogLines log;
        const auto data = tagmend::read_fields_batch(
            paths, 2, [&](std::size_t done, std::size_t total) { progress.emplace_back(done, total); }, channel,
            nullptr, log.log());
        EXPECT_EQ(progress, (std::vector<std::pair<std::size_t, std::size_t>>{{2, 6}, {4, 6}, {6, 6}}));
        ASSERT_EQ(data.size(), 6U);
        const auto& first = data.at(a);
        EXPECT_FALSE(first.read_failed);
        EXPECT_EQ(first.pair("City").iptc, Items{"1.50"});
        EXPECT_EQ(first.pair("Keywords").iptc, (Items{"Smith, John", "b"}));
        EXPECT_FALSE(tagmend::needs_sync(first));
        EXPECT_EQ(data.at(b).pair("Country").xmp, Items{"Japan"});
        EXPECT_TRUE(tagmend::needs_sync(data.at(b)));
        EXPECT_TRUE(data.at(missing).read_failed);
        EXPECT_TRUE(data.at(refused).read_failed);
        EXPECT_TRUE(data.at(not_utf8).read_failed);
        EXPECT_EQ(log.lines.size(), 2U); // the refused and the non-UTF-8 path, no failed slice
        EXPECT_EQ(data.at(paths[4]).pair("Country").xmp, Items{"Japan"}); // keyed by the text as given
    }
    EXPECT_TRUE(tagmend::read_fields_batch({}, 50, [](std::size_t, std::size_t) { FAIL(); }).empty());
}

TEST(ReadFieldsBatch, AFailedSliceIsLoggedAndItsPhotosAreUnread)
{
    const testing_kit::TempFolder folder;
    const testing_kit::TempFolder empty;
    tagmend::ExiftoolLocator nowhere{tagmend::ExiftoolSearchPlaces{empty.path(), "", {}, {}}};
    LogLines log;
    const std::vector<std::string> paths{(folder.path() / "a.jpg").string(), (folder.path() / "b.jpg").string(),
                                         (folder.path() / "c.jpg").string()};
    const auto data = tagmend::read_fields_batch(paths, 2, {}, nullptr, &nowhere, log.log());
    EXPECT_EQ(log.lines, (std::vector<std::string>{"read_fields_batch error at offset 0: exiftool not found",
                                                   "read_fields_batch error at offset 2: exiftool not found"}));
    ASSERT_EQ(data.size(), 3U);
    for (const auto& [path, record] : data) {
        EXPECT_TRUE(record.read_failed) << path;
        EXPECT_FALSE(tagmend::needs_sync(record));
    }
}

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
    const auto [ok, changes] = tagmend::sync_file_batch(batch, photo.string(), data.at(photo.string()), true);
    ASSERT_TRUE(ok) << (changes.empty() ? "" : changes.front().field);
    EXPECT_EQ(changes.size(), 4U); // City, Sublocation, Description, Keywords
    EXPECT_EQ(testing_kit::read_tag(photo, "IPTC:City"), "東京");
    EXPECT_EQ(testing_kit::read_tag(photo, "IPTC:Caption-Abstract"), "café");
    EXPECT_EQ(testing_kit::read_tag(photo, "XMP-dc:Description"), "café");
    EXPECT_EQ(testing_kit::read_tag(photo, "XMP-iptcCore:Location"), "1.5");
    EXPECT_EQ(testing_kit::read_list(photo, "XMP-dc:Subject"), (Items{"Smith, John", "b"}));
    EXPECT_EQ(testing_kit::read_list(photo, "IPTC:Keywords"), (Items{"Smith, John", "b"}));

    data = tagmend::read_fields_batch({photo.string()}, 50, {}, &batch);
    EXPECT_FALSE(tagmend::needs_sync(data.at(photo.string())));
    const auto [again, none] = tagmend::sync_file_batch(batch, photo.string(), data.at(photo.string()), true);
    EXPECT_FALSE(again);
    EXPECT_TRUE(none.empty());

    // XMP as master: its values win over IPTC ones.
    ASSERT_EQ(testing_kit::run_exiftool({"-overwrite_original", "-XMP-photoshop:City=Ōsaka", photo.string()}).exit_code, 0);
    data = tagmend::read_fields_batch({photo.string()}, 50, {}, &batch);
    const auto [xmp_ok, xmp_changes] = tagmend::sync_file_batch(batch, photo.string(), data.at(photo.string()), false);
    ASSERT_TRUE(xmp_ok);
    EXPECT_EQ(xmp_changes, (std::vector<tagmend::ChangeRecord>{{"City", "東京", "Ōsaka", "IPTC←XMP"}}));
    EXPECT_EQ(testing_kit::read_tag(photo, "IPTC:City"), "Ōsaka");
    EXPECT_EQ(testing_kit::read_list(photo, "IPTC:Keywords"), (Items{"Smith, John", "b"}));
}

TEST(SyncFileBatch, AWriteExifToolRefusesIsAFailure)
{
    const testing_kit::TempFolder folder;
    const auto photo = testing_kit::make_photo(folder.path(), "p.jpg", tagged({{"IPTC:City", "Rome"}}));
    suite::ExiftoolBatch batch{testing_kit::exiftool_program().string()};
    const auto data = tagmend::read_fields_batch({photo.string()}, 50, {}, &batch);
    fs::remove(photo);
    const auto [ok, changes] = tagmend::sync_file_batch(batch, photo.string(), data.at(photo.string()), true);
    EXPECT_FALSE(ok);
    ASSERT_EQ(changes.size(), 1U);
    EXPECT_TRUE(changes.front().field.starts_with("exiftool: ")) << changes.front().field;
    EXPECT_TRUE(changes.front().before.empty());
}

TEST(ReadFieldsBatch, HeicHasNoIptcSideAndIsNeverRewritten)
{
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
    EXPECT_FALSE(record.has_iptc);
    EXPECT_EQ(record.pair("City").xmp, Items{"Rome"});
    EXPECT_FALSE(tagmend::needs_sync(record));
}

} // namespace
