#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "ortelo/location/geo_cache.hpp"
#include "tk/dialogs.hpp"
#include "tk/interp.hpp"
#include "tk/modal_window.hpp"

namespace ortelo::windows {

// What a window over the location store works with; the program fills it from its own folders,
// tests from theirs.
struct StoreWindowContext {
    tk::Interp* interp = nullptr;       // the main window's interpreter
    tk::Dialogs* dialogs = nullptr;     // the boxes the window shows its questions and errors through
    std::string parent = ".";           // the main window's root
    std::filesystem::path db_path;      // the location store the window opens for itself ("geocache.db")
};

// Opens a store of its own on `context.db_path` for a window about to be built; when it cannot be
// opened, shows "Could not open the location store:\n{e}" in an error box over the parent and
// returns null, so the window is not built. Never throws.
[[nodiscard]] std::unique_ptr<GeoCache> open_window_store(const StoreWindowContext& context) noexcept;

// Shows `what` + ":\n" + the message of the exception being handled in an error box titled
// "Error" over `parent`. Call inside a catch block only; never throws.
void report_store_error(tk::Dialogs& dialogs, std::string_view parent, std::string_view what) noexcept;

// The frame of a modal window over a store of its own (the custom locations editor, Statistics):
// the window, transient for the main window, with a body frame, and the close action that closes
// the store before the window. The window holds the object until it is destroyed (hold_and_show);
// everything runs on the Tk thread.
class StoreWindow {
public:
    StoreWindow(const StoreWindow&) = delete;
    StoreWindow& operator=(const StoreWindow&) = delete;
    // Closes the store when the close action did not.
    virtual ~StoreWindow();

    // Returns the window's path.
    [[nodiscard]] const std::string& path() const noexcept { return window_->path(); }
    // Returns whether the window is still open.
    [[nodiscard]] bool is_open() const { return window_->is_open(); }

    // The close action (the window's Close button and the window manager's close button): closes
    // the store, then destroys the window and its child windows, which gives the grab back.
    void close();

protected:
    // Builds the withdrawn window `title` (a path from `stem`) over `context.parent`, `geometry`,
    // resizable, on the window background, with the close action on the close button and a body
    // frame of 16 pixels' margin. Throws tk::TclError when Tk refuses the window.
    StoreWindow(const StoreWindowContext& context, std::unique_ptr<GeoCache> store, std::string_view stem,
                std::string_view title, std::string_view geometry);

    // Makes the window hold `self` until it is destroyed, then shows it.
    static void hold_and_show(const std::shared_ptr<StoreWindow>& self);

    StoreWindowContext context_;
    std::unique_ptr<GeoCache> store_;          // null once closed
    std::unique_ptr<tk::ModalWindow> window_;  // the window
    std::string body_;                         // the frame the window's widgets stand in
};

} // namespace ortelo::windows
