// The Personal Tag, the private-photo lock and the trash of the main page against the real host
// behind the real bridge: real photos written by the real ExifTool, a config.json holding a
// password hash, and the desktop trash of a temporary XDG_DATA_HOME on the photos' file system.
#include "vistaro/page/tests/page_fixture.hpp"

#include "platform/password_hash.hpp"
#include "testing/desktop_trash.hpp"
#include "testing/file_io.hpp"
#include "testing/photo_fixtures.hpp"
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

} // namespace
} // namespace vistaro::testing
