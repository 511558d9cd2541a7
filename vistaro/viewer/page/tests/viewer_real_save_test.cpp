// The viewer panel's save and rating through the real loopback server and the real host over a
// folder of fixture photos: what the panel writes is read back from the file with ExifTool. The
// slideshow over photos deleted while it runs.
#include "vistaro/host/tests/host_fixture.hpp"
#include "vistaro/viewer/page/tests/viewer_page_fixture.hpp"

#include "testing/exiftool_cli.hpp"
#include "vistaro/page/tests/page_input.hpp"
#include "testing/file_io.hpp"
#include "testing/photo_fixtures.hpp"
#include "testing/read_only_folder.hpp"
#include "testing/tag_reader.hpp"
#include "vistaro/viewer/viewer_meta.hpp"
#include "vistaro/viewer/viewer_page.hpp"
#include "webview/tests/web_test_kit.hpp"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Keywords = std::vector<std::string>;

// The viewer page in a real window, served by the real loopback server in front of the real host
// object over a real image store and ExifTool. Needs a display.
class ViewerRealSaveTest : public vistaro::testing::HostTest {
protected:
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "no display";
        // The server does not own the host here: TearDown ends the server first.
        server->set_api(std::shared_ptr<vistaro::ServerHost>(api.get(), [](vistaro::ServerHost*) {}));
        server->start();
        app.emplace();
    }

    void TearDown() override
    {
        if (app) {
            EXPECT_TRUE(webview::testing::wait_for_calls(*app));
            app.reset();
        }
        server->shutdown();
        server->set_api(nullptr);
    }

    // Opens the viewer page for image `idx` (its slideshow started when `slideshow`) and waits
    // until its panel has slid in.
    void open_viewer(std::size_t idx, bool slideshow = false)
    {
        json values;
        values["_apiBase"] = server->base_address(api->folder_generation()) + "/api";
        values["_viewerIdx"] = idx;
        values["_launchSlideshow"] = slideshow;
        values["_customPOIs"] = json::array();
        values["_origW"] = 64;
        values["_origDate"] = "";
        webview::WindowOptions options;
        options.title = "viewer";
        options.html = vistaro_test::viewer_page(values);
        options.base_uri = server->token_address() + "/viewer/";
        options.width = 1000;
        options.height = 700;
        window = app->open(webview::testing::quiet(std::move(options)));
        ASSERT_TRUE(wait_for("document.querySelector('.info-panel').classList.contains('visible')"));
    }

    // Opens the viewer page the program builds for image `idx` (its markup, style and values) in
    // a window of `width` x `height` and waits until its panel has slid in.
    void open_built_viewer(std::size_t idx, int width = 1000, int height = 700)
    {
        const auto record = store->current()->record(idx);
        ASSERT_TRUE(record.has_value());
        webview::WindowOptions options;
        options.title = "viewer";
        options.html = vistaro::_build_viewer_html(vistaro::make_viewer_meta(idx, *record),
                                                   server->base_address(api->folder_generation()));
        options.base_uri = server->token_address() + "/viewer/";
        options.width = width;
        options.height = height;
        window = app->open(webview::testing::quiet(std::move(options)));
        ASSERT_TRUE(wait_for("document.querySelector('.info-panel').classList.contains('visible')"));
    }

    json eval(const std::string& expression) { return webview::testing::eval_json(*app, window, expression); }

    bool wait_for(const std::string& condition) { return webview::testing::wait_for_page(*app, window, condition); }

    // Types `text` into field `id` as typing does.
    void type_into(const std::string& id, const std::string& text) { vistaro_test::type_into(*app, window, id, text); }

    // Clicks Save and waits until the status line says how it went; returns that text.
    std::string save()
    {
        (void)eval("document.getElementById('statusMsg').textContent = ''; document.getElementById('saveBtn').click(); 0");
        EXPECT_TRUE(wait_for("!['', 'Saving...'].includes(document.getElementById('statusMsg').textContent)"));
        return eval("document.getElementById('statusMsg').textContent").get<std::string>();
    }

    // Returns the rating the open folder's record of `idx` holds.
    std::optional<int> record_rating(std::size_t idx) const
    {
        const auto record = store->current()->record(idx);
        return record ? std::optional<int>{record->meta.rating} : std::nullopt;
    }

    // Returns the number of photos in the corrupt-image registry once its writer has caught up.
    int corrupt_count()
    {
        EXPECT_TRUE(startup->corrupt_registry().wait_until_idle(std::chrono::seconds{10}));
        auto& db = startup->corrupt_image_db().get();
        const std::lock_guard hold{db.lock()};
        SQLite::Statement query{db.connection(), "SELECT COUNT(*) FROM corrupt_images"};
        return query.executeStep() ? query.getColumn(0).getInt() : -1;
    }

    std::optional<webview::App> app;
    webview::WindowId window = 0;
};

TEST_F(ViewerRealSaveTest, TheSavedFieldsAndTheRatingAreInThePhotoAndItsOtherValuesStay)
{
    testing_kit::PhotoSpec spec;
    spec.tags = {{"IPTC:Keywords", "New York"}, {"IPTC:Keywords", "sea"}, {"XMP-dc:Subject", "New York"},
                 {"XMP-dc:Subject", "sea"}, {"IPTC:City", "Graz"}, {"XMP-photoshop:City", "Graz"},
                 {"IPTC:Country-PrimaryLocationName", "Austria"}, {"XMP-photoshop:Country", "Austria"}};
    const fs::path photo = testing_kit::make_photo(photos.path(), "lake.jpg", spec);
    testing_kit::make_photo(photos.path(), "other.jpg");
    open_and_finish(photos.path());
    const std::size_t idx = index_of(photo);
    open_viewer(idx);
    // The panel holds the photo's own values before anything is typed.
    ASSERT_TRUE(wait_for("document.getElementById('fCity').value === 'Graz'"));
    ASSERT_EQ(eval("document.getElementById('fKeywords').value"), json("#New York #sea"));

    (void)eval("document.querySelector('#stars .s[data-r=\"4\"]').click(); 0");
    ASSERT_TRUE(webview::testing::pump_until([&] { return record_rating(idx) == 4; }));
    EXPECT_EQ(testing_kit::read_tag(photo, "XMP-xmp:Rating"), "4");

    // The keyword text is left as loaded: "New York" stays one keyword.
    const std::string description = "Lake at dawn, Wörthersee — \"calm\" <b>";
    type_into("fDesc", description);
    type_into("fSublocation", "Ufer");
    ASSERT_EQ(save(), "Saved");
    const auto tags = testing_kit::read_tags(
        photo, {"XMP-dc:Description", "IPTC:Caption-Abstract", "IPTC:City", "IPTC:Country-PrimaryLocationName",
                "IPTC:Sub-location", "XMP-iptcCore:Location", "XMP-xmp:Rating"});
    EXPECT_EQ(tags, (std::map<std::string, std::string>{{"XMP-dc:Description", description},
                                                        {"IPTC:Caption-Abstract", description},
                                                        {"IPTC:City", "Graz"},
                                                        {"IPTC:Country-PrimaryLocationName", "Austria"},
                                                        {"IPTC:Sub-location", "Ufer"},
                                                        {"XMP-iptcCore:Location", "Ufer"},
                                                        {"XMP-xmp:Rating", "4"}}));
    EXPECT_EQ(testing_kit::read_list(photo, "IPTC:Keywords"), (Keywords{"New York", "sea"}));
    EXPECT_EQ(testing_kit::read_list(photo, "XMP-dc:Subject"), (Keywords{"New York", "sea"}));

    // An edited keyword text is read back keyword by keyword; a second save writes it.
    type_into("fKeywords", "#sea #dawn #Wörthersee");
    ASSERT_EQ(save(), "Saved");
    EXPECT_EQ(testing_kit::read_list(photo, "IPTC:Keywords"), (Keywords{"sea", "dawn", "Wörthersee"}));
    EXPECT_EQ(testing_kit::read_list(photo, "XMP-dc:Subject"), (Keywords{"sea", "dawn", "Wörthersee"}));
    EXPECT_EQ(testing_kit::read_tag(photo, "XMP-dc:Description"), description);
    EXPECT_EQ(testing_kit::read_tag(photo, "XMP-xmp:Rating"), "4");
}

// Makes photos a.jpg, b.png and c.jpg in `folder`; returns their paths in that order.
std::vector<fs::path> three_photos(const fs::path& folder)
{
    return {testing_kit::make_photo(folder, "a.jpg"),
            testing_kit::make_photo(folder, "b.png", {.format = testing_kit::PhotoFormat::Png}),
            testing_kit::make_photo(folder, "c.jpg")};
}

TEST_F(ViewerRealSaveTest, TheSlideshowPassesOverADeletedPhotoWhoseRecordKeepsItsIndex)
{
    (void)three_photos(photos.path());
    open_and_finish(photos.path());
    const auto list = store->current();
    ASSERT_EQ(list->size(), 3U);
    // The second photo goes to the bin while the viewer is open.
    fs::remove(list->path(1));
    const std::size_t first = 0;
    const std::size_t last = 2;
    open_viewer(first, true);
    ASSERT_TRUE(wait_for("document.getElementById('mainImg').src.endsWith('/full/" + std::to_string(last) + "')"));
    EXPECT_EQ(eval("document.querySelector('.info-panel').classList.contains('cinema')"), json(true));
    EXPECT_EQ(eval("document.getElementById('statusMsg').textContent"), json(""));
    EXPECT_EQ(corrupt_count(), 0);
}

TEST_F(ViewerRealSaveTest, TheSlideshowStopsWithAMessageWhenNoPhotoCanBeLoaded)
{
    const auto files = three_photos(photos.path());
    open_and_finish(photos.path());
    for (const auto& file : files)
        fs::remove(file);
    open_viewer(index_of(files[0]), true);
    ASSERT_TRUE(wait_for("document.getElementById('statusMsg').textContent !== ''"));
    EXPECT_EQ(eval("document.getElementById('statusMsg').textContent"),
              json("Slideshow stopped: none of the photos could be loaded"));
    EXPECT_EQ(eval("document.querySelector('.info-panel').classList.contains('cinema')"), json(false));
    EXPECT_EQ(eval("document.getElementById('slideCounter').classList.contains('visible')"), json(false));
    // A photo that is gone is not a damaged one.
    EXPECT_EQ(corrupt_count(), 0);
}

TEST_F(ViewerRealSaveTest, ARatingARefusedWritePutsTheStarsBackAndSaysWhy)
{
    const fs::path photo = testing_kit::make_photo(photos.path(), "lake.jpg", {.tags = {{"XMP-xmp:Rating", "2"}}});
    open_and_finish(photos.path());
    const std::size_t idx = index_of(photo);
    open_viewer(idx);
    ASSERT_TRUE(wait_for("document.querySelectorAll('#stars .s.on').length === 2"));

    const testing_kit::ReadOnlyFolder read_only{photos.path()};
    ASSERT_TRUE(read_only.available()) << read_only.failure();
    (void)eval("document.getElementById('statusMsg').textContent = ''; "
               "document.querySelector('#stars .s[data-r=\"4\"]').click(); 0");
    ASSERT_TRUE(wait_for("document.getElementById('statusMsg').textContent !== ''"));
    const std::string status = eval("document.getElementById('statusMsg').textContent").get<std::string>();
    EXPECT_TRUE(status.starts_with("Rating not saved: The folder is read-only, so the photo cannot be written: " +
                                   photos.path().string() + " — "))
        << status;
    EXPECT_EQ(eval("document.querySelectorAll('#stars .s.on').length"), json(2));
    EXPECT_EQ(record_rating(idx), 2);
    EXPECT_EQ(testing_kit::read_tag(photo, "XMP-xmp:Rating"), "2");
}

TEST_F(ViewerRealSaveTest, AKeywordAddedInThePanelLeavesWhatOnlyXmpHoldsAndEveryOtherValueAsItWas)
{
    // Written by another program: city, country and description in XMP only, a sub-location with
    // a trailing blank, keywords holding "_" and a space in both copies.
    testing_kit::PhotoSpec spec;
    spec.tags = {{"XMP-photoshop:City", "Lyon"}, {"XMP-photoshop:Country", "France"},
                 {"XMP-dc:Description", "Quai de Saône\nau matin"}, {"XMP-iptcCore:Location", "Vieux Lyon "},
                 {"IPTC:Keywords", "golden_hour"}, {"IPTC:Keywords", "New York"},
                 {"XMP-dc:Subject", "golden_hour"}, {"XMP-dc:Subject", "New York"}};
    const fs::path photo = testing_kit::make_photo(photos.path(), "quai.jpg", spec);
    open_and_finish(photos.path());
    const std::size_t idx = index_of(photo);
    open_viewer(idx);
    ASSERT_TRUE(wait_for("document.getElementById('fCity').value === 'Lyon'"));
    EXPECT_EQ(eval("document.getElementById('fCountry').value"), json("France"));
    EXPECT_EQ(eval("document.getElementById('fKeywords').value"), json("#golden_hour #New York"));

    const std::vector<std::string> keyword_tags{"IPTC:Keywords", "XMP-dc:Subject"};
    const auto before = vistaro::testing::photo_values(photo, keyword_tags);
    type_into("fKeywords", "#golden_hour #New York #beach");
    ASSERT_EQ(save(), "Saved");
    EXPECT_EQ(vistaro::testing::photo_values(photo, keyword_tags), before);
    // Both copies read back: XMP keeps what it held, IPTC got nothing it did not have.
    const auto tags = testing_kit::read_tags(
        photo, {"IPTC:City", "XMP-photoshop:City", "IPTC:Country-PrimaryLocationName", "XMP-photoshop:Country",
                "IPTC:Caption-Abstract", "XMP-dc:Description", "IPTC:Sub-location", "XMP-iptcCore:Location"});
    EXPECT_EQ(tags, (std::map<std::string, std::string>{{"XMP-photoshop:City", "Lyon"},
                                                        {"XMP-photoshop:Country", "France"},
                                                        {"XMP-dc:Description", "Quai de Saône\nau matin"},
                                                        {"XMP-iptcCore:Location", "Vieux Lyon "}}));
    EXPECT_EQ(testing_kit::read_list(photo, "IPTC:Keywords"), (Keywords{"golden_hour", "New York", "beach"}));
    EXPECT_EQ(testing_kit::read_list(photo, "XMP-dc:Subject"), (Keywords{"golden_hour", "New York", "beach"}));

    // A second save of the description alone leaves the keywords as they are.
    const auto described = vistaro::testing::photo_values(photo, {"IPTC:Caption-Abstract", "XMP-dc:Description"});
    type_into("fDesc", "Quai de Saône");
    ASSERT_EQ(save(), "Saved");
    EXPECT_EQ(vistaro::testing::photo_values(photo, {"IPTC:Caption-Abstract", "XMP-dc:Description"}), described);
    EXPECT_EQ(testing_kit::read_tag(photo, "IPTC:Caption-Abstract"), "Quai de Saône");
}

// Makes another program's change to `photo` with the real ExifTool: `args` are its assignments.
void another_program_writes(const fs::path& photo, std::vector<std::string> args)
{
    args.insert(args.begin(), {"-q", "-overwrite_original"});
    args.push_back(photo.string());
    const auto run = testing_kit::run_exiftool(args);
    ASSERT_EQ(run.exit_code, 0) << run.err;
}

TEST_F(ViewerRealSaveTest, ASaveAppliesTheUsersEditsToWhatAnotherProgramWroteWhileTheViewerWasOpen)
{
    testing_kit::PhotoSpec spec;
    spec.tags = {{"IPTC:Keywords", "a"}, {"IPTC:Keywords", "b"}, {"XMP-dc:Subject", "a"}, {"XMP-dc:Subject", "b"},
                 {"IPTC:City", "Graz"}, {"XMP-photoshop:City", "Graz"}};
    const fs::path photo = testing_kit::make_photo(photos.path(), "lake.jpg", spec);
    open_and_finish(photos.path());
    open_built_viewer(index_of(photo));
    ASSERT_TRUE(wait_for("document.getElementById('fKeywords').value === '#a #b'"));
    ASSERT_EQ(eval("document.getElementById('fCity').value"), json("Graz"));

    const std::vector<std::string> keyword_tags{"IPTC:Keywords", "XMP-dc:Subject"};
    another_program_writes(photo, {"-IPTC:Keywords+=c", "-XMP-dc:Subject+=c", "-IPTC:City=Linz",
                                   "-XMP-photoshop:City=Linz", "-IPTC:Province-State=Upper Austria",
                                   "-XMP-photoshop:State=Upper Austria"});
    auto before = vistaro::testing::photo_values(photo, keyword_tags);
    type_into("fKeywords", "#a #b #d");
    ASSERT_EQ(save(), "Saved");
    EXPECT_EQ(vistaro::testing::photo_values(photo, keyword_tags), before);
    EXPECT_EQ(testing_kit::read_list(photo, "IPTC:Keywords"), (Keywords{"a", "b", "c", "d"}));
    EXPECT_EQ(testing_kit::read_list(photo, "XMP-dc:Subject"), (Keywords{"a", "b", "c", "d"}));
    // Every field shows what the photo holds now, the state included.
    EXPECT_EQ(eval("['fKeywords', 'fCity', 'fState'].map(id => document.getElementById(id).value)"),
              json::array({"#a #b #c #d", "Linz", "Upper Austria"}));

    // Removing one keyword removes that one: what another program added meanwhile stays.
    another_program_writes(photo, {"-IPTC:Keywords+=e", "-XMP-dc:Subject+=e", "-XMP-photoshop:Country=Austria"});
    before = vistaro::testing::photo_values(photo, keyword_tags);
    type_into("fKeywords", "#b #c #d");
    ASSERT_EQ(save(), "Saved");
    EXPECT_EQ(vistaro::testing::photo_values(photo, keyword_tags), before);
    EXPECT_EQ(testing_kit::read_list(photo, "IPTC:Keywords"), (Keywords{"b", "c", "d", "e"}));
    EXPECT_EQ(testing_kit::read_list(photo, "XMP-dc:Subject"), (Keywords{"b", "c", "d", "e"}));
    EXPECT_EQ(eval("document.getElementById('fCountry').value"), json("Austria"));
}

TEST_F(ViewerRealSaveTest, AFailedSaveSaysWhyInARedLineThatStaysReadableOnASmallScreen)
{
    const fs::path photo = testing_kit::make_photo(photos.path(), "lake.jpg", {.tags = {{"XMP-xmp:Rating", "2"}}});
    // An ExifTool that is there now and gone later.
    testing_kit::TempFolder tools;
    const fs::path program = testing_kit::write_file(
        tools.path() / "exiftool", "#!/bin/sh\nexec '" + testing_kit::exiftool_program().string() + "' \"$@\"\n", 0755);
    testing_kit::write_file(data.path() / "config.json", json{{"exiftool_path", program.string()}}.dump());
    startup->exiftool().init_exiftool();
    open_and_finish(photos.path());
    open_built_viewer(index_of(photo), 1366, 768);
    ASSERT_TRUE(wait_for("document.querySelectorAll('#stars .s.on').length === 2"));
    const std::string bytes = testing_kit::read_file(photo);
    const std::string status = "document.getElementById('statusMsg')";

    // In a read-only folder.
    {
        const testing_kit::ReadOnlyFolder read_only{photos.path()};
        ASSERT_TRUE(read_only.available()) << read_only.failure();
        type_into("fDesc", "Lake at dawn");
        const std::string shown = save();
        EXPECT_TRUE(shown.starts_with("Failed to write EXIF data: The folder is read-only, so the photo cannot be "
                                      "written: " + photos.path().string() + " — "))
            << shown;
        EXPECT_EQ(eval(status + ".style.color"), json("rgb(255, 107, 107)"));
        // The whole line lies on the screen, and is still there after the time a plain line fades.
        const json line = eval("(() => { const r = " + status + ".getBoundingClientRect(); "
                               "return [r.top, r.bottom, r.height, window.innerHeight]; })()");
        EXPECT_GE(line[0].get<double>(), 0.0) << line.dump();
        EXPECT_LE(line[1].get<double>(), line[3].get<double>()) << line.dump();
        EXPECT_GT(line[2].get<double>(), 16.0) << line.dump();
        (void)eval("setTimeout(() => { window.waited = true; }, 9000); 0");
        ASSERT_TRUE(wait_for("window.waited === true"));
        EXPECT_EQ(eval("[" + status + ".textContent, getComputedStyle(" + status + ").opacity]"),
                  json::array({shown, "1"}));
    }

    // Without ExifTool: the start-up box's words, for the save and the rating alike.
    fs::remove(program);
    const std::string shown = save();
    EXPECT_TRUE(shown.starts_with("Failed to write EXIF data: ")) << shown;
    EXPECT_NE(shown.find("ExifTool was not found"), std::string::npos) << shown;
    EXPECT_NE(shown.find("libimage-exiftool-perl"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("absolute PATH"), std::string::npos) << shown;
    (void)eval(status + ".textContent = ''; document.querySelector('#stars .s[data-r=\"4\"]').click(); 0");
    ASSERT_TRUE(wait_for(status + ".textContent !== ''"));
    const std::string rating = eval(status + ".textContent").get<std::string>();
    EXPECT_TRUE(rating.starts_with("Rating not saved: ExifTool was not found")) << rating;
    EXPECT_NE(rating.find("libimage-exiftool-perl"), std::string::npos) << rating;
    EXPECT_EQ(testing_kit::read_file(photo), bytes);
}

// Returns, for the viewer page in the window, every control that cannot be seen and reached
// while the status line shows: each is scrolled into the panel's view as the user would, and
// must then lie above the status line with its centre its own (no message over it).
const char* const COVERED_CONTROLS = R"((() => {
    const status = document.getElementById('statusMsg');
    const covered = [];
    const line = status.getBoundingClientRect();
    if (line.height === 0 || line.top < 0 || line.bottom > innerHeight) covered.push('the status line itself');
    const controls = document.querySelectorAll(
        '#stars .s, #fileName, #filePath, .info-body .field-input, #saveBtn, #skipToggle, #btnGeocode, #btnAI');
    for (const control of controls) {
        control.scrollIntoView({block: 'nearest'});
        const r = control.getBoundingClientRect();
        const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
        if (r.top < 0 || r.bottom > status.getBoundingClientRect().top || hit === null || !control.contains(hit))
            covered.push((control.id || control.className) + ' at ' + Math.round(r.top) + '..' + Math.round(r.bottom));
    }
    return covered;
})())";

TEST_F(ViewerRealSaveTest, OnASmallScreenNoMessageCoversAControlAndTheWheelScrollsThePanel)
{
    testing_kit::PhotoSpec spec;
    spec.tags = {{"IPTC:Keywords", "sea"}, {"XMP-dc:Subject", "sea"},
                 {"XMP-dc:Description", "A long day at the lake, from the first light to the last boat coming in."}};
    const fs::path photo = testing_kit::make_photo(photos.path(), "lake.jpg", spec);
    // An ExifTool that is there now and gone later; an Ortelo that answers as Ortelo does when
    // ExifTool cannot write the photo.
    testing_kit::TempFolder tools;
    const fs::path program = testing_kit::write_file(
        tools.path() / "exiftool", "#!/bin/sh\nexec '" + testing_kit::exiftool_program().string() + "' \"$@\"\n", 0755);
    testing_kit::write_file(data.path() / "config.json", json{{"exiftool_path", program.string()}}.dump());
    startup->exiftool().init_exiftool();
    testing_kit::write_file(tools.path() / "ortelo",
                            "#!/bin/sh\necho \"Write failed: Error: Error creating file: $4_exiftool_tmp\"\nexit 1\n", 0755);
    vistaro::ChildToolSettings settings;
    settings.program_dir = tools.path();
    settings.path_env = "";
    api->set_child_tools(settings);
    open_and_finish(photos.path());
    open_built_viewer(index_of(photo), 1366, 768);
    ASSERT_TRUE(wait_for("document.getElementById('fKeywords').value === '#sea'"));
    const std::string bytes = testing_kit::read_file(photo);
    const std::string status = "document.getElementById('statusMsg')";
    ASSERT_EQ(eval("[innerWidth, innerHeight]"), json({1366, 768}));

    {
        const testing_kit::ReadOnlyFolder read_only{photos.path()};
        ASSERT_TRUE(read_only.available()) << read_only.failure();
        // "Get location": the plain reason, as every other action of the viewer gives it.
        (void)eval("document.getElementById('btnGeocode').click(); 0");
        ASSERT_TRUE(wait_for("!['', 'Running geocoding...'].includes(" + status + ".textContent)"));
        const std::string shown = eval(status + ".textContent").get<std::string>();
        EXPECT_EQ(shown, "Write failed: The folder is read-only, so the photo cannot be written: " + photos.path().string() +
                             " — Error: Error creating file: " + photo.string() + "_exiftool_tmp");
        EXPECT_EQ(eval(status + ".style.color"), json("rgb(255, 107, 107)"));
        EXPECT_EQ(eval(COVERED_CONTROLS), json::array());
    }

    // Without ExifTool the message is longest: Save and the AI-skip switch stay reachable too.
    fs::remove(program);
    type_into("fDesc", "Lake at dawn");
    const std::string shown = save();
    EXPECT_NE(shown.find("libimage-exiftool-perl"), std::string::npos) << shown;
    EXPECT_EQ(eval(COVERED_CONTROLS), json::array());
    // The wheel over the panel scrolls the panel, not the photo; over the photo it zooms.
    const std::string body = "document.getElementById('infoBody')";
    ASSERT_GT(eval(body + ".scrollHeight - " + body + ".clientHeight").get<double>(), 0.0) << "nothing to scroll";
    (void)eval(body + ".scrollTop = 0; 0");
    vistaro::testing::PageInput input{*app, window};
    input.scroll(180, 300, 3);
    ASSERT_TRUE(wait_for(body + ".scrollTop > 0"));
    EXPECT_EQ(eval("document.getElementById('mainImg').style.transform"), json(""));
    input.scroll(180, 300, -6);
    ASSERT_TRUE(wait_for(body + ".scrollTop === 0"));
    input.scroll(1000, 400, -1);
    ASSERT_TRUE(wait_for("document.getElementById('mainImg').style.transform !== ''"));
    EXPECT_EQ(eval(body + ".scrollTop"), json(0));
    EXPECT_EQ(testing_kit::read_file(photo), bytes);
}

} // namespace
