// The host's trash, AI-skip and private-marker calls over real photos with the real ExifTool, a
// real imagecache.db and the desktop trash of a temporary XDG_DATA_HOME: what the files, the
// records, the cache rows and the pushed page records hold afterwards, also for photos that
// ExifTool refuses, photos whose records are not loaded, and for every photo format.
#include "vistaro/host/tests/host_fixture.hpp"

#include "testing/desktop_trash.hpp"
#include "testing/exiftool_cli.hpp"
#include "testing/file_io.hpp"
#include "testing/metadata_snapshot.hpp"
#include "testing/photo_fixtures.hpp"
#include "testing/read_only_folder.hpp"
#include "testing/tag_reader.hpp"
#include "vistaro/server/tests/http_test_client.hpp"

#include <fmt/format.h>

#include <memory>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;
using testing_kit::PhotoFormat;
using testing_kit::read_list;
using testing_kit::read_tag;
using vistaro::testing::cached;
using vistaro::testing::HostTest;
using vistaro::testing::pushes;
using Keywords = std::vector<std::string>;
using vistaro_test::HttpAnswer;
using vistaro_test::HttpTestClient;

// Calls the page method `name` with `args` and returns its answer, failing the test on an error.
ordered_json call(vistaro::VistaroAPI& api, const std::string& name, const json& args)
{
    // A refused call is recorded as a failure but does not stop the test, so the value returned
    // then is whatever the answer holds. Tests that expect a refusal go to api.methods() directly
    // instead.
    const vistaro::MethodAnswer answer = api.methods().call(name, args);
    EXPECT_FALSE(answer.error) << name << ": " << answer.error.value_or("");
    return answer.value;
}

// One photo format with the file name it is made under.
struct Format {
    PhotoFormat format;
    const char* file;
};
// The names differ so that one folder can hold all the formats together. JPEG stands first and
// needs no encoder check, so the first photo made from this list can hold IPTC keywords.
constexpr Format FORMATS[] = {{PhotoFormat::Jpeg, "a.jpg"}, {PhotoFormat::Png, "b.png"},
                              {PhotoFormat::Tiff, "c.tif"}, {PhotoFormat::Heic, "d.heic"}};

// Returns the formats this machine can make fixtures of.
std::vector<Format> formats()
{
    std::vector<Format> out;
    for (const Format& format : FORMATS) {
        // Only HEIC depends on the machine. Where it cannot be encoded it is left out, and the
        // tests still run over the other three formats.
        if (format.format != PhotoFormat::Heic || testing_kit::heic_encoding_available()) {
            out.push_back(format);
        }
    }
    return out;
}

// Returns the keyword tags a photo of `format` is given: XMP only for HEIC, which has no IPTC.
std::vector<testing_kit::TagAssignment> keyword_tags(PhotoFormat format, const Keywords& keywords)
{
    std::vector<testing_kit::TagAssignment> tags;
    for (const auto& keyword : keywords) {
        // One assignment per word, in the order given and with repeats kept, so a test can put the
        // same keyword into a photo twice.
        tags.push_back({format == PhotoFormat::Heic ? "XMP-dc:Subject" : "IPTC:Keywords", keyword});
    }
    return tags;
}

TEST_F(HostTest, AiSkipIsSetReadAndClearedOnEveryFormatAlsoAmongOtherWords)
{
    std::vector<fs::path> made;
    for (const Format& format : formats()) {
        // The marker stands in the middle of other text, so clearing it has to cut it out and
        // setting it has to find a new place for it.
        made.push_back(testing_kit::make_photo(
            photos.path(), format.file,
            {.format = format.format, .tags = {{"XMP-photoshop:Instructions", "keep dry; Ortelo:AI-Skip; 1.50"}}}));
    }
    open_and_finish(photos.path());
    for (const fs::path& photo : made) {
        SCOPED_TRACE(photo.filename().string());
        const auto idx = static_cast<long long>(index_of(photo));
        EXPECT_TRUE(api->check_skip_ai(idx));
        EXPECT_TRUE(api->toggle_skip_ai(idx, false));
        // The marker goes together with the space before it, while the semicolon after it stays:
        // "keep dry;" and "; 1.50" meet as "keep dry;; 1.50".
        EXPECT_EQ(read_tag(photo, "XMP-photoshop:Instructions"), "keep dry;; 1.50") << "only the marker goes";
        EXPECT_FALSE(api->check_skip_ai(idx));
        EXPECT_TRUE(api->toggle_skip_ai(idx, true));
        // Setting appends the marker after a space at the end of the text; it does not return to
        // the place it was cleared from.
        EXPECT_EQ(read_tag(photo, "XMP-photoshop:Instructions"), "keep dry;; 1.50 Ortelo:AI-Skip");
        EXPECT_TRUE(api->check_skip_ai(idx));
    }
    // Numbers stay text: an Instructions field "1.50" is read as written, not as a number.
    const fs::path numeric = testing_kit::make_photo(photos.path(), "n.jpg", {.tags = {{"XMP-photoshop:Instructions", "1.50"}}});
    // The folder is opened again because n.jpg was made after the first opening and needs an index
    // of its own.
    open_and_finish(photos.path());
    EXPECT_FALSE(api->check_skip_ai(static_cast<long long>(index_of(numeric))));
    // The count is one past the last valid index. Indices outside the range answer false here and
    // do not throw, unlike a photo whose file cannot be read or written.
    const auto count = static_cast<long long>(api->get_image_count());
    EXPECT_FALSE(api->toggle_skip_ai(count, true));
    EXPECT_FALSE(api->toggle_skip_ai(-1, true));
    EXPECT_FALSE(api->check_skip_ai(count));
}

TEST_F(HostTest, AiSkipSetAndClearLeavesEveryOtherValueOfAnotherProgramsPhotoByteIdentical)
{
    const fs::path photo = testing_kit::make_photo(photos.path(), "other.jpg", testing_kit::credited_photo());
    open_and_finish(photos.path());
    const auto idx = static_cast<long long>(index_of(photo));
    // Taken before the first write, this is the baseline for both comparisons: after setting one
    // key may differ, after clearing none.
    const nlohmann::json before = testing_kit::metadata_snapshot(photo);

    EXPECT_TRUE(api->toggle_skip_ai(idx, true));
    EXPECT_EQ(read_tag(photo, "XMP-photoshop:Instructions"), "Credit Jane. Ortelo:AI-Skip");
    EXPECT_TRUE(api->check_skip_ai(idx));
    // The snapshots are compared key by key, so a write that touched any other value they cover
    // would show up here by its name.
    EXPECT_EQ(testing_kit::changed_keys(before, testing_kit::metadata_snapshot(photo)),
              std::vector<std::string>{"XMP-photoshop:Instructions"});
    EXPECT_TRUE(api->toggle_skip_ai(idx, true)) << "a second set writes nothing";
    // The call answers true although the marker was already there, and the text shows that it was
    // not appended a second time.
    EXPECT_EQ(read_tag(photo, "XMP-photoshop:Instructions"), "Credit Jane. Ortelo:AI-Skip");

    EXPECT_TRUE(api->toggle_skip_ai(idx, false));
    EXPECT_FALSE(api->check_skip_ai(idx));
    // Equality also covers the space that setting put before the marker: if clearing left it
    // behind, the Instructions text would differ from the baseline.
    EXPECT_EQ(testing_kit::metadata_snapshot(photo), before) << "set and clear give back the photo's values";
    EXPECT_TRUE(api->toggle_skip_ai(idx, false)) << "clearing an unmarked photo writes nothing";
    EXPECT_EQ(testing_kit::metadata_snapshot(photo), before);
}

TEST_F(HostTest, AiSkipOnAPhotoExifToolRefusesFailsWithItsReason)
{
    // Plain text under a photo's name gets an index like a real photo, but there is no image in it
    // for ExifTool to write to.
    const fs::path text = testing_kit::write_file(photos.path() / "not-a-photo.jpg", "hello");
    const fs::path gone = testing_kit::make_photo(photos.path(), "gone.jpg");
    open_and_finish(photos.path());
    // Removed after the folder was opened, so the host still has an index for a file that no
    // longer exists.
    fs::remove(gone);
    for (const fs::path& photo : {text, gone}) {
        SCOPED_TRACE(photo.filename().string());
        const auto idx = static_cast<long long>(index_of(photo));
        try {
            (void)api->toggle_skip_ai(idx, true);
            // Reached only when the call returns without throwing.
            ADD_FAILURE() << "a photo not written must not count as written";
        } catch (const std::runtime_error& error) {
            // Only the host's own opening words are compared, because the reason after them
            // differs between the two photos.
            EXPECT_TRUE(std::string{error.what()}.starts_with("The AI skip was not set: ")) << error.what();
        }
    }
    // A file ExifTool reads holds no marker; one that is gone cannot say.
    EXPECT_FALSE(api->check_skip_ai(static_cast<long long>(index_of(text))));
    // The missing file must throw, because false would claim that the photo was looked at and
    // holds no marker.
    EXPECT_THROW((void)api->check_skip_ai(static_cast<long long>(index_of(gone))), std::runtime_error);
    EXPECT_EQ(testing_kit::read_file(text), "hello");
}

TEST_F(HostTest, AiSkipInAReadOnlyFolderFailsWithThePlainReasonAndChangesNothing)
{
    const fs::path photo = testing_kit::make_photo(photos.path(), "a.jpg");
    open_and_finish(photos.path());
    const auto before = testing_kit::metadata_snapshot(photo);
    // Made after the photo and the opening of the folder, and in scope to the end of the test, so
    // the checks after the failed write also run under it.
    const testing_kit::ReadOnlyFolder read_only{photos.path()};
    // Where the folder cannot be made read-only the write could succeed and the test would prove
    // nothing, so it stops here with the reason.
    ASSERT_TRUE(read_only.available()) << read_only.failure();
    try {
        (void)api->toggle_skip_ai(static_cast<long long>(index_of(photo)), true);
        ADD_FAILURE() << "a photo in a read-only folder must not count as written";
    } catch (const std::runtime_error& error) {
        // The message must name the folder itself. What follows the dash is left open.
        EXPECT_TRUE(std::string{error.what()}.starts_with(
            "The AI skip was not set: The folder is read-only, so the photo cannot be written: " +
            photos.path().string() + " — "))
            << error.what();
    }
    EXPECT_FALSE(api->check_skip_ai(static_cast<long long>(index_of(photo))));
    EXPECT_EQ(testing_kit::metadata_snapshot(photo), before);
}

TEST_F(HostTest, TheViewersAiSkipActionsAnswerThroughTheRealServerAlsoWhenThePhotoIsGone)
{
    const fs::path photo = testing_kit::make_photo(photos.path(), "a.jpg");
    const fs::path gone = testing_kit::make_photo(photos.path(), "b.jpg");
    open_and_finish(photos.path());
    fs::remove(gone);
    // The server does not own the host here: the test ends the server first.
    server->set_api(std::shared_ptr<vistaro::ServerHost>(api.get(), [](vistaro::ServerHost*) {}));
    const std::uint16_t port = server->start();
    const std::string base = server->base_address(api->folder_generation());
    const std::string api_path = base.substr(base.find('/', std::string{"http://"}.size())) + "/api/";
    const auto get = [&](const std::string& action) {
        HttpTestClient client{port};
        const HttpAnswer answer = client.get(api_path + action);
        // A refused action is also answered with status 200. The page learns of the failure from
        // the body, so the checks below look at "ok" and "error".
        EXPECT_EQ(answer.status, 200) << action;
        return json::parse(answer.body);
    };
    const std::string ia = std::to_string(index_of(photo));
    const std::string ib = std::to_string(index_of(gone));
    EXPECT_EQ(get("toggle_skip_ai?idx=" + ia), json({{"ok", true}}));
    EXPECT_EQ(read_tag(photo, "XMP-photoshop:Instructions"), "Ortelo:AI-Skip");
    EXPECT_EQ(get("check_skip_ai?idx=" + ia), json({{"skipped", true}}));
    // Without a skip parameter the action sets the marker, as above; skip=0 clears it.
    EXPECT_EQ(get("toggle_skip_ai?idx=" + ia + "&skip=0"), json({{"ok", true}}));
    EXPECT_EQ(get("check_skip_ai?idx=" + ia), json({{"skipped", false}}));
    const json refused = get("toggle_skip_ai?idx=" + ib);
    EXPECT_EQ(refused["ok"], false);
    EXPECT_TRUE(refused["error"].get<std::string>().starts_with("The AI skip was not set: ")) << refused.dump();
    const json unread = get("check_skip_ai?idx=" + ib);
    // The key is absent, not false, so that a photo that could not be read is not shown as
    // unmarked.
    EXPECT_FALSE(unread.contains("skipped"));
    EXPECT_TRUE(unread["error"].get<std::string>().starts_with("The AI skip cannot be read: ")) << unread.dump();
    server->shutdown();
    // The server's pointer does not keep the host alive, so it is dropped here while api still
    // exists.
    server->set_api(nullptr);
}

TEST_F(HostTest, MarkingAndUnmarkingFollowTheKeywordRulesOnEveryFormat)
{
    std::vector<fs::path> made;
    for (const Format& format : formats()) {
        // The words cover two awkward cases: "beach" comes twice, and one keyword has a line break
        // inside it that must not split it in two.
        made.push_back(testing_kit::make_photo(
            photos.path(), format.file,
            {.format = format.format,
             .tags = keyword_tags(format.format, {"beach", "sea", "beach", "two\nlines"})}));
    }
    open_and_finish(photos.path());
    json indices = json::array();
    for (const fs::path& photo : made) {
        indices.push_back(index_of(photo));
    }
    // The second "beach" is dropped, the remaining words keep their order, and "private" goes to
    // the end: four words become three and then four again.
    const Keywords marked{"beach", "sea", "two\nlines", "private"};
    // Opening the folder pushes records too, so the later counts are taken relative to this
    // number.
    const std::size_t loaded = pushes(page->scripts()).size();
    EXPECT_EQ(call(*api, "toggle_personal", json::array({indices, true})),
              (ordered_json{{"updated", made.size()}, {"errors", json::array()}}));
    for (const fs::path& photo : made) {
        SCOPED_TRACE(photo.filename().string());
        const bool heic = photo.extension() == ".heic";
        // The fixtures that are not HEIC were given IPTC keywords only, so marking must also write
        // the merged list to the XMP subject. HEIC has no IPTC list to fill.
        EXPECT_EQ(read_list(photo, "XMP-dc:Subject"), marked);
        EXPECT_EQ(read_list(photo, "IPTC:Keywords"), heic ? Keywords{} : marked);
        EXPECT_EQ(read_tag(photo, "XMP-xmp:Label"), "private");
        const ordered_json info = api->get_image_info(static_cast<long long>(index_of(photo)));
        EXPECT_EQ(info["keywords"], ordered_json(marked));
        EXPECT_EQ(cached(data.path(), photo, "personal"), "1");
        // The row holds JSON text. In this raw string the \n is a backslash and a letter, which is
        // how JSON writes the line break inside the keyword.
        EXPECT_EQ(cached(data.path(), photo, "keywords"), R"(["beach", "sea", "two\nlines", "private"])");
    }
    auto pushed = pushes(page->scripts());
    // The whole batch makes a single push with one record per photo, not a push for each photo.
    ASSERT_EQ(pushed.size(), loaded + 1);
    EXPECT_EQ(pushed.back()[1], -1);
    ASSERT_EQ(pushed.back()[0].size(), made.size());
    for (const auto& record : pushed.back()[0]) {
        EXPECT_EQ(record["personal"], 1);
        EXPECT_EQ(record["keywords"], ordered_json(marked));
    }
    // A second mark changes nothing.
    EXPECT_EQ(call(*api, "toggle_personal", json::array({indices, true}))["updated"], made.size());
    // The front photo is the JPEG, so its IPTC list can be read. It still holds "private" once.
    EXPECT_EQ(read_list(made.front(), "IPTC:Keywords"), marked);

    // Unmarking drops "private" in any case, and nothing else.
    for (const fs::path& photo : made) {
        // This option keeps ExifTool from leaving backup copies beside the photos.
        std::vector<std::string> args{"-overwrite_original"};
        for (const char* tag : {"XMP-dc:Subject", "IPTC:Keywords"}) {
            if (photo.extension() != ".heic" || std::string_view{tag} != "IPTC:Keywords") {
                for (const char* keyword : {"Private", "city", "private"}) {
                    // Several assignments to one list tag in a single command replace the old
                    // list, so each photo now holds Private, city and private, and the earlier
                    // words are gone.
                    args.push_back(fmt::format("-{}={}", tag, keyword));
                }
            }
        }
        args.push_back(photo.string());
        // The files are changed behind the host's back: its records still hold the four words from
        // the mark, so the right result below can only come from reading the files again.
        ASSERT_EQ(testing_kit::run_exiftool(args).exit_code, 0);
    }
    EXPECT_EQ(call(*api, "toggle_personal", json::array({indices, false}))["updated"], made.size());
    for (const fs::path& photo : made) {
        SCOPED_TRACE(photo.filename().string());
        const bool heic = photo.extension() == ".heic";
        EXPECT_EQ(read_list(photo, heic ? "XMP-dc:Subject" : "IPTC:Keywords"), Keywords{"city"});
        // The label is removed as a tag, not left behind empty.
        EXPECT_FALSE(read_tag(photo, "XMP-xmp:Label").has_value());
        EXPECT_EQ(cached(data.path(), photo, "personal"), "0");
        EXPECT_EQ(api->get_image_info(static_cast<long long>(index_of(photo)))["keywords"], ordered_json({"city"}));
    }
    pushed = pushes(page->scripts());
    // Three calls have pushed since the folder was opened: the mark, the second mark that changed
    // nothing, and the unmark.
    ASSERT_EQ(pushed.size(), loaded + 3);
    EXPECT_EQ(pushed.back()[0][0]["personal"], 0);
}

TEST_F(HostTest, MarkingReadsTheKeywordsFromTheFileWhateverTheRecordHolds)
{
    const fs::path unread = testing_kit::make_photo(photos.path(), "unread.jpg", {.tags = {{"IPTC:Keywords", "dog"}}});
    const fs::path stale = testing_kit::make_photo(photos.path(), "stale.png",
                                                   {.format = PhotoFormat::Png, .tags = {{"XMP-dc:Subject", "cat"}}});
    // The stale photo's row is fresh by its file time but no longer says what the file holds.
    suite::ImageMeta old;
    old.keywords = {"old words"};
    // The row is stored before the scan, so the scan can take the stale keywords from it.
    cache_rows({stale}, old);
    // Scanned only: the unread photo has no record yet, the stale one the row's.
    store->scan(photos.path(), false);
    // This makes sure that the record really is stale. If it already said "cat", the test could
    // not tell a read of the file from a use of the record.
    ASSERT_EQ(api->get_image_info(static_cast<long long>(index_of(stale)))["keywords"], ordered_json({"old words"}));
    const ordered_json reply =
        call(*api, "toggle_personal", json::array({json::array({index_of(unread), index_of(stale)}), true}));
    EXPECT_EQ(reply["updated"], 2);
    EXPECT_EQ(read_list(unread, "IPTC:Keywords"), (Keywords{"dog", "private"}));
    // Had the new list been built on the record, the file would now hold "old words" and
    // "private", and its own "cat" would be lost.
    EXPECT_EQ(read_list(stale, "XMP-dc:Subject"), (Keywords{"cat", "private"}));
    // The write also replaces the outdated row with what the file now holds.
    EXPECT_EQ(cached(data.path(), stale, "keywords"), R"(["cat", "private"])");
}

TEST_F(HostTest, APhotoNotWrittenIsAnErrorAndKeepsRecordRowAndPageRecord)
{
    const fs::path text = testing_kit::write_file(photos.path() / "a-text.jpg", "hello");
    const fs::path gone = testing_kit::make_photo(photos.path(), "b-gone.jpg", {.tags = {{"IPTC:Keywords", "kept"}}});
    const fs::path fine = testing_kit::make_photo(photos.path(), "c-fine.jpg", {.tags = {{"IPTC:Keywords", "fine"}}});
    open_and_finish(photos.path());
    fs::remove(gone);
    const std::size_t it = index_of(text);
    const std::size_t ig = index_of(gone);
    const std::size_t ifine = index_of(fine);
    // Records and rows are noted after the file is gone and before the call, so any change seen
    // later comes from the failed marking.
    const ordered_json text_before = api->get_image_info(static_cast<long long>(it));
    const ordered_json gone_before = api->get_image_info(static_cast<long long>(ig));
    const auto text_row = cached(data.path(), text, "keywords");
    const auto gone_row = cached(data.path(), gone, "keywords");
    const std::size_t pushes_before = pushes(page->scripts()).size();

    const ordered_json reply =
        call(*api, "toggle_personal", json::array({json::array({it, 99, ig, ifine, -1, ifine}), true}));
    // Traced through the request: 99 and -1 are out of range and dropped without an error entry,
    // the text and the missing photo fail, and the fine photo is named twice and counted twice.
    // That makes two updated and two errors, with the errors in request order.
    EXPECT_EQ(reply["updated"], 2) << reply.dump();
    ASSERT_EQ(reply["errors"].size(), 2u) << reply.dump();
    EXPECT_EQ(reply["errors"][0]["idx"], it);
    EXPECT_EQ(reply["errors"][1]["idx"], ig);
    EXPECT_FALSE(reply["errors"][0]["error"].get<std::string>().empty());
    EXPECT_FALSE(reply["errors"][1]["error"].get<std::string>().empty());
    EXPECT_EQ(api->get_image_info(static_cast<long long>(it)), text_before);
    EXPECT_EQ(api->get_image_info(static_cast<long long>(ig)), gone_before);
    EXPECT_EQ(cached(data.path(), text, "keywords"), text_row);
    EXPECT_EQ(cached(data.path(), gone, "keywords"), gone_row);
    EXPECT_EQ(testing_kit::read_file(text), "hello");
    // Every photo asked for is pushed once, as the host now knows it: the cards show what each holds.
    const auto pushed = pushes(page->scripts());
    ASSERT_EQ(pushed.size(), pushes_before + 1);
    // The counts follow the request, but the push follows the photos: the one named twice appears
    // once, after the two that failed.
    ASSERT_EQ(pushed.back()[0].size(), 3u);
    EXPECT_EQ(pushed.back()[0][0]["idx"], it);
    EXPECT_EQ(pushed.back()[0][1]["idx"], ig);
    EXPECT_EQ(pushed.back()[0][2]["idx"], ifine);
    EXPECT_EQ(pushed.back()[0][2]["personal"], 1);
    // Naming the photo twice must not add "private" twice.
    EXPECT_EQ(read_list(fine, "IPTC:Keywords"), (Keywords{"fine", "private"}));

    // Nothing in range: nothing run, nothing pushed.
    EXPECT_EQ(call(*api, "toggle_personal", json::array({json::array({99, -1}), false})).dump(),
              R"({"updated":0,"errors":[]})");
    EXPECT_EQ(pushes(page->scripts()).size(), pushes_before + 1);
    // The flag is left out, which is an error of the whole call and not an entry in its error
    // list. The helper would fail the test on it, so the method is called directly.
    EXPECT_TRUE(api->methods().call("toggle_personal", json::array({json::array({ifine})})).error);
}

TEST_F(HostTest, MarkingMoreThanOneSliceWritesEveryPhoto)
{
    const fs::path first = testing_kit::make_photo(photos.path(), "p000.jpg", {.tags = {{"IPTC:Keywords", "roll"}}});
    json indices = json::array();
    std::vector<fs::path> made{first};
    // With the first photo this makes WRITE_SLICE + 3 in all, so the batch overruns one slice by
    // three photos.
    for (std::size_t i = 1; i < vistaro::WRITE_SLICE + 3; ++i) {
        made.push_back(photos.path() / fmt::format("p{:03}.jpg", i));
        fs::copy_file(first, made.back());
    }
    // A scan gives the photos their indices without loading their records, so the marking below
    // cannot lean on keywords read earlier.
    store->scan(photos.path(), false);
    for (const fs::path& photo : made) {
        indices.push_back(index_of(photo));
    }
    EXPECT_EQ(call(*api, "toggle_personal", json::array({indices, true})).dump(),
              fmt::format(R"({{"updated":{},"errors":[]}})", made.size()));
    // These two photos stand on either side of the limit: the last one lies beyond the first
    // slice, and the one at WRITE_SLICE - 1 is the last that fits into it.
    EXPECT_EQ(read_list(made.back(), "IPTC:Keywords"), (Keywords{"roll", "private"}));
    EXPECT_EQ(read_list(made[vistaro::WRITE_SLICE - 1], "IPTC:Keywords"), (Keywords{"roll", "private"}));
    const auto pushed = pushes(page->scripts());
    // The count is absolute, as nothing was pushed before the marking. However many slices are
    // written, the page gets one push with all the photos.
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_EQ(pushed[0][0].size(), made.size());
}

TEST_F(HostTest, ThePrivateLockAsksConfigJsonAtEveryCallAndLogsNoPassword)
{
    // No config.json has been written yet, and the answer sets this case apart from a wrong
    // password.
    EXPECT_EQ(call(*api, "check_private_password", json::array({"Sesam"})).dump(),
              R"({"ok":false,"reason":"no_password"})");
    // The file is written while the host is running, and the very next call must see it, so an
    // answer kept from the call before would fail here.
    testing_kit::write_file(data.path() / "config.json", R"({"settings": {"private_password": "Sesam"}})");
    EXPECT_EQ(call(*api, "check_private_password", json::array({"Sesam"})).dump(), R"({"ok":true})");
    // The comparison is exact: a trailing space is not trimmed away and makes the password wrong.
    EXPECT_EQ(call(*api, "check_private_password", json::array({"Sesam "})).dump(), R"({"ok":false,"reason":"wrong"})");
    const vistaro::MethodAnswer refused = api->methods().call("check_private_password", json::array({42}));
    ASSERT_TRUE(refused.error);
    // The argument has the wrong type, and the error text must not repeat it, since a value sent
    // here may be a password.
    EXPECT_EQ(refused.error->find("42"), std::string::npos);
    // The log is read after all the calls, so it covers the missing, right and wrong cases alike.
    EXPECT_EQ(testing_kit::read_file(startup->viewer_log()).find("Sesam"), std::string::npos);
}

// The host over a desktop trash of its own, on the photos' file system.
class TrashHostTest : public HostTest {
protected:
    // GoogleTest runs this once before the first test of the suite, so its tests share one trash
    // folder and file names used by one test remain taken for the next.
    static void SetUpTestSuite() { trash_ = std::make_unique<testing_kit::DesktopTrash>(); }
    static void TearDownTestSuite() { trash_.reset(); }

    static fs::path trash() { return trash_->folder(); }

    // Empty outside the span between suite set-up and tear-down, so trash() may be called only
    // from within a test.
    static inline std::unique_ptr<testing_kit::DesktopTrash> trash_;
};

TEST_F(TrashHostTest, PhotosMoveToTheTrashInRequestOrderAndFailuresAreErrorEntries)
{
    const fs::path a = testing_kit::make_photo(photos.path(), "a.jpg");
    const fs::path b = testing_kit::make_photo(photos.path(), "b.png", {.format = PhotoFormat::Png});
    const fs::path c = testing_kit::make_photo(photos.path(), "c.jpg");
    open_and_finish(photos.path());
    fs::remove(c);
    const std::size_t ia = index_of(a);
    const std::size_t ib = index_of(b);
    const std::size_t ic = index_of(c);
    // In request order: b moves, 99 is dropped, a moves, b fails the second time because its file
    // has already left, -1 is dropped, and c fails because it was removed before. That gives two
    // deleted and two errors.
    const ordered_json reply = call(*api, "delete_images", json::array({json::array({ib, 99, ia, ib, -1, ic})}));
    EXPECT_EQ(reply["deleted"], 2);
    // The order is that of the request, b before a, not that of the indices.
    EXPECT_EQ(reply["deleted_indices"], ordered_json({ib, ia}));
    ASSERT_EQ(reply["errors"].size(), 2u) << reply.dump();
    // Unlike marking, where a repeated index counts again, the second deletion of b is an error
    // although b is also listed as deleted.
    EXPECT_EQ(reply["errors"][0]["idx"], ib);
    EXPECT_EQ(reply["errors"][1]["idx"], ic);
    EXPECT_NE(reply["errors"][1]["error"].get<std::string>().find("c.jpg"), std::string::npos);
    EXPECT_FALSE(fs::exists(a));
    EXPECT_FALSE(fs::exists(b));
    for (const char* name : {"a.jpg", "b.png"}) {
        // The desktop trash keeps the file itself under "files" and a note of the same full name
        // plus ".trashinfo" under "info"; both are needed for a trashed file to be restored.
        EXPECT_TRUE(fs::is_regular_file(trash() / "files" / name)) << name;
        EXPECT_TRUE(fs::is_regular_file(trash() / "info" / (std::string{name} + ".trashinfo"))) << name;
    }
    // The records keep their indices.
    EXPECT_EQ(api->get_image_count(), 3u);
    EXPECT_EQ(api->get_image_info(static_cast<long long>(ib))["name"], "b.png");
    EXPECT_EQ(call(*api, "delete_images", json::array({json::array()})).dump(),
              R"({"deleted":0,"deleted_indices":[],"errors":[]})");
}

} // namespace
