#include <string>

#include <gtest/gtest.h>

#include "tk/popup_menu.hpp"
#include "tk/testing/foreign_grab.hpp"
#include "tk_fixture.hpp"

namespace tk_tests {
namespace {

using namespace std::chrono_literals;

class PopupMenuTest : public TkTest {
protected:
    // Makes the menu ".menu" with one entry that counts its invocations.
    void make_menu()
    {
        interp().call({"menu", ".menu", "-tearoff", 0});
        interp().call({".menu", "add", "command", "-label", "Remove", "-command",
                       interp().command([this] { ++chosen; })});
    }

    void close_windows() override
    {
        if (interp().exists(".menu")) {
            interp().call({"::tk::MenuUnpost", ""});
            interp().call({"destroy", ".menu"});
        }
    }

    int chosen = 0;
};

TEST_F(PopupMenuTest, AMenuPostedWhileAnotherProgramHoldsTheGrabWorksAndTakesTheGrabOnceItIsFree)
{
    make_menu();
    tk::testing::ForeignGrab other;
    tk::popup_menu(interp(), ".menu", 100, 100);
    pump_until([&] { return interp().call({"winfo", "ismapped", ".menu"}) == "1"; });
    EXPECT_EQ(interp().call({"grab", "current"}), "") << "X refused the grab";
    EXPECT_EQ(interp().call({"focus", "-lastfor", ".menu"}), ".menu") << "keys reach the menu without the grab";

    other.release();
    pump_until([&] { return interp().call({"grab", "current"}) == ".menu"; });
    EXPECT_EQ(interp().call({"grab", "status", ".menu"}), "global");
    interp().call({".menu", "invoke", 0});
    EXPECT_EQ(chosen, 1);
}

TEST_F(PopupMenuTest, AGrabThatStaysHeldLeavesTheMenuUsableWithoutError)
{
    make_menu();
    tk::testing::ForeignGrab other;
    tk::popup_menu(interp(), ".menu", 100, 100);
    pump_past(1500ms);  // every retry has been refused
    EXPECT_EQ(interp().call({"winfo", "ismapped", ".menu"}), "1");
    EXPECT_EQ(interp().call({"grab", "current"}), "");
    interp().call({".menu", "invoke", 0});
    EXPECT_EQ(chosen, 1);
    EXPECT_TRUE(take_errors().empty());
}

} // namespace
} // namespace tk_tests
