#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tk/photo_image.hpp"
#include "tk/variable.hpp"
#include "tk_fixture.hpp"

namespace tk_tests {
namespace {

using VariableTest = TkTest;
using PhotoTest = TkTest;

TEST_F(VariableTest, ReadsWritesAndTracesWritesFromWidgetsAndCode)
{
    tk::Variable ticked(interp(), tk::Obj::boolean(false));
    tk::Variable progress(interp(), 12.5);
    tk::Variable status(interp(), "Ready");
    EXPECT_FALSE(ticked.boolean());
    EXPECT_DOUBLE_EQ(progress.number(), 12.5);
    EXPECT_EQ(status.str(), "Ready");
    EXPECT_DOUBLE_EQ(status.number(), 0);  // not a number
    EXPECT_FALSE(status.boolean());

    std::vector<std::string> writes;
    ticked.on_write([&] { writes.push_back("ticked=" + ticked.str()); });
    interp().call({"ttk::checkbutton", ".check", "-variable", ticked.name()});
    interp().call({".check", "invoke"});
    EXPECT_TRUE(ticked.boolean());
    ticked.set(tk::Obj::boolean(false));
    EXPECT_EQ(interp().call({".check", "instate", "selected"}), "0");
    EXPECT_EQ(writes, (std::vector<std::string>{"ticked=1", "ticked=0"}));

    interp().call({"ttk::progressbar", ".bar", "-variable", progress.name(), "-maximum", 100});
    progress.set(40.0);
    EXPECT_DOUBLE_EQ(std::stod(interp().call({".bar", "cget", "-value"})), 40.0);

    // A trace that throws is reported and the write still happens.
    status.on_write([] { throw std::runtime_error("listener failed"); });
    status.set("Working");
    EXPECT_EQ(status.str(), "Working");
    ASSERT_EQ(take_errors().size(), 1U);
}

TEST_F(VariableTest, IsUnsetWhenDestroyedAndNamesAreUnique)
{
    std::string name;
    {
        tk::Variable first(interp(), "a");
        tk::Variable second(interp(), "b");
        EXPECT_NE(first.name(), second.name());
        name = first.name();
        EXPECT_EQ(interp().call({"info", "exists", name}), "1");
        tk::Variable moved(std::move(first));
        EXPECT_EQ(moved.str(), "a");
    }
    EXPECT_EQ(interp().call({"info", "exists", name}), "0");
}

// Returns the colour of one photo pixel as "r g b".
std::string pixel(tk::Interp& interp, const std::string& image, int x, int y)
{
    return interp.call({image, "get", x, y});
}

TEST_F(PhotoTest, ShowsPixelBuffersOfEveryChannelCountAndIsReused)
{
    interp().call({"label", ".picture"});
    tk::PhotoImage photo(interp(), ".picture");
    interp().call({".picture", "configure", "-image", photo.name()});

    const std::array<std::uint8_t, 18> rgb{255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30, 40, 50, 60, 70, 80, 90};
    ASSERT_TRUE(photo.put({rgb, 3, 2, 3, 0}));
    EXPECT_EQ(interp().call({"image", "width", photo.name()}), "3");
    EXPECT_EQ(interp().call({"image", "height", photo.name()}), "2");
    EXPECT_EQ(pixel(interp(), photo.name(), 0, 0), "255 0 0");
    EXPECT_EQ(pixel(interp(), photo.name(), 2, 0), "0 0 255");
    EXPECT_EQ(pixel(interp(), photo.name(), 2, 1), "70 80 90");
    EXPECT_EQ(interp().call({photo.name(), "transparency", "get", 0, 0}), "0");

    // Same image, new size; rows with padding; an alpha channel.
    const std::array<std::uint8_t, 12> rgba_padded{1, 2, 3, 255, 9, 9, 9, 9, 4, 5, 6, 0};
    ASSERT_TRUE(photo.put({rgba_padded, 1, 2, 4, 8}));
    EXPECT_EQ(interp().call({"image", "width", photo.name()}), "1");
    EXPECT_EQ(interp().call({"image", "height", photo.name()}), "2");
    EXPECT_EQ(pixel(interp(), photo.name(), 0, 0), "1 2 3");
    EXPECT_EQ(interp().call({photo.name(), "transparency", "get", 0, 1}), "1");

    const std::array<std::uint8_t, 2> grey{128, 7};
    ASSERT_TRUE(photo.put({grey, 2, 1, 1, 0}));
    EXPECT_EQ(pixel(interp(), photo.name(), 0, 0), "128 128 128");
    EXPECT_EQ(pixel(interp(), photo.name(), 1, 0), "7 7 7");
}

TEST_F(PhotoTest, RefusesViewsThatDoNotMatchTheirBytes)
{
    interp().call({"label", ".picture"});
    tk::PhotoImage photo(interp(), ".picture");
    const std::array<std::uint8_t, 5> five{};
    EXPECT_THROW(photo.put({five, 2, 1, 3, 0}), std::invalid_argument);  // needs 6 bytes
    EXPECT_THROW(photo.put({five, 1, 1, 2, 0}), std::invalid_argument);  // 2 channels
    EXPECT_THROW(photo.put({five, 0, 1, 1, 0}), std::invalid_argument);
    EXPECT_THROW(photo.put({five, 2, 1, 1, 1}), std::invalid_argument);  // stride shorter than a row
    EXPECT_TRUE(photo.put({five, 5, 1, 1, 0}));
}

TEST_F(PhotoTest, IsFreedWithItsWindow)
{
    interp().call({"toplevel", ".owner"});
    interp().call({"label", ".owner.picture"});
    tk::PhotoImage photo(interp(), ".owner");
    interp().call({".owner.picture", "configure", "-image", photo.name()});
    const std::array<std::uint8_t, 3> one{1, 2, 3};
    ASSERT_TRUE(photo.put({one, 1, 1, 3, 0}));
    EXPECT_TRUE(photo.exists());

    interp().call({"destroy", ".owner"});
    EXPECT_FALSE(photo.exists());
    const auto images = interp().call_obj({"image", "names"}).elements();
    EXPECT_EQ(std::find(images.begin(), images.end(), photo.name()), images.end());
    EXPECT_FALSE(photo.put({one, 1, 1, 3, 0}));
    EXPECT_THROW(tk::PhotoImage(interp(), ".owner"), tk::TclError);
}

TEST_F(PhotoTest, DestroyFreesTheImageBeforeItsWindowAndLeavesNoHandlerBehind)
{
    interp().call({"toplevel", ".owner"});
    interp().call({"label", ".owner.picture"});
    tk::PhotoImage photo(interp(), ".owner");
    tk::PhotoImage copy = photo;
    interp().call({".owner.picture", "configure", "-image", photo.name()});
    const std::array<std::uint8_t, 3> one{1, 2, 3};
    ASSERT_TRUE(photo.put({one, 1, 1, 3, 0}));

    photo.destroy();
    EXPECT_FALSE(photo.exists());
    EXPECT_FALSE(copy.exists());
    EXPECT_FALSE(copy.put({one, 1, 1, 3, 0}));
    copy.destroy();  // a second delete is harmless

    // An image made later under the same name is not deleted with the old owner: the old image's
    // handler went with it.
    interp().call({"image", "create", "photo", photo.name()});
    interp().call({"destroy", ".owner"});
    EXPECT_TRUE(photo.exists());
    EXPECT_TRUE(take_errors().empty());
}

} // namespace
} // namespace tk_tests
