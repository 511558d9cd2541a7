/*
 * Tests the host object's program launchers through the page's method table and its Ortelo runs
 * through direct calls. Every program is searched for in a temporary folder that holds none, so
 * the answers checked are the refusals and not real starts.
 */
#include "vistaro/host/tests/host_fixture.hpp"

#include "testing/photo_fixtures.hpp"

#include <gtest/gtest.h>

namespace vistaro::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// The host object's Ortelo runs and launchers, reached the ways the page and the loopback server
// reach them.
class ChildToolsApi : public HostTest {
protected:
    ChildToolsApi()
    {
        ChildToolSettings settings;
        // Both search folders lie inside the test's own temporary folder, so a suite installed on
        // the machine does not change the answers.
        settings.program_dir = programs.path();
        settings.path_env = "";
        settings.install_dir = programs.path() / "install";
        api->set_child_tools(settings);
    }

    testing_kit::TempFolder programs;
};

TEST_F(ChildToolsApi, ThePageHasTheLaunchersAndTheServerTheRuns)
{
    // Tools keys match by exact case, so "Ortelo" is unknown although "ortelo" is a key.
    EXPECT_EQ(api->methods().call("launch_tool", Json::array({"Ortelo"})).value,
              (Json{{"error", "Unknown tool: Ortelo"}}));
    EXPECT_EQ(api->methods().call("launch_tool", Json::array({"sync"})).value, (Json{{"error", "sync not found"}}));
    EXPECT_EQ(api->methods().call("launch_kestrin", Json::array({Json::array()})).value,
              (Json{{"error", "No files provided"}}));
    EXPECT_EQ(api->methods().call("open_manual", Json::array()).value,
              (Json{{"error", "User manual not found. It is included with the installer."}}));

    // No folder is open yet, so even index 0 is out of range.
    EXPECT_EQ(api->run_geocode(0), (Json{{"error", "Invalid image index"}}));
    testing_kit::make_photo(photos.path(), "a.jpg");
    open_and_finish(photos.path());
    EXPECT_EQ(api->run_geocode(0), (Json{{"error", "Ortelo not found. It should be in the same folder as Vistaro."}}));
    EXPECT_EQ(api->start_ai_analysis(0), (Json{{"started", true}}));
    // The analysis runs in the background; without the join the poll could come before its result.
    api->_join_background();
    EXPECT_EQ(api->poll_ai_result(0),
              (Json{{"error", "No config.json found.\n\nRun Ortelo first and configure AI settings."}}));
    // The first poll took the result away, so the second finds none.
    EXPECT_EQ(api->poll_ai_result(0), (Json{{"status", "none"}}));
}

} // namespace
} // namespace vistaro::testing
