/*
 * Builds a modal window with two tables and fills each from its own query on a store opened for
 * this window alone. The static opener gets the store first, so a failure there leaves no window
 * behind; the constructor then lays out the widgets and reads the rows, and the window is shown
 * last, already filled. The tables' paths are kept as members because the fill step inserts
 * through them, so both tables must exist before it runs.
 */
#include "ortelo/windows/statistics_window.hpp"

#include "ortelo/core/palette.hpp"
#include "ortelo/windows/window_widgets.hpp"
#include "tk/fonts.hpp"

namespace ortelo::windows {

using tk::Obj;

// One column of a table: its id, heading, width in pixels and whether it is right-aligned.
struct StatisticsWindow::Column {
    const char* id;
    const char* heading;
    int width;
    bool right;
};

std::shared_ptr<StatisticsWindow> StatisticsWindow::open(const StoreWindowContext& context)
{
    auto store = open_window_store(context);
    if (!store) {
        return nullptr;
    }
    // The constructor is private, so std::make_shared could not call it; the shared pointer takes
    // the new object at once.
    std::shared_ptr<StatisticsWindow> window(new StatisticsWindow(context, std::move(store)));
    // The window takes its own reference here, so a caller may drop the returned pointer while the
    // window is open.
    hold_and_show(window);
    return window;
}

StatisticsWindow::StatisticsWindow(const StoreWindowContext& context, std::unique_ptr<GeoCache> store)
    : StoreWindow(context, std::move(store), ".statistics", "Statistics", "600x500")
{
    auto& tk = *context_.interp;
    const std::string& body = body_;
    // Close is packed first from the bottom, so the tables take only the height left over.
    close_btn = flat_button(tk, body + ".close", "Close", tk::font("Segoe UI", 10), secondary_look(), 20, 5,
                            [this] { close(); });
    tk.call({"pack", close_btn, "-side", "bottom", "-anchor", "e"});
    loc_tree = add_table(body, "loc", "LOCATIONS", Obj::list({"country", "state", "city", "count"}),
                         {{"country", "Country", 140, false},
                          {"state", "State", 140, false},
                          {"city", "City", 140, false},
                          {"count", "Count", 60, true}},
                         12);
    poi_tree = add_table(body, "poi", "POINTS OF INTEREST", Obj::list({"name", "count"}),
                         {{"name", "POI Name", 400, false}, {"count", "Count", 60, true}}, 8);
    fill();
}

std::string StatisticsWindow::add_table(const std::string& body, const std::string& name, const char* heading,
                                        const Obj& column_ids, std::initializer_list<Column> columns, int below)
{
    auto& tk = *context_.interp;
    accent_heading(tk, body, name + "_heading", heading, C_BG, 2, 6);
    const std::string frame = body + "." + name;
    tk.call({"frame", frame, "-background", Obj(C_SURFACE), "-highlightbackground", Obj(C_BORDER),
             "-highlightcolor", Obj(C_BORDER), "-highlightthickness", 1});
    // Both table frames expand, so they share the spare height of the body between them.
    tk.call({"pack", frame, "-fill", "both", "-expand", 1, "-pady", Obj::list({0, below})});
    const std::string tree = frame + ".tree";
    const std::string bar = frame + ".bar";
    // The bar's path is named before the bar exists; Tk calls it only once the tree reports its
    // view, and by then the bar has been created.
    tk.call({"ttk::treeview", tree, "-columns", column_ids, "-show", "headings", "-height", 8, "-selectmode",
             "browse", "-yscrollcommand", Obj::list({bar, "set"})});
    for (const auto& column : columns) {
        tk.call({tree, "heading", column.id, "-text", column.heading});
        tk.call({tree, "column", column.id, "-width", column.width, "-anchor", column.right ? "e" : "w"});
    }
    tk.call({"ttk::scrollbar", bar, "-orient", "vertical", "-command", Obj::list({tree, "yview"})});
    // Packed before the tree, so the bar keeps its width when the window gets narrow.
    tk.call({"pack", bar, "-side", "right", "-fill", "y"});
    tk.call({"pack", tree, "-side", "left", "-fill", "both", "-expand", 1});
    return tree;
}

void StatisticsWindow::fill()
{
    auto& tk = *context_.interp;
    try {
        for (const auto& row : store_->get_stats_locations()) {
            tk.call({loc_tree, "insert", "", "end", "-values",
                     Obj::list({row.country, row.state, row.city, std::to_string(row.count)})});
        }
    } catch (const tk::TclError&) {
        // A refusal by Tk leaves the constructor and reaches the caller of open(); other failures
        // become a box.
        throw;
    } catch (...) {
        // The failure ends here, so the POI table below is still read.
        report_store_error(*context_.dialogs, path(), "Could not read the location statistics");
    }
    try {
        for (const auto& row : store_->get_stats_pois()) {
            tk.call({poi_tree, "insert", "", "end", "-values", Obj::list({row.name, std::to_string(row.count)})});
        }
    } catch (const tk::TclError&) {
        throw;
    } catch (...) {
        report_store_error(*context_.dialogs, path(), "Could not read the POI statistics");
    }
}

} // namespace ortelo::windows
