#pragma once

#include "testing/temp_folder.hpp"
#include "vistaro/app/program.hpp"
#include "webview/app.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>

namespace vistaro::testing {

// The whole program in this process under a real display: a data folder and a photo folder of
// its own, the real parts started by VistaroProgram, its window quiet on the shared display.
// Skips without a display.
class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the program with `line`, then its deferred start (the ExifTool search).
    void start(CommandLine line = {});
    // Returns the main window.
    [[nodiscard]] webview::WindowId window() const { return program->main_window(); }
    // Returns a page expression's value in the main window.
    nlohmann::json eval(const std::string& expression);
    // Waits until the page expression is true in the main window; false when the wait ran out.
    bool wait_for(const std::string& condition);

    testing_kit::TempFolder data;
    testing_kit::TempFolder photos;
    std::optional<webview::App> app;
    std::unique_ptr<VistaroProgram> program;
    std::optional<suite::ExiftoolSearchPlaces> places;  // where start() has ExifTool searched; none: this process's places
};

} // namespace vistaro::testing
