#pragma once

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ortelo/core/app_paths.hpp"
#include "ortelo/core/settings.hpp"
#include "ortelo/core/startup.hpp"
#include "ortelo/location/geo_cache.hpp"
#include "ortelo/settings/poi_database_tab.hpp"
#include "platform/event.hpp"
#include "suite/http/http_client.hpp"
#include "testing/fake_extract_service.hpp"
#include "testing/file_io.hpp"
#include "testing/scoped_env.hpp"
#include "testing/temp_folder.hpp"
#include "tk/testing/event_pump.hpp"
#include "tk/testing/scripted_dialogs.hpp"

namespace poi_tab_test {

using nlohmann::json;
using testing_kit::extract_feature;
using testing_kit::polygon_geometry;
using testing_kit::square_ring;

// One offline POI to store: name, position, city and region id.
struct StoredPoi {
    std::string name;
    double lat = 0.0;
    double lon = 0.0;
    std::string city;
};

// A fresh data folder with Ortelo started, a fake extract service named by ORTELO_EXTRACTS_URL,
// a Tk interpreter with scripted dialogs, and helpers to store download states in geocache.db.
class PoiTabTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* display = std::getenv("DISPLAY");
        if (display == nullptr || *display == '\0') {
            GTEST_FAIL() << "DISPLAY is not set: window tests need an X server (ctest runs each test through with_display)";
        }
        log_file_ = ortelo::start_up();
        ortelo::S.reset_to_defaults();
        interp_.emplace();
        interp_->set_error_reporter([this](std::string_view message) { errors_.emplace_back(message); });
    }

    void TearDown() override
    {
        held_back_.set();
        if (tab_) {
            wait_idle();
        }
        EXPECT_TRUE(errors_.empty()) << "reported error: " << (errors_.empty() ? "" : errors_.front());
        tab_.reset();
        interp_.reset();
        suite::http_close_connections();
    }

    // Builds the tab into a new frame of ".", as the Settings dialog does into its tab.
    ortelo::settings::PoiDatabaseTab& build_tab()
    {
        const std::string frame = interp_->unique_name(".poi");
        tcl({"frame", frame});
        tcl({"pack", frame, "-fill", "both", "-expand", 1});
        ortelo::settings::PoiTabContext context;
        context.interp = &*interp_;
        context.dialogs = &dialogs_;
        context.owner = ".";
        context.open_list = [this](const std::string& combo) { dropped_down_.push_back(combo); };
        tab_ = ortelo::settings::PoiDatabaseTab::build(std::move(context), frame);
        wait_idle();
        return *tab_;
    }

    // Handles events until every worker of the tab has ended and its posts have run.
    void wait_idle()
    {
        const auto count = tab_->worker_count();
        tk::testing::pump_until([&] { return count->load() == 0; });
    }

    // Returns the result of a Tcl command given as words.
    std::string tcl(std::initializer_list<tk::Obj> words) { return interp_->call(words); }

    // Returns the widget option's value.
    std::string option(const std::string& widget, const char* name) { return tcl({widget, "cget", name}); }

    // Returns the chooser's listed rows.
    std::vector<std::string> listed_rows()
    {
        return interp_->call_obj({tab_->country_combo, "cget", "-values"}).elements();
    }

    // Returns the tree as lines "depth|text|pois|downloaded|size" in display order.
    std::vector<std::string> tree_lines()
    {
        std::vector<std::string> lines;
        const std::function<void(const std::string&, int)> walk = [&](const std::string& parent, int depth) {
            for (const std::string& item : interp_->call_obj({tab_->dl_tree, "children", parent}).elements()) {
                const auto values = interp_->call_obj({tab_->dl_tree, "item", item, "-values"}).elements();
                std::string line = std::to_string(depth) + "|" + tcl({tab_->dl_tree, "item", item, "-text"});
                for (const std::string& value : values) {
                    line += "|" + value;
                }
                lines.push_back(line);
                walk(item, depth + 1);
            }
        };
        walk("", 0);
        return lines;
    }

    // Returns the tree item whose text, without the blanks around it, is `text`.
    std::string item_with_text(const std::string& text)
    {
        std::string found;
        const std::function<void(const std::string&)> walk = [&](const std::string& parent) {
            for (const std::string& item : interp_->call_obj({tab_->dl_tree, "children", parent}).elements()) {
                std::string shown = tcl({tab_->dl_tree, "item", item, "-text"});
                shown.erase(0, shown.find_first_not_of(' '));
                if (shown == text) {
                    found = item;
                }
                walk(item);
            }
        };
        walk("");
        return found;
    }

    // Stores a download of the country (or region) with these POIs, recorded with their number.
    static void store_download(const std::string& code, const std::string& name, const std::vector<StoredPoi>& pois,
                               const std::string& region_id = "", const std::string& region_name = "",
                               const std::string& downloaded_at = "2026-03-04T10:11:12", std::int64_t size = 0)
    {
        ortelo::GeoCache cache(ortelo::geocache_db_path());
        ortelo::DownloadRecord record;
        record.country_code = code;
        record.country_name = name;
        record.region_id = region_id;
        record.region_name = region_name;
        record.downloaded_at = downloaded_at;
        record.file_size = size;
        std::vector<ortelo::OfflinePoiRow> rows;
        for (const StoredPoi& poi : pois) {
            rows.push_back(ortelo::OfflinePoiRow{poi.name, poi.lat, poi.lon, "amenity", "cafe", "", poi.city});
        }
        cache.replace_offline_pois(record, rows);
        cache.close();
    }

    // Runs one statement with bound text values on a connection of its own.
    static void sql(const std::string& statement, const std::vector<std::string>& values = {})
    {
        SQLite::Database db{ortelo::geocache_db_path().string(), SQLite::OPEN_READWRITE};
        SQLite::Statement query{db, statement};
        for (std::size_t i = 0; i < values.size(); ++i) {
            query.bind(static_cast<int>(i + 1), values[i]);
        }
        query.exec();
    }

    // Returns the first column of every row of a query, as text.
    static std::vector<std::string> column(const std::string& statement)
    {
        SQLite::Database db{ortelo::geocache_db_path().string(), SQLite::OPEN_READONLY};
        SQLite::Statement query{db, statement};
        std::vector<std::string> values;
        while (query.executeStep()) {
            values.push_back(query.getColumn(0).isNull() ? "NULL" : query.getColumn(0).getString());
        }
        return values;
    }

    // Returns `count` named POI nodes spread around the position.
    static testing_kit::TestExtract pois_near(double lat, double lon, int count, const std::string& stem = "Cafe ")
    {
        testing_kit::TestExtract extract;
        for (int i = 0; i < count; ++i) {
            extract.nodes.push_back(testing_kit::poi_node(i + 1, lat + i * 0.0001, lon, stem + std::to_string(i + 1)));
        }
        return extract;
    }

    // Serves `body` at `path`; every GET waits until release_held() is called (or the test ends),
    // while HEAD answers at once.
    void serve_held_back(const std::string& path, std::string body,
                         std::string content_type = "application/octet-stream")
    {
        service_.http().on("GET", path, [this, body = std::move(body),
                                         content_type](const testing_kit::FakeRequest& request) {
            if (request.method == "GET") {
                held_back_.wait();
            }
            return testing_kit::FakeResponse::text(body, content_type);
        });
    }

    // Lets every held-back answer go.
    void release_held() { held_back_.set(); }

    // Returns the boxes shown so far as "kind|title|message" lines.
    std::vector<std::string> boxes() const
    {
        std::vector<std::string> lines;
        for (const auto& box : dialogs_.shown()) {
            lines.push_back(box.kind + "|" + box.title + "|" + box.message);
        }
        return lines;
    }

    // Returns the run log's text so far.
    std::string log_text() const { return testing_kit::read_file(log_file_); }

    testing_kit::TempDataFolder data_;
    std::filesystem::path log_file_;
    platform::Event held_back_;  // released by release_held() or at the end; outlives the service
    testing_kit::FakeExtractService service_;
    testing_kit::ScopedEnv extracts_url_{"ORTELO_EXTRACTS_URL", service_.base_url()};
    std::optional<tk::Interp> interp_;
    tk::testing::ScriptedDialogs dialogs_;
    std::shared_ptr<ortelo::settings::PoiDatabaseTab> tab_;
    std::vector<std::string> errors_;
    std::vector<std::string> dropped_down_;  // each chooser whose list the filter dropped down
};

} // namespace poi_tab_test
