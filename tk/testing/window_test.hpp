#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tk/interp.hpp"
#include "tk/testing/test_interp.hpp"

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
};

} // namespace tk::testing
