// The viewer panel's editing in a real window against the real loopback server with a recording
// host: what a save sends and when, a failed save, a folder no longer open, the custom POI
// suggestions and the people shown as text, and the panel following the slideshow.
#include "vistaro/viewer/page/tests/viewer_page_fixture.hpp"

#include "testing/photo_fixtures.hpp"
#include "webview/tests/web_test_kit.hpp"

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>

namespace {

using nlohmann::json;
using Json = nlohmann::ordered_json;
using vistaro_test::ViewerScriptTest;

// Closes a script element, opens an image with an error handler and ends in an entity already
// written out. Pasted unescaped into the data block or the markup it would run code, and a stray
// decoding would turn "&amp;" into "&", so comparing with the exact text catches both.
const std::string HOSTILE = "</script><img src=x onerror=\"window.hacked=1\">&amp;";

// The record of a photo whose metadata was read.
Json read_record(long long idx)
{
    // The name, path and city carry the index, so a test can tell whose record the panel holds:
    // index 1 gives "photo1.jpg" and "Graz 1". "New York" has a blank in it to show that keyword
    // text is not split at blanks.
    return Json{{"idx", idx}, {"name", "photo" + std::to_string(idx) + ".jpg"},
                {"path", "/photos/photo" + std::to_string(idx) + ".jpg"}, {"w", 64}, {"h", 48},
                {"country", "Austria"}, {"state", "Styria"}, {"city", "Graz " + std::to_string(idx)},
                {"sublocation", ""}, {"poi", ""}, {"keywords", Json::array({"New York", "sea"})},
                {"description", "A lake"}, {"rating", 2}, {"date", "2024-05-01 10:00:00"},
                {"gps_lat", 48.2}, {"gps_lon", 16.37}, {"persons", Json::array()}};
}

// Puts `count` fixture photos into the store, so the server takes their indices as the open
// folder's.
void load_photos(vistaro::ImageStore& store, const testing_kit::TempFolder& photos, int count)
{
    testing_kit::start_vips();
    for (int i = 0; i < count; ++i)
        testing_kit::make_photo(photos.path(), "photo" + std::to_string(i) + ".jpg");
    // A fatal assertion needs a function returning void and leaves only this helper; the calling
    // test goes on after it.
    ASSERT_EQ(store.scan(photos.path(), false), static_cast<std::size_t>(count));
}

// Returns the body the host's last save was given (what follows "save_viewer_fields(idx, ").
json saved_body(const std::vector<std::string>& saves)
{
    // There must be at least one call, so callers first check or wait for one. The body lies
    // between the first ", " and the closing parenthesis: in `save_viewer_fields(0, {"idx":0})`
    // the separator is at 20 and the length 32, so 9 characters are taken from position 22.
    const std::string& call = saves.back();
    const auto open = call.find(", ");
    return json::parse(call.substr(open + 2, call.size() - open - 3));
}

// The host refuses each save, so the panel has to show the reason, keep the typed city and leave
// the Save button ready for another try.
TEST_F(ViewerScriptTest, AFailedSaveKeepsTheEditsAndASaveSendsOnlyWhatWasEdited)
{
    testing_kit::TempFolder photos;
    load_photos(*store, photos, 1);
    // Set before the page opens, because the page starts asking for the record as soon as its
    // script runs.
    host->info = [](long long idx) { return read_record(idx); };
    host->result = Json{{"error", "Failed to write EXIF data"}};
    open_viewer(false, json{{"_origW", 64}, {"_origDate", "2024-05-01 10:00:00"}});
    // The first poll fills the fields from the photo's record.
    ASSERT_TRUE(wait_for("document.getElementById('fCity').value === 'Graz 0'"));
    // Each keyword gets a "#" in front and a blank between, which keeps "New York" recognisable as
    // one keyword.
    EXPECT_EQ(eval("document.getElementById('fKeywords').value"), json("#New York #sea"));
    type_into("fCity", "Linz");
    (void)eval("document.getElementById('saveBtn').click(); 0");
    ASSERT_TRUE(wait_for("document.getElementById('statusMsg').textContent === 'Failed to write EXIF data'"));
    // The page gives a colour back in its rgb() form, however the script wrote it.
    EXPECT_EQ(eval("document.getElementById('statusMsg').style.color"), json("rgb(255, 107, 107)"));
    EXPECT_EQ(eval("document.getElementById('saveBtn').classList.contains('visible')"), json(true));
    EXPECT_EQ(eval("document.getElementById('fCity').value"), json("Linz"));

    const auto saves = host->calls_of("save_viewer_fields(0, ");
    ASSERT_EQ(saves.size(), 1U);
    const json body = saved_body(saves);
    // Fields that were not edited go out as null instead of being left out, so the host can tell
    // "unchanged" from "emptied". The order of the keys plays no part in this comparison.
    EXPECT_EQ(body, (json{{"poi", nullptr}, {"country", nullptr}, {"state", nullptr}, {"city", "Linz"},
                          {"sublocation", nullptr}, {"description", nullptr}, {"keywords", nullptr},
                          {"keywords_shown", nullptr}, {"idx", 0}}));

    // Still unsaved: a second Save sends again.
    (void)eval("document.getElementById('saveBtn').click(); 0");
    // The recorded calls are not cleared in between, so two means the failed save and one more.
    ASSERT_TRUE(host_calls("save_viewer_fields(0, ", 2));
}

// The record holds values that are easily altered on the way through a form: a trailing blank, a
// line break, and keywords containing "_", a blank or "#". Loading them must not count as editing
// them.
TEST_F(ViewerScriptTest, UntouchedFieldsStayUnsentAndEditedKeywordsGoWithTheListTheyWereShownFrom)
{
    testing_kit::TempFolder photos;
    load_photos(*store, photos, 1);
    host->info = [](long long idx) {
        Json record = read_record(idx);
        record["city"] = "Graz ";
        record["description"] = "A lake\nat dawn";
        record["keywords"] = Json::array({"golden_hour", "New York", "Room #12"});
        return record;
    };
    host->result = Json{{"ok", true}};
    open_viewer(false, json{{"_origW", 64}});
    ASSERT_TRUE(wait_for("document.getElementById('fCity').value === 'Graz '"));
    EXPECT_EQ(eval("document.getElementById('fState').value"), json("Styria"));
    // A field typed in and put back as it was is no edit either.
    type_into("fCountry", "Austria");
    // Splitting at each "#" would break "Room #12" in two; it must survive as one because the
    // record already held it. "beach, dunes" is new text, where the comma separates two keywords,
    // and "New York" is dropped, so four keywords are expected.
    type_into("fKeywords", "#golden_hour #Room #12 #beach, dunes");
    (void)eval("document.getElementById('saveBtn').click(); 0");
    ASSERT_TRUE(host_calls("save_viewer_fields(0, ", 1));
    const json body = saved_body(host->calls_of("save_viewer_fields(0, "));
    // The keys have to be present in the body: operator[] on a const json has no fallback for a
    // missing one.
    for (const char* key : {"poi", "country", "state", "city", "sublocation", "description"})
        EXPECT_TRUE(body[key].is_null()) << key << ": " << body.dump();
    EXPECT_EQ(body["keywords"], json::array({"golden_hour", "Room #12", "beach", "dunes"}));
    // The list as shown before the edit travels along. Set against the new list it gives "beach"
    // and "dunes" as added and "New York" as removed.
    EXPECT_EQ(body["keywords_shown"], json::array({"golden_hour", "New York", "Room #12"}));
}

// The flag switches the host from a record without metadata to the full one, so the test decides
// when the metadata arrives.
TEST_F(ViewerScriptTest, ASaveWaitsForTheRecordReadFromThePhotoAndKeepsWhatWasTyped)
{
    testing_kit::TempFolder photos;
    load_photos(*store, photos, 1);
    // Shared with the host, which may still answer the page's poll after this body has ended.
    const auto read = std::make_shared<std::atomic<bool>>(false);
    host->info = [read](long long idx) {
        if (read->load())
            return read_record(idx);
        // Until the flag is set the size is 0 x 0 and there is no city, rating or date at all.
        return Json{{"idx", idx}, {"name", "photo0.jpg"}, {"path", "/photos/photo0.jpg"}, {"w", 0}, {"h", 0},
                    {"keywords", Json::array()}, {"description", ""}};
    };
    host->result = read_record(0);
    open_viewer();
    type_into("fDesc", "Typed before the record came");
    (void)eval("document.getElementById('saveBtn').click(); 0");
    ASSERT_TRUE(wait_for("document.getElementById('statusMsg').textContent === "
                         "\"Waiting for the photo's metadata before saving...\""));
    // Looked at only after the waiting message is up: by then the click has been handled, so an
    // empty list means the save was held back.
    EXPECT_TRUE(host->calls_of("save_viewer_fields").empty());

    *read = true;
    // Save is not clicked again; the click made earlier has to go through by itself once a poll
    // brings the full record.
    ASSERT_TRUE(host_calls("save_viewer_fields(0, ", 1));
    ASSERT_TRUE(wait_for("document.getElementById('statusMsg').textContent === 'Saved'"));
    const json body = saved_body(host->calls_of("save_viewer_fields(0, "));
    EXPECT_EQ(body["description"], "Typed before the record came");
    // The city went from empty to "Graz 0" when the record came, but the page filled it in, not
    // the user, so it is no edit.
    EXPECT_TRUE(body["city"].is_null()) << body.dump();
    EXPECT_TRUE(body["keywords"].is_null()) << body.dump();
    EXPECT_EQ(text_of("gpsVal"), "48.200000, 16.370000");
    // The first value inside a .row is the resolution, which the markup starts at "0 x 0 px"; the
    // second is the date.
    EXPECT_EQ(eval("document.querySelectorAll('.row .val')[0].textContent"), json("64 x 48 px"));
    EXPECT_EQ(eval("document.querySelectorAll('#stars .s.on').length"), json(2));
}

TEST_F(ViewerScriptTest, AViewerWhoseFolderIsNoLongerOpenWritesNothing)
{
    testing_kit::TempFolder photos;
    load_photos(*store, photos, 1);
    host->info = [](long long idx) { return read_record(idx); };
    open_viewer(false, json{{"_origW", 64}});
    ASSERT_TRUE(wait_for("document.getElementById('fCity').value === 'Graz 0'"));
    // The page keeps the API address made from the generation at opening, so from here on its
    // requests name a folder the host no longer has open.
    host->generation = 2;
    type_into("fCity", "Linz");
    (void)eval("document.getElementById('saveBtn').click(); 0");
    ASSERT_TRUE(wait_for("document.getElementById('statusMsg').textContent === 'folder no longer open'"));
    EXPECT_EQ(eval("document.getElementById('fCity').value"), json("Linz"));
    // The switch goes back to what the photo carries (the host said it is marked).
    ASSERT_TRUE(wait_for("document.getElementById('skipKnob').style.left === '18px'"));
    (void)eval("document.getElementById('skipToggle').click(); 0");
    ASSERT_TRUE(wait_for("document.getElementById('statusMsg').textContent === 'folder no longer open' && "
                         "document.getElementById('skipKnob').style.left === '18px'"));
    (void)eval("document.querySelector('#stars .s[data-r=\"4\"]').click(); 0");
    (void)eval("document.getElementById('btnGeocode').click(); 0");
    ASSERT_TRUE(wait_for("!document.getElementById('btnGeocode').disabled"));
    // The names come without an index, so a write to whichever photo would be found.
    for (const char* write : {"save_viewer_fields", "set_rating", "toggle_skip_ai", "run_geocode"})
        EXPECT_TRUE(host->calls_of(write).empty()) << write;
}

// No photo is loaded here, since only the record and the data block matter. The hostile text comes
// in by both ways: as a person in the record and as a POI name in the block.
TEST_F(ViewerScriptTest, SuggestedPOIsAndPeopleAreShownAsText)
{
    host->info = [](long long idx) {
        Json record = read_record(idx);
        record["persons"] = Json::array({HOSTILE, "Ann & Bob"});
        return record;
    };
    // "lake" has to match anywhere in the name and in either case: it finds the first two, while
    // "Old Mill" must not be offered.
    const json pois = json::array({json{{"name", HOSTILE + " Lake"}, {"country", "<b>AT</b>"}, {"city", ""},
                                        {"state", "S"}, {"sublocation", ""}, {"lat", 1}, {"lon", 2}},
                                   json{{"name", "Blue LAKE"}, {"country", ""}, {"city", ""}},
                                   json{{"name", "Old Mill"}, {"country", "AT"}, {"city", "Graz"}}});
    open_viewer(false, json{{"_origW", 64}, {"_customPOIs", pois}});
    ASSERT_TRUE(wait_for("document.getElementById('personsRow').style.display === 'flex'"));
    // The label is the row's first span. Equal text shows that no name was parsed as markup, the
    // "&amp;" included.
    EXPECT_EQ(eval("[...document.querySelectorAll('#personsRow span')].map(s => s.textContent)"),
              json::array({"People", HOSTILE, "Ann & Bob"}));

    type_into("fPOI", "lake");
    ASSERT_TRUE(wait_for("document.getElementById('poiDropdown').style.display === 'block'"));
    // Name and country are joined without a separator in textContent, and an empty country or city
    // adds nothing.
    EXPECT_EQ(eval("[...document.getElementById('poiDropdown').children].map(c => c.textContent)"),
              json::array({HOSTILE + " Lake<b>AT</b>", "Blue LAKE"}));
    (void)eval("document.getElementById('poiDropdown').firstChild.dispatchEvent("
               "new MouseEvent('mousedown', {bubbles: true, cancelable: true})); 0");
    // dispatchEvent returns after the listeners have run, so the results can be read without
    // waiting.
    EXPECT_EQ(eval("document.getElementById('poiDropdown').style.display"), json("none"));
    EXPECT_EQ(eval("document.getElementById('fPOI').value"), json(HOSTILE + " Lake"));
    EXPECT_EQ(eval("document.getElementById('fCountry').value"), json("<b>AT</b>"));
    EXPECT_EQ(eval("document.getElementById('fState').value"), json("S"));
    EXPECT_EQ(text_of("statusMsg"), "Custom POI selected — press Save to apply");
    EXPECT_EQ(eval("document.getElementById('saveBtn').classList.contains('visible')"), json(true));
    // Compared within the page because undefined has no JSON form to hand back.
    EXPECT_EQ(eval("window.hacked === undefined"), json(true));
    // Picking a suggestion only fills the fields; nothing is sent before Save is clicked.
    EXPECT_TRUE(host->calls_of("save_viewer_fields").empty());
}

TEST_F(ViewerScriptTest, ThePanelFollowsTheSlidesAndNamesTheImageItShows)
{
    testing_kit::TempFolder photos;
    load_photos(*store, photos, 3);
    host->info = [](long long idx) { return read_record(idx); };
    host->result = Json{{"ok", true}};
    open_viewer(true, json{{"_origW", 64}});
    // The panel follows a slide as it is shown, the counter through a request of its own after
    // it. Wait until both name the second photo and keep the panel as it is at that moment: the
    // slideshow goes on meanwhile (and comes round to that photo again).
    ASSERT_TRUE(wait_for("(() => { const $ = (id) => document.getElementById(id);"
                         " if ($('fileName').textContent !== 'photo1.jpg' || $('slideCounter').textContent !== '2 / 3')"
                         " return false;"
                         " window.secondSlide = {path: $('filePath').textContent, city: $('fCity').value}; return true; })()"));
    EXPECT_EQ(eval("window.secondSlide"), (json{{"path", "/photos/photo1.jpg"}, {"city", "Graz 1"}}));

    // The listener has to be in place before the key is pressed, or keys_seen would wait in vain.
    count_keys();
    press(GDK_KEY_space);
    ASSERT_TRUE(keys_seen(1));
    EXPECT_FALSE(cinema());
    // The key stops the slideshow on whichever photo it shows by then.
    const std::string shown = text_of("fileName");
    ASSERT_TRUE(shown.starts_with("photo")) << shown;
    // For "photo1.jpg" the rest is "1.jpg", and stoll stops at the dot and gives 1.
    const long long idx = std::stoll(shown.substr(std::string{"photo"}.size()));
    type_into("fDesc", "edited on the slide");
    (void)eval("document.getElementById('saveBtn').click(); 0");
    ASSERT_TRUE(host_calls("save_viewer_fields(", 1));
    // The wait above accepts a save for any photo; this one demands that it went to the photo
    // named in the panel.
    EXPECT_EQ(host->calls_of("save_viewer_fields(" + std::to_string(idx) + ", ").size(), 1U) << shown;
    const json body = saved_body(host->calls_of("save_viewer_fields("));
    EXPECT_EQ(body.at("description"), "edited on the slide");
    // Each slide refills the fields, and none of that may be taken for an edit.
    EXPECT_TRUE(body.at("city").is_null()) << body.dump();
}

} // namespace
