#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "ortelo/location/geo_cache.hpp"
#include "tk/dialogs.hpp"
#include "tk/interp.hpp"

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

} // namespace ortelo::windows
