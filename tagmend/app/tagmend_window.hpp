#pragma once

#include <optional>

#include "suite/exiftool/exiftool_runner.hpp"
#include "tagmend/app/tagmend_app.hpp"
#include "tk/dialogs.hpp"
#include "tk/error_sink.hpp"
#include "tk/interp.hpp"

namespace tagmend {

// Where a program that opens the Tagmend window sends what the window reports.
struct TagmendHosting {
    suite::ExiftoolLog warnings{};       // the runs' ExifTool warnings; empty: standard error
    tk::ErrorSink::Reporter errors{};    // callback errors and Tcl background errors; empty: standard error
};

// The Tagmend window as a program opens it: a new Tk interpreter on this thread, the real dialogs,
// the platform's detached start for the launcher, and TagmendApp on the interpreter's root.
class TagmendWindow {
public:
    // Starts Tk and builds the window. Throws tk::TclError when Tk cannot start (no display),
    // std::runtime_error when Tk refuses a widget of the window.
    explicit TagmendWindow(const TagmendHosting& hosting = {});

    TagmendWindow(const TagmendWindow&) = delete;
    TagmendWindow& operator=(const TagmendWindow&) = delete;

    // Returns the window object.
    [[nodiscard]] TagmendApp& app() noexcept { return *app_; }

    // Runs the event loop until the window is closed.
    void run() { app_->run(); }

private:
    tk::Interp interp_;               // made first, destroyed last
    tk::TkDialogs dialogs_;           // Tk's message boxes and folder dialog
    std::optional<TagmendApp> app_;   // the window
};

} // namespace tagmend
