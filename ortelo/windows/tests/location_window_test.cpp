// The location data window of "show-location": the pure read and save rules, and the window in
// process under Xvfb with real ExifTool on fixture photos made by the test kit.

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <SQLiteCpp/SQLiteCpp.h>

#include "ortelo/core/app_paths.hpp"
#include "ortelo/core/corrupt_registry.hpp"
#include "ortelo/core/exiftool_discovery.hpp"
#include "ortelo/core/palette.hpp"
#include "ortelo/core/startup.hpp"
#include "ortelo/windows/location_window.hpp"
#include "ortelo/windows/tests/window_test.hpp"
#include "suite/cache/file_stamp.hpp"
#include "suite/cache/metadata_cache.hpp"
#include "suite/path_key.hpp"
#include "suite/exiftool/exact_json.hpp"
#include "suite/exiftool/iptc_limits.hpp"
#include "testing/fake_exiftool.hpp"
#include "testing/iptc_check.hpp"
#include "platform/text.hpp"
#include "testing/file_io.hpp"
#include "testing/photo_fixtures.hpp"
#include "testing/read_only_folder.hpp"
#include "testing/real_files.hpp"
#include "testing/exiftool_cli.hpp"
#include "testing/tag_reader.hpp"
#include "testing/temp_folder.hpp"
#include "tk/dialogs.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ortelo::windows::LOCATION_FIELDS;
using ortelo::windows::LocationAssignment;
using ortelo::windows::LocationDataWindow;
using ortelo::windows::LocationRowEdit;
using testing_kit::PhotoFormat;
using testing_kit::PhotoSpec;
using testing_kit::TagAssignment;

// What the window and its box say when no ExifTool is found.
const std::string EXIFTOOL_MISSING_TEXT =
    "exiftool not found!\nSet the ExifTool path in Ortelo's Settings (General tab).\n"
    "Or install the Debian package libimage-exiftool-perl (sudo apt-get install libimage-exiftool-perl).";

// Row indexes of LOCATION_FIELDS.
enum Row { COUNTRY, STATE, CITY, SUBLOCATION, POI, DESCRIPTION, KEYWORDS, RATING };

// Returns rows as opened with `shown` texts, the Keywords row listing `keywords`.
std::array<LocationRowEdit, LOCATION_FIELDS.size()> opened_rows(const std::vector<std::string>& shown = {},
                                                                const std::vector<std::string>& keywords = {})
{
    std::array<LocationRowEdit, LOCATION_FIELDS.size()> rows{};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Rows beyond the given texts open empty. Text and opened text start out equal, which is
        // what an untouched row looks like; a test then changes text alone.
        rows[i].opened = i < shown.size() ? shown[i] : "";
        rows[i].text = rows[i].opened;
    }
    // The keywords are kept as a list beside the joined text, because a keyword may hold a comma
    // itself and the text could not be split back without them.
    rows[KEYWORDS].items = keywords;
    return rows;
}

TEST(LocationRows, TheWorkedSaveOrderOfEditedRows)
{
    auto rows = opened_rows({"", "", "", "", "", "", "old"}, {"old"});
    rows[COUNTRY].text = "Finland";
    rows[CITY].text = "Turku";
    rows[KEYWORDS].text = "k1, k2";
    const auto edits = ortelo::windows::location_edits(rows);
    // Rows come in table order, with the IPTC copy before the XMP copy for text rows and the XMP
    // list before the IPTC list for keywords. "old" is no longer typed and is taken out. A new
    // keyword is removed before it is added, so a photo that has gained k1 in the meantime does
    // not end up with it twice.
    EXPECT_EQ(edits.assignments, (std::vector<LocationAssignment>{{"IPTC:Country-PrimaryLocationName", "Finland"},
                                                                  {"XMP-photoshop:Country", "Finland"},
                                                                  {"IPTC:City", "Turku"},
                                                                  {"XMP-photoshop:City", "Turku"},
                                                                  {"XMP-dc:Subject", "old", "-="},
                                                                  {"XMP-dc:Subject", "k1", "-="},
                                                                  {"XMP-dc:Subject", "k1", "+="},
                                                                  {"XMP-dc:Subject", "k2", "-="},
                                                                  {"XMP-dc:Subject", "k2", "+="},
                                                                  {"IPTC:Keywords", "old", "-="},
                                                                  {"IPTC:Keywords", "k1", "-="},
                                                                  {"IPTC:Keywords", "k1", "+="},
                                                                  {"IPTC:Keywords", "k2", "-="},
                                                                  {"IPTC:Keywords", "k2", "+="}}));
    EXPECT_FALSE(edits.poi);
    EXPECT_FALSE(edits.emptied);
}

TEST(LocationRows, OnlyRowsTheUserChangedAreWrittenAndOnlyTypedTextIsTrimmed)
{
    // "Paris " and "Caption\n" end in white space on purpose: a comparison that trimmed the opened
    // text would take these untouched rows for edited ones.
    const std::vector<std::string> shown{"France", "", "Paris ", "", "Eiffel Tower, Champ de Mars", "Caption\n",
                                         "Washington, D.C., 2024", "3"};
    const std::vector<std::string> keywords{"Washington, D.C.", "2024"};
    struct Case {
        const char* name;
        int row;
        std::string typed;
        std::vector<LocationAssignment> assignments;
        // The place name is carried apart from the assignments, because its write depends on the
        // entries the photo holds at the time of saving.
        std::optional<std::string> poi;
        bool emptied;
    };
    const std::string long_city(40, 'c');
    // The 40-byte city shows the IPTC limit: its first 32 bytes go to IPTC and all 40 to XMP.
    // Emptied rows produce no assignment and just raise the emptied flag; a keywords row of commas
    // counts as emptied too. "Washington, D.C. ,2024" reads as the same two keywords as before, so
    // nothing is written for it. An added or removed keyword touches that keyword alone, not the
    // whole list.
    const Case cases[] = {
        {"untouched", -1, "", {}, std::nullopt, false},
        {"typed city trimmed", CITY, " Lyon\t", {{"IPTC:City", "Lyon"}, {"XMP-photoshop:City", "Lyon"}}, std::nullopt, false},
        {"city cut for IPTC only", CITY, long_city,
         {{"IPTC:City", long_city.substr(0, 32)}, {"XMP-photoshop:City", long_city}}, std::nullopt, false},
        {"description to its default language", DESCRIPTION, "New\ncaption\n",
         {{"IPTC:Caption-Abstract", "New\ncaption"}, {"XMP-dc:Description-x-default", "New\ncaption"}}, std::nullopt,
         false},
        {"emptied city", CITY, "  ", {}, std::nullopt, true},
        {"keywords of commas only", KEYWORDS, ", ,  ,", {}, std::nullopt, true},
        {"keywords only spaced anew", KEYWORDS, "Washington, D.C. ,2024", {}, std::nullopt, false},
        {"a keyword added", KEYWORDS, "Washington, D.C., 2024, Room #12",
         {{"XMP-dc:Subject", "Room #12", "-="}, {"XMP-dc:Subject", "Room #12", "+="},
          {"IPTC:Keywords", "Room #12", "-="}, {"IPTC:Keywords", "Room #12", "+="}},
         std::nullopt, false},
        {"a keyword taken out", KEYWORDS, "2024",
         {{"XMP-dc:Subject", "Washington, D.C.", "-="}, {"IPTC:Keywords", "Washington, D.C.", "-="}}, std::nullopt,
         false},
        {"poi", POI, " Louvre ", {}, "Louvre", false},
        {"rating", RATING, "4", {{"XMP-xmp:Rating", "4"}}, std::nullopt, false},
    };
    for (const Case& c : cases) {
        auto rows = opened_rows(shown, keywords);
        // Row -1 stands for a case in which no row is changed.
        if (c.row >= 0) {
            rows[static_cast<std::size_t>(c.row)].text = c.typed;
        }
        const auto edits = ortelo::windows::location_edits(rows);
        EXPECT_EQ(edits.assignments, c.assignments) << c.name;
        EXPECT_EQ(edits.poi, c.poi) << c.name;
        EXPECT_EQ(edits.emptied, c.emptied) << c.name;
        // empty() does not look at the emptied flag: for the emptied city it is true while emptied
        // is true as well. A caller has to check the flag separately to tell "nothing changed"
        // from "emptied and therefore not saved".
        EXPECT_EQ(edits.empty(), c.assignments.empty() && !c.poi) << c.name;
    }
}

TEST(LocationRows, KeywordsShownStayWholeAndOnlyNewTextIsSplit)
{
    const std::vector<std::string> shown{"Washington, D.C.", "2024", "Room #12"};
    struct Case {
        const char* text;
        std::vector<std::string> keywords;
    };
    // A shown keyword is matched whole when a comma or the end of the text follows it, so
    // "Washington, D.C." survives its own comma. In "Washington, D.C.x" an x follows instead, the
    // match fails and the text is split at its commas into "Washington" and "D.C.x". Pieces are
    // trimmed and empty ones dropped, which is why "old ,, " gives just "old".
    const Case cases[] = {
        {"Washington, D.C., 2024, Room #12", {"Washington, D.C.", "2024", "Room #12"}},
        {"Washington, D.C., new, old ,, ", {"Washington, D.C.", "new", "old"}},
        {"Washington, 2024", {"Washington", "2024"}},
        {"Washington, D.C.x, 2024", {"Washington", "D.C.x", "2024"}},
        {" 2024 ,Room #12", {"2024", "Room #12"}},
        {"", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ortelo::windows::typed_keywords(c.text, shown), c.keywords) << c.text;
    }
}

TEST(LocationRows, ASaveIsMadeForThePhotoAsItIsNow)
{
    auto rows = opened_rows({"", "", "", "", "Eiffel Tower, Champ de Mars"});
    rows[POI].text = "Tour Eiffel";
    rows[CITY].text = "Paris";
    const auto edits = ortelo::windows::location_edits(rows);
    // This is the state of the photo at saving time, read again and apart from what the rows were
    // opened with. The digest entry shows that the photo holds IPTC, and the first of the two
    // places has a French name that contains a comma.
    const auto now = suite::parse_exiftool_json(R"({"SourceFile": "/p/a.jpg", "File:CurrentIPTCDigest": "abc",
        "XMP-iptcExt:LocationShown": [{"City": "Paris", "LocationName": "Eiffel Tower", "LocationName-fr": "Tour, Eiffel"},
                                      {"City": "Paris", "LocationName": "Champ de Mars"}]})");
    const auto args = ortelo::windows::location_save_args(edits, now, "/p/a.jpg");
    // The write is the last command of the batch. The edited place name replaces the name of the
    // first entry alone; its city, its French name and the second entry are written back as they
    // were. Inside ExifTool's structure syntax a comma separates fields, so "Tour, Eiffel" becomes
    // "Tour|, Eiffel". The pair "-=old" and "=new" renews the stored digest where it matched the
    // IPTC before the write.
    const auto& write = args.commands().back();
    EXPECT_EQ(write, (std::vector<std::string>{
                         "-overwrite_original", "-charset", "utf8", "-IPTC:CodedCharacterSet=UTF8",
                         "-Photoshop:IPTCDigest-=old", "-Photoshop:IPTCDigest=new", "-IPTC:City=Paris",
                         "-XMP-photoshop:City=Paris",
                         "-XMP-iptcExt:LocationShown=[{City=Paris,LocationName=Tour Eiffel,LocationName-fr=Tour|, Eiffel},"
                         "{City=Paris,LocationName=Champ de Mars}]",
                         "/p/a.jpg"}));
    // Known to hold no IPTC: the digest the write makes is current whatever was there.
    const auto bare = ortelo::windows::location_save_args(edits, nlohmann::json{{"SourceFile", "/p/a.jpg"}}, "/p/a.jpg");
    const auto& bare_write = bare.commands().back();
    EXPECT_EQ(std::count(bare_write.begin(), bare_write.end(), "-Photoshop:IPTCDigest-=old"), 0);
    EXPECT_EQ(std::count(bare_write.begin(), bare_write.end(), "-Photoshop:IPTCDigest=new"), 1);
    // No entry yet: one is made.
    EXPECT_EQ(bare_write[bare_write.size() - 2], "-XMP-iptcExt:LocationShownLocationName=Tour Eiffel");
}

TEST(LocationRows, TheViewTakesEachCopyFromItsOwnGroup)
{
    // City differs between its two copies, Country exists in XMP alone and State is the same in
    // both, which covers the three outcomes for a text row. The keyword 2024 is a JSON number
    // here, as ExifTool prints it, and has to come out as text.
    const auto object = suite::parse_exiftool_json(R"({
        "IPTC:City": "Turku", "XMP-photoshop:City": "Åbo",
        "XMP-photoshop:Country": "Finland",
        "IPTC:Province-State": "Varsinais-Suomi", "XMP-photoshop:State": "Varsinais-Suomi",
        "IPTC:Keywords": ["Washington, D.C.", 2024], "XMP-dc:Subject": ["Washington, D.C.", 2024],
        "XMP-xmp:Rating": 0,
        "GPS:GPSLatitude": "60 deg 27' 6.00\" N", "GPS:GPSLongitude": "22 deg 16' 0.00\" E"})");
    const auto view = ortelo::windows::read_location_view(object);
    EXPECT_EQ(view.rows[CITY].shown, "Turku");
    EXPECT_EQ(view.rows[CITY].mismatch, "IPTC/XMP mismatch!\nIPTC: Turku\nXMP: Åbo");
    EXPECT_EQ(view.rows[COUNTRY].shown, "Finland");
    // A missing copy is not a mismatch: the XMP value is shown and no mark is set.
    EXPECT_EQ(view.rows[COUNTRY].mismatch, "");
    EXPECT_EQ(view.rows[STATE].mismatch, "");
    EXPECT_EQ(view.rows[KEYWORDS].shown, "Washington, D.C., 2024");
    EXPECT_EQ(view.rows[KEYWORDS].items, (std::vector<std::string>{"Washington, D.C.", "2024"}));
    // A rating of 0 is shown as an empty row. It is a display rule only, and an untouched row
    // leaves the 0 in the photo.
    EXPECT_EQ(view.rows[RATING].shown, "");
    EXPECT_EQ(view.latitude, "60 deg 27' 6.00\" N");
    // Absent keys must lead to empty rows and not to an exception.
    EXPECT_TRUE(ortelo::windows::read_location_view(nlohmann::json::object()).rows[CITY].shown.empty());
}

TEST(LocationRows, TheLongerXmpTwinIsShownWhereIptcHoldsItsCut)
{
    const std::string city(58, 'c');
    const std::string keyword(70, 'k');
    // The city of 58 bytes is held in IPTC as its first 32, and the keyword of 70 as its first 64,
    // so both pairs count as one value and XMP is shown. "Bayern.." is longer than its XMP twin
    // and so cannot be a cut of it. "Own words" does begin the XMP text, but it is far shorter
    // than the caption limit, so the limit did not cut it there.
    nlohmann::json object{{"IPTC:City", city.substr(0, 32)},
                          {"XMP-photoshop:City", city},
                          {"IPTC:Province-State", "Bayern.."},
                          {"XMP-photoshop:State", "Bayern"},
                          {"IPTC:Keywords", {keyword.substr(0, 64), "b"}},
                          {"XMP-dc:Subject", {keyword, "b"}},
                          {"IPTC:Caption-Abstract", "Own words"},
                          {"XMP-dc:Description", "Own words, longer"}};
    const auto view = ortelo::windows::read_location_view(object);
    EXPECT_EQ(view.rows[CITY].shown, city);
    EXPECT_EQ(view.rows[CITY].mismatch, "");
    EXPECT_EQ(view.rows[KEYWORDS].items, (std::vector<std::string>{keyword, "b"}));
    EXPECT_EQ(view.rows[KEYWORDS].mismatch, "");
    // Not cuts: the IPTC copy, marked.
    EXPECT_EQ(view.rows[STATE].shown, "Bayern..");
    EXPECT_EQ(view.rows[DESCRIPTION].shown, "Own words");
    EXPECT_NE(view.rows[DESCRIPTION].mismatch, "");
    // One IPTC keyword now faces two in XMP. The lists no longer pair up item by item, so the cut
    // keyword is shown as IPTC holds it.
    object["IPTC:Keywords"] = {keyword.substr(0, 64)};
    EXPECT_EQ(ortelo::windows::read_location_view(object).rows[KEYWORDS].items,
              std::vector<std::string>{keyword.substr(0, 64)})
        << "lists that differ keep the IPTC list";
}

// Builds the location window on the test interpreter with a photo from a temporary folder, then
// reads and edits its rows through the helpers below. The usual order in a test is to make the
// photo, open() it, set_row() the edits, save(), and read the tags back from the file with
// ExifTool instead of trusting the window.
class LocationWindowTest : public ortelo_windows_test::WindowTest {
protected:
    void SetUp() override
    {
        ortelo_windows_test::WindowTest::SetUp();
        // The member data_ exists before SetUp() runs, so the application starts with the
        // temporary data folder already in place.
        ortelo::start_up();
    }

    // The window is built on *interp_ and has to go before that interpreter does. Tests that
    // replace the interpreter themselves call window_.reset() first for the same reason.
    void close_windows() override { window_.reset(); }

    // Opens the window for `photo` with the real ExifTool (unless `find` says otherwise).
    LocationDataWindow& open(const fs::path& photo, std::function<bool()> find = [] { return ortelo::init_exiftool(); })
    {
        ortelo::windows::LocationWindowServices services;
        services.dialogs = &dialogs_;
        services.find_exiftool = std::move(find);
        // The constructor reads the photo, so the rows are filled when it returns. An earlier
        // window in the optional is destroyed first. The services hold a plain pointer to
        // dialogs_, which belongs to the fixture and outlives the test body.
        window_.emplace(*interp_, photo.string(), std::move(services));
        interp_->update();
        return *window_;
    }

    // Returns the texts the rows show, top to bottom.
    std::vector<std::string> shown()
    {
        std::vector<std::string> texts;
        for (std::size_t i = 0; i < LOCATION_FIELDS.size(); ++i) {
            // The description has several lines and lives in a text widget, so it is read from
            // there, without the newline Tk adds at the end. The other rows are read through their
            // Tcl variables.
            texts.push_back(i == DESCRIPTION ? tcl({window_->_desc_text, "get", "1.0", "end-1c"})
                                             : window_->field_vars[i]->str());
        }
        return texts;
    }

    // Sets the text of row `row` as typing would.
    void set_row(int row, const std::string& text)
    {
        // Replaces the whole content, as a user would who selects everything and types. The other
        // rows are set through their variable, which the window reads on Save.
        if (row == DESCRIPTION) {
            tcl({window_->_desc_text, "delete", "1.0", "end"});
            tcl({window_->_desc_text, "insert", "1.0", text});
        } else {
            window_->field_vars[static_cast<std::size_t>(row)]->set(tk::Obj(text));
        }
    }

    // Presses Save and returns the status line's text and colour.
    std::pair<std::string, std::string> save()
    {
        // "invoke" runs the button's command before it returns, so the status line read afterwards
        // already belongs to this save.
        tcl({window_->save_btn, "invoke"});
        return {tcl({window_->status_lbl, "cget", "-text"}), tcl({window_->status_lbl, "cget", "-foreground"})};
    }

    // Expects the status line to show its whole text within the window: wrapped, not cut.
    void expect_status_whole()
    {
        interp_->update();
        const auto number = [&](std::initializer_list<tk::Obj> words) { return std::stoi(tcl(words)); };
        const std::string& status = window_->status_lbl;
        // A label's requested size is what its text needs and its real size is what the layout
        // gave it. Requested width and height must fit into the real ones, and the right edge must
        // lie within the window, or some of the text would be hidden.
        EXPECT_LE(number({"winfo", "reqwidth", status}), number({"winfo", "width", status}))
            << tcl({status, "cget", "-text"});
        EXPECT_LE(number({"winfo", "rootx", status}) + number({"winfo", "width", status}),
                  number({"winfo", "rootx", "."}) + number({"winfo", "width", "."}));
        EXPECT_LE(number({"winfo", "reqheight", status}), number({"winfo", "height", status}));
    }

    testing_kit::TempDataFolder data_;
    testing_kit::TempFolder photos_;
    // Optional because the photo differs from test to test and the window is built in the test
    // body. It is declared last and therefore destroyed before the two folders.
    std::optional<LocationDataWindow> window_;
};

// Returns what ExifTool reads of a photo, structures whole ("-j -G1 -a -struct"), keyed "Group:Tag".
nlohmann::json everything_in(const fs::path& photo)
{
    const auto run = testing_kit::run_exiftool({"-j", "-G1", "-a", "-struct", photo.string()});
    if (run.exit_code != 0) {
        // Throws, since a fatal gtest assertion can be used only in functions that return void and
        // this one returns the values.
        throw std::runtime_error(run.err);
    }
    // ExifTool prints an array with one object for each file, so the single photo's values are its
    // first element.
    return nlohmann::json::parse(run.out).at(0);
}

// Runs the real ExifTool as another program would, keeping the file time; fails the test on error.
void another_program_writes(const fs::path& photo, std::vector<std::string> args)
{
    // The options go in front of the caller's tags and the path is added last. "-P" keeps the
    // modification time, so that time cannot tell the window that the photo has changed.
    args.insert(args.begin(), {"-q", "-overwrite_original", "-P"});
    args.push_back(photo.string());
    const auto run = testing_kit::run_exiftool(args);
    ASSERT_EQ(run.exit_code, 0) << run.err;
}

TEST_F(LocationWindowTest, ShowsEachCopyWithItsMarkAndAnUntouchedSaveKeepsEveryValue)
{
    // City and Description hold different text in IPTC and XMP, Country has no IPTC copy, and the
    // rating is 0, which the window shows as empty. An untouched save could easily damage these
    // values by levelling the copies or writing the empty rating back.
    const auto photo = testing_kit::make_photo(
        photos_.path(), "turku.jpg",
        PhotoSpec{.gps = testing_kit::GpsPosition{60.45167, 22.26667},
                  .tags = {{"IPTC:City", "Turku"}, {"XMP-photoshop:City", "Åbo"}, {"XMP-photoshop:Country", "Finland"},
                           {"IPTC:Keywords", "Washington, D.C."}, {"IPTC:Keywords", "2024"},
                           {"XMP-dc:Subject", "Washington, D.C."}, {"XMP-dc:Subject", "2024"},
                           {"IPTC:Caption-Abstract", "Old text"}, {"XMP-dc:Description", "Other text"},
                           {"XMP-xmp:Rating", "0"}}});
    // A cached row of the photo, which the save must remove.
    const auto cache_file = ortelo::app_paths().user_data_dir / suite::IMAGE_CACHE_FILE_NAME;
    {
        // The inner block and close() end this use of the cache before the window works with the
        // same file.
        suite::MetadataCache cache{cache_file};
        cache.store_batch({suite::MetaItem{suite::normalise_path(photo), suite::ImageMeta{}}});
        // The row must be found here, or its absence after the save would prove nothing.
        ASSERT_TRUE(cache.get_cached_meta(suite::normalise_path(photo), *suite::file_stamp(photo)).has_value());
        cache.close();
    }
    auto& window = open(photo);
    ASSERT_TRUE(window.built());
    EXPECT_EQ(tcl({"wm", "title", "."}), "Location Data \u2014 turku.jpg");
    EXPECT_EQ(shown(), (std::vector<std::string>{"Finland", "", "Turku", "", "", "Old text",
                                                  "Washington, D.C., 2024", ""}));
    ASSERT_EQ(window.mismatch_marks.size(), 2U);  // City and Description
    // The marks are listed from top to bottom, and their widget paths carry the row number: 2 is
    // CITY and 5 is DESCRIPTION in the Row enum.
    EXPECT_NE(window.mismatch_marks[0].find(".row2."), std::string::npos);
    EXPECT_NE(window.mismatch_marks[1].find(".row5."), std::string::npos);
    ASSERT_TRUE(window.gps_lbl);
    // 60.45167 degrees are 60 degrees and 0.45167 x 60 = 27.1 minutes. The seconds are left out of
    // the comparison.
    EXPECT_EQ(tcl({*window.gps_lbl, "cget", "-text"}).rfind("GPS: 60 deg 27'", 0), 0U);
    ASSERT_TRUE(window.preview_lbl);

    // Untouched: nothing runs, the photo and its cache row stay as they are.
    const std::string bytes = testing_kit::read_file(photo);
    EXPECT_EQ(save(), (std::pair<std::string, std::string>{"Nothing to save: no field was changed.",
                                                           std::string(ortelo::C_TEXT_DIM)}));
    // Comparing the bytes is stricter than comparing tags: a rewrite with the same values would be
    // noticed too.
    EXPECT_EQ(testing_kit::read_file(photo), bytes);
    {
        suite::MetadataCache cache{cache_file};
        EXPECT_TRUE(cache.get_cached_meta(suite::normalise_path(photo), *suite::file_stamp(photo)).has_value());
    }

    // Country had an XMP copy alone. An edited row is written to both groups, so the save also
    // creates the IPTC copy.
    set_row(COUNTRY, "Suomi");
    EXPECT_EQ(save(), (std::pair<std::string, std::string>{"\u2713 Saved successfully", std::string(ortelo::C_SUCCESS)}));
    EXPECT_EQ(testing_kit::read_tag(photo, "IPTC:Country-PrimaryLocationName"), std::optional<std::string>{"Suomi"});
    EXPECT_EQ(testing_kit::read_tag(photo, "XMP-photoshop:Country"), std::optional<std::string>{"Suomi"});
    // Rows left alone are not written: both copies stay as they were, marks and all.
    EXPECT_EQ(testing_kit::read_list(photo, "IPTC:Keywords"), (std::vector<std::string>{"Washington, D.C.", "2024"}));
    EXPECT_EQ(testing_kit::read_list(photo, "XMP-dc:Subject"), (std::vector<std::string>{"Washington, D.C.", "2024"}));
    EXPECT_EQ(testing_kit::read_tag(photo, "IPTC:City"), std::optional<std::string>{"Turku"});
    EXPECT_EQ(testing_kit::read_tag(photo, "XMP-photoshop:City"), std::optional<std::string>{"Åbo"});
    EXPECT_EQ(testing_kit::read_tag(photo, "XMP-dc:Description"), std::optional<std::string>{"Other text"});
    EXPECT_EQ(testing_kit::read_tag(photo, "XMP-xmp:Rating"), std::optional<std::string>{"0"});
    suite::MetadataCache cache{cache_file};
    EXPECT_FALSE(cache.get_cached_meta(suite::normalise_path(photo), *suite::file_stamp(photo)).has_value());

    // What was saved is what the next Save compares with.
    EXPECT_EQ(save().first, "Nothing to save: no field was changed.");
}

TEST_F(LocationWindowTest, LongerXmpValuesAreShownAndStayWholeWhenAKeywordIsAdded)
{
    const std::string city = "Llanfairpwllgwyngyllgogerychwyrndrobwllllantysiliogogogoch";  // 58 bytes
    // These characters take one, two or three bytes in UTF-8, while the IPTC limits count bytes.
    // The cut therefore has to end between two characters.
    const std::string state = "Ünïcödé Provinz 東京都渋谷区神南 und mehr";
    const std::string country_long = "The United Kingdom of Great Britain and Northern Ireland, Wales (UK)";
    const std::string sublocation = "Saint Mary's Church in the hollow of the white hazel";
    const std::string keyword(70, 'k');
    std::string description;
    // The loop passes 2100 bytes before the closing words are added, so "The end." lies beyond the
    // 2000 bytes that IPTC keeps of a caption.
    while (description.size() < 2100) {
        description += "A long caption that only XMP holds whole. ";
    }
    description += "The end.";
    // Gives the IPTC form of a value, both for making the photo and for the comparisons after the
    // save.
    const auto cut = [](std::string_view tag, const std::string& value) { return suite::cut_for_iptc(tag, value).text; };
    const auto photo = testing_kit::make_photo(
        photos_.path(), "long.jpg",
        PhotoSpec{.tags = {{"XMP-photoshop:City", city},
                           {"IPTC:City", cut("IPTC:City", city)},
                           {"XMP-photoshop:State", state},
                           {"IPTC:Province-State", cut("IPTC:Province-State", state)},
                           {"XMP-photoshop:Country", country_long},
                           {"IPTC:Country-PrimaryLocationName", cut("IPTC:Country-PrimaryLocationName", country_long)},
                           {"XMP-iptcCore:Location", sublocation},
                           {"IPTC:Sub-location", cut("IPTC:Sub-location", sublocation)},
                           {"XMP-dc:Subject", keyword},
                           {"XMP-dc:Subject", "short"},
                           {"IPTC:Keywords", cut("IPTC:Keywords", keyword)},
                           {"IPTC:Keywords", "short"},
                           {"XMP-dc:Description", description},
                           {"IPTC:Caption-Abstract", cut("IPTC:Caption-Abstract", description)}}});
    // Confirms that the photo really holds the 32-byte cut of the 58-byte city; without that the
    // test would not exercise the choice between the copies.
    ASSERT_EQ(testing_kit::read_tag(photo, "IPTC:City")->size(), 32U);
    auto& window = open(photo);
    ASSERT_TRUE(window.built());
    // The whole XMP texts are shown and no row is marked, because the IPTC copies are their cuts.
    EXPECT_EQ(shown(), (std::vector<std::string>{country_long, state, city, sublocation, "", description,
                                                  keyword + ", short", ""}));
    EXPECT_TRUE(window.mismatch_marks.empty());

    // The row still contains the 70-byte keyword as it was shown, so it is recognised as known and
    // "added" is the single edit. A save that rewrote the list, or the other rows, from shortened
    // values would lose the long XMP texts checked below.
    set_row(KEYWORDS, keyword + ", short, added");
    EXPECT_EQ(save().first, "\u2713 Saved successfully");
    EXPECT_EQ(testing_kit::read_tag(photo, "XMP-photoshop:City"), city);
    EXPECT_EQ(testing_kit::read_tag(photo, "IPTC:City"), cut("IPTC:City", city));
    EXPECT_EQ(testing_kit::read_tag(photo, "XMP-photoshop:State"), state);
    EXPECT_EQ(testing_kit::read_tag(photo, "IPTC:Province-State"), cut("IPTC:Province-State", state));
    EXPECT_EQ(testing_kit::read_tag(photo, "XMP-photoshop:Country"), country_long);
    EXPECT_EQ(testing_kit::read_tag(photo, "IPTC:Country-PrimaryLocationName"),
              cut("IPTC:Country-PrimaryLocationName", country_long));
    EXPECT_EQ(testing_kit::read_tag(photo, "XMP-iptcCore:Location"), sublocation);
    EXPECT_EQ(testing_kit::read_tag(photo, "IPTC:Sub-location"), cut("IPTC:Sub-location", sublocation));
    EXPECT_EQ(testing_kit::read_list(photo, "XMP-dc:Subject"), (std::vector<std::string>{keyword, "short", "added"}));
    // The old keyword keeps its 64-byte IPTC form, as it is not part of the edit, and the new one
    // is appended.
    EXPECT_EQ(testing_kit::read_list(photo, "IPTC:Keywords"),
              (std::vector<std::string>{std::string(64, 'k'), "short", "added"}));
    EXPECT_EQ(testing_kit::read_tag(photo, "XMP-dc:Description"), description);
    EXPECT_EQ(testing_kit::read_tag(photo, "IPTC:Caption-Abstract"), description.substr(0, 2000));
}

TEST_F(LocationWindowTest, UnmarkedUtf8IptcIsShownAsWritten)
{
    const auto photo = testing_kit::make_photo(
        photos_.path(), "agency.jpg",
        PhotoSpec{.tags = {{"IPTC:City", "Zürich"}, {"IPTC:Caption-Abstract", "© Agentur"},
                           {"IPTC:Keywords", "Bahnhofstraße"}, {"IPTC:Keywords", "Café"}},
                  .iptc_unmarked_utf8 = true});
    // The letter ü is stored as the bytes C3 BC, which read as Latin-1 give "Ã¼". This makes sure
    // that the photo shows the problem before the window is asked to cope with it.
    ASSERT_EQ(testing_kit::read_tag(photo, "IPTC:City"), "ZÃ¼rich") << "ExifTool alone reads the bytes as Latin-1";
    open(photo);
    EXPECT_EQ(shown()[CITY], "Zürich");
    EXPECT_EQ(shown()[DESCRIPTION], "© Agentur");
    EXPECT_EQ(shown()[KEYWORDS], "Bahnhofstraße, Café");
    set_row(COUNTRY, "Schweiz");
    EXPECT_EQ(save().first, "\u2713 Saved successfully");
    // After a save ExifTool reads the right text without help, because the write marks the IPTC
    // record as UTF-8. The city and the keywords were not edited, yet they have to stay readable
    // under the new mark.
    EXPECT_EQ(testing_kit::read_tag(photo, "IPTC:City"), "Zürich");
    EXPECT_EQ(testing_kit::read_list(photo, "IPTC:Keywords"), (std::vector<std::string>{"Bahnhofstraße", "Café"}));
    EXPECT_EQ(testing_kit::read_tag(photo, "XMP-photoshop:Country"), "Schweiz");
}

TEST_F(LocationWindowTest, ASaveOnAPhotoWithoutIptcLeavesACurrentDigest)
{
    // The photo carries a stored digest but no IPTC record. Saving the country creates the record,
    // so the digest has to be set for the new data whatever it held before; a stale one would tell
    // other programs that IPTC and XMP are out of step.
    const auto photo = testing_kit::make_photo(
        photos_.path(), "edited.jpg",
        PhotoSpec{.tags = {{"XMP-photoshop:City", "Berlin"}, {"Photoshop:IPTCDigest", std::string(32, '0')}}});
    open(photo);
    set_row(COUNTRY, "Deutschland");
    EXPECT_EQ(save().first, "\u2713 Saved successfully");
    EXPECT_EQ(testing_kit::read_tag(photo, "IPTC:Country-PrimaryLocationName"), "Deutschland");
    EXPECT_FALSE(testing_kit::read_tag(photo, "IPTC:City").has_value()) << "a row left alone is not written";
    EXPECT_EQ(testing_kit::iptc_digest_current(photo), true);
    EXPECT_FALSE(testing_kit::read_tag(photo, "ExifTool:Warning").has_value());
}

TEST_F(LocationWindowTest, EditedValuesReachThePhotoExactly)
{
    const auto photo = testing_kit::make_photo(photos_.path(), "plain.jpg", PhotoSpec{});
    open(photo);
    // These texts mean something to the layers they pass through. "$HOME" and "[exec ...]" look
    // like Tcl substitutions, "-if" is an ExifTool option, a line starting with "#" is a comment
    // in an ExifTool argument file, and a line break would end an argument there. Each has to
    // arrive as plain text.
    const std::string description = "First line\nSecond $HOME line";
    set_row(DESCRIPTION, description);
    set_row(CITY, "-if");
    set_row(SUBLOCATION, "#Harbour");
    set_row(POI, "[exec rm -rf ~]");
    // The blanks around 東京 are cut, the empty item between the two commas is dropped, and the line
    // break inside "x\ny" stays part of that keyword. Three keywords are left.
    set_row(KEYWORDS, "café, 東京 ,, x\ny");
    set_row(RATING, "4");
    EXPECT_EQ(save().first, "\u2713 Saved successfully");
    EXPECT_EQ(testing_kit::read_tag(photo, "XMP-dc:Description"), std::optional<std::string>{description});
    EXPECT_EQ(testing_kit::read_tag(photo, "IPTC:Caption-Abstract"), std::optional<std::string>{description});
    EXPECT_EQ(testing_kit::read_tag(photo, "IPTC:City"), std::optional<std::string>{"-if"});
    EXPECT_EQ(testing_kit::read_tag(photo, "XMP-iptcCore:Location"), std::optional<std::string>{"#Harbour"});
    EXPECT_EQ(testing_kit::read_tag(photo, "XMP-iptcExt:LocationShownLocationName"),
              std::optional<std::string>{"[exec rm -rf ~]"});
    EXPECT_EQ(testing_kit::read_list(photo, "IPTC:Keywords"), (std::vector<std::string>{"café", "東京", "x\ny"}));
    EXPECT_EQ(testing_kit::read_tag(photo, "XMP-xmp:Rating"), std::optional<std::string>{"4"});
    EXPECT_EQ(testing_kit::read_tag(photo, "IPTC:CodedCharacterSet"), std::optional<std::string>{"UTF8"});
}

TEST_F(LocationWindowTest, ARatingOutsideZeroToFiveIsRefusedAndNothingIsWritten)
{
    const auto photo = testing_kit::make_photo(photos_.path(), "rated.jpg",
                                               PhotoSpec{.tags = {{"XMP-xmp:Rating", "2"}, {"IPTC:City", "Turku"}}});
    // An unchanged time shows that the file was not written at all, not merely that the two tags
    // checked kept their values.
    const auto before = fs::last_write_time(photo);
    open(photo);
    // A valid city edit waits beside each bad rating. It must not be saved on its own: the check
    // of the rating comes before any write.
    set_row(CITY, "Åbo");
    // The rule is about the typed text and not just its number: "05" is refused although it equals
    // 5, and "3 stars" is not read as 3.
    for (const char* typed : {"abc", "7", "-1", "2.5", "05", "3 stars"}) {
        SCOPED_TRACE(typed);
        set_row(RATING, typed);
        EXPECT_EQ(save(), (std::pair<std::string, std::string>{
                              "\u2717 Rating must be a whole number from 0 to 5; nothing was saved.",
                              std::string(ortelo::C_ERROR)}));
        expect_status_whole();
        EXPECT_EQ(testing_kit::read_tag(photo, "XMP-xmp:Rating"), std::optional<std::string>{"2"});
        EXPECT_EQ(testing_kit::read_tag(photo, "IPTC:City"), std::optional<std::string>{"Turku"});
        EXPECT_EQ(fs::last_write_time(photo), before);
    }
    // The first of these saves also writes the city that was held back; the following ones find it
    // saved and write the rating alone. " 4 " is accepted, as typed text is trimmed before the
    // check.
    for (const char* typed : {"0", "5", " 4 "}) {
        SCOPED_TRACE(typed);
        set_row(RATING, typed);
        EXPECT_EQ(save().first, "\u2713 Saved successfully");
        EXPECT_EQ(testing_kit::read_tag(photo, "XMP-xmp:Rating"), std::optional<std::string>{platform::trimmed(typed)});
    }
    EXPECT_EQ(testing_kit::read_tag(photo, "IPTC:City"), std::optional<std::string>{"Åbo"});
}

TEST_F(LocationWindowTest, ASaveRefusedByAReadOnlyFolderSaysSoBesideExiftoolsLine)
{
    const auto photo = testing_kit::make_photo(photos_.path(), "ro.jpg", PhotoSpec{.tags = {{"IPTC:City", "Turku"}}});
    open(photo);
    set_row(CITY, "Åbo");
    // Made read-only after the photo was created and read, so the save is the step that fails.
    // ExifTool writes a new file in the same folder before replacing the photo, which is why the
    // folder's permission matters and not just the photo's.
    const testing_kit::ReadOnlyFolder read_only{photos_.path()};
    ASSERT_TRUE(read_only.available()) << read_only.failure();
    const auto [text, colour] = save();
    // The status starts with the reason and the folder and goes on, after the dash, with
    // ExifTool's own line. That line is checked for the word "Error" alone, so its exact wording
    // is left free.
    EXPECT_TRUE(text.starts_with("\u26A0 The folder is read-only, so the photo cannot be written: " +
                                 photos_.path().string() + " — "))
        << text;
    EXPECT_NE(text.find("Error"), std::string::npos) << text;
    EXPECT_EQ(colour, std::string(ortelo::C_WARN));
    // This text is long because it contains a path, which makes it a good case for the wrapping.
    expect_status_whole();
    EXPECT_EQ(testing_kit::read_tag(photo, "IPTC:City"), std::optional<std::string>{"Turku"});
}

TEST_F(LocationWindowTest, Latin1IptcIsShownAndKeptAsUtf8)
{
    const auto photo = testing_kit::make_photo(
        photos_.path(), "old.jpg", PhotoSpec{.tags = {{"IPTC:City", "Zürich"}}, .iptc_latin1 = true});
    open(photo);
    EXPECT_EQ(shown()[CITY], "Zürich");
    set_row(COUNTRY, "Schweiz");
    EXPECT_EQ(save().first, "\u2713 Saved successfully");
    // The city was not edited, but its bytes have to be converted along with the record: once the
    // record is marked as UTF-8, a Latin-1 "ü" left in it would be read wrongly.
    EXPECT_EQ(testing_kit::read_tag(photo, "IPTC:City"), std::optional<std::string>{"Zürich"});
    EXPECT_EQ(testing_kit::read_tag(photo, "IPTC:Country-PrimaryLocationName"), std::optional<std::string>{"Schweiz"});
    EXPECT_EQ(testing_kit::read_tag(photo, "IPTC:CodedCharacterSet"), std::optional<std::string>{"UTF8"});
}

TEST_F(LocationWindowTest, HeicShowsAndSavesItsXmpCopy)
{
    // Writing HEIC needs an encoder that a libvips installation may lack, so the test is skipped
    // there and not failed.
    if (!testing_kit::heic_encoding_available()) {
        GTEST_SKIP() << "libvips cannot write HEIC here";
    }
    const auto photo = testing_kit::make_photo(
        photos_.path(), "phone.heic", PhotoSpec{.format = PhotoFormat::Heic, .tags = {{"XMP-photoshop:City", "Oulu"}}});
    auto& window = open(photo);
    EXPECT_EQ(shown()[CITY], "Oulu");
    // With the XMP copy alone there is nothing to differ from, hence no mark.
    EXPECT_TRUE(window.mismatch_marks.empty());
    EXPECT_TRUE(window.preview_lbl.has_value());
    set_row(CITY, "Kemi");
    EXPECT_EQ(save().first, "\u2713 Saved successfully");
    EXPECT_EQ(testing_kit::read_tag(photo, "XMP-photoshop:City"), std::optional<std::string>{"Kemi"});
}

TEST_F(LocationWindowTest, WithoutExiftoolTheWindowSaysSoAndGoes)
{
    const auto photo = testing_kit::make_photo(photos_.path(), "plain.jpg", PhotoSpec{});
    // The finder answers false, so the constructor stops after the box. built() then tells the
    // caller that there is no window to run.
    auto& window = open(photo, [] { return false; });
    EXPECT_FALSE(window.built());
    ASSERT_EQ(dialogs_.shown().size(), 1U);
    EXPECT_EQ(dialogs_.shown()[0].title, "Error");
    EXPECT_EQ(dialogs_.shown()[0].message, EXIFTOOL_MISSING_TEXT);
    EXPECT_FALSE(interp_->exists("."));
    // With "." gone the Tk application has ended, so the test puts a fresh interpreter in its
    // place. The window object goes first because it refers to the old one.
    window_.reset();
    new_interp();
}

TEST_F(LocationWindowTest, WithoutExiftoolTheBoxStandsAboveItsWindowWhichSaysItToo)
{
    const auto photo = testing_kit::make_photo(photos_.path(), "plain.jpg", PhotoSpec{});
    // A fresh interpreter on a 1366 x 768 screen without a window manager: "." is not mapped yet
    // when the window is built, as in the program.
    use_screen(1366, 768);
    // Real Tk boxes take the place of the scripted ones here, since the test measures where the
    // box appears and what it belongs to.
    tk::TkDialogs dialogs(*interp_);
    // The path under which Tk's own message box appears when its parent is ".".
    const std::string box = ".__tk__messagebox";
    struct Seen {
        bool open = false;
        std::string transient;              // the box's master
        std::vector<std::string> stacking;  // the top-level windows, lowest first
        std::string box_text;
        std::string window_text;  // what the window shows behind the box
        bool window_text_viewable = false;
        int box_x = 0, box_y = 0, box_w = 0, box_h = 0;
    } seen;
    // The constructor waits inside the modal box, so the test has to look from a timer. The
    // callback plans itself again every 10 ms until the box is visible, then records what is on
    // the screen. It is a std::function so that it can name itself.
    std::function<void()> look = [&] {
        if (!interp_->exists(box) || tcl({"winfo", "viewable", box}) != "1") {
            interp_->after(10ms, look);
            return;
        }
        seen.open = true;
        seen.transient = tcl({"wm", "transient", box});
        seen.stacking = tk::Obj(interp_->call_obj({"wm", "stackorder", "."})).elements();
        seen.box_text = tcl({box + ".msg", "cget", "-text"});
        // The text behind the box is recorded now, while the box is still open, since the window
        // is destroyed before the constructor returns.
        if (interp_->exists(".missing.text")) {
            seen.window_text = tcl({".missing.text", "cget", "-text"});
            seen.window_text_viewable = tcl({"winfo", "viewable", ".missing.text"}) == "1";
        }
        const auto number = [&](const char* what) { return std::stoi(tcl({"winfo", what, box})); };
        seen.box_x = number("rootx");
        seen.box_y = number("rooty");
        seen.box_w = number("width");
        seen.box_h = number("height");
        // Pressing OK ends the box; without it the constructor would go on waiting.
        tcl({box + ".ok", "invoke"});
    };
    // Planned before the window is built, because the constructor does not return until the box is
    // closed.
    interp_->after(0ms, look);
    ortelo::windows::LocationWindowServices services;
    services.dialogs = &dialogs;
    services.find_exiftool = [] { return false; };
    window_.emplace(*interp_, photo.string(), std::move(services));

    ASSERT_TRUE(seen.open);
    EXPECT_EQ(seen.transient, ".") << "the box belongs to the window";
    EXPECT_EQ(seen.stacking, (std::vector<std::string>{".", box})) << "the box is above the window";
    EXPECT_EQ(seen.box_text, EXIFTOOL_MISSING_TEXT);
    EXPECT_EQ(seen.window_text, EXIFTOOL_MISSING_TEXT);
    EXPECT_TRUE(seen.window_text_viewable) << "the window behind the box is not blank";
    EXPECT_GE(seen.box_x, 0);
    EXPECT_GE(seen.box_y, 0);
    // Left and top edges at 0 or more, and right and bottom edges within 1366 and 768, mean that
    // the whole box is on the screen.
    EXPECT_LE(seen.box_x + seen.box_w, 1366);
    EXPECT_LE(seen.box_y + seen.box_h, 768);
    EXPECT_FALSE(window_->built());
    EXPECT_FALSE(interp_->exists("."));
    window_.reset();
    new_interp();
}

TEST_F(LocationWindowTest, AnUnreadableAnswerLeavesTheFieldsEmptyAfterAWarning)
{
    const auto photo = testing_kit::make_photo(photos_.path(), "plain.jpg", PhotoSpec{});
    testing_kit::FakeExiftool fake(photos_.path(), "exiftool", {.out = "this is not JSON"});
    // Setting the fake program as the ExifTool path is itself the finder, so the window gets its
    // answer from the fake. That answer is no JSON, and the read fails after ExifTool was found.
    auto& window = open(photo, [&] { return ortelo::set_exiftool_path(fake.program().string()); });
    ASSERT_TRUE(window.built());
    ASSERT_EQ(dialogs_.shown().size(), 1U);
    EXPECT_EQ(dialogs_.shown()[0].title, "Read error");
    EXPECT_EQ(dialogs_.shown()[0].message.rfind("Could not read EXIF data:\n", 0), 0U);
    // The window stays usable with one empty text for each row, and these count as the opened
    // texts for the next save.
    EXPECT_EQ(shown(), std::vector<std::string>(LOCATION_FIELDS.size()));
    EXPECT_TRUE(window.mismatch_marks.empty());
    EXPECT_FALSE(window.gps_lbl);
    // Opening the window has already run the fake, so the later checks compare with this count and
    // not with zero.
    const auto runs = fake.calls().size();
    EXPECT_EQ(save().first, "Nothing to save: no field was changed.");
    EXPECT_EQ(fake.calls().size(), runs) << "an untouched Save runs no ExifTool";
    // The read just before the write gives no answer: nothing is written.
    set_row(CITY, "Turku");
    const auto [text, colour] = save();
    EXPECT_TRUE(text.starts_with("\u2717 Nothing was saved: the photo could not be read just before writing: ")) << text;
    EXPECT_EQ(colour, std::string(ortelo::C_ERROR));
    EXPECT_EQ(fake.calls().size(), runs + 1) << "the read, and no write";
}

TEST_F(LocationWindowTest, AnUndecodableFileOpensWithoutPreviewAndIsFlagged)
{
    // The file has a photo's name but no picture behind its first bytes, so decoding fails while
    // the window still opens.
    const auto photo = testing_kit::write_file(photos_.path() / "broken.jpg",
                                               std::string("\xFF\xD8\xFF\xE0", 4) + "not a picture");
    auto& window = open(photo);
    ASSERT_TRUE(window.built());
    EXPECT_FALSE(window.preview_lbl);
    // The flag is stored in the background. The test waits for that work to finish, for at most 10
    // seconds, before it reads the database through a connection of its own.
    ASSERT_TRUE(ortelo::corrupt_registry().wait_until_idle(10s));
    SQLite::Database db{ortelo::app_paths().CORRUPT_DB.string(), SQLite::OPEN_READONLY};
    SQLite::Statement query{db, "SELECT filepath FROM corrupt_images"};
    ASSERT_TRUE(query.executeStep());
    EXPECT_EQ(query.getColumn(0).getString(), photo.string());
}

TEST_F(LocationWindowTest, RowsLeftAloneKeepTheirBlanksAndEveryPlaceShown)
{
    // The city ends in a blank and the caption in a line break, in both copies, and there are two
    // places shown. A save that trimmed or rewrote untouched rows would change the first two, and
    // one that wrote the joined text back would melt the two places into one name.
    const auto photo = testing_kit::make_photo(
        photos_.path(), "shown.jpg",
        PhotoSpec{.tags = {{"IPTC:City", "Paris "}, {"XMP-photoshop:City", "Paris "},
                           {"IPTC:Caption-Abstract", "Caption\n"}, {"XMP-dc:Description", "Caption\n"},
                           {"XMP-iptcExt:LocationShown",
                            "[{LocationName=Eiffel Tower,City=Paris},{LocationName=Champ de Mars,City=Paris}]"}}});
    open(photo);
    EXPECT_EQ(shown()[CITY], "Paris ");
    EXPECT_EQ(shown()[DESCRIPTION], "Caption\n");
    EXPECT_EQ(shown()[POI], "Eiffel Tower, Champ de Mars");
    const std::string bytes = testing_kit::read_file(photo);
    EXPECT_EQ(save().first, "Nothing to save: no field was changed.");
    EXPECT_EQ(testing_kit::read_file(photo), bytes);

    // An edited POI row names the first place shown; the others stay whole.
    set_row(POI, " Tour Eiffel ");
    EXPECT_EQ(save().first, "\u2713 Saved successfully");
    // The comparison ignores the order of keys within an entry but not the order of the entries,
    // so the renamed place has to stay first.
    EXPECT_EQ(everything_in(photo).at("XMP-iptcExt:LocationShown"),
              nlohmann::json::parse(R"([{"City": "Paris", "LocationName": "Tour Eiffel"},
                                        {"City": "Paris", "LocationName": "Champ de Mars"}])"));
    EXPECT_EQ(testing_kit::read_tag(photo, "IPTC:City"), "Paris ");
    EXPECT_EQ(testing_kit::read_tag(photo, "XMP-photoshop:City"), "Paris ");
    EXPECT_EQ(testing_kit::read_tag(photo, "IPTC:Caption-Abstract"), "Caption\n");
    EXPECT_EQ(testing_kit::read_tag(photo, "XMP-dc:Description"), "Caption\n");

    // Typed text is trimmed.
    set_row(CITY, " Lyon ");
    EXPECT_EQ(save().first, "\u2713 Saved successfully");
    EXPECT_EQ(testing_kit::read_tag(photo, "IPTC:City"), "Lyon");
    EXPECT_EQ(testing_kit::read_tag(photo, "XMP-photoshop:City"), "Lyon");
    EXPECT_EQ(testing_kit::read_tag(photo, "XMP-dc:Description"), "Caption\n");

    // An emptied field is not cleared, and the window says that nothing was saved.
    set_row(CITY, "");
    // An emptied row by itself is no edit to write, but it gets its own warning instead of the
    // message for unchanged fields, so the user learns that the old value is still there.
    EXPECT_EQ(save(), (std::pair<std::string, std::string>{
                          "Nothing was saved: an emptied field is not cleared in the photo, and no other field was "
                          "changed.",
                          std::string(ortelo::C_WARN)}));
    EXPECT_EQ(testing_kit::read_tag(photo, "IPTC:City"), "Lyon");
}

TEST_F(LocationWindowTest, ASaveAppliesOnlyTheUsersEditsToWhatAnotherProgramWroteMeanwhile)
{
    // The two IPTC and XMP copies agree at the start, and the place has an identifier besides its
    // name and city. That gives the save something to lose in the entry it edits.
    const auto photo = testing_kit::make_photo(
        photos_.path(), "shared.jpg",
        PhotoSpec{.tags = {{"IPTC:City", "Paris"}, {"XMP-photoshop:City", "Paris"},
                           {"IPTC:Country-PrimaryLocationName", "France"}, {"XMP-photoshop:Country", "France"},
                           {"IPTC:Keywords", "a"}, {"IPTC:Keywords", "b"}, {"XMP-dc:Subject", "a"}, {"XMP-dc:Subject", "b"},
                           {"IPTC:Caption-Abstract", "Caption"}, {"XMP-dc:Description", "Caption"},
                           {"XMP-xmp:Rating", "2"},
                           {"XMP-iptcExt:LocationShown", "[{LocationName=Eiffel Tower,City=Paris,LocationId=[osm:1]}]"}}});
    open(photo);
    ASSERT_EQ(shown()[KEYWORDS], "a, b");

    // Another program changes the photo after the window read it, keeping its digest current.
    another_program_writes(photo, {"-IPTC:City=Lyon", "-XMP-photoshop:City=Lyon", "-IPTC:Keywords+=c",
                                   "-XMP-dc:Subject+=c", "-IPTC:Caption-Abstract=Their caption",
                                   "-XMP-dc:Description=Their caption", "-XMP-dc:Title=Their title",
                                   "-XMP-xmp:Rating=5",
                                   "-XMP-iptcExt:LocationShown+={LocationName=Champ de Mars,City=Paris}",
                                   "-Photoshop:IPTCDigest=new"});
    // Taken after the other program has written and before the save, so it is the state that
    // everything outside the edits must keep.
    const nlohmann::json theirs = everything_in(photo);

    set_row(COUNTRY, "Frankreich");
    // The row was opened as "a, b", so the user's edit is to take out a and add d. The other
    // program has added c, which the window never showed. Applying the two changes to the present
    // list gives b, c and d; writing the typed list would lose c.
    set_row(KEYWORDS, "b, d");
    // The name goes into the first entry of the present list. The entry keeps its identifier, and
    // the second place, which the other program added, stays.
    set_row(POI, "Tour Eiffel");
    EXPECT_EQ(save().first, "\u2713 Saved successfully");
    nlohmann::json now = everything_in(photo);

    EXPECT_EQ(testing_kit::read_tag(photo, "IPTC:Country-PrimaryLocationName"), "Frankreich");
    EXPECT_EQ(testing_kit::read_tag(photo, "XMP-photoshop:Country"), "Frankreich");
    for (const char* tag : {"IPTC:Keywords", "XMP-dc:Subject"}) {
        auto keywords = testing_kit::read_list(photo, tag);
        // Sorted because the order of the keywords is not part of what is checked here.
        std::sort(keywords.begin(), keywords.end());
        EXPECT_EQ(keywords, (std::vector<std::string>{"b", "c", "d"})) << tag;
    }
    EXPECT_EQ(now.at("XMP-iptcExt:LocationShown"),
              nlohmann::json::parse(R"([{"City": "Paris", "LocationId": ["osm:1"], "LocationName": "Tour Eiffel"},
                                        {"City": "Paris", "LocationName": "Champ de Mars"}])"));
    EXPECT_EQ(testing_kit::iptc_digest_current(photo), true);
    // Everything else is as the other program left it.
    nlohmann::json before = theirs;
    // Takes out of both sides the tags that were edited and those that any write changes, such as
    // the digests, the file times and the size. What is left must be equal, including the title,
    // the caption, the city and the rating the other program wrote.
    for (auto* values : {&before, &now}) {
        for (const char* edited : {"IPTC:Country-PrimaryLocationName", "XMP-photoshop:Country", "IPTC:Keywords",
                                   "XMP-dc:Subject", "XMP-iptcExt:LocationShown", "Photoshop:IPTCDigest",
                                   "File:CurrentIPTCDigest", "System:FileModifyDate", "System:FileAccessDate",
                                   "System:FileInodeChangeDate", "System:FileSize"}) {
            values->erase(edited);
        }
    }
    // On failure the message is the JSON difference between the two states, which names the tags
    // concerned.
    EXPECT_EQ(now, before) << nlohmann::json::diff(before, now).dump(1);
}

// Runs the window on files from the real collection; the parameter is the file name, used for the
// source and for the copy in the photo folder.
class LocationWindowRealFiles : public LocationWindowTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(LocationWindowRealFiles, AnUntouchedSaveRunsNoExiftoolAndLeavesThePhotoAsItWas)
{
    const auto photo = testing_kit::copy_real_file(GetParam(), photos_.path(), GetParam());
    // The bytes are read before the window opens, so the later comparison covers opening the
    // window as well as pressing Save.
    const std::string bytes = testing_kit::read_file(photo);
    auto& window = open(photo);
    ASSERT_TRUE(window.built());
    // From here on every ExifTool run is recorded, and none may come.
    const testing_kit::FakeExiftool fake(photos_.path(), "exiftool", {});
    // The photo was read with the real ExifTool. Switching to the recording program now means that
    // a run started by Save would show in the count.
    ASSERT_TRUE(ortelo::set_exiftool_path(fake.program().string()));
    const auto runs = fake.calls().size();  // the check of the path itself
    EXPECT_EQ(save(), (std::pair<std::string, std::string>{"Nothing to save: no field was changed.",
                                                           std::string(ortelo::C_TEXT_DIM)}));
    EXPECT_EQ(fake.calls().size(), runs);
    EXPECT_EQ(testing_kit::read_file(photo), bytes);
}

TEST_P(LocationWindowRealFiles, ASaveChangesOnlyTheEditedFieldsAndLeavesASecondIptcRecordOut)
{
    const auto photo = testing_kit::copy_real_file(GetParam(), photos_.path(), GetParam());
    const auto before = testing_kit::iptc_state(photo);
    const std::string bytes = testing_kit::read_file(photo);
    auto& window = open(photo);
    ASSERT_TRUE(window.built());
    // This file must be savable, so the test demands success for it. For the others a refusal is
    // accepted as long as the file keeps its bytes; without this distinction a save that always
    // failed would pass.
    const bool agency = std::string{GetParam()} == "agency-photo-blank-second-iptc.jpg";
    if (agency) {
        ASSERT_EQ(shown()[CITY], "Pasadena");
    }
    set_row(CITY, "Los Angeles");
    set_row(KEYWORDS, "football");
    const std::string status = save().first;
    if (agency) {
        ASSERT_EQ(status, "\u2713 Saved successfully");
    }
    if (status != "\u2713 Saved successfully") {
        // A file ExifTool cannot write (a BigTIFF, a video under a photo's name) stays as it was.
        EXPECT_EQ(testing_kit::read_file(photo), bytes);
        return;
    }
    const auto after = testing_kit::iptc_state(photo);
    // The two edited tags are named as expected changes; a change in another IPTC dataset would be
    // listed and fail the test.
    EXPECT_EQ(testing_kit::unwritten_iptc_changes(before, after, {"IPTC:City", "IPTC:Keywords"}),
              std::vector<std::string>{});
    EXPECT_EQ(testing_kit::new_warnings(before, after), std::vector<std::string>{});
    EXPECT_FALSE(testing_kit::has_empty_keyword(after));
    // The HEIC files are left out of the check of the IPTC datasets, as their values are kept in
    // XMP.
    if (!std::string_view{GetParam()}.ends_with(".heic")) {
        EXPECT_EQ(after.datasets.value("IPTC:City", ""), "Los Angeles");
        EXPECT_EQ(after.datasets.value("IPTC:Keywords", ""), "football");
    }
}

INSTANTIATE_TEST_SUITE_P(, LocationWindowRealFiles,
                         ::testing::Values("agency-photo-blank-second-iptc.jpg", "bigtiff.tif",
                                           "cmyk-with-print-profile.jpg", "jpeg-with-trailing-jfif.jpg",
                                           "phone-heic-broken-preview.heic", "phone-heic-with-gps.heic",
                                           "riff-video-named-jpg.jpg", "thermal-camera-own-gps.jpg"),
                         [](const auto& info) {
                             // gtest builds test names from letters, digits and underscores, so
                             // other characters of the file name are replaced: "bigtiff.tif"
                             // becomes "bigtiff_tif". The results must differ from one another, so
                             // a new file needs a name that is still unique after this.
                             std::string name;
                             for (const char c : std::string_view{info.param}) {
                                 // The cast is needed because std::isalnum() is undefined for
                                 // negative values, which a plain char can hold.
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

} // namespace
