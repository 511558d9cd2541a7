#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ortelo/core/app_paths.hpp"
#include "ortelo/core/exiftool_discovery.hpp"
#include "ortelo/core/startup.hpp"
#include "ortelo/ui/ortelo_app.hpp"
#include "testing/temp_folder.hpp"
#include "tk/testing/event_pump.hpp"
#include "tk/testing/scripted_dialogs.hpp"
#include "tk/testing/window_test.hpp"

namespace ortelo_ui_test {

using namespace std::chrono_literals;
using ortelo::ui::OrteloApp;

// A fresh data folder, run log and Tk interpreter per test, with scripted dialogs and an Overpass
// pool of the test's own endpoints.
class OrteloAppTest : public tk::testing::WindowTest {
protected:
    void SetUp() override
    {
        ortelo::start_up();
        WindowTest::SetUp();
    }

    void close_windows() override { app_.reset(); }

    // Builds the window with an endpoint table of one global and one restricted endpoint, unless
    // the test set its own; ExifTool is "found" unless the test says otherwise.
    OrteloApp& build(bool exiftool_found = true, bool handle_events = true, bool settings_dialog = true)
    {
        if (!pool_) {
            ortelo::OverpassEndpoints endpoints;
            endpoints.global = {"http://127.0.0.1:9/api/interpreter"};
            endpoints.restricted = {{"http://127.0.0.2:9/api/interpreter", {"IE", "GB"}}};
            make_pool(std::move(endpoints));
        }
        ortelo::ui::OrteloAppServices services;
        services.dialogs = &dialogs_;
        services.pool = &*pool_;
        services.nominatim_state = [this] { return nominatim_; };
        services.process_images = run_;
        services.lister = lister_;
        services.find_exiftool = [exiftool_found] { return exiftool_found && ortelo::init_exiftool(); };
        if (settings_dialog) {
            services.show_settings = [this] { ++settings_shown_; };
        }
        if (add_hooks_) {
            add_hooks_(services);
        }
        app_.emplace(*interp_, std::move(services));
        if (handle_events) {
            interp_->update();
        }
        return *app_;
    }

    // Fills further hooks (secondary windows, launchers) into the services of the next build().
    std::function<void(ortelo::ui::OrteloAppServices&)> add_hooks_;

    // Drops the window and its interpreter, as at the end of a program start.
    void restart()
    {
        app_.reset();
        new_interp();
    }

    // Makes the pool the window will show; its probe waits for the fakes however busy the machine is.
    void make_pool(ortelo::OverpassEndpoints endpoints)
    {
        ortelo::OverpassTiming timing;
        timing.probe_timeout = 60s;
        pool_.emplace(std::move(endpoints), timing);
    }

    // Handles events until `done` holds (at most 20 s).
    static void pump_until(const std::function<bool()>& done) { tk::testing::pump_until(done); }

    // Handles events for `delay`.
    void pump_past(std::chrono::milliseconds delay) { tk::testing::pump_past(*interp_, delay); }

    // Returns the result of a Tcl command given as words.
    std::string tcl(std::initializer_list<tk::Obj> words) { return interp_->call(words); }

    // Clicks a widget with the first mouse button, as a user would.
    void click(const std::string& path) { tk::testing::click(*interp_, path); }

    // Returns the text and colour of a status dot.
    std::pair<std::string, std::string> dot(const std::string& key)
    {
        for (const auto& [k, path] : app_->_api_indicators) {
            if (k == key) {
                return {tcl({path, "cget", "-text"}), tcl({path, "cget", "-foreground"})};
            }
        }
        ADD_FAILURE() << "no dot for " << key;
        return {};
    }

    // Waits until the start-up probe of the default endpoints has ended and repainted the dots.
    void wait_for_probe()
    {
        for (const auto& url : pool_->endpoints().all()) {
            pump_until([&] { return dot(url).first != "●"; });
        }
    }

    // Stores a settings object, so the next window start is not a first start.
    static void store_settings()
    {
        const auto config = ortelo::app_paths().CONFIG_FILE;
        std::filesystem::create_directories(config.parent_path());
        std::ofstream(config) << R"({"settings": {"cluster_radius_m": 30}})";
    }

    // Returns the log's text.
    std::string log_text() { return tcl({app_->log_text, "get", "1.0", "end-1c"}); }

    testing_kit::TempDataFolder data_;
    tk::testing::ScriptedDialogs dialogs_;
    std::optional<ortelo::OverpassPool> pool_;
    std::optional<bool> nominatim_;
    std::optional<OrteloApp> app_;
    int settings_shown_ = 0;
    // The batch run the window starts (empty: the real one) and the image count's folder lister.
    std::function<void(const ortelo::RunOptions&, const ortelo::RunCallbacks&, const ortelo::RunControl&)> run_{};
    ortelo::DirectoryLister lister_{};
};

} // namespace ortelo_ui_test
