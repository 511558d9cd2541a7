// The Location and Keyword Painters against the real host: each tool activated, photos selected
// and Apply run through the tool layer of the program's page, the real ExifTool writing the
// photos, the values read back from the files and the painted photos' records pushed back.
#include "vistaro/app/tests/program_fixture.hpp"

#include "testing/photo_fixtures.hpp"
#include "testing/tag_reader.hpp"
#include "webview/script_literal.hpp"

#include <gmock/gmock.h>

#include <vector>

namespace {

using nlohmann::json;
using vistaro::testing::ProgramTest;
using webview::js_literal;

const std::string HOSTILE = "Dom </script><img src=x onerror=\"window.hacked=1\"> it's";


class PainterRoundTripTest : public ProgramTest {
protected:
    // Starts the program on the photo folder and waits until every photo's record is in the page.
    void open_photos(int count)
    {
        start({photos.path().string(), false, false});
        ASSERT_TRUE(wait_for("Object.keys(S.metadata).length === " + std::to_string(count)));
    }

    // Returns the page's index of the photo named `name`.
    int index_of(const std::string& name)
    {
        return eval("Object.values(S.metadata).find(r => r.name === " + js_literal(name) + ").idx").get<int>();
    }

    // Selects the photos `indices` and applies the active tool, as the action bar's Apply does;
    // waits until the tool has ended after the host's answer.
    void apply_to(const std::vector<int>& indices)
    {
        std::string script;
        for (const int idx : indices)
            script += "toggleImageSelection(" + std::to_string(idx) + ");";
        app->evaluate(window(), script + "toolApply();");
        ASSERT_TRUE(wait_for("S.activeTool === null"));
    }

    // Types `text` into the element `selector` as the user does.
    void type_into(const std::string& selector, const std::string& text)
    {
        app->evaluate(window(), "(() => { const e = document.querySelector(" + js_literal(selector) + "); e.value = " +
                                    js_literal(text) + "; e.dispatchEvent(new Event('input')); })()");
    }
};

TEST_F(PainterRoundTripTest, ALocationCopiedFromAPhotoIsWrittenAndComesBackInTheRecords)
{
    const auto located = testing_kit::make_photo(photos.path(), "a.jpg", {.gps = testing_kit::GpsPosition{50.0, 8.0}});
    const auto plain = testing_kit::make_photo(photos.path(), "b.jpg", {.tags = {{"IPTC:City", "Alt"}}});
    testing_kit::make_photo(photos.path(), "template.jpg",
                            {.gps = testing_kit::GpsPosition{50.9413, 6.9583},
                             .tags = {{"IPTC:Country-PrimaryLocationName", "Deutschland"},
                                      {"XMP-photoshop:Country", "Deutschland"},
                                      {"IPTC:City", "Köln"},
                                      {"XMP-photoshop:City", "Köln"},
                                      {"XMP-iptcExt:LocationShownLocationName", HOSTILE}}});
    open_photos(3);
    const int a = index_of("a.jpg");
    const int b = index_of("b.jpg");
    const int t = index_of("template.jpg");

    app->evaluate(window(), "activateTool('location')");
    ASSERT_TRUE(wait_for("locationPainter.held().locData !== null"));
    app->evaluate(window(), "fillLocationFromImage(" + std::to_string(t) + ")");
    type_into("#locSublocation", "Altstadt-Nord");
    ASSERT_EQ(eval("S.locationConfig"), json({{"name", HOSTILE},
                                              {"lat", 50.9413},
                                              {"lon", 6.9583},
                                              {"country", "Deutschland"},
                                              {"state", ""},
                                              {"city", "Köln"},
                                              {"sublocation", "Altstadt-Nord"}}));
    apply_to({a, b});
    EXPECT_EQ(eval("document.getElementById('locationPanel').classList.contains('shown') || S.locationConfig !== null"),
              json(false));

    for (const auto& path : {located, plain}) {
        const auto tags = testing_kit::read_tags(path, {"IPTC:City", "XMP-photoshop:City", "IPTC:Sub-location",
                                                        "XMP-iptcCore:Location", "IPTC:Country-PrimaryLocationName",
                                                        "XMP-iptcExt:LocationShownLocationName"});
        EXPECT_EQ(tags.at("IPTC:City"), "Köln") << path;
        EXPECT_EQ(tags.at("XMP-photoshop:City"), "Köln") << path;
        EXPECT_EQ(tags.at("IPTC:Sub-location"), "Altstadt-Nord") << path;
        EXPECT_EQ(tags.at("XMP-iptcCore:Location"), "Altstadt-Nord") << path;
        EXPECT_EQ(tags.at("IPTC:Country-PrimaryLocationName"), "Deutschland") << path;
        EXPECT_EQ(tags.at("XMP-iptcExt:LocationShownLocationName"), HOSTILE) << path;
        EXPECT_FALSE(tags.contains("IPTC:Province-State")) << path;
    }
    // The position goes only where there was none.
    const testing_kit::ReadOptions numeric{.numeric = true};
    EXPECT_EQ(testing_kit::read_tag(located, "Composite:GPSLatitude", numeric), "50");
    EXPECT_EQ(testing_kit::read_tag(plain, "Composite:GPSLatitude", numeric), "50.9413");

    // The painted photos' records come back, and the panel ended with the tool.
    const std::string rb = "S.metadata[" + std::to_string(b) + "]";
    ASSERT_TRUE(wait_for(rb + ".city === 'Köln'"));
    EXPECT_EQ(eval("[" + rb + ".sublocation, " + rb + ".poi, " + rb + ".gps_lat]"),
              json::array({"Altstadt-Nord", HOSTILE, 50.9413}));
    EXPECT_EQ(eval("S.metadata[" + std::to_string(a) + "].gps_lat"), json(50.0));
    EXPECT_EQ(eval("window.hacked === undefined && document.querySelectorAll('img:not(.card-img)').length"), json(0));
}

TEST_F(PainterRoundTripTest, KeywordsAreAddedOrReplacedInBothCopiesAndComeBackInTheRecords)
{
    const auto tagged = testing_kit::make_photo(
        photos.path(), "a.jpg",
        {.tags = {{"IPTC:Keywords", "alt"}, {"IPTC:Keywords", "Strand"}, {"XMP-dc:Subject", "alt"}, {"XMP-dc:Subject", "Strand"}}});
    const auto other = testing_kit::make_photo(photos.path(), "b.jpg", {.tags = {{"IPTC:Keywords", "weg"}, {"XMP-dc:Subject", "weg"}}});
    open_photos(2);
    const int a = index_of("a.jpg");
    const int b = index_of("b.jpg");

    const auto slot = [](int n) { return "#keywordPanel .kw-slot[data-slot='" + std::to_string(n) + "'] .kw-input"; };
    app->evaluate(window(), "activateTool('keyword')");
    ASSERT_TRUE(wait_for("keywordPainter.held().allKeywords.length === 3"));
    type_into(slot(0), "stra");
    EXPECT_EQ(eval("[...document.querySelectorAll('#kwSug0 .suggestion-item')].map(e => e.textContent)"),
              json::array({"Strand"}));
    app->evaluate(window(), "document.querySelector('#kwSug0 .suggestion-item').dispatchEvent(new MouseEvent('mousedown'))");
    type_into(slot(1), "Meer");
    type_into(slot(3), " Meer ");
    apply_to({a});
    EXPECT_EQ(testing_kit::read_list(tagged, "IPTC:Keywords"), (std::vector<std::string>{"alt", "Strand", "Meer"}));
    EXPECT_EQ(testing_kit::read_list(tagged, "XMP-dc:Subject"), (std::vector<std::string>{"alt", "Strand", "Meer"}));
    ASSERT_TRUE(wait_for("S.metadata[" + std::to_string(a) + "].keywords.length === 3"));

    // The slots are empty at the next activation; the chosen mode stays.
    app->evaluate(window(), "document.querySelector('input[name=kwMode][value=replace]').click(); activateTool('keyword')");
    ASSERT_TRUE(wait_for("keywordPainter.held().allKeywords.length === 4"));
    EXPECT_EQ(eval("document.querySelector(" + js_literal(slot(0)) + ").value"), json(""));
    type_into(slot(0), "Strand");
    type_into(slot(1), "Meer");
    type_into(slot(3), " Meer ");
    apply_to({b});
    EXPECT_EQ(testing_kit::read_list(other, "IPTC:Keywords"), (std::vector<std::string>{"Strand", "Meer", "Meer"}));
    EXPECT_EQ(testing_kit::read_list(other, "XMP-dc:Subject"), (std::vector<std::string>{"Strand", "Meer", "Meer"}));
    ASSERT_TRUE(wait_for("S.metadata[" + std::to_string(b) + "].keywords[0] === 'Strand'"));
    // The record comes from a read after the write, which takes a keyword once, as every later
    // start reads the photo.
    EXPECT_EQ(eval("S.metadata[" + std::to_string(b) + "].keywords"), json::array({"Strand", "Meer"}));
}

} // namespace
