// A batch run with AI analysis from the main window's Start, end to end: the real pipeline opens
// the AI window through the program's factory, its agents send photos to a fake chat service on
// 127.0.0.1 and write the answers with the real ExifTool, while the test skips a photo, lets one
// photo hit the rate limit until the window pauses, and removes an agent whose queue holds a photo.

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <vips/vips8>

#include "ortelo/core/constants.hpp"
#include "ortelo/core/ai_request.hpp"
#include "ortelo/core/settings.hpp"
#include "ortelo/ui/ai_window/ai_analysis_window.hpp"
#include "ortelo/ui/tests/ortelo_app_fixture.hpp"
#include "platform/base64.hpp"
#include "suite/cache/metadata_cache.hpp"
#include "suite/path_key.hpp"
#include "testing/fake_http_service.hpp"
#include "testing/photo_fixtures.hpp"
#include "testing/read_only_folder.hpp"
#include "testing/tag_reader.hpp"
#include "tk/testing/screen_fit.hpp"
#include "tk/testing/window_capture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ortelo::ui::AIAnalysisWindow;
using ortelo_ui_test::OrteloAppTest;
using testing_kit::FakeRequest;
using testing_kit::FakeResponse;

// Returns the width of the photo a chat request carries.
int sent_width(const FakeRequest& request)
{
    const auto body = nlohmann::json::parse(request.body);
    const std::string url = body["messages"][0]["content"][0]["image_url"]["url"];
    const auto bytes = platform::decode_base64(url.substr(url.find(',') + 1));
    return bytes ? vips::VImage::new_from_buffer(bytes->data(), bytes->size(), "").width() : 0;
}

// Returns a chat answer describing the photo of width `width`.
FakeResponse answer_for(int width)
{
    const nlohmann::json content = {{"description", "Photo " + std::to_string(width)},
                                    {"keywords", {"test_photo", "w" + std::to_string(width)}},
                                    {"quality", "good"}};
    const nlohmann::json body = {
        {"choices", {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", content.dump()}}}, {"finish_reason", "stop"}}}}};
    return FakeResponse::text(body.dump());
}

class AiPhaseRunTest : public OrteloAppTest {
protected:
    // The fake chat service: each photo (known by its width) answers at once, waits for its gate,
    // or is refused for the rate until `limit_lifted` is set.
    void SetUp() override
    {
        OrteloAppTest::SetUp();
        service_.on("POST", "/v1/chat/completions", [this](const FakeRequest& request) {
            const int width = sent_width(request);
            // Every request waits until the test has given each photo its part.
            (void)roles_ready_.wait_for(60s);
            std::shared_ptr<platform::Event> gate;
            int limited = 0;
            {
                const std::lock_guard lock(mutex_);
                ++requests_[width];
                if (const auto it = gates_.find(width); it != gates_.end()) {
                    gate = it->second;
                }
                limited = limited_width_;
            }
            if (gate) {
                (void)gate->wait_for(60s);
            }
            if (width == limited && !limit_lifted_.is_set()) {
                return FakeResponse::status_only(429, R"({"error":{"message":"Rate limit reached"}})");
            }
            return answer_for(width);
        });
        add_hooks_ = [this](ortelo::ui::OrteloAppServices& services) {
            services.ai_window_factory = [this](const ortelo::AiWindowRequest& request) {
                ortelo::ui::AiWindowSetup setup;
                // The real request, with its retry waits taken at once.
                setup.services.analyse = [](const std::string& filepath, const ortelo::GeoInfo& geo) {
                    ortelo::AiRequestOptions options;
                    options.policy.sleep = [](std::chrono::milliseconds) {};
                    return std::optional<ortelo::AiResult>(ortelo::ai_analyze_image(filepath, geo, options));
                };
                auto window = std::make_shared<AIAnalysisWindow>(*interp_, ".", request, std::move(setup));
                window_ = window;
                return window;
            };
        };
    }

    // Handles events until `done` holds; a hang fails the test with `what` and the window log.
    void wait_for(const std::string& what, const std::function<bool()>& done)
    {
        try {
            pump_until(done);
        } catch (const std::exception&) {
            FAIL() << what << " never happened; log:\n" << log_text();
        }
    }

    // Builds the window and starts an AI run over the photo folder with `agents` agents against
    // the fake service's `route`.
    void start_ai_run(const std::string& route, int agents)
    {
        store_settings();
        build();
        ortelo::S.set("ai_api_key", "sk-test-0123456789");
        ortelo::S.set("ai_endpoint", service_.base_url() + route);
        ortelo::S.set("ai_agents", agents);
        app_->folder_var.set(tk::Obj(photos_.path().string()));
        app_->ai_analyze_var.set(tk::Obj::boolean(true));
        click(app_->start_btn);
    }

    // Returns whether the run's summary is in the log, down to its closing rule.
    bool summary_shown()
    {
        const std::string text = log_text();
        const auto verdict = text.find("  COMPLETE");
        return verdict != std::string::npos && text.find(std::string(44, '='), verdict) != std::string::npos;
    }

    // Returns the texts of every label below `path`, one a line.
    std::string shown_texts(const std::string& path)
    {
        std::string texts;
        if (tcl({"winfo", "class", path}) == "Label") {
            texts += tcl({path, "cget", "-text"}) + "\n";
        }
        for (const auto& child : tk::Obj(tcl({"winfo", "children", path})).elements()) {
            texts += shown_texts(child);
        }
        return texts;
    }

    // Writes what the screen shows of window `path` to NAME.png in the folder that
    // SUITE_TEST_SCREENSHOTS names, when it names one.
    void save_screenshot(const std::string& path, const std::string& name)
    {
        const char* folder = std::getenv("SUITE_TEST_SCREENSHOTS");
        if (folder == nullptr || *folder == '\0') {
            return;
        }
        const auto shot = tk::testing::capture_window(*interp_, path);
        vips::VImage::new_from_memory(const_cast<std::uint8_t*>(shot.rgb.data()), shot.rgb.size(), shot.width,
                                      shot.height, 3, VIPS_FORMAT_UCHAR)
            .pngsave((fs::path(folder) / (name + ".png")).string().c_str());
    }

    // Returns the number of requests for the photo of `width`.
    int requests(int width)
    {
        const std::lock_guard lock(mutex_);
        return requests_[width];
    }

    // Returns the path a card shows, or "" when it is empty.
    std::string shown(int row, int col)
    {
        const auto window = window_.lock();
        if (!window) {
            return "";
        }
        const auto it = window->_grid_state.find({row, col});
        return it == window->_grid_state.end() ? "" : fs::path(it->second.first).filename().string();
    }

    platform::Event roles_ready_;
    int limited_width_ = 0;  // the photo refused for the rate until limit_lifted_
    testing_kit::FakeHttpService service_;
    testing_kit::TempFolder photos_;
    std::mutex mutex_;
    std::map<int, int> requests_;  // by photo width
    std::map<int, std::shared_ptr<platform::Event>> gates_;
    platform::Event limit_lifted_;
    std::weak_ptr<AIAnalysisWindow> window_;
};

TEST_F(AiPhaseRunTest, EveryPhotoIsAnalysedOrSkippedAndCountedOnce)
{
    // Six photos without GPS, told apart by their widths.
    std::map<std::string, int> widths;
    std::map<std::string, fs::path> photos;
    for (int i = 0; i < 6; ++i) {
        const std::string name = std::string(1, char('a' + i)) + ".jpg";
        widths[name] = 64 + 8 * i;
        photos[name] = testing_kit::make_photo(photos_.path(), name, {.width = widths[name], .height = 48});
    }
    // Every photo has a row in the shared metadata cache.
    const auto db = data_.data_folder() / suite::IMAGE_CACHE_FILE_NAME;
    {
        fs::create_directories(db.parent_path());
        suite::MetadataCache cache{db};
        std::vector<suite::MetaItem> items;
        for (const auto& [name, path] : photos) {
            items.push_back({suite::normalise_path(path.string()), {}});
        }
        cache.store_batch(items);
        cache.close();
    }

    start_ai_run("/v1", 2);

    // The parts follow the order of the window's tasks (the folder's listing order): the first
    // two are held at the service, the third is skipped while it waits in agent 0's queue, the
    // fourth waits in agent 1's queue when that agent is removed and is then refused for the
    // rate until the window pauses, the fifth is held, the sixth answers at once.
    wait_for("the window", [&] { return !window_.expired(); });
    std::vector<std::string> order;
    for (const auto& task : window_.lock()->state->pool.tasks()) {
        order.push_back(fs::path(task.first).filename().string());
    }
    ASSERT_EQ(order.size(), 6U);
    {
        const std::lock_guard lock(mutex_);
        for (const int position : {0, 1, 4}) {
            gates_[widths[order[position]]] = std::make_shared<platform::Event>();
        }
        limited_width_ = widths[order[3]];
    }
    const auto release = [&](int position) { gates_.at(widths[order[position]])->set(); };
    roles_ready_.set();

    // Both agents analyse; their queues hold the third and fourth photos.
    wait_for("both agents busy", [&] {
        return shown(1, 0) == order[0] && shown(1, 1) == order[1] && shown(2, 0) == order[2] && shown(2, 1) == order[3];
    });
    auto window = window_.lock();
    ASSERT_TRUE(window);
    EXPECT_EQ(tcl({"wm", "transient", window->path}), ".");

    // SKIP on the third photo while it waits in agent 0's queue: counted at once, the fifth shown instead.
    click(*window->_cards.at({2, 0}).skip_btn);
    EXPECT_EQ(window->_stats.skip, 1);
    EXPECT_EQ(shown(2, 0), order[4]);
    wait_for("the skip line", [&] { return log_text().find("  " + order[2] + " - Skipped by user") != std::string::npos; });
    // Remove agent 1 while it analyses the second photo and its queue holds the fourth.
    click(window->_remove_btn);
    EXPECT_EQ(window->_num_workers, 1);
    EXPECT_EQ(tcl({window->_worker_count_lbl, "cget", "-text"}), "Agents: 1");

    // The first two end; the skipped photo comes back as "skip"; the fourth is offered again and
    // hits the rate limit.
    release(0);
    release(1);
    wait_for("the rate-limit pause", [&] { return app_->pause_flag->is_set(); });
    EXPECT_EQ(tcl({window->_pause_btn, "cget", "-text"}), "Resume");
    EXPECT_EQ(window->_stats.fail, 0) << "the refused photo counts once it has its outcome";

    // Resume: the fourth photo is analysed again and written once.
    limit_lifted_.set();
    release(4);
    click(window->_pause_btn);
    std::string summary;
    wait_for("the end of the run", [&] {
        if (const auto open = window_.lock(); open && open->done() && summary.empty()) {
            summary = tcl({open->_status_lbl, "cget", "-text"});
        }
        return app_->status_var.str() == "Done";
    });
    window.reset();
    EXPECT_EQ(summary, "✅ Complete: 5 analyzed, 1 skipped, 0 failed");
    EXPECT_TRUE(window_.expired()) << "the run's hand-over let the window go";

    // The skip marker is written on a thread of its own.
    const fs::path& skipped = photos.at(order[2]);
    wait_for("the skip marker", [&] {
        return testing_kit::read_tag(skipped, "XMP-photoshop:Instructions") == ortelo::AI_SKIP_MARKER;
    });
    for (const auto& [name, path] : photos) {
        SCOPED_TRACE(name);
        const int width = widths[name];
        if (name == order[2]) {
            EXPECT_EQ(requests(width), 0);
            EXPECT_FALSE(testing_kit::read_tag(path, "XMP-dc:Description"));
            continue;
        }
        EXPECT_EQ(testing_kit::read_tag(path, "IPTC:Caption-Abstract"), "Photo " + std::to_string(width));
        EXPECT_EQ(testing_kit::read_tag(path, "XMP-dc:Description"), "Photo " + std::to_string(width));
    }
    // The limited photo: three refused tries (the first request and its two retries), then one answer.
    EXPECT_EQ(requests(widths[order[3]]), 4);
    suite::MetadataCache cache{db};
    EXPECT_TRUE(cache.all_meta_paths().empty());
    cache.close();
}

TEST_F(AiPhaseRunTest, AServiceFailingEveryRequestIsCountedAndShownWithItsMessage)
{
    service_.on("POST", "/failing/chat/completions",
                FakeResponse::status_only(500, R"({"error":{"message":"The server had an error","type":"server_error"}})"));
    std::vector<fs::path> photos;
    for (const char* name : {"a.jpg", "b.jpg"}) {
        photos.push_back(testing_kit::make_photo(photos_.path(), name));
    }
    start_ai_run("/failing", 1);

    // The card shows the service's own message, not the raw status line and body.
    std::string card;
    wait_for("a failed card", [&] {
        if (const auto window = window_.lock()) {
            if (const auto found = window->_cards.find({0, 0}); found != window->_cards.end()) {
                const std::string text = tcl({found->second.result, "cget", "-text"});
                if (text.starts_with("❌")) {
                    card = text;
                }
            }
        }
        return !card.empty();
    });
    EXPECT_TRUE(card == "❌ a.jpg: The server had an error (HTTP 500)" ||
                card == "❌ b.jpg: The server had an error (HTTP 500)")
        << card;

    wait_for("the whole summary",
             [&] { return app_->status_var.str() == "Complete with failures" && summary_shown(); });
    const std::string log = log_text();
    EXPECT_NE(log.find("  a.jpg - The server had an error (HTTP 500)\n"), std::string::npos) << log;
    EXPECT_NE(log.find("  b.jpg - The server had an error (HTTP 500)\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("AI analysis complete."), std::string::npos) << log;
    EXPECT_EQ(log.find("Error code: 500"), std::string::npos) << log;
    EXPECT_NE(log.find("AI analysis ended: 2 of 2 photo(s) got no AI fields (2 failed).\n"), std::string::npos) << log;
    EXPECT_NE(log.find("  COMPLETE WITH FAILURES\n  Total images:     2\n"), std::string::npos) << log;
    EXPECT_NE(log.find("  AI analysed:      0\n  AI failed:        2\n  No AI fields:     2\n"), std::string::npos)
        << log;
    // The summary's verdict carries the error colour.
    const std::string at = tcl({app_->log_text, "search", "  COMPLETE WITH FAILURES", "1.0"});
    EXPECT_EQ(tcl({app_->log_text, "tag", "names", at}), "error");
    for (const auto& photo : photos) {
        EXPECT_FALSE(testing_kit::read_tag(photo, "XMP-dc:Description")) << photo;
    }
    // The window keeps its verdict until the user closes it.
    const auto window = window_.lock();
    ASSERT_TRUE(window && window->exists()) << "the verdict went with the window";
    EXPECT_EQ(tcl({window->_status_lbl, "cget", "-text"}), "⚠️ Complete with failures: 0 analyzed, 0 skipped, 2 failed");
    click(*window->_close_btn);
    EXPECT_FALSE(window->exists());
}

TEST_F(AiPhaseRunTest, InAReadOnlyFolderEveryFailureIsWholeAndNamedAndTheVerdictStaysUntilClosed)
{
    use_screen(1366, 768);
    // Nine photos without GPS, with names long enough to need wrapping in a narrow column.
    std::vector<std::string> names;
    std::map<std::string, fs::path> photos;
    for (int i = 0; i < 9; ++i) {
        const std::string name = "harbour-at-dawn-seen-from-the-pier-" + std::to_string(i) + ".jpg";
        names.push_back(name);
        photos[name] = testing_kit::make_photo(photos_.path(), name, {.width = 64 + 8 * i, .height = 48});
    }
    const testing_kit::ReadOnlyFolder read_only{photos_.path()};
    ASSERT_TRUE(read_only.available()) << read_only.failure();
    const std::string plain = "The folder is read-only, so the photo cannot be written: " + photos_.path().string();

    start_ai_run("/v1", 7);

    // Every agent holds a photo at the service; SKIP on a photo waiting in a NEXT card.
    std::string skipped;
    int skipped_col = -1;
    wait_for("a photo waiting in a NEXT card", [&] {
        const auto window = window_.lock();
        if (!window) {
            return false;
        }
        for (int col = 0; col < window->_num_workers && skipped_col < 0; ++col) {
            if (!shown(2, col).empty() && !shown(1, col).empty()) {
                skipped_col = col;
            }
        }
        return skipped_col >= 0;
    });
    auto window = window_.lock();
    ASSERT_EQ(window->_num_workers, 7);
    skipped = shown(2, skipped_col);
    click(*window->_cards.at({2, skipped_col}).skip_btn);
    const std::string mark_line = skipped + ": skip mark not written, so a later run will analyse the photo: " + plain;
    wait_for("the skip mark's failure in the window", [&] {
        return shown_texts(window->path).find(mark_line) != std::string::npos;
    });
    // The window log tells it too, after the skip's own line.
    wait_for("the skip mark's failure in the window log", [&] {
        const std::string text = log_text();
        const auto skip_line = text.find("  " + skipped + " - Skipped by user\n");
        return skip_line != std::string::npos &&
               text.find("  " + skipped + " - skip mark not written, so a later run will analyse the photo: " + plain,
                         skip_line) != std::string::npos;
    });

    // Every answer comes; every write is refused by the folder.
    roles_ready_.set();
    wait_for("the verdict and every card's outcome", [&] {
        for (int col = 0; col < 7; ++col) {
            if (shown(0, col).empty() || !shown(1, col).empty() ||
                !tcl({window->_cards.at({0, col}).result, "cget", "-text"}).starts_with("❌")) {
                return false;
            }
        }
        return window->done();
    });
    EXPECT_EQ(tcl({window->_status_lbl, "cget", "-text"}),
              "⚠️ Complete with failures: 0 analyzed, 1 skipped, 8 failed, 1 skip mark not written");
    // Each COMPLETED card names its photo and shows the whole reason, wrapped inside the card.
    tcl({"update", "idletasks"});
    std::map<std::string, std::string> card_reasons;  // by photo
    for (int col = 0; col < 7; ++col) {
        SCOPED_TRACE(col);
        const auto& card = window->_cards.at({0, col});
        const std::string text = tcl({card.result, "cget", "-text"});
        const std::string name = shown(0, col);
        EXPECT_TRUE(text.starts_with("❌ " + name + ": EXIF write: " + plain + " — Error")) << text;
        card_reasons[name] = text.substr(std::min(text.size(), std::string("❌ ").size() + name.size() + 2));
        const int width = std::stoi(tcl({"winfo", "width", card.result}));
        const int card_width = std::stoi(tcl({"winfo", "width", card.frame}));
        EXPECT_LE(std::stoi(tcl({"winfo", "reqwidth", card.result})), width) << "a line runs past the card's edge";
        EXPECT_LE(std::stoi(tcl({"winfo", "x", card.result})) + width, card_width);
        EXPECT_LE(std::stoi(tcl({"winfo", "reqheight", card.result})), std::stoi(tcl({"winfo", "height", card.result})))
            << "lines cut at the card's bottom";
    }

    wait_for("the whole summary", [&] { return summary_shown(); });
    ASSERT_TRUE(window->exists()) << "the verdict went with the window";
    const std::string log = log_text();
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(testing_kit::read_tag(photos.at(name), "XMP-dc:Description"));
        if (name == skipped) {
            continue;
        }
        // The window log's line is whole: the plain reason and ExifTool's own words after it.
        const auto at = log.find("  " + name + " - EXIF write: " + plain + " — Error");
        ASSERT_NE(at, std::string::npos) << log;
        if (card_reasons.contains(name)) {
            EXPECT_EQ(log.substr(at, log.find('\n', at) - at), "  " + name + " - " + card_reasons.at(name))
                << "the card and the log give the same whole reason";
        }
    }
    EXPECT_EQ(tk::testing::buttons_off_screen(*interp_, window->path), std::vector<std::string>{});
    // The mark's reason: the plain words, then ExifTool's error line rather than its summary.
    const std::string notice = shown_texts(window->path);
    EXPECT_NE(notice.find(mark_line + " — Error"), std::string::npos) << notice;
    save_screenshot(window->path, "ai-window-read-only");

    // Closed by the user: the hand-over lets it go.
    click(*window->_close_btn);
    EXPECT_FALSE(window->exists());
    window.reset();
    wait_for("the window let go", [&] { return window_.expired(); });
}

} // namespace
