#pragma once

// The POI chooser's test fixture: a worker thread asks through the main window's hand-over while
// the test drives the dialog with real events, from inside the dialog's own wait.

#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include "ortelo/core/run_log.hpp"
#include "ortelo/location/geo_cache.hpp"
#include "ortelo/ui/tests/ortelo_app_fixture.hpp"
#include "testing/real_files.hpp"

namespace ortelo_ui_test {

using namespace std::chrono_literals;

inline constexpr double LAT = 60.45167;
inline constexpr double LON = 22.26667;
inline const std::string HOSTILE = "[exec rm -rf ~]";

class PoiChooserTest : public OrteloAppTest {
protected:
    void SetUp() override
    {
        OrteloAppTest::SetUp();
        cache_.emplace(folder_.path() / "geocache.db");
        request_.filepaths = {testing_kit::real_file("thermal-camera-own-gps.jpg").string(),
                              testing_kit::real_file("phone-heic-with-gps.heic").string()};
        request_.poi_list = {{"Cathedral", "OSM (12m)"}, {HOSTILE, "nominatim"}, {"Market Square", ""}};
        request_.lat = LAT;
        request_.lon = LON;
        request_.cache = &*cache_;
        request_.geo_info = ortelo::GeoInfo{"Finland", "FI", "", "Turku", "", "Cathedral"};
        request_.session_names = {"cherry", "Banana", "apple"};
        request_.session_pois = &session_pois_;
        request_.cluster_size = 2;
        request_.overpass_bg = std::make_shared<ortelo::OverpassBackground>();
        sink_ = std::make_shared<spdlog::sinks::ostream_sink_mt>(run_log_);
        ortelo::log().sinks().push_back(sink_);
    }

    void TearDown() override
    {
        auto& sinks = ortelo::log().sinks();
        std::erase(sinks, sink_);
        OrteloAppTest::TearDown();
    }

    // What a worker got from the hand-over.
    struct Watch {
        bool acted = false;
        platform::Event answered;
        std::optional<std::string> answer;
    };

    // Asks on a worker thread through the window's hand-over; `act` runs once the dialog is up
    // and modal (inside the dialog's own wait, as a user's input would) and should end it.
    // Returns what the worker got.
    std::optional<std::string> ask(std::function<void()> act)
    {
        auto watch = std::make_shared<Watch>();
        std::thread worker([this, watch] {
            watch->answer = app_->_show_poi_chooser(request_);
            watch->answered.set();
        });
        drive(watch, std::move(act));
        worker.join();
        return watch->answer;
    }

    // Runs `act` once the dialog is up and modal, then handles events until `watch` is answered.
    void drive(const std::shared_ptr<Watch>& watch, std::function<void()> act)
    {
        auto poll = std::make_shared<std::function<void()>>();
        *poll = [this, watch, act, weak = std::weak_ptr<std::function<void()>>(poll)] {
            if (watch->answered.is_set() || watch->acted) {
                return;
            }
            const std::string dlg = dialog();
            if (!dlg.empty() && tcl({"winfo", "viewable", dlg}) == "1" && tcl({"grab", "current"}) == dlg) {
                watch->acted = true;
                interp_->update();
                act();
                if (!dialog().empty()) {
                    ADD_FAILURE() << "the dialog is still open";
                    tcl({"destroy", dialog()});
                }
                return;
            }
            if (const auto again = weak.lock()) {
                interp_->after(5ms, [again] { (*again)(); });
            }
        };
        interp_->after(0ms, [poll] { (*poll)(); });
        pump_until([&] { return watch->answered.is_set(); });
        if (!watch->answered.is_set() && !dialog().empty()) {
            tcl({"destroy", dialog()});
        }
        *poll = [] {};
    }

    // Returns the open chooser's path, or "".
    std::string dialog()
    {
        if (!interp_->exists(".")) {
            return {};
        }
        for (const auto& child : tk::Obj(interp_->call_obj({"winfo", "children", "."})).elements()) {
            if (child.starts_with(".poichooser")) {
                return child;
            }
        }
        return {};
    }

    std::string listbox() { return dialog() + ".paned.left.body.list.rows"; }
    std::string buttons() { return dialog() + ".paned.left.body.bottom.buttons"; }
    std::string custom() { return dialog() + ".paned.left.body.bottom.custom"; }
    std::string entry() { return custom() + ".entryrow.entry"; }

    // Returns the list's rows.
    std::vector<std::string> rows() { return tk::Obj(interp_->call_obj({listbox(), "get", 0, "end"})).elements(); }
    // Returns the selected row indexes.
    std::string selection() { return tcl({listbox(), "curselection"}); }

    // Selects row `index` with a click, as a user would.
    void click_row(int index)
    {
        const auto box = tk::Obj(interp_->call_obj({listbox(), "bbox", index})).elements();
        ASSERT_EQ(box.size(), 4U);
        const int y = std::stoi(box[1]) + 2;
        tcl({"event", "generate", listbox(), "<ButtonPress-1>", "-x", 10, "-y", y});
        tcl({"event", "generate", listbox(), "<ButtonRelease-1>", "-x", 10, "-y", y});
        interp_->update();
    }

    // Presses the right mouse button over row `index`.
    void right_click_row(int index)
    {
        const auto box = tk::Obj(interp_->call_obj({listbox(), "bbox", index})).elements();
        ASSERT_EQ(box.size(), 4U);
        tcl({"event", "generate", listbox(), "<ButtonPress-3>", "-x", 10, "-y", std::stoi(box[1]) + 2, "-rootx", 60,
             "-rooty", 60});
        interp_->update();
    }

    // Presses a key on `window` after giving it the focus.
    void key(const std::string& window, const char* sequence)
    {
        // The key goes to the focus window: give it the focus first, with no event handled in
        // between.
        tcl({"focus", "-force", window});
        tcl({"event", "generate", window, sequence});
        interp_->update();
    }

    // Shows the name panel in place of the button row (what choosing "  + Add your own..." does).
    void show_name_panel()
    {
        tcl({"pack", "forget", buttons()});
        tcl({"pack", custom(), "-fill", "both", "-expand", 1});
        interp_->update();
    }

    testing_kit::TempFolder folder_;
    std::optional<ortelo::GeoCache> cache_;
    ortelo::SessionPois session_pois_ = {{LAT, LON, "apple"}, {LAT, LON, "Banana"}, {LAT, LON, "apple"}};
    ortelo::PoiChooserRequest request_;
    std::ostringstream run_log_;
    spdlog::sink_ptr sink_;
};

} // namespace ortelo_ui_test
