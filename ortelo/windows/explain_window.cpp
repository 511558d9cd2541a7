/*
 * Shows a fixed help text in a scrolling-free, read-only text widget styled by tags. The content
 * is a list of blocks, each carrying the name of its style, and the window builder configures one
 * Tk text tag per style and then inserts the blocks in order. The tag names in the content and in
 * the builder must match. The widget is locked only after the last insertion, and then the window
 * is shown.
 */
#include "ortelo/windows/explain_window.hpp"

#include "ortelo/core/palette.hpp"
#include "ortelo/windows/window_widgets.hpp"
#include "tk/fonts.hpp"

namespace ortelo::windows {

using tk::Obj;

const std::vector<ExplainBlock>& explain_content()
{
    // Built once, on the first call, and kept until the program ends, so the returned reference
    // stays valid. The blocks hold views of string literals, which live as long as the program; a
    // view of a temporary string here would dangle. Distances such as 20 and 100 meters are plain
    // prose that reads no constant, so they must be edited by hand when the behaviour they
    // describe changes.
    static const std::vector<ExplainBlock> content{
        {"h1", "How Ortelo Works"},
        {"h2", "What is a POI?"},
        {"body",
         "A Point of Interest (POI) is a specific named location near where your photo was taken \xE2\x80\x94 for "
         "example a restaurant, museum, park, or hotel. The program finds nearby POIs using OpenStreetMap data and "
         "lets you choose which one to tag your photo with. You can also type your own names like \"Home\" or "
         "\"Office\"."},
        {"h2", "Reverse Geocoding"},
        {"body",
         "Your photos contain GPS coordinates in their EXIF data. The program sends these coordinates to Nominatim "
         "(OpenStreetMap's geocoding service) which returns the address: country, state, city, and neighborhood. "
         "This information is then written into the image's IPTC metadata fields."},
        {"h2", "POI Sweep"},
        {"body",
         "When enabled, the program also queries the Overpass API to find all named places within 20 meters of the "
         "photo's location. If multiple places are found, you get to choose the right one. The selected POI is "
         "saved in the XMP LocationName field."},
        {"h2", "How the Cache Works"},
        {"body",
         "To avoid making repeated API calls for photos taken in the same area, the program keeps a local SQLite "
         "database (geocache.db). When a new photo is within about 100 meters of a previously geocoded location, "
         "the cached result is reused instantly. This makes processing large batches of photos from the same trip "
         "much faster."},
        {"h2", "Custom & Session POIs"},
        {"body",
         "When you type your own POI name, it is remembered for the current session and offered as a quick-select "
         "option for nearby photos. If you check \"Save permanently\", it is stored in the database and will be "
         "used automatically in future sessions whenever a photo is taken at that location."},
    };
    return content;
}

std::string show_explain_window(tk::Interp& interp, std::string_view parent)
{
    // The OK button stands below the text area, which takes the height left over.
    const auto explain = open_info_window(interp, ".explain", parent, "How Ortelo Works", 520, 480, true, 8);
    const std::string& frame = explain.body;

    const std::string text = frame + ".text";
    interp.call({"text", text, "-wrap", "word", "-font", tk::font("Segoe UI", 10), "-background", Obj(C_SURFACE),
                 "-foreground", Obj(C_TEXT), "-relief", "flat", "-borderwidth", 0, "-highlightthickness", 0,
                 "-padx", 4, "-pady", 4});
    interp.call({"pack", text, "-side", "top", "-fill", "both", "-expand", 1});

    // In a text widget, -spacing1 is the space above a line and -spacing3 the space below it. A
    // block with a tag not configured here would appear in the widget's default font and colour.
    interp.call({text, "tag", "configure", "h1", "-font", tk::font("Segoe UI", 14, tk::Weight::bold), "-foreground",
                 Obj(C_ACCENT), "-spacing3", 6});
    interp.call({text, "tag", "configure", "h2", "-font", tk::font("Segoe UI", 11, tk::Weight::bold), "-foreground",
                 Obj(C_ACCENT), "-spacing1", 10, "-spacing3", 4});
    // -lmargin1 indents the first display line of a paragraph and -lmargin2 its wrapped lines;
    // equal values keep the left edge straight.
    interp.call({text, "tag", "configure", "body", "-font", tk::font("Segoe UI", 10), "-foreground", Obj(C_TEXT),
                 "-spacing3", 4, "-lmargin1", 4, "-lmargin2", 4});
    for (const auto& block : explain_content()) {
        // A heading ends its line; a body text also leaves an empty line after it.
        const std::string ending = block.tag == "body" ? "\n\n" : "\n";
        // The tag covers the added newlines too. For example, the h2 block "POI Sweep" goes in as
        // "POI Sweep" and one newline, so the next block starts on the line right below.
        interp.call({text, "insert", "end", std::string(block.text) + ending, Obj(block.tag)});
    }
    // A disabled text widget ignores insertions from the program as well as from the user, so this
    // must come after the loop.
    interp.call({text, "configure", "-state", "disabled"});

    explain.window->show();
    return explain.window->path();
}

} // namespace ortelo::windows
