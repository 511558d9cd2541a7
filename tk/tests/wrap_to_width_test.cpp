#include <string>

#include <gtest/gtest.h>

#include "tk/wrap_to_width.hpp"
#include "tk_fixture.hpp"

namespace tk_tests {
namespace {

using WrapToWidthTest = TkTest;

TEST_F(WrapToWidthTest, ALabelWrapsInsideTheWidthItIsGivenAsThatWidthChanges)
{
    auto& tk = interp();
    tk.call({"toplevel", ".w"});
    tk.call({"wm", "geometry", ".w", "300x400"});
    tk.call({"label", ".w.l", "-borderwidth", 2, "-padx", 5, "-justify", "left",
             "-text", "a line much longer than any width this label is given, so it has to wrap somewhere"});
    tk.call({"pack", ".w.l", "-fill", "x"});
    tk::wrap_to_width(tk, ".w.l");
    for (const int width : {300, 120, 500}) {
        SCOPED_TRACE(width);
        tk.call({"wm", "geometry", ".w", std::to_string(width) + "x400"});
        tk.call({"update"});
        const int shown = std::stoi(tk.call({"winfo", "width", ".w.l"}));
        EXPECT_EQ(shown, width);
        EXPECT_EQ(tk.call({".w.l", "cget", "-wraplength"}), std::to_string(width - 2 * (2 + 5)));
        EXPECT_LE(std::stoi(tk.call({"winfo", "reqwidth", ".w.l"})), shown) << "a line runs past the edge";
    }
}

} // namespace
} // namespace tk_tests
