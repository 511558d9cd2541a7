// The body of the main window: header, folder and option cards, action buttons, progress, log and
// filmstrip area, and the service status bar.

#include "ortelo/ui/ortelo_app.hpp"

#include "ortelo/core/palette.hpp"
#include "ortelo/location/service_settings.hpp"
#include "ortelo/ui/status_marks.hpp"
#include "tk/padding.hpp"
#include "tk/fonts.hpp"
#include "tk/theme.hpp"
#include "tk/tool_tip.hpp"

namespace ortelo::ui {
namespace {

using tk::Obj;
using tk::pad;
using tk::Weight;

// Characters of an endpoint's host shown in the status bar; a longer host ends in "…".
constexpr std::size_t STATUS_HOST_CHARS = 20;

// Returns a palette colour as a Tcl value.
Obj colour(std::string_view c)
{
    return Obj(c);
}

// Returns a Segoe UI font description as the themes map it.
Obj ui_font(int size, Weight weight = Weight::normal)
{
    return tk::font("Segoe UI", size, weight);
}

} // namespace

// Creates the widgets parent first, because Tk refuses a child whose parent path does not exist
// yet. The order of the pack calls matters as much: the packer hands out space in that order, so
// whatever is packed last is squeezed first when the window gets small. It can run only once per
// window, since Tk also refuses to create a widget at a path already in use.
void OrteloApp::_build_ui()
{
    auto& tk = *interp_;
    const auto tip = [&tk](const std::string& widget, std::string text) {
        tk::ToolTip::attach(tk, widget, std::move(text));
    };

    // 1. Status bar, packed first so it keeps the bottom edge.
    tk.call({"frame", _statusbar, "-background", colour(C_SURFACE), "-padx", 10, "-pady", 4, "-highlightbackground",
             colour(C_BORDER), "-highlightthickness", 1});
    // Packed after .main, the bar would get only what that expanding frame leaves over, and could
    // vanish in a short window.
    tk.call({"pack", _statusbar, "-side", "bottom", "-fill", "x"});

    // 2. Main frame.
    tk.call({"frame", ".main", "-background", colour(C_BG), "-padx", 20, "-pady", 16});
    // With fill and expand, this frame takes all the space above the status bar, so growing the
    // window grows the body and not the bar.
    tk.call({"pack", ".main", "-fill", "both", "-expand", 1});

    // 3. Header.
    tk.call({"frame", ".main.header", "-background", colour(C_BG)});
    tk.call({"pack", ".main.header", "-fill", "x", "-pady", pad(0, 16)});
    tk.call({"label", ".main.header.title", "-text", "Ortelo", "-font", ui_font(20, Weight::bold), "-foreground",
             colour(C_ACCENT), "-background", colour(C_BG)});
    tk.call({"pack", ".main.header.title", "-side", "left"});
    tk.call({"label", ".main.header.subtitle", "-text", "Reverse geocode your photos", "-font", ui_font(10),
             "-foreground", colour(C_TEXT_DIM), "-background", colour(C_BG)});
    // The 8 units of padding above, and none below, push the smaller subtitle down beside the
    // taller 20-point title.
    tk.call({"pack", ".main.header.subtitle", "-side", "left", "-padx", pad(12, 0), "-pady", pad(8, 0)});

    // 4. Folder card.
    const auto card = [&tk](const char* path, Obj inner_pady, Obj outer_pady) {
        // The inner padding belongs to the frame and keeps its contents off the border; the outer
        // padding belongs to the packer and separates one card from the next.
        tk.call({"frame", path, "-background", colour(C_SURFACE), "-padx", 16, "-pady", inner_pady,
                 "-highlightbackground", colour(C_BORDER), "-highlightthickness", 1});
        tk.call({"pack", path, "-fill", "x", "-pady", outer_pady});
    };
    // This gives 12 units inside the card above and below its contents, and a gap of 0 above and 6
    // below the card itself.
    card(".main.folder", Obj(12), pad(0, 6));
    tk.call({"frame", ".main.folder.row", "-background", colour(C_SURFACE)});
    tk.call({"pack", ".main.folder.row", "-fill", "x", "-pady", pad(0, 4)});
    tk.call({"label", ".main.folder.row.label", "-text", "Folder", "-width", 8, "-anchor", "w", "-font",
             ui_font(9, Weight::bold), "-foreground", colour(C_TEXT_DIM), "-background", colour(C_SURFACE)});
    tk.call({"pack", ".main.folder.row.label", "-side", "left"});
    // The entry and folder_var share one value: a path set by _browse appears here at once, and
    // typed text lands in the variable. The entry is created before the button although it is
    // packed after it, because Tab follows the order of creation, so the focus goes from the path
    // to Browse.
    tk.call({"ttk::entry", folder_entry, "-textvariable", folder_var.name(), "-font", ui_font(10)});
    tk.call({"ttk::button", browse_btn, "-text", "Browse", "-style", tk::ACCENT_BUTTON, "-command",
             tk.command(".main", [this] { _browse(); })});
    // The button claims the right edge before the expanding entry is packed, so in a narrow window
    // the entry shrinks and the button keeps its width.
    tk.call({"pack", browse_btn, "-side", "right"});
    tk.call({"pack", folder_entry, "-side", "left", "-fill", "x", "-expand", 1, "-padx", pad(0, 8)});
    tk.call({"frame", ".main.folder.grid", "-background", colour(C_SURFACE)});
    tk.call({"pack", ".main.folder.grid", "-fill", "x"});
    // Equal weights alone share out only the spare width; the common uniform group makes both
    // columns equally wide whatever their labels need. A grid 600 pixels wide gives 300 to each,
    // so the second checkbox starts at the middle.
    tk.call({"grid", "columnconfigure", ".main.folder.grid", Obj::list({Obj(0), Obj(1)}), "-weight", 1, "-uniform",
             "fopt"});
    tk.call({"ttk::checkbutton", subfolder_check, "-text", "Include subfolders", "-variable", subfolder_var.name()});
    tk.call({"grid", subfolder_check, "-row", 0, "-column", 0, "-sticky", "w"});
    tk.call({"ttk::checkbutton", overwrite_check, "-text", "Overwrite existing fields", "-variable",
             overwrite_var.name()});
    tk.call({"grid", overwrite_check, "-row", 0, "-column", 1, "-sticky", "w"});

    // 5. and 6. The two option cards with a section label and a rule.
    const auto section = [&tk](const std::string& parent, const char* title) {
        // The title and rule are children of the card, so card() has to run for the same path
        // before this does.
        tk.call({"label", parent + ".title", "-text", title, "-font", ui_font(8, Weight::bold), "-foreground",
                 colour(C_ACCENT), "-background", colour(C_SURFACE)});
        tk.call({"pack", parent + ".title", "-anchor", "w"});
        // A frame without children keeps the height it asks for, so one pixel of background colour
        // serves as the line.
        tk.call({"frame", parent + ".rule", "-height", 1, "-background", colour(C_ACCENT)});
        tk.call({"pack", parent + ".rule", "-fill", "x", "-pady", pad(2, 6), "-anchor", "w"});
    };
    card(".main.process", Obj(10), pad(0, 6));
    section(".main.process", "PROCESS IMAGES");
    tk.call({"ttk::checkbutton", tag_location_check, "-text", "Tag country, city and subregion", "-variable",
             tag_location_var.name()});
    // The path is called _poi_label, but the widget is a checkbutton with its own variable and
    // handler.
    tk.call({"ttk::checkbutton", _poi_label, "-text", "Tag Point of Interest (slow, interactive)", "-variable",
             poi_sweep_var.name(), "-command", tk.command(".main", [this] { _on_poi_sweep_toggle(); })});
    // Tk flips the variable before it runs the command. _on_ai_toggle depends on this: it reads
    // the new state, returns at once when the box was just cleared, and asks about the cost only
    // when it was just ticked.
    tk.call({"ttk::checkbutton", ai_check, "-text", "Use AI for keywords and description (~1¢/5 images, ~60s/image)",
             "-variable", ai_analyze_var.name(), "-command", tk.command(".main", [this] { _on_ai_toggle(); })});
    // No side is given, so the packer stacks from the top and the order of this list is the order
    // on screen.
    for (const auto& box : {tag_location_check, _poi_label, ai_check}) {
        tk.call({"pack", box, "-anchor", "w", "-pady", 1});
    }
    card(".main.options", Obj(10), pad(0, 6));
    section(".main.options", "OPTIONS");
    tk.call({"frame", ".main.options.grid", "-background", colour(C_SURFACE)});
    tk.call({"pack", ".main.options.grid", "-fill", "x", "-pady", 1});
    // This grid has its own group name but the same equal columns as the folder card, so the
    // checkboxes of both cards line up.
    tk.call({"grid", "columnconfigure", ".main.options.grid", Obj::list({Obj(0), Obj(1)}), "-weight", 1, "-uniform",
             "optrow"});
    tk.call({"ttk::checkbutton", quick_poi_check, "-text", "Quick POI only", "-variable", quick_poi_var.name(),
             "-command", tk.command(".main", [this] { _on_quick_poi_toggle(); })});
    tk.call({"grid", quick_poi_check, "-row", 0, "-column", 0, "-sticky", "w"});
    tk.call({"ttk::checkbutton", continue_check, "-text", "Continue on API fail", "-variable",
             continue_on_fail_var.name()});
    tk.call({"grid", continue_check, "-row", 0, "-column", 1, "-sticky", "w"});

    // 7. Action bar; Pause and Quit are made but shown only during a run.
    tk.call({"frame", _action_bar, "-background", colour(C_BG)});
    tk.call({"pack", _action_bar, "-fill", "x", "-pady", pad(0, 10)});
    // One row of the button table. The path is a pointer to the member string, not a copy, so a
    // row is valid only as long as the OrteloApp object it points into.
    struct ActionButton {
        const std::string* path;
        const char* text;
        Obj font;
        Obj background;
        Obj active;
        int padx;
    };
    // The order of the rows sets the order of creation, and with it the Tab order; the place on
    // screen comes from the pack calls further down.
    const ActionButton buttons[] = {
        {&start_btn, "Start Processing", ui_font(11, Weight::bold), colour(C_ACCENT), colour(C_ACCENT_HOVER), 24},
        {&browse_photos_btn, "Show Photos", ui_font(10), Obj("#2c5aa0"), Obj("#1e4a8a"), 16},
        {&pause_btn, "Pause", ui_font(10, Weight::bold), Obj("#3a7bd5"), Obj("#2e6bc4"), 20},
        {&quit_btn, "Quit Processing", ui_font(10), Obj("#2c5aa0"), Obj("#1e4a8a"), 20},
    };
    for (const auto& b : buttons) {
        // The classic Tk button is used because it takes its colours as options, whereas a ttk
        // button leaves them to its style. Only the options common to all four are set here; the
        // commands follow one by one, since each calls a different method.
        tk.call({"button", *b.path, "-text", b.text, "-font", b.font, "-background", b.background,
                 "-activebackground", b.active, "-foreground", "#ffffff", "-activeforeground", "#ffffff",
                 "-borderwidth", 0, "-padx", b.padx, "-pady", 8, "-cursor", "hand2"});
    }
    tk.call({start_btn, "configure", "-command", tk.command(".main", [this] { _start(); })});
    tk.call({pause_btn, "configure", "-command", tk.command(".main", [this] { _toggle_pause(); })});
    tk.call({quit_btn, "configure", "-command", tk.command(".main", [this] { _quit_processing(); })});
    tk.call({"pack", start_btn, "-side", "left"});
    tk.call({"pack", browse_photos_btn, "-side", "left", "-padx", pad(8, 0)});
    // The launcher is tested once, while the window is built. The command is attached only when
    // there is something to call, so _launch_vistaro is not reached through this button without a
    // launcher.
    if (services_.launch_vistaro) {
        tk.call({browse_photos_btn, "configure", "-command", tk.command(".main", [this] { _launch_vistaro(); })});
    } else {
        // Without a photo browser launcher the button stays disabled, like the menu entries.
        tk.call({browse_photos_btn, "configure", "-state", "disabled"});
    }

    // 8. Progress, status line and the display area.
    tk.call({"frame", ".main.progress", "-background", colour(C_BG)});
    tk.call({"pack", ".main.progress", "-fill", "x", "-pady", pad(0, 4)});
    // The maximum of 100 makes progress_var a percentage: 25 fills a quarter of the bar.
    tk.call({"ttk::progressbar", progress_bar, "-variable", progress_var.name(), "-maximum", 100});
    tk.call({"pack", progress_bar, "-fill", "x"});
    // The label follows status_var, so setting the variable, as _update_image_count does, is
    // enough to change the text.
    tk.call({"label", status_label, "-textvariable", status_var.name(), "-font", ui_font(9), "-foreground",
             colour(C_TEXT_DIM), "-background", colour(C_BG)});
    tk.call({"pack", status_label, "-anchor", "w", "-pady", pad(2, 0)});

    tk.call({"frame", _display_container, "-background", colour(C_BG)});
    // The log and the filmstrip take turns in this area, which receives the height left over by
    // the cards above. Exactly one of them should be packed at a time; _show_filmstrip and
    // _hide_filmstrip forget one before they pack the other.
    tk.call({"pack", _display_container, "-fill", "both", "-expand", 1});
    tk.call({"frame", _log_card, "-background", colour(C_LOG_BG), "-highlightbackground", colour(C_BORDER),
             "-highlightthickness", 1});
    tk.call({"pack", _log_card, "-fill", "both", "-expand", 1});
    // The path is fixed before the scrollbar exists because the text widget has to name it. Tk
    // only stores that command now and runs it when the text is laid out, by which time the
    // scrollbar has been made.
    const std::string scroll = _log_card + ".scroll";
    // A disabled text widget ignores insertions made by code as well as typing. Whoever writes to
    // the log must set the state to normal first and back to disabled afterwards.
    tk.call({"text", log_text, "-wrap", "word", "-state", "disabled", "-font", tk::font("Cascadia Code", 9),
             "-background", colour(C_LOG_BG), "-foreground", colour(C_TEXT), "-borderwidth", 0, "-padx", 10, "-pady",
             8, "-insertbackground", colour(C_TEXT), "-selectbackground", colour(C_ACCENT), "-selectforeground",
             "#ffffff", "-yscrollcommand", Obj::list({Obj(scroll), Obj("set")})});
    // The two widgets drive each other: the text reports its visible part through the scrollbar's
    // set, and the scrollbar moves the text through yview. Building the commands as lists keeps
    // each path a single word.
    tk.call({"ttk::scrollbar", scroll, "-orient", "vertical", "-command", Obj::list({Obj(log_text), Obj("yview")})});
    tk.call({"pack", log_text, "-side", "left", "-fill", "both", "-expand", 1});
    tk.call({"pack", scroll, "-side", "right", "-fill", "y"});
    // The tag names are what log writers must use to get a colour; text with no tag, or with a
    // name not configured here, stays in C_TEXT.
    const std::pair<const char*, std::string_view> tags[] = {
        {"success", C_SUCCESS}, {"error", C_ERROR}, {"warn", C_WARN}, {"skip", C_SKIP}, {"info", C_TEXT_DIM}};
    for (const auto& [tag, fg] : tags) {
        tk.call({log_text, "tag", "configure", tag, "-foreground", colour(fg)});
    }
    // Created but not packed, so the window opens with the log showing; _show_filmstrip packs this
    // card later.
    tk.call({"frame", _filmstrip_card, "-background", "#1a1a2e", "-highlightbackground", colour(C_BORDER),
             "-highlightthickness", 1});
    // The 200 is only a requested height. The canvas stretches with its card, which is why
    // add_thumbnail asks for the real height before placing a picture. The background is the same
    // colour as STRIP_BG, the fill of the thumbnail frames, so the two must change together or the
    // frames stand out as blocks.
    tk.call({"canvas", _filmstrip_canvas, "-background", "#1a1a2e", "-highlightthickness", 0, "-height", 200});
    tk.call({"pack", _filmstrip_canvas, "-fill", "both", "-expand", 1});

    // 9. Status bar contents.
    build_status_items();

    // The tooltips come last, when each widget they are attached to exists.
    tip(folder_entry, "Path to the folder containing your geotagged images.\n"
                      "All JPEG/TIFF/PNG images with GPS data will be processed.");
    tip(browse_btn, "Select the image folder to process.");
    tip(subfolder_check, "When enabled, images in all subfolders are also processed.\n"
                         "Useful for organized photo libraries with date-based folders.");
    tip(overwrite_check, "When enabled, existing location metadata is replaced.\n"
                         "When disabled (default), only empty fields are filled.\n"
                         "Use this to correct previously written metadata.");
    tip(tag_location_check, "Reverse-geocode GPS coordinates and write\n"
                            "Country, State/Province, City and Sublocation\nto each image's IPTC/XMP metadata.");
    tip(_poi_label, "Searches for Points of Interest near each photo location.\n"
                    "First checks your local offline POI database, then queries\n"
                    "the Overpass API (OpenStreetMap) if no local match is found.\n"
                    "A dialog lets you choose or enter a custom POI name.\n"
                    "Slower but adds valuable location detail to your photos.");
    // The cost and time are also written in the label of ai_check, so a change to either figure
    // has to be made in both places.
    tip(ai_check, "Uses Kimi K2.5 vision AI to analyze each image.\n"
                  "Identifies landmarks, buildings, food, scenery.\n"
                  "Writes keywords and description to IPTC/XMP metadata.\n"
                  "Requires an API key (Settings > AI).\nCost: ~1 cent per 5 images. Slow (~60s per image).");
    tip(quick_poi_check, "Automatically assigns POIs from your saved custom\n"
                         "locations and local offline database — no dialog, no\n"
                         "online queries. Only selects a POI when there is exactly\n"
                         "one match. If multiple candidates are found, none is chosen.\n"
                         "Note: POI may not always be found and may sometimes be\n"
                         "inaccurate. For best results, use interactive POI search.\n"
                         "Mutually exclusive with Tag Point of Interest.");
    tip(continue_check, "When enabled, processing continues even if all online\n"
                        "Overpass API endpoints are down or rate-limited.\n"
                        "POIs will be resolved from your local offline database\n"
                        "and custom locations only. Recommended for large batches.");
    tip(start_btn, "Start batch-processing all images in the selected folder.\n"
                   "Reads GPS coordinates, reverse-geocodes locations,\n"
                   "and writes Country, State, City, Sublocation, and POI\ninto each image's metadata.");
    tip(browse_photos_btn, "Open Vistaro — a fast photo viewer that shows\n"
                           "your images with their location data, keywords, and\n"
                           "descriptions. Supports masonry/grid layouts, filtering,\n"
                           "sorting, grouping, and live rating editing.");
    tip(pause_btn, "Pause or resume the current processing.\nAlready-written metadata is kept.");
    tip(quit_btn, "Stop processing completely.\nImages already processed keep their metadata.");
}

// Fills the status bar with one dot and name per Overpass endpoint and one for Nominatim. The
// bar's frame must exist, and before a second call its old children must be destroyed, because the
// widget names start again from the same values.
void OrteloApp::build_status_items()
{
    auto& tk = *interp_;
    tk.call({"label", _statusbar + ".api", "-text", "API", "-font", ui_font(8, Weight::bold), "-foreground",
             colour(C_TEXT_DIM), "-background", colour(C_SURFACE)});
    tk.call({"pack", _statusbar + ".api", "-side", "left", "-padx", pad(0, 8)});
    // The list also supplies the numbers for the widget names, so it has to be empty before the
    // first item is added.
    _api_indicators.clear();
    const auto item = [&](const std::string& key, const std::string& name, const std::string& tooltip) {
        // The size is read before the new entry is added, so the first item is .item0; with three
        // endpoints, nominatim becomes .item3.
        const std::string frame = _statusbar + ".item" + std::to_string(_api_indicators.size());
        tk.call({"frame", frame, "-background", colour(C_SURFACE)});
        // Tight spacing, so that every item fits the starting width also with wider fonts.
        tk.call({"pack", frame, "-side", "left", "-padx", pad(0, 8)});
        tk.call({"label", frame + ".dot", "-text", "●", "-font", ui_font(10), "-foreground", colour(C_TEXT_DIM),
                 "-background", colour(C_SURFACE), "-padx", 0, "-borderwidth", 0});
        tk.call({"pack", frame + ".dot", "-side", "left", "-padx", pad(0, 3)});
        tk.call({"label", frame + ".name", "-text", name, "-font", ui_font(8), "-foreground", colour(C_TEXT_DIM),
                 "-background", colour(C_SURFACE), "-padx", 0, "-borderwidth", 0});
        tk.call({"pack", frame + ".name", "-side", "left"});
        // The entry pairs the key with the path of the dot, not of the frame, so a status change
        // can recolour the dot directly.
        _api_indicators.emplace_back(key, frame + ".dot");
        tk::ToolTip::attach(tk, frame, tooltip);
    };
    const auto& endpoints = pool().endpoints();
    // The setting is read once before the loop, so each endpoint's tooltip gets the same cooldown
    // text.
    const std::string cooldown = setting_number_text("overpass_cooldown_sec", "60");
    for (const auto& url : endpoints.all()) {
        // The full URL is the key because the label may be shortened, and two long hosts could
        // then look the same.
        item(url, endpoint_label(endpoints, url, STATUS_HOST_CHARS), endpoint_tooltip(endpoints, url, cooldown));
    }
    // Nominatim is added apart from the endpoint loop, so it has a fixed word as its key and
    // stands at the right end.
    item("nominatim", "nominatim", std::string(NOMINATIM_TOOLTIP));
    // This comes after the last item because each dot starts in the dim colour and has to be in
    // the list before its state can be shown.
    _update_api_status();
}

} // namespace ortelo::ui
