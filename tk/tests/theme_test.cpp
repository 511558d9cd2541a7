#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tk/fonts.hpp"
#include "tk/testing/window_capture.hpp"
#include "tk/theme.hpp"
#include "tk_fixture.hpp"

namespace tk_tests {
namespace {

using ThemeTest = TkTest;

TEST(FontFamilies, WindowsFamiliesMapToInstalledOnes)
{
    struct Case {
        const char* asked;
        std::string_view expected;
    };
    for (const Case& c : {Case{"Segoe UI", tk::UI_FAMILY}, Case{"Cascadia Code", tk::MONO_FAMILY},
                          Case{"Consolas", tk::MONO_FAMILY}, Case{"DejaVu Serif", "DejaVu Serif"}}) {
        EXPECT_EQ(tk::installed_family(c.asked), c.expected) << c.asked;
    }
}

TEST_F(ThemeTest, FontDescriptionsUseTheInstalledFamilies)
{
    for (const char* family : {"Segoe UI", "Cascadia Code", "Consolas"}) {
        const tk::Obj bold = tk::font(family, 11, tk::Weight::bold);
        EXPECT_EQ(interp().call({"font", "actual", bold, "-family"}), tk::installed_family(family)) << family;
        EXPECT_EQ(interp().call({"font", "actual", bold, "-weight"}), "bold");
        EXPECT_EQ(interp().call({"font", "actual", tk::font(family, 9), "-weight"}), "normal");
    }
}

TEST_F(ThemeTest, LightThemeIsCurrentAndCarriesThePalette)
{
    const tk::Palette p = palette();
    tk::apply_light_theme(interp(), p);
    tk::apply_light_theme(interp(), p);  // a second window of the same program applies it again
    EXPECT_EQ(interp().call({"ttk::style", "theme", "use"}), "light");

    struct Lookup {
        const char* style;
        const char* option;
        const char* state;
        std::string expected;
    };
    const std::vector<Lookup> lookups{
        {"Accent.TButton", "-background", "", p.accent},
        {"Accent.TButton", "-background", "active", p.accent_hover},
        {"Accent.TButton", "-foreground", "", "#ffffff"},
        {"TFrame", "-background", "", p.bg},
        {"TLabel", "-foreground", "", p.text},
        {"TCheckbutton", "-background", "", p.surface},
        {"TCheckbutton", "-indicatorbackground", "selected", p.accent},
        {"TEntry", "-fieldbackground", "", p.input_bg},
        {"TEntry", "-bordercolor", "focus", p.accent},
        {"TProgressbar", "-background", "", p.accent},
        {"TScrollbar", "-troughcolor", "", p.log_bg},
        {"TNotebook.Tab", "-foreground", "selected", p.accent},
        {"Treeview", "-background", "", p.log_bg},
    };
    for (const Lookup& l : lookups) {
        const std::string got = std::string(l.state).empty()
                                    ? interp().call({"ttk::style", "lookup", l.style, l.option})
                                    : interp().call({"ttk::style", "lookup", l.style, l.option, l.state});
        EXPECT_EQ(got, l.expected) << l.style << " " << l.option << " " << l.state;
    }
    EXPECT_EQ(interp().call({"font", "actual", "TkDefaultFont", "-family"}), tk::UI_FAMILY);
    EXPECT_EQ(interp().call({"font", "actual", "TkFixedFont", "-family"}), tk::MONO_FAMILY);
}

// Places "." with size `w` x `h` near a bottom corner of the screen (left or right) and raises it.
void place_in_corner(tk::Interp& interp, int w, int h, bool right)
{
    const int x = right ? std::stoi(interp.call({"winfo", "screenwidth", "."})) - w - 40 : 40;
    const int y = std::stoi(interp.call({"winfo", "screenheight", "."})) - h - 40;
    interp.call({"wm", "geometry", ".", std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) + "+" +
                                            std::to_string(y)});
    interp.update();
    interp.call({"raise", "."});
}

// Shows `text` alone in a large label, black on white, and returns what the screen shows.
tk::testing::Capture render(tk::Interp& interp, const std::string& text)
{
    interp.call({".glyph", "configure", "-text", text});
    return tk::testing::capture_window(interp, ".glyph");
}

std::size_t ink(const tk::testing::Capture& capture)
{
    return static_cast<std::size_t>(capture.width) * static_cast<std::size_t>(capture.height) -
           capture.count(0xffffff);
}

TEST_F(ThemeTest, EverySymbolTheWindowsUseRendersAsAGlyphNotABox)
{
    place_in_corner(interp(), 160, 120, false);
    interp().call({"label", ".glyph", "-font", tk::font("Segoe UI", 40), "-background", "#ffffff", "-foreground",
                   "#000000", "-width", 2, "-height", 1, "-borderwidth", 0, "-highlightthickness", 0});
    interp().call({"pack", ".glyph"});
    // A character no installed font has is drawn as the missing-glyph box.
    const auto box = render(interp(), "\xEE\x80\x80");  // U+E000, private use
    ASSERT_GT(ink(box), 0U) << "the missing-glyph box should leave ink";
    for (const char* symbol : {"●", "✓", "✗", "⏳", "❮", "❯", "⚠", "✅", "❌"}) {
        const auto glyph = render(interp(), symbol);
        const std::string family =
            interp().call({"font", "actual", tk::font("Segoe UI", 40), "-family", "--", symbol});
        EXPECT_GT(ink(glyph), 0U) << symbol << " drew nothing";
        EXPECT_NE(glyph.rgb, box.rgb) << symbol << " is drawn as the missing-glyph box (font " << family << ")";
    }
    // The warning sign with its emoji variation selector: the selector adds no box of its own.
    EXPECT_EQ(render(interp(), "⚠️").rgb, render(interp(), "⚠").rgb) << "⚠️ draws a box for its selector";
}

TEST_F(ThemeTest, AThemedWindowRendersWithThePalette)
{
    const tk::Palette p = palette();
    tk::apply_light_theme(interp(), p);
    interp().call({".", "configure", "-background", p.bg});
    interp().call({"ttk::frame", ".body", "-padding", 12});
    interp().call({"pack", ".body", "-fill", "both", "-expand", 1});
    interp().call({"ttk::label", ".body.title", "-text", "Ortelo ✓ ⏳", "-font", tk::font("Segoe UI", 16, tk::Weight::bold)});
    interp().call({"ttk::entry", ".body.entry"});
    interp().call({"ttk::checkbutton", ".body.check", "-text", "Include subfolders"});
    interp().call({".body.check", "state", "selected"});
    interp().call({"ttk::progressbar", ".body.bar", "-maximum", 100, "-value", 60});
    interp().call({"ttk::button", ".body.go", "-text", "Browse", "-style", tk::ACCENT_BUTTON});
    for (const char* w : {".body.title", ".body.entry", ".body.check", ".body.bar", ".body.go"}) {
        interp().call({"pack", w, "-fill", "x", "-pady", 3});
    }
    place_in_corner(interp(), 400, 220, true);
    const auto shot = tk::testing::capture_window(interp(), ".");
    EXPECT_EQ(shot.width, 400);
    EXPECT_EQ(shot.height, 220);
    EXPECT_GT(shot.colour_count(), 20U) << "the window looks blank";
    const auto colour = [](const std::string& hex) { return static_cast<std::uint32_t>(std::stoul(hex.substr(1), nullptr, 16)); };
    EXPECT_GT(shot.count(colour(p.bg)), 10000U) << "the window background is missing";
    EXPECT_GT(shot.count(colour(p.accent)), 500U) << "the accent button and progress bar are missing";
    EXPECT_GT(shot.count(colour(p.input_bg)), 500U) << "the entry field is missing";
}

} // namespace
} // namespace tk_tests
