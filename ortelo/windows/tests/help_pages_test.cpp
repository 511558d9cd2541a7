/*
 * Checks how the user manual and the donation page are handed to an opener, with recorders in
 * place of the real opener and the real dialogs. The fixture lays out a program folder and a data
 * folder below one temporary root; a test creates manual files there, calls the function under
 * test, then compares opened_ with dialogs_. One test uses the platform's own default-application
 * call on a desktop without applications, so its failure text comes from the platform layer.
 */
#include <gtest/gtest.h>

#include "ortelo/windows/help_pages.hpp"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/default_application.hpp"
#include "testing/desktop_without_applications.hpp"
#include "testing/temp_folder.hpp"
#include "tk/testing/scripted_dialogs.hpp"

namespace {

namespace fs = std::filesystem;

// A program folder and a data folder with an opener that records what it was given.
class HelpPagesTest : public ::testing::Test {
protected:
    HelpPagesTest()
    {
        fs::create_directories(program_dir());
        fs::create_directories(data_dir());
    }

    [[nodiscard]] fs::path program_dir() const { return root_.path() / "bin"; }
    [[nodiscard]] fs::path data_dir() const { return root_.path() / "local" / "Ortelo"; }
    [[nodiscard]] fs::path beside_program() const { return program_dir() / "manual" / "manual.html"; }
    [[nodiscard]] fs::path installed() const
    {
        // With the root R, data_dir() is R/local/Ortelo and this is
        // R/local/Programs/Ortelo/manual/manual.html. manual_locations() gets nothing but the two
        // folders, so it has to derive this path from them.
        return root_.path() / "local" / "Programs" / "Ortelo" / "manual" / "manual.html";
    }

    void make_manual(const fs::path& place)
    {
        fs::create_directories(place.parent_path());
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before the code under test looks for it.
        std::ofstream(place) << "<html></html>\n";
    }

    testing_kit::TempFolder root_;
    tk::testing::ScriptedDialogs dialogs_;
    std::vector<std::string> opened_;
    // Reports success with an empty error text; tests that need a failing start pass their own
    // opener instead.
    ortelo::windows::Opener opener_ = [this](std::string_view target) {
        opened_.emplace_back(target);
        return platform::LaunchResult{true, ""};
    };
};

TEST_F(HelpPagesTest, ManualOpensTheFirstPlaceThatExists)
{
    EXPECT_EQ(ortelo::windows::manual_locations(program_dir(), data_dir()),
              (std::vector<fs::path>{beside_program(), installed()}));

    // The order of creation matters: with the installed copy alone the second location is opened,
    // and once a copy lies beside the program it wins although the installed one still exists.
    make_manual(installed());
    ortelo::windows::open_manual(dialogs_, opener_, program_dir(), data_dir());
    make_manual(beside_program());
    ortelo::windows::open_manual(dialogs_, opener_, program_dir(), data_dir());
    EXPECT_EQ(opened_, (std::vector<std::string>{installed().string(), beside_program().string()}));
    EXPECT_TRUE(dialogs_.shown().empty());
}

TEST_F(HelpPagesTest, MissingManualSaysSoAndOpensNothing)
{
    ortelo::windows::open_manual(dialogs_, opener_, program_dir(), data_dir());
    EXPECT_TRUE(opened_.empty());
    ASSERT_EQ(dialogs_.shown().size(), 1U);
    EXPECT_EQ(dialogs_.shown()[0].kind, "info");
    EXPECT_EQ(dialogs_.shown()[0].title, "Manual not found");
    EXPECT_EQ(dialogs_.shown()[0].message, "User manual not found.\nIt is included with the installer.");
}

TEST_F(HelpPagesTest, AManualThatNoProgramCanOpenIsToldWithItsFile)
{
    // Nothing can show an HTML file.
    const testing_kit::DesktopWithoutApplications desktop;
    make_manual(beside_program());
    const ortelo::windows::Opener system = [](std::string_view target) {
        return platform::open_with_default_application(target);
    };
    ortelo::windows::open_manual(dialogs_, system, program_dir(), data_dir());
    ASSERT_EQ(dialogs_.shown().size(), 1U);
    EXPECT_EQ(dialogs_.shown()[0].kind, "error");
    EXPECT_EQ(dialogs_.shown()[0].title, "Manual not opened");
    const std::string& message = dialogs_.shown()[0].message;
    // rfind() from position 0 can match at index 0 alone, which makes this a prefix check. The
    // system's reason after the colon is left open.
    EXPECT_EQ(message.rfind("The user manual could not be opened in a web browser:\ncannot open " +
                                beside_program().string() + ": ",
                            0),
              0U)
        << message;
    const std::string ending = "\n\nYou can open its file yourself:\n" + beside_program().string();
    // A message shorter than the ending would make the subtraction below wrap around and substr()
    // throw.
    ASSERT_GT(message.size(), ending.size());
    EXPECT_EQ(message.substr(message.size() - ending.size()), ending) << message;
}

TEST_F(HelpPagesTest, DonationOpensTheAddressAndReportsNothingWhenTheBrowserFails)
{
    const ortelo::windows::Opener failing = [this](std::string_view target) {
        opened_.emplace_back(target);
        return platform::LaunchResult{false, "no application is registered"};
    };
    ortelo::windows::open_donate(failing, "https://example.org/donate");
    EXPECT_EQ(opened_, std::vector<std::string>{"https://example.org/donate"});
    EXPECT_TRUE(dialogs_.shown().empty());
}

} // namespace
