#pragma once

// The window test fixture that the Tagmend window tests share.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tagmend/app/tagmend_app.hpp"
#include "testing/temp_folder.hpp"
#include "tk/testing/event_pump.hpp"
#include "tk/testing/scripted_dialogs.hpp"
#include "tk/testing/window_test.hpp"

namespace tagmend_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tagmend::TagmendApp;

// Search places in which no ExifTool can be found.
inline tagmend::ExiftoolSearchPlaces nowhere()
{
    tagmend::ExiftoolSearchPlaces places;
    places.program_dir = "/nonexistent/tagmend folder";
    places.install_folders.clear();
    return places;
}

// Search places that find the system's ExifTool.
inline tagmend::ExiftoolSearchPlaces system_places()
{
    tagmend::ExiftoolSearchPlaces places;
    places.path_env = "/usr/bin";
    return places;
}

// Writes a small executable script at `path`.
inline void write_program(const fs::path& path)
{
    fs::create_directories(path.parent_path());
    std::ofstream{path} << "#!/bin/sh\nexit 0\n";
    fs::permissions(path, fs::perms::owner_all);
}

// A fresh Tk interpreter per test with scripted dialogs, a temporary program folder, an empty PATH
// and a recording program starter.
class TagmendAppTest : public tk::testing::WindowTest {
protected:
    void close_windows() override { app_.reset(); }

    // Builds the window; ExifTool is found unless the test says otherwise.
    TagmendApp& build(bool exiftool_found = true)
    {
        locator_.emplace(exiftool_found ? system_places() : nowhere());
        tagmend::TagmendAppServices services;
        services.dialogs = &dialogs_;
        services.locator = &*locator_;
        services.program_dir = programs_.path();
        services.path_env = path_env_;
        if (!real_start_) {
            services.start_program = [this](const fs::path& program) {
                if (start_error_) {
                    throw std::system_error(*start_error_, std::generic_category(), "cannot start");
                }
                started_.push_back(program);
            };
        }
        services.paths = paths_;
        app_.emplace(*interp_, std::move(services));
        interp_->update();
        return *app_;
    }

    // Handles events until `done` holds (at most pump_limit_).
    void pump_until(const std::function<bool()>& done) const { tk::testing::pump_until(done, pump_limit_); }

    // Returns the result of a Tcl command given as words.
    std::string tcl(std::initializer_list<tk::Obj> words) { return interp_->call(words); }

    // Returns a widget's option value.
    std::string option(const std::string& widget, const char* name) { return tcl({widget, "cget", name}); }

    // Returns whether a widget is placed by a geometry manager.
    bool placed(const std::string& widget) { return !tcl({"winfo", "manager", widget}).empty(); }

    // Clicks a widget with the first mouse button, as a user would.
    void click(const std::string& path) { tk::testing::click(*interp_, path); }

    // Returns the whole text of a log, its final line break left out.
    std::string log_text(const std::string& text) { return tcl({text, "get", "1.0", "end - 1 chars"}); }

    std::optional<TagmendApp> app_;
    std::optional<tagmend::ExiftoolLocator> locator_;
    tk::testing::ScriptedDialogs dialogs_;
    testing_kit::TempFolder programs_;
    std::string path_env_;
    std::optional<int> start_error_;
    bool real_start_ = false;  // start programs through the platform's detached start
    std::vector<fs::path> started_;
    std::optional<tagmend::TagmendPaths> paths_;     // the cache's data files; nothing: the user's
    std::chrono::milliseconds pump_limit_ = 20s;      // longest wait of pump_until
};

} // namespace tagmend_test
