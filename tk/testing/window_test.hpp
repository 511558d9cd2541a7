#pragma once

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tk/interp.hpp"
#include "tk/testing/test_interp.hpp"
#include "tk/testing/top_windows.hpp"

namespace tk::testing {

// A test with a fresh Tk interpreter on the X display; errors that Tk reports from callbacks are
// collected, and a test that ends with one fails.
class WindowTest : public ::testing::Test {
protected:
    // Makes the interpreter; fails the test when there is no display.
    void SetUp() override { new_interp(); }

    // Expects no reported error, closes the test's windows, then ends the interpreter.
    void TearDown() override
    {
        EXPECT_TRUE(errors_.empty()) << "reported error: " << (errors_.empty() ? "" : errors_.front());
        if (interp_) {
            close_windows();
        }
        interp_.reset();
        screen_.reset();
    }

    // Moves the test to a private X server with one screen of `width` x `height` (no window
    // manager) and a fresh interpreter there; the server ends after the test. Throws
    // std::runtime_error when the server does not start.
    void use_screen(int width, int height)
    {
        close_windows();
        interp_.reset();
        screen_.reset();
        screen_ = std::make_unique<DisplayedScreen>(width, height, std::chrono::seconds{30});
        new_interp();
    }

    // Ends the interpreter, if any, and makes a fresh one whose reported errors are collected.
    void new_interp()
    {
        interp_.reset();
        start_test_interp(interp_, errors_);
    }

    // Destroys what the test built on the interpreter, before the interpreter ends.
    virtual void close_windows() {}

    // Returns the interpreter of this test.
    Interp& interp() { return *interp_; }

    // Returns the errors reported so far and forgets them.
    std::vector<std::string> take_errors() { return std::exchange(errors_, {}); }

    std::optional<Interp> interp_;
    std::vector<std::string> errors_;
    std::unique_ptr<DisplayedScreen> screen_;  // the private server of use_screen, outliving interp_
};

} // namespace tk::testing
