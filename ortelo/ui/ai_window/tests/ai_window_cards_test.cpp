// The AI analysis window's cards under Xvfb on real fixture photos: every card state over the
// kinds of source, the zoom animations with their shortcuts, the NEXT card's claim and a
// screenshot of filled columns.

#include "ortelo/ui/ai_window/tests/ai_window_test_support.hpp"

#include <cmath>
#include <stdexcept>

#include "ortelo/core/palette.hpp"
#include "ortelo/ui/ai_window/card_texts.hpp"
#include "testing/file_io.hpp"
#include "testing/photo_fixtures.hpp"
#include "tk/testing/event_pump.hpp"
#include "tk/testing/window_capture.hpp"

namespace ortelo_ai_window_test {
namespace {

using namespace std::chrono_literals;
using testing_kit::PhotoFormat;
using testing_kit::PhotoSpec;
using testing_kit::PixelLayout;

// Time after which a zoom that was dropped would have drawn all its frames.
constexpr auto DROPPED_ZOOM = 250ms;

// An RGB colour read from the screen or an image.
struct Rgb {
    int r = 0;
    int g = 0;
    int b = 0;
};

// Returns the distance between two colours.
double distance(Rgb a, Rgb b)
{
    return std::sqrt(double((a.r - b.r) * (a.r - b.r) + (a.g - b.g) * (a.g - b.g) + (a.b - b.b) * (a.b - b.b)));
}

// A kind of source and what its card should show.
struct Source {
    // A source named `file`, made from `photo` or else from `content`.
    Source(std::string file, std::optional<PhotoSpec> photo, std::string content = "", bool decodes = true,
           bool flags = false)
        : name(std::move(file)), spec(std::move(photo)), bytes(std::move(content)), decodable(decodes), flagged(flags)
    {
    }
    std::string name;
    std::optional<PhotoSpec> spec;  // none: written from `bytes`
    std::string bytes;              // the file's content when there is no spec
    bool decodable = true;
    bool flagged = false;           // handed to the corrupt-image registry
};

class AiWindowCardsTest : public AiWindowTest {
protected:
    // Writes the source's file and returns its path.
    std::string write(const Source& source)
    {
        if (source.spec) {
            return testing_kit::make_photo(folder_.path(), source.name, *source.spec).string();
        }
        return testing_kit::write_file(folder_.path() / source.name, source.bytes).string();
    }

    // Returns the colour of the card's image at (x, y) of the image.
    Rgb pixel(const ortelo::ui::AiCard& card, int x, int y)
    {
        const auto values = tk::Obj(call({card.photo->name(), "get", x, y})).elements();
        return {std::stoi(values.at(0)), std::stoi(values.at(1)), std::stoi(values.at(2))};
    }

    // Returns the size of the card's image.
    std::pair<int, int> image_size(const ortelo::ui::AiCard& card)
    {
        return {std::stoi(call({"image", "width", card.photo->name()})),
                std::stoi(call({"image", "height", card.photo->name()}))};
    }

    // Handles events until card (row, col) has its photo decoded, shows it at full scale and, on a NEXT card with a
    // location, the location label is placed: the end of a filling, whatever the machine's load.
    void wait_settled(AIAnalysisWindow& window, int row, int col)
    {
        tk::testing::pump_until([&] {
            const auto& card = window._cards.at({row, col});
            if (const auto shown = window._grid_state.find({row, col});
                shown != window._grid_state.end() && window._pending_decodes.contains(shown->second.first)) {
                return false;  // a HEIF photo still decoding on its worker
            }
            if (row == 2 && !call({card.loc, "cget", "-text"}).empty() && manager(card.loc) != "place") {
                return false;
            }
            if (!card._source_image) {
                return true;
            }
            const ortelo::ui::PixelSize area = ortelo::ui::drawing_area(
                {std::stoi(call({"winfo", "width", card.img})), std::stoi(call({"winfo", "height", card.img}))});
            const auto full = ortelo::ui::fit_inside({card._source_image->width(), card._source_image->height()}, area);
            return card.photo && image_size(card) == std::pair{full.width, full.height};
        });
    }

    // Returns the geometry manager of a widget ("" when it is not managed).
    std::string manager(const std::string& widget) { return call({"winfo", "manager", widget}); }

    // Expects the card's image to be the 3:2 fixture upright: its marker top left.
    void expect_upright(const ortelo::ui::AiCard& card)
    {
        ASSERT_TRUE(card.photo);
        const auto [w, h] = image_size(card);
        EXPECT_NEAR(double(w) / h, 1.5, 0.05) << w << "x" << h;
        const Rgb top_left = pixel(card, w / 4, h / 4);
        const Rgb top_right = pixel(card, 3 * w / 4, h / 4);
        const Rgb bottom_right = pixel(card, 3 * w / 4, 3 * h / 4);
        EXPECT_GT(distance(top_left, bottom_right), 60) << "the marker is not top left";
        EXPECT_LT(distance(top_right, bottom_right), 30) << "the marker is not top left";
    }
};

TEST_F(AiWindowCardsTest, EveryCardStateOverTheKindsOfSource)
{
    const PhotoSpec upright{.width = 120, .height = 80};
    std::vector<Source> sources{
        {"plain.jpg", upright},
        {"alpha.png", PhotoSpec{.format = PhotoFormat::Png, .width = 120, .height = 80, .layout = PixelLayout::RgbAlpha}},
        {"palette.png", PhotoSpec{.format = PhotoFormat::Png, .width = 120, .height = 80, .palette = true}},
        {"grey-alpha-16.png", PhotoSpec{.format = PhotoFormat::Png, .width = 120, .height = 80,
                                        .layout = PixelLayout::GreyAlpha, .bit_depth = 16}},
        {"turned.jpg", PhotoSpec{.width = 120, .height = 80, .orientation = 6}},
        {"broken.jpg", std::nullopt, std::string("\xFF\xD8\xFF\xE0 this is no photo", 22), false, true},
        {"drawing.jpg", std::nullopt, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"9\" height=\"9\"/>", false,
         false},
    };
    if (testing_kit::heic_encoding_available()) {
        sources.push_back({"phone.heic", PhotoSpec{.format = PhotoFormat::Heic, .width = 120, .height = 80,
                                                   .orientation = 6}});
        // A HEIC cut short: decoded (and found undecodable) on a worker thread.
        const auto whole = testing_kit::read_file(
            testing_kit::make_photo(folder_.path(), "whole.heic", PhotoSpec{.format = PhotoFormat::Heic}));
        sources.push_back({"cut.heic", std::nullopt, whole.substr(0, 300), false, true});
    }
    auto& window = build();
    const GeoInfo berlin = place("Germany", "Berlin", "", "Brandenburg Gate");
    ortelo::AiResult answer;
    answer.keywords = {"street_art", "Berlin", "mural", "night"};
    answer.description = "A mural.";
    for (const Source& source : sources) {
        SCOPED_TRACE(source.name);
        flagged_.clear();
        const std::string filepath = write(source);

        // NEXT: the photo zooms in and stays centred; location and SKIP shown.
        window._set_card(2, 0, filepath, berlin);
        wait_settled(window, 2, 0);
        const auto& next = window._cards.at({2, 0});
        EXPECT_EQ(window._grid_state.at({2, 0}).first, filepath);
        const auto items = tk::Obj(call({next.img, "find", "all"})).elements();
        if (source.decodable) {
            ASSERT_EQ(items.size(), 1U);
            expect_upright(next);
            const auto coords = tk::Obj(call({next.img, "coords", items[0]})).elements();
            EXPECT_EQ(std::stod(coords[0]), std::max(100, std::stoi(call({"winfo", "width", next.img}))) / 2);
        } else {
            EXPECT_TRUE(items.empty());
        }
        EXPECT_EQ(flagged_, source.flagged ? std::vector<std::string>{filepath} : std::vector<std::string>{});
        EXPECT_EQ(manager(next.loc), "place");
        EXPECT_EQ(call({next.loc, "cget", "-text"}), " Germany, Berlin, Brandenburg Gate ");
        EXPECT_EQ(manager(*next.skip_btn), "place");

        // ANALYZING: no location.
        window._set_card(1, 0, filepath, berlin);
        wait_settled(window, 1, 0);
        EXPECT_EQ(manager(window._cards.at({1, 0}).loc), "");

        // COMPLETED after "ok": hashtags and description in purple, no location.
        window._set_card(0, 0, filepath, berlin, answer);
        wait_settled(window, 0, 0);
        const auto& completed = window._cards.at({0, 0});
        EXPECT_EQ(manager(completed.loc), "");
        EXPECT_EQ(call({completed.result, "cget", "-text"}), "#street art #Berlin #mural\nA mural.");
        EXPECT_EQ(call({completed.result, "cget", "-foreground"}), "#6a1b9a");
        if (source.decodable) {
            expect_upright(completed);
        }
        // COMPLETED after a failure.
        window._set_card(0, 0, filepath, berlin, ortelo::AiResult::failure("boom"), "❌ boom");
        EXPECT_EQ(call({completed.result, "cget", "-text"}), "❌ boom");
        EXPECT_EQ(call({completed.result, "cget", "-foreground"}), ortelo::C_ERROR);

        // Emptied: nothing drawn, nothing placed, nothing shown.
        for (int row = 0; row < 3; ++row) {
            window._set_card(row, 0);
            const auto& card = window._cards.at({row, 0});
            EXPECT_EQ(call({card.img, "find", "all"}), "");
            EXPECT_EQ(manager(card.loc), "");
            EXPECT_FALSE(window._grid_state.contains({row, 0}));
        }
        EXPECT_EQ(manager(*next.skip_btn), "");
        EXPECT_EQ(call({completed.result, "cget", "-text"}), "");
    }
}

TEST_F(AiWindowCardsTest, APhotoMovingThroughTheRowsIsDecodedOnce)
{
    auto& window = build();
    const std::string filepath = write({"plain.jpg", PhotoSpec{.width = 120, .height = 80}});
    window._set_card(2, 0, filepath);
    window._set_card(1, 0, filepath);
    window._set_card(0, 0, filepath);
    wait_settled(window, 0, 0);
    EXPECT_EQ(window.pictures.decode_count(), 1U);
}

TEST_F(AiWindowCardsTest, TextsReachTkAsTheyAre)
{
    auto& window = build();
    const std::string filepath = write({"[exec rm -rf ~] $x {.jpg", PhotoSpec{.width = 60, .height = 40}});
    window._set_card(2, 0, filepath, place("[exec whoami]", "$env(HOME)", "{", "\"quoted\" \\"));
    window._set_card(0, 0, filepath, std::nullopt, ortelo::AiResult::failure("x"), "❌ [error] {brace");
    wait_settled(window, 2, 0);
    EXPECT_EQ(call({window._cards.at({2, 0}).loc, "cget", "-text"}), " [exec whoami], $env(HOME), {, \"quoted\" \\ ");
    EXPECT_EQ(call({window._cards.at({0, 0}).result, "cget", "-text"}), "❌ [error] {brace");
    EXPECT_TRUE(flagged_.empty());
}

TEST_F(AiWindowCardsTest, ZoomShortcutsAndADoneWindow)
{
    auto& window = build();
    const std::string filepath = write({"plain.jpg", PhotoSpec{.width = 1200, .height = 800}});

    // A zoom-out of a card without a photo, or of a done window, runs its callback at once.
    int called = 0;
    window._animate_zoom_out({0, 0}, 0, [&called] { ++called; });
    EXPECT_EQ(called, 1);
    window._animate_zoom_out({0, 9}, 0, [&called] { ++called; });
    EXPECT_EQ(called, 2) << "a missing card";

    // A zoom-out's callback runs after its last frame.
    window._set_card(0, 0, filepath);
    wait_settled(window, 0, 0);
    window._animate_zoom_out({0, 0}, 0, [&called] { ++called; });
    EXPECT_EQ(called, 2);
    tk::testing::pump_until([&called] { return called == 3; });

    // Done during a zoom-in: the next frame is the full-size drawing, top-aligned.
    const auto& card = window._cards.at({0, 0});
    window._set_card(0, 0, filepath);
    window._done = true;
    tk::testing::pump_until([&] {
        const auto items = tk::Obj(call({card.img, "find", "all"})).elements();
        return items.size() == 1 && call({card.img, "itemcget", items[0], "-anchor"}) == "n";
    });
    const auto item = tk::Obj(call({card.img, "find", "all"})).elements().at(0);
    EXPECT_EQ(tk::Obj(call({card.img, "coords", item})).elements().at(1), "0.0");
    EXPECT_EQ(call({card.img, "itemcget", item, "-anchor"}), "n");
    window._animate_zoom_out({0, 0}, 0, [&called] { ++called; });
    EXPECT_EQ(called, 4) << "done: the callback runs at once";
    window._done = false;

    // A canvas destroyed during a zoom-out drops its frames and its callback.
    window._animate_zoom_out({0, 0}, 0, [&called] { ++called; });
    call({"destroy", card.frame});
    pump_past(DROPPED_ZOOM);
    EXPECT_EQ(called, 4);
}

TEST_F(AiWindowCardsTest, TheNextPreviewClaimsWhatNoOtherCardShows)
{
    auto& window = build();
    const std::string a = write({"a.jpg", PhotoSpec{.width = 60, .height = 40}});
    const std::string b = write({"b.jpg", PhotoSpec{.width = 60, .height = 40}});
    const std::string c = write({"c.jpg", PhotoSpec{.width = 60, .height = 40}});
    window._set_card(2, 0, a);
    window._set_card(1, 1, b);
    window._set_card(2, 1, a);  // column 1's own NEXT card, about to be replaced
    EXPECT_EQ(window._get_visible_fps(), (std::set<std::string>{a, b}));
    source_.tasks = {{c, place("Finland", "Turku", "", "")}};
    window._show_next_preview(1);
    ASSERT_EQ(source_.exclusions.size(), 1U);
    EXPECT_EQ(source_.exclusions[0], (std::set<std::string>{a, b}));
    EXPECT_EQ(window._grid_state.at({2, 1}).first, c);
    EXPECT_EQ(source_.fed, (std::vector<std::pair<int, std::string>>{{1, c}}));

    // Nothing left: the NEXT card is emptied and nothing is handed over.
    window._show_next_preview(0);
    EXPECT_FALSE(window._grid_state.contains({2, 0}));
    EXPECT_EQ(source_.fed.size(), 1U);
}

TEST_F(AiWindowCardsTest, AScreenshotShowsFilledColumnsUpright)
{
    auto& window = build({}, 2);
    const std::string turned = write({"turned.jpg", PhotoSpec{.width = 600, .height = 400, .orientation = 6}});
    const std::string plain = write({"plain.jpg", PhotoSpec{.width = 600, .height = 400}});
    call({"wm", "geometry", window.path, "720x920+20+20"});
    ortelo::AiResult answer;
    answer.keywords = {"lake"};
    answer.description = "A quiet lake.";
    for (int col = 0; col < 2; ++col) {
        const std::string& filepath = col == 0 ? turned : plain;
        window._set_card(0, col, filepath, std::nullopt, answer);
        window._set_card(1, col, filepath);
        window._set_card(2, col, filepath, place("Finland", "Turku", "", ""));
    }
    for (int col = 0; col < 2; ++col) {
        for (int row = 0; row < 3; ++row) {
            wait_settled(window, row, col);
        }
    }
    call({"raise", window.path});
    const auto capture = tk::testing::capture_window(*interp_, window.path);
    EXPECT_GT(capture.colour_count(), 20U) << "the window is blank";
    for (int col = 0; col < 2; ++col) {
        const auto& card = window._cards.at({0, col});
        const auto item = tk::Obj(call({card.img, "find", "all"})).elements().at(0);
        const auto box = tk::Obj(call({card.img, "bbox", item})).elements();
        const int x0 = std::stoi(call({"winfo", "rootx", card.img})) - std::stoi(call({"winfo", "rootx", window.path}));
        const int y0 = std::stoi(call({"winfo", "rooty", card.img})) - std::stoi(call({"winfo", "rooty", window.path}));
        const int left = x0 + std::stoi(box[0]);
        const int top = y0 + std::stoi(box[1]);
        const int w = std::stoi(box[2]) - std::stoi(box[0]);
        const int h = std::stoi(box[3]) - std::stoi(box[1]);
        const auto at = [&capture](int x, int y) {
            const std::uint32_t c = capture.at(x, y);
            return Rgb{int(c >> 16), int((c >> 8) & 0xff), int(c & 0xff)};
        };
        EXPECT_GT(w, h) << "column " << col << " lies on its side";
        EXPECT_GT(distance(at(left + w / 4, top + h / 4), at(left + 3 * w / 4, top + 3 * h / 4)), 60)
            << "column " << col << " shows no upright marker";
    }
}

TEST_F(AiWindowCardsTest, AddingAgentsKeepsThePicturesOfTheColumnsThereWhole)
{
    auto& window = build({}, 2);
    const std::string plain = write({"plain.jpg", PhotoSpec{.width = 600, .height = 400}});
    for (int col = 0; col < 2; ++col) {
        for (int row = 0; row < 3; ++row) {
            window._set_card(row, col, plain);
        }
    }
    for (int col = 0; col < 2; ++col) {
        for (int row = 0; row < 3; ++row) {
            wait_settled(window, row, col);
        }
    }
    // Three more columns: wider than the screen allows, so every column narrows.
    for (int i = 0; i < 3; ++i) {
        tk::testing::click(*interp_, window._add_btn);
    }
    ASSERT_EQ(window._num_workers, 5);
    for (int col = 0; col < 2; ++col) {
        for (int row = 0; row < 3; ++row) {
            SCOPED_TRACE("card " + std::to_string(row) + "," + std::to_string(col));
            try {
                wait_settled(window, row, col);
            } catch (const std::runtime_error&) {
                ADD_FAILURE() << "the picture is not drawn again at the card's new size";
            }
            const auto& card = window._cards.at({row, col});
            EXPECT_FALSE(call({card.img, "find", "all"}).empty()) << "the card shows nothing";
            expect_upright(card);
            // The picture lies wholly inside its card.
            const auto item = tk::Obj(call({card.img, "find", "all"})).elements().at(0);
            const auto box = tk::Obj(call({card.img, "bbox", item})).elements();
            EXPECT_GE(std::stoi(box[0]), 0);
            EXPECT_LE(std::stoi(box[2]), std::stoi(call({"winfo", "width", card.img})));
        }
    }
}

} // namespace
} // namespace ortelo_ai_window_test
