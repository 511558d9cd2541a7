// The Personal Tag, the private-photo lock and the trash of the main page against the real host
// behind the real bridge: real photos written by the real ExifTool, a config.json holding a
// password hash, and the desktop trash of a temporary XDG_DATA_HOME on the photos' file system.
#include "vistaro/page/tests/page_fixture.hpp"

#include "platform/password_hash.hpp"
#include "testing/desktop_trash.hpp"
#include "testing/file_io.hpp"
#include "testing/exiftool_cli.hpp"
#include "testing/photo_fixtures.hpp"
#include "testing/read_only_folder.hpp"
#include "testing/tag_reader.hpp"
#include "vistaro/app/web_page_window.hpp"
#include "vistaro/host/vistaro_api.hpp"
#include "webview/script_literal.hpp"

#include <gmock/gmock.h>

#include <memory>


namespace vistaro::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using webview::js_literal;
using Keywords = std::vector<std::string>;

class ToolRoundTripTest : public PageTest {
protected:
    static void SetUpTestSuite() { trash_ = std::make_unique<testing_kit::DesktopTrash>(); }
    static void TearDownTestSuite() { trash_.reset(); }

    void SetUp() override
    {
        PageTest::SetUp();
        if (IsSkipped())
            return;
        startup->exiftool().init_exiftool();
        HostTiming timing;
        timing.sleep = [](std::chrono::milliseconds) {};
        api = std::make_shared<VistaroAPI>(*startup, store, thumbnails, *server, std::move(timing));
        api->set_startup_args(StartupArgs{photos.path().string(), false});
        server->set_api(api);
        host->offer_table(api->methods());
    }

    void TearDown() override
    {
        if (api) {
            api->set_window(nullptr);
            api->_join_background();
            server->set_api(nullptr);
        }
        PageTest::TearDown();
    }

    void window_opened() override { api->set_window(std::make_shared<WebPageWindow>(*app, window)); }

    // Opens the page over the photos and waits until the host has pushed every record.
    void open_photos(std::size_t count)
    {
        open_page();
        ASSERT_TRUE(wait_for("S.images.length === " + std::to_string(count) + " && S.images.every((_, i) => S.metadata[i])"));
    }

    // Returns the photo's index in the open folder.
    [[nodiscard]] std::string index_of(const fs::path& photo) const
    {
        return std::to_string(store->current()->index_of(photo.string()).value());
    }

    // Selects the photos `indices` (a script list) with `tool` and applies it.
    void apply_tool(const std::string& tool, const std::string& indices)
    {
        push("document.querySelector('[data-tool=" + tool + "]').click(); " + indices +
             ".forEach(toggleImageSelection); toolApply()");
    }

    // Tries `password` in the lock's dialog.
    void unlock_with(const std::string& password)
    {
        push("document.getElementById('togglePersonal').click()");
        ASSERT_TRUE(wait_for("document.getElementById('privateDialog').classList.contains('shown')"));
        push("document.getElementById('privatePasswordInput').value = " + js_literal(password) +
             "; document.getElementById('privateUnlock').click()");
    }

    // Waits until a toast says `text`.
    bool wait_for_toast(const std::string& text)
    {
        return wait_for("[...document.querySelectorAll('.toast')].some(t => t.textContent === " + js_literal(text) + ")");
    }

    // Returns the notice of the last Apply as [text, [failure lines...]], or null when none shows.
    json notice()
    {
        return eval("(() => { const n = document.getElementById('toolOutcome'); return n === null ? null : "
                    "[n.querySelector('.tool-outcome-text').textContent, "
                    "[...n.querySelectorAll('.tool-outcome-failures li')].map(li => li.textContent)]; })()");
    }

    // Applies `tool` (after `prepare`, a script run once the tool is active) to the photos
    // `indices` (a script list) and waits until the tool has ended with a notice on screen.
    void apply_and_wait(const std::string& tool, const std::string& prepare, const std::string& indices)
    {
        push("document.getElementById('toolOutcome')?.remove(); activateTool('" + tool + "'); " + prepare + "; " +
             indices + ".forEach(toggleImageSelection); " +
             (tool == "trash" ? "showTrashDialog(); confirmTrash()" : "toolApply()"));
        ASSERT_TRUE(wait_for("S.activeTool === null && document.getElementById('toolOutcome') !== null")) << tool;
    }

    static fs::path trash() { return trash_->folder(); }

    static inline std::unique_ptr<testing_kit::DesktopTrash> trash_;
    testing_kit::TempFolder photos;
    std::shared_ptr<VistaroAPI> api;
};

TEST_F(ToolRoundTripTest, ThePersonalTagWritesPrivateHidesThePhotoAtOnceAndTheLockOpensOnlyToThePassword)
{
    const fs::path beach = testing_kit::make_photo(photos.path(), "beach.jpg",
                                                   {.tags = {{"IPTC:Keywords", "beach"}, {"IPTC:Keywords", "sea"}}});
    testing_kit::make_photo(photos.path(), "dunes.jpg");
    testing_kit::make_photo(photos.path(), "pier.jpg");
    open_photos(3);
    const std::string idx = index_of(beach);
    ASSERT_EQ(eval("S.viewIndices.length"), json(3));

    apply_tool("personal", "[" + idx + "]");
    ASSERT_TRUE(wait_for("S.activeTool === null"));
    // The host pushed the marked record before it answered: the photo was gone when the tool ended.
    EXPECT_EQ(eval("[S.viewIndices.includes(" + idx + "), S.viewIndices.length, S.metadata[" + idx + "].personal, "
                   "S.metadata[" + idx + "].keywords]"),
              json::array({false, 2, 1, {"beach", "sea", "private"}}));
    EXPECT_THAT(host->calls(), ::testing::Contains("toggle_personal [[" + idx + "],true]"));
    EXPECT_EQ(testing_kit::read_list(beach, "IPTC:Keywords"), (Keywords{"beach", "sea", "private"}));
    EXPECT_EQ(testing_kit::read_list(beach, "XMP-dc:Subject"), (Keywords{"beach", "sea", "private"}));
    EXPECT_EQ(testing_kit::read_tag(beach, "XMP-xmp:Label"), "private");

    // No password set yet, then a wrong one, then the right one.
    unlock_with("Sesam");
    ASSERT_TRUE(wait_for_toast("Set a password in Ortelo Settings > General first"));
    const std::string password = "Sesam, öffne dich";
    testing_kit::write_file(data.path() / "config.json",
                            json{{"settings", {{"private_password", platform::hash_password(password)}}}}.dump());
    unlock_with(password + " ");
    ASSERT_TRUE(wait_for_toast("Wrong password"));
    EXPECT_EQ(eval("[S.showPersonal, S.viewIndices.includes(" + idx + ")]"), json::array({false, false}));
    unlock_with(password);
    ASSERT_TRUE(wait_for("S.showPersonal === true"));
    EXPECT_EQ(eval("[S.viewIndices.includes(" + idx + "), S.viewIndices.length, "
                   "document.getElementById('privatePasswordInput').value]"),
              json::array({true, 3, ""}));
    EXPECT_EQ(testing_kit::read_file(startup->viewer_log()).find("Sesam"), std::string::npos);
}

TEST_F(ToolRoundTripTest, TheTrashMovesTheFileToTheDesktopTrashAndTheCardLeavesTheView)
{
    testing_kit::make_photo(photos.path(), "keep.jpg");
    const fs::path doomed = testing_kit::make_photo(photos.path(), "doomed.jpg");
    testing_kit::make_photo(photos.path(), "other.jpg");
    open_photos(3);
    ASSERT_TRUE(wait_for_text("statusCount", "3 images"));
    const std::string idx = index_of(doomed);

    apply_tool("trash", "[" + idx + "]");
    ASSERT_TRUE(wait_for("document.getElementById('trashDialog').classList.contains('shown')"));
    EXPECT_EQ(eval("[...document.querySelectorAll('.trash-caption')].map(c => c.textContent)"), json({"doomed.jpg"}));
    push("document.getElementById('trashConfirm').click()");
    ASSERT_TRUE(wait_for("S.activeTool === null"));
    EXPECT_THAT(host->calls(), ::testing::Contains("delete_images [[" + idx + "]]"));
    EXPECT_FALSE(fs::exists(doomed));
    EXPECT_TRUE(fs::is_regular_file(trash() / "files" / "doomed.jpg"));
    const std::string info = testing_kit::read_file(trash() / "info" / "doomed.jpg.trashinfo");
    EXPECT_THAT(info, ::testing::HasSubstr("Path=" + doomed.string()));
    EXPECT_EQ(eval("[S.viewIndices.includes(" + idx + "), S.viewIndices.length, S.totalImages, "
                   "document.querySelector('[data-idx=\"" + idx + "\"]') === null]"),
              json::array({false, 2, 2, true}));
    EXPECT_TRUE(wait_for_text("statusCount", "2 / 2 images"));
}

TEST_F(ToolRoundTripTest, InAReadOnlyFolderEveryToolSaysWhatFailedAndWhyAndTheCardsShowWhatThePhotosHold)
{
    const fs::path beach = testing_kit::make_photo(photos.path(), "beach.jpg", {.tags = {{"IPTC:Keywords", "beach"}}});
    const fs::path dunes = testing_kit::make_photo(photos.path(), "dunes.jpg");
    open_photos(2);
    const std::string ib = index_of(beach);
    const std::string id = index_of(dunes);
    // Another program writes a city after the page got its records; then the folder turns read-only.
    ASSERT_EQ(testing_kit::run_exiftool({"-q", "-overwrite_original", "-IPTC:City=Nice", "-XMP-photoshop:City=Nice",
                                         beach.string()}).exit_code, 0);
    const testing_kit::ReadOnlyFolder read_only{photos.path()};
    ASSERT_TRUE(read_only.available()) << read_only.failure();
    const std::string reason = "The folder is read-only, so the photo cannot be written: " + photos.path().string() + " — ";

    struct Case {
        const char* tool;
        std::string prepare;
        std::string indices;
        std::string text;
    };
    const std::vector<Case> cases{
        {"location", "S.locationConfig = {name: '', lat: null, lon: null, country: 'France', state: '', city: '', sublocation: ''}",
         "[" + ib + ", " + id + "]", "Location written to 0 images, 2 images failed:"},
        {"keyword", "document.querySelector('.kw-input').value = 'sea'", "[" + ib + "]",
         "Keywords written to 0 images, 1 image failed:"},
        {"personal", "", "[" + ib + ", " + id + "]", "0 images marked as private, 2 images failed:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        apply_and_wait(c.tool, c.prepare, c.indices);
        const json shown = notice();
        ASSERT_TRUE(shown.is_array()) << shown.dump();
        EXPECT_EQ(shown[0], c.text);
        ASSERT_FALSE(shown[1].empty());
        for (const auto& line : shown[1]) {
            const std::string text = line.get<std::string>();
            EXPECT_TRUE(text.starts_with("beach.jpg: " + reason) || text.starts_with("dunes.jpg: " + reason)) << text;
        }
        // The card's record is what the photo holds: the other program's city, nothing painted.
        EXPECT_EQ(eval("[S.metadata[" + ib + "].city, S.metadata[" + ib + "].country, S.metadata[" + ib + "].keywords, "
                       "S.metadata[" + ib + "].personal]"),
                  json::array({"Nice", "", {"beach"}, 0}));
    }
    // A notice with failures stays until it is dismissed.
    push("setTimeout(() => { window.waited = true; }, 6000)");
    ASSERT_TRUE(wait_for("window.waited === true"));
    ASSERT_TRUE(notice().is_array());
    push("document.querySelector('#toolOutcome .tool-outcome-close').click()");
    EXPECT_EQ(notice(), nullptr);

    // The Recycle Bin cannot take a photo out of a read-only folder either.
    apply_and_wait("trash", "", "[" + id + "]");
    const json shown = notice();
    ASSERT_TRUE(shown.is_array());
    EXPECT_EQ(shown[0], "0 images moved to the Recycle Bin, 1 image failed:");
    ASSERT_EQ(shown[1].size(), 1u);
    EXPECT_EQ(shown[1][0], "dunes.jpg: The folder is read-only, so the photo cannot be moved to the Recycle Bin: " +
                               photos.path().string());
    EXPECT_TRUE(fs::exists(dunes));
    EXPECT_EQ(eval("S.viewIndices.includes(" + id + ")"), json(true));
    EXPECT_EQ(testing_kit::read_tag(beach, "IPTC:City"), "Nice");
    EXPECT_FALSE(testing_kit::read_tag(beach, "IPTC:Country-PrimaryLocationName").has_value());
}

TEST_F(ToolRoundTripTest, WithExiftoolGoneThePaintersSayWhatIsMissingAndHowToInstallIt)
{
    const fs::path beach = testing_kit::make_photo(photos.path(), "beach.jpg");
    // An ExifTool that was there at the start and is gone since.
    testing_kit::TempFolder tools;
    const fs::path program = testing_kit::write_file(
        tools.path() / "exiftool", "#!/bin/sh\nexec '" + testing_kit::exiftool_program().string() + "' \"$@\"\n", 0755);
    testing_kit::write_file(data.path() / "config.json", json{{"exiftool_path", program.string()}}.dump());
    startup->exiftool().init_exiftool();
    open_photos(1);
    fs::remove(program);
    const std::string idx = index_of(beach);

    apply_and_wait("keyword", "document.querySelector('.kw-input').value = 'sea'", "[" + idx + "]");
    const json shown = notice();
    ASSERT_TRUE(shown.is_array());
    EXPECT_EQ(shown[0], "Keywords written to 0 images, 1 image failed:");
    ASSERT_EQ(shown[1].size(), 1u);
    const std::string line = shown[1][0].get<std::string>();
    EXPECT_THAT(line, ::testing::HasSubstr("ExifTool was not found"));
    EXPECT_THAT(line, ::testing::HasSubstr("libimage-exiftool-perl"));
    EXPECT_THAT(line, ::testing::Not(::testing::HasSubstr("absolute PATH")));
}

} // namespace
} // namespace vistaro::testing
