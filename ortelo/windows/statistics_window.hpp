#pragma once

#include <initializer_list>
#include <memory>
#include <string>

#include "ortelo/location/geo_cache.hpp"
#include "ortelo/windows/store_window.hpp"

namespace ortelo::windows {

// The modal "Statistics" window: how often each location and each POI name was written into
// photos, read once from a store of its own when it opens and shown in two read-only tables,
// largest count first. The window holds the object until it is destroyed; everything runs on the
// Tk thread.
class StatisticsWindow final : public StoreWindow {
public:
    // Help > Statistics...: opens the store, builds, fills and shows the window over
    // `context.parent` and returns at once. A store that cannot be opened gives an error box and
    // no window (null); statistics that cannot be read give an error box and leave that table
    // empty. Throws tk::TclError when Tk refuses the window.
    static std::shared_ptr<StatisticsWindow> open(const StoreWindowContext& context);

    std::string loc_tree;   // the locations table: country, state, city, count
    std::string poi_tree;   // the POI table: name, count
    std::string close_btn;  // "Close"

private:
    // Takes the opened store, builds the window and fills the tables.
    StatisticsWindow(const StoreWindowContext& context, std::unique_ptr<GeoCache> store);

    // One column of a table (see statistics_window.cpp).
    struct Column;
    // Packs a heading with its rule and a bordered table frame (`below` pixels under it) with a
    // tree of `columns`, whose ids `column_ids` lists, and its scroll bar into `body`; returns the
    // tree's path.
    std::string add_table(const std::string& body, const std::string& name, const char* heading,
                          const tk::Obj& column_ids, std::initializer_list<Column> columns, int below);
    // Fills the tables from the store; a read that fails is reported and leaves its table empty.
    void fill();
};

} // namespace ortelo::windows
