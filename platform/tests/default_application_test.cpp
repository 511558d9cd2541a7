#include "platform/default_application.hpp"

#include "testing/file_io.hpp"
#include "testing/temp_folder.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <sys/wait.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A desktop of its own for this test program: two applications that record what they were asked
// to open (one for plain text files, one for "suite-test:" addresses), made the defaults through
// the XDG folders before GIO first reads them.
class DefaultApplicationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        desktop_ = std::make_unique<testing_kit::TempFolder>();
        const fs::path& base = desktop_->path();
        const fs::path applications = base / "data" / "applications";
        fs::create_directories(applications);
        fs::create_directories(base / "config");
        const auto recorder = [&](const std::string& name) {
            return testing_kit::write_file(base / name,
                                           "#!/bin/sh\nprintf '%s' \"$1\" > \"$0.partial\" && mv \"$0.partial\" \"" +
                                               (base / "opened").string() + "\"\n",
                                           0755);
        };
        testing_kit::write_file(applications / "suite-test-text.desktop",
                                "[Desktop Entry]\nType=Application\nName=Text recorder\nNoDisplay=true\nExec=" +
                                    recorder("text-recorder").string() + " %f\nMimeType=text/plain;\n");
        testing_kit::write_file(applications / "suite-test-address.desktop",
                                "[Desktop Entry]\nType=Application\nName=Address recorder\nNoDisplay=true\nExec=" +
                                    recorder("address-recorder").string() +
                                    " %u\nMimeType=x-scheme-handler/suite-test;\n");
        testing_kit::write_file(base / "config" / "mimeapps.list",
                                "[Default Applications]\ntext/plain=suite-test-text.desktop\n"
                                "x-scheme-handler/suite-test=suite-test-address.desktop\n");
        ::setenv("XDG_DATA_HOME", (base / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (base / "config").c_str(), 1);
        ::setenv("XDG_DATA_DIRS", "/usr/share", 1);  // the MIME database only
        ::setenv("XDG_CONFIG_DIRS", (base / "no-system-config").c_str(), 1);
    }

    static void TearDownTestSuite() { desktop_.reset(); }

    void SetUp() override { fs::remove(opened()); }

    // Returns where the recorders write what they were asked to open.
    static fs::path opened() { return desktop_->path() / "opened"; }

    // Waits (bounded, not timed) for a recorder to write, then returns what it was given.
    static std::string wait_for_opened()
    {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!fs::exists(opened())) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "no application was started";
                return {};
            }
            std::this_thread::sleep_for(5ms);
        }
        return testing_kit::read_file(opened());
    }

    static std::unique_ptr<testing_kit::TempFolder> desktop_;
};

std::unique_ptr<testing_kit::TempFolder> DefaultApplicationTest::desktop_;

TEST_F(DefaultApplicationTest, OpensAPathWithTheDefaultApplicationOfItsType)
{
    const testing_kit::TempFolder folder;
    const auto note = testing_kit::write_file(folder.path() / "note 東京 $HOME;`x`.txt", "plain words\n");
    const auto result = platform::open_with_default_application(note.string());
    ASSERT_TRUE(result.started) << result.error;
    EXPECT_EQ(wait_for_opened(), note.string());
    int status = 0;
    EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1) << "a child process was left behind";
}

TEST_F(DefaultApplicationTest, OpensAnAddressWithTheHandlerOfItsScheme)
{
    const std::string address = "suite-test:photo?name=a%20b&x=1";
    const auto result = platform::open_with_default_application(address);
    ASSERT_TRUE(result.started) << result.error;
    EXPECT_EQ(wait_for_opened(), address);
}

TEST_F(DefaultApplicationTest, RefusesWhatIsNotAnAbsolutePathOrAddressAndGivesTheSystemsReason)
{
    struct Case {
        std::string target;
        std::string error_part;
    };
    const Case cases[] = {
        {"photos/a.txt", "neither an absolute path nor an address"},
        {"", "not a path or an address"},
        {std::string("/tmp/a\0b", 8), "not a path or an address"},
        {"suite-nothing:x", "suite-nothing:x"},
    };
    for (const auto& c : cases) {
        const auto result = platform::open_with_default_application(c.target);
        EXPECT_FALSE(result.started) << c.target;
        EXPECT_NE(result.error.find(c.error_part), std::string::npos) << result.error;
    }
    // The system's own reason follows the target.
    const auto unknown = platform::open_with_default_application("suite-nothing:x");
    EXPECT_GT(unknown.error.size(), std::string("cannot open suite-nothing:x: ").size()) << unknown.error;
    EXPECT_FALSE(fs::exists(opened()));
}

} // namespace
