// The POI chooser's photo preview, name entry with suggestions and pause button under Xvfb,
// driven with real events from inside the dialog's wait.

#include <filesystem>
#include <string>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include "ortelo/core/app_paths.hpp"
#include "ortelo/core/corrupt_registry.hpp"
#include "ortelo/core/palette.hpp"
#include "ortelo/ui/tests/poi_chooser_fixture.hpp"
#include "testing/file_io.hpp"
#include "testing/photo_fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ortelo_ui_test::LAT;
using ortelo_ui_test::LON;
using testing_kit::PhotoSpec;

class PoiPreviewTest : public ortelo_ui_test::PoiChooserTest {
protected:
    // Makes the cluster's photos `names` (a name starting "broken" is not decodable; "turned" is
    // stored with orientation 6) and asks about them.
    void use_photos(const std::vector<std::string>& names)
    {
        request_.filepaths.clear();
        for (const auto& name : names) {
            if (name.starts_with("broken")) {
                testing_kit::write_file(photos_.path() / name, std::string("\xFF\xD8\xFF\xE0", 4) + "not a picture");
                request_.filepaths.push_back((photos_.path() / name).string());
            } else {
                PhotoSpec spec{.width = 64, .height = 48};
                if (name.starts_with("turned")) {
                    spec.orientation = 6;
                }
                request_.filepaths.push_back(testing_kit::make_photo(photos_.path(), name, spec).string());
            }
        }
        request_.cluster_size = static_cast<int>(names.size());
    }

    std::string canvas() { return dialog() + ".paned.right.preview.canvas"; }
    std::string frame() { return dialog() + ".paned.right.preview"; }
    std::string counter() { return tcl({dialog() + ".paned.right.info.counter", "cget", "-text"}); }
    std::string path_label() { return tcl({dialog() + ".paned.right.info.path", "cget", "-text"}); }
    std::string title() { return tcl({"wm", "title", dialog()}); }
    // Returns the widget of the dialog that holds (or gets back) the keyboard focus; unlike the
    // display's focus, other programs on the shared test display cannot change it.
    std::string focused() { return tcl({"focus", "-lastfor", dialog()}); }
    std::string ac_list() { return entry().substr(0, entry().rfind('.')) + ".suggestions"; }

    // Returns the canvas items of `type` ("image", "text").
    std::vector<std::string> items(const char* type)
    {
        std::vector<std::string> found;
        for (const auto& id : tk::Obj(interp_->call_obj({canvas(), "find", "all"})).elements()) {
            if (tcl({canvas(), "type", id}) == type) {
                found.push_back(id);
            }
        }
        return found;
    }

    // Returns the texts of the arrow glyphs drawn, shadows included, in drawing order.
    std::vector<std::string> arrows()
    {
        std::vector<std::string> texts;
        for (const auto& id : items("text")) {
            texts.push_back(tcl({canvas(), "itemcget", id, "-text"}));
        }
        return texts;
    }

    // Waits inside the dialog's wait until the first fit has drawn a picture.
    void wait_for_picture()
    {
        pump_until([&] { return !items("image").empty(); });
    }

    // Clicks the canvas at `x` with the first button.
    void click_canvas(int x)
    {
        tcl({"event", "generate", canvas(), "<ButtonPress-1>", "-x", x, "-y", 20});
        tcl({"event", "generate", canvas(), "<ButtonRelease-1>", "-x", x, "-y", 20});
        interp_->update();
    }

    testing_kit::TempFolder photos_;
};

const std::string LEFT = "\u276E";
const std::string RIGHT = "\u276F";

TEST_F(PoiPreviewTest, KeysAndClicksStepThroughThePhotosWithoutWrapping)
{
    use_photos({"first.jpg", "second.jpg", "third.jpg"});
    build();
    const auto answer = ask([this] {
        wait_for_picture();
        EXPECT_EQ(title(), "Choose POI - first.jpg (+2 more)");
        EXPECT_EQ(counter(), "Image 1 of 3");
        EXPECT_EQ(arrows(), (std::vector<std::string>{RIGHT, RIGHT}));
        key(dialog(), "<Left>");  // no wrap at the start
        EXPECT_EQ(counter(), "Image 1 of 3");

        key(dialog(), "<Right>");
        EXPECT_EQ(counter(), "Image 2 of 3");
        EXPECT_EQ(title(), "Choose POI - second.jpg");
        EXPECT_EQ(path_label(), request_.filepaths[1]);
        EXPECT_EQ(arrows(), (std::vector<std::string>{LEFT, LEFT, RIGHT, RIGHT}));
        key(dialog(), "<Right>");
        EXPECT_EQ(arrows(), (std::vector<std::string>{LEFT, LEFT}));
        key(dialog(), "<Right>");  // no wrap at the end
        EXPECT_EQ(counter(), "Image 3 of 3");

        // Clicks: exactly on a limit nothing, one pixel further out a step.
        const int w = std::stoi(tcl({"winfo", "width", canvas()}));
        click_canvas(w / 3);
        EXPECT_EQ(counter(), "Image 3 of 3");
        click_canvas(w / 3 - 1);
        EXPECT_EQ(counter(), "Image 2 of 3");
        click_canvas(2 * w / 3);
        EXPECT_EQ(counter(), "Image 2 of 3");
        click_canvas(2 * w / 3 + 1);
        EXPECT_EQ(counter(), "Image 3 of 3");
        click_canvas(w - 2);
        EXPECT_EQ(counter(), "Image 3 of 3");
        click_canvas(1);
        click_canvas(1);
        click_canvas(1);
        EXPECT_EQ(counter(), "Image 1 of 3");
        EXPECT_EQ(title(), "Choose POI - first.jpg");  // the "(+2 more)" is not repeated

        // The keys act with the focus in the name entry too.
        show_name_panel();
        key(entry(), "<Right>");
        EXPECT_EQ(counter(), "Image 2 of 3");
        key(dialog(), "<Escape>");
    });
    EXPECT_EQ(answer, std::optional<std::string>{"__skip__"});
}

TEST_F(PoiPreviewTest, ASinglePhotoHasNoArrowsNoCounterAndNoNavigation)
{
    use_photos({"only.jpg"});
    build();
    ask([this] {
        wait_for_picture();
        EXPECT_TRUE(arrows().empty());
        EXPECT_FALSE(interp_->exists(dialog() + ".paned.right.info.counter"));
        EXPECT_EQ(title(), "Choose POI - only.jpg");
        key(dialog(), "<Right>");
        click_canvas(1);
        EXPECT_EQ(path_label(), request_.filepaths[0]);
        key(dialog(), "<Escape>");
    });
}

TEST_F(PoiPreviewTest, AnUndecodablePhotoIsFlaggedAndThePreviousPictureStays)
{
    use_photos({"good.jpg", "broken.jpg", "last.jpg"});
    build();
    ask([this] {
        wait_for_picture();
        const auto picture = items("image");
        key(dialog(), "<Right>");
        EXPECT_EQ(counter(), "Image 2 of 3");
        EXPECT_EQ(title(), "Choose POI - broken.jpg");
        EXPECT_EQ(items("image"), picture);  // the canvas was not touched
        EXPECT_EQ(arrows(), (std::vector<std::string>{RIGHT, RIGHT}));
        key(dialog(), "<Right>");
        EXPECT_EQ(counter(), "Image 3 of 3");
        EXPECT_NE(items("image"), picture);
        key(dialog(), "<Escape>");
    });
    ASSERT_TRUE(ortelo::corrupt_registry().wait_until_idle(10s));
    SQLite::Database db{ortelo::app_paths().CORRUPT_DB.string(), SQLite::OPEN_READONLY};
    SQLite::Statement query{db, "SELECT filepath FROM corrupt_images"};
    std::vector<std::string> listed;
    while (query.executeStep()) {
        listed.push_back(query.getColumn(0).getString());
    }
    EXPECT_EQ(listed, std::vector<std::string>{request_.filepaths[1]});
}

TEST_F(PoiPreviewTest, ThePictureIsUprightAndNeverEnlarged)
{
    use_photos({"turned.jpg"});
    build();
    ask([this] {
        wait_for_picture();
        const std::string image = tcl({canvas(), "itemcget", items("image").front(), "-image"});
        EXPECT_EQ(tcl({"image", "width", image}), "64");
        EXPECT_EQ(tcl({"image", "height", image}), "48");
        // The marker is in the top-left quadrant: red there, grey in the bottom right.
        const auto top_left = tk::Obj(interp_->call_obj({image, "get", 8, 8})).elements();
        const auto bottom_right = tk::Obj(interp_->call_obj({image, "get", 56, 40})).elements();
        ASSERT_EQ(top_left.size(), 3U);
        EXPECT_GT(std::stoi(top_left[0]), 200);
        EXPECT_LT(std::stoi(top_left[1]), 60);
        EXPECT_LT(std::abs(std::stoi(bottom_right[0]) - std::stoi(bottom_right[1])), 20);
        // Centred on the canvas.
        const auto at = tk::Obj(interp_->call_obj({canvas(), "coords", items("image").front()})).elements();
        EXPECT_EQ(std::stoi(at[0]), std::stoi(tcl({"winfo", "width", frame()})) / 2);
        key(dialog(), "<Escape>");
    });
}

TEST_F(PoiPreviewTest, ABurstOfResizesRefitsOnce)
{
    use_photos({"only.jpg"});
    build();
    ask([this] {
        wait_for_picture();
        pump_past(200ms);  // the opening's own fits are done
        const int before = std::stoi(items("image").front());
        for (int i = 0; i < 10; ++i) {
            tcl({"event", "generate", frame(), "<Configure>", "-width", 300 + i, "-height", 300});
        }
        EXPECT_EQ(std::stoi(items("image").front()), before);
        pump_until([&] { return std::stoi(items("image").front()) != before; });
        pump_past(200ms);
        EXPECT_EQ(std::stoi(items("image").front()), before + 1);  // one new picture item: one fit
        key(dialog(), "<Escape>");
    });
}

TEST_F(PoiPreviewTest, SuggestionsFollowTheTypedTextAndAPickedNameIsAnswered)
{
    const std::vector<std::string> stored = {"Harbour One", "harbour two", "Old HARBOUR", "Harbourside 4", "Harbour 5",
                                             "Harbour 6", "Harbour 7", "Tower"};
    for (std::size_t i = 0; i < stored.size(); ++i) {
        cache_->add_custom_poi(LAT + 1 + static_cast<double>(i), LON, stored[i], 25.0, true);
    }
    use_photos({"only.jpg"});
    build();
    const auto answer = ask([this] {
        const auto suggestions = [this] {
            return tk::Obj(interp_->call_obj({ac_list(), "get", 0, "end"})).elements();
        };
        const auto shown = [this] { return tcl({"winfo", "ismapped", ac_list()}) == "1"; };
        // Choosing "  + Add your own..." swaps the button row for the name panel, focus in the entry.
        click_row(4);
        EXPECT_EQ(tcl({"winfo", "ismapped", custom()}), "1");
        EXPECT_EQ(tcl({"winfo", "ismapped", buttons()}), "0");
        EXPECT_EQ(focused(), entry());
        key(entry(), "<Down>");  // no list shown: the focus stays
        EXPECT_EQ(focused(), entry());

        const std::string var = tcl({entry(), "cget", "-textvariable"});
        tcl({"set", var, "  harb"});
        interp_->update();
        ASSERT_TRUE(shown());
        EXPECT_EQ(suggestions().size(), 6U);
        EXPECT_EQ(tcl({ac_list(), "cget", "-height"}), "6");
        tcl({"set", var, "TOW"});
        interp_->update();
        EXPECT_EQ(suggestions(), std::vector<std::string>{"  Tower"});
        EXPECT_EQ(tcl({ac_list(), "cget", "-height"}), "1");
        tcl({"set", var, "   "});
        interp_->update();
        EXPECT_FALSE(shown());

        // Another row swaps back; the typed text and the list come back as they were.
        tcl({"set", var, "old"});
        click_row(0);
        EXPECT_EQ(tcl({"winfo", "ismapped", buttons()}), "1");
        click_row(4);
        EXPECT_EQ(tcl({"set", var}), "old");
        EXPECT_TRUE(shown());

        // Down into the list, pick with a click: the entry gets the name, the list hides.
        key(entry(), "<Down>");
        EXPECT_EQ(focused(), ac_list());
        const auto box = tk::Obj(interp_->call_obj({ac_list(), "bbox", 0})).elements();
        tcl({"event", "generate", ac_list(), "<ButtonPress-1>", "-x", 10, "-y", std::stoi(box[1]) + 2});
        tcl({"event", "generate", ac_list(), "<ButtonRelease-1>", "-x", 10, "-y", std::stoi(box[1]) + 2});
        interp_->update();
        EXPECT_EQ(tcl({"set", var}), "Old HARBOUR");
        EXPECT_FALSE(shown());
        EXPECT_EQ(focused(), entry());
        EXPECT_EQ(tcl({entry(), "index", "insert"}), "11");
        EXPECT_EQ(selection(), "");  // the candidate list lost its selection to the pick

        // Typing on, Down into the list and Return there with no suggestion selected answers
        // the typed name.
        tcl({"set", var, "Old HARBOUR Café"});
        tcl({"set", var, "Old HARB"});
        interp_->update();
        key(entry(), "<Down>");
        EXPECT_EQ(tcl({ac_list(), "curselection"}), "");
        key(ac_list(), "<Return>");
    });
    EXPECT_EQ(answer, std::optional<std::string>{"Old HARB"});
    EXPECT_TRUE(dialogs_.shown().empty());
}

TEST_F(PoiPreviewTest, ThePauseButtonFollowsTheRunsPauseEvent)
{
    use_photos({"only.jpg"});
    build();
    auto pause = app_->pause_flag;
    ask([this, pause] {
        const std::string button = dialog() + ".paned.right.pause.button";
        const auto looks = [this, button] {
            return std::pair{tcl({button, "cget", "-text"}), tcl({button, "cget", "-background"})};
        };
        EXPECT_EQ(looks(), (std::pair<std::string, std::string>{"Pause processing", "#3a7bd5"}));
        tcl({button, "invoke"});
        EXPECT_TRUE(pause->is_set());
        EXPECT_EQ(looks(), (std::pair<std::string, std::string>{"Resume processing", std::string{ortelo::C_WARN}}));
        tcl({button, "invoke"});
        EXPECT_FALSE(pause->is_set());
        EXPECT_EQ(looks(), (std::pair<std::string, std::string>{"Pause processing", "#3a7bd5"}));

        // Set by another holder (a cool-down wait): the caption stays, a press clears it.
        pause->set();
        interp_->update();
        EXPECT_EQ(looks().first, "Pause processing");
        tcl({button, "invoke"});
        EXPECT_FALSE(pause->is_set());
        EXPECT_EQ(looks().first, "Pause processing");
        key(dialog(), "<Escape>");
    });
}

} // namespace
