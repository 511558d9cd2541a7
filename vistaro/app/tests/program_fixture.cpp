/*
 * Brings a whole program up and down around each test. SetUp makes the App, start() builds the
 * program on it and then runs the deferred part, and TearDown waits for calls and destroys the
 * program before the App it refers to. eval and wait_for need a program first, since window() asks
 * it for the main window.
 */
#include "vistaro/app/tests/program_fixture.hpp"

#include "testing/photo_fixtures.hpp"
#include "webview/tests/web_test_kit.hpp"

#include <cstdlib>

namespace vistaro::testing {

void ProgramTest::SetUp()
{
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display";
    testing_kit::start_vips();
    app.emplace();
}

void ProgramTest::TearDown()
{
    // Empty when SetUp skipped before making it.
    if (app) {
        EXPECT_TRUE(webview::testing::wait_for_calls(*app));
    }
    program.reset();
    app.reset();
}

void ProgramTest::start(CommandLine line)
{
    program = std::make_unique<VistaroProgram>(*app, line, data.path(), webview::testing::quiet,
                                               places.value_or(suite::current_search_places()));
    program->start_deferred_init();
}

nlohmann::json ProgramTest::eval(const std::string& expression)
{
    return webview::testing::eval_json(*app, window(), expression);
}

bool ProgramTest::wait_for(const std::string& condition)
{
    return webview::testing::wait_for_page(*app, window(), condition);
}

} // namespace vistaro::testing
