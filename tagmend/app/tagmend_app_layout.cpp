// The body of the Tagmend window: header, folder card, notebook and the pages of its three tabs.

#include "tagmend/app/tagmend_app.hpp"

#include "tagmend/app/palette.hpp"
#include "tk/padding.hpp"
#include "tk/fonts.hpp"
#include "tk/theme.hpp"

#include <array>

namespace tagmend {
namespace {

using tk::Obj;
using tk::pad;
using tk::Weight;

// Returns a Segoe UI font description as the themes map it.
Obj ui_font(int size, Weight weight = Weight::normal)
{
    return tk::font("Segoe UI", size, weight);
}

// Returns the log font, Consolas 9, as the themes map it.
Obj log_font(Weight weight = Weight::normal)
{
    return tk::font("Consolas", 9, weight);
}

// The white text of the coloured action buttons.
constexpr const char* BUTTON_TEXT = "#ffffff";
// Pause buttons: background and pressed background.
constexpr const char* PAUSE_BG = "#e8a838";
constexpr const char* PAUSE_ACTIVE_BG = "#d49a30";
// The cache tab's Start button: background and pressed background.
constexpr const char* START_BG = "#2d8a4e";
constexpr const char* START_ACTIVE_BG = "#246e3e";
// Quit buttons: pressed background.
constexpr const char* QUIT_ACTIVE_BG = "#b71c1c";
// The Face Tags tab's Sync button and its "purple" log lines.
constexpr const char* FACE_PURPLE = "#7c3aed";
constexpr const char* FACE_PURPLE_ACTIVE = "#6d28d9";

} // namespace

// Builds the window from top to bottom: header, folder card, then the notebook. Pack hands out
// space in call order, so the first two keep their natural height and the notebook, packed last
// with -expand 1, gets the rest. Every parent is created before its children, because Tk refuses a
// path whose parent does not exist. Calling this twice on one interpreter would fail on the first
// widget path already in use.
void TagmendApp::_build_ui()
{
    // The local reference hides the namespace only in plain expressions. Before a :: the language
    // looks up namespaces and types alone, so tk.call means the interpreter while
    // tk::ACCENT_BUTTON in the same function still means the namespace.
    auto& tk = *interp_;
    const Obj bg{C_BG};
    const Obj surface{C_SURFACE};

    // 1. Header.
    tk.call({"frame", _header, "-background", bg, "-padx", 16, "-pady", 10});
    tk.call({"pack", _header, "-fill", "x"});
    tk.call({"label", _header + ".title", "-text", "Tagmend", "-font", ui_font(15, Weight::bold), "-foreground",
             Obj(C_TEXT), "-background", bg});
    tk.call({"pack", _header + ".title", "-side", "left"});
    tk.call({"label", _header + ".subtitle", "-text", "Synchronize image metadata fields", "-font", ui_font(9),
             "-foreground", Obj(C_TEXT_DIM), "-background", bg});
    // A pair is left and right for -padx, top and bottom for -pady. Here it gives 12 pixels
    // between title and subtitle, and 4 above the smaller text, which make it sit slightly lower
    // than centred.
    tk.call({"pack", _header + ".subtitle", "-side", "left", "-padx", pad(12, 0), "-pady", pad(4, 0)});

    // 2. Folder card.
    tk.call({"frame", _folder_card, "-background", surface, "-padx", 16, "-pady", 12, "-highlightbackground",
             Obj(C_BORDER), "-highlightcolor", Obj(C_BORDER), "-highlightthickness", 1});
    // Space only below: the header's own -pady of 10 already separates the card from the title.
    tk.call({"pack", _folder_card, "-fill", "x", "-padx", 16, "-pady", pad(0, 8)});
    const std::string row = _folder_card + ".row";
    tk.call({"frame", row, "-background", surface});
    tk.call({"pack", row, "-fill", "x"});
    tk.call({"label", row + ".label", "-text", "Folder", "-width", 7, "-anchor", "w", "-font",
             ui_font(9, Weight::bold), "-foreground", Obj(C_TEXT_DIM), "-background", surface});
    tk.call({"pack", row + ".label", "-side", "left"});
    tk.call({"ttk::entry", _folder_entry, "-textvariable", folder_var.name(), "-font", ui_font(9)});
    tk.call({"ttk::button", _browse_btn, "-text", "Browse", "-style", tk::ACCENT_BUTTON});
    // The callback holds a bare this, as do the other button callbacks here. The TagmendApp must
    // therefore keep its address and outlive any click that Tk can still deliver.
    tk.call({_browse_btn, "configure", "-command", tk.command(_browse_btn, [this] { _browse(); })});
    // Browse is packed before the entry although it is created after it. Packing first keeps the
    // button whole when the window gets narrow, and the entry takes what is left. Creation order
    // sets the stacking order, which Tk's Tab key follows, so focus goes from the entry to Browse.
    tk.call({"pack", _browse_btn, "-side", "right"});
    tk.call({"pack", _folder_entry, "-side", "left", "-fill", "x", "-expand", 1, "-padx", pad(0, 8)});
    // Packed while still empty: a label without text keeps the height of one line, so a one-line
    // text set later does not push the widgets below it down.
    tk.call({"label", _count_lbl, "-text", "", "-font", ui_font(8), "-foreground", Obj(C_TEXT_DIM), "-background",
             surface, "-anchor", "w"});
    tk.call({"pack", _count_lbl, "-anchor", "w", "-pady", pad(4, 0)});
    // The checkbutton has no -command. Its state lives in the Tcl variable behind subfolder_var,
    // so setting the variable from code also changes the box, and a click changes the variable.
    tk.call({"ttk::checkbutton", _subfolder_check, "-text", "Process subfolders", "-variable", subfolder_var.name()});
    tk.call({"pack", _subfolder_check, "-anchor", "w", "-pady", pad(4, 0)});

    // 3. Notebook with its three tabs.
    tk.call({"ttk::notebook", _notebook});
    tk.call({"pack", _notebook, "-fill", "both", "-expand", 1, "-padx", 16, "-pady", pad(0, 8)});
    // Each builder adds its page to the notebook, so the notebook must exist first and the order
    // of these three calls is the order of the tabs. The select 0 that follows means the first
    // page added; reordering the calls would open the window on another tab.
    _build_iptcxmp_tab();
    _build_face_tag_tab();
    _build_cache_tab();
    tk.call({_notebook, "select", 0});
}

// Creates the log area under the given page and returns the path of its text widget, on which the
// caller then builds its log object. The page must already exist, and one page can hold one such
// log because the child names are fixed. The area is packed with -expand 1, so a caller that wants
// it at the bottom calls this after packing everything else.
std::string TagmendApp::build_log(const std::string& page, bool with_purple)
{
    auto& tk = *interp_;
    const std::string frame = page + ".logframe";
    const std::string text = frame + ".text";
    const std::string bar = frame + ".scroll";
    tk.call({"frame", frame, "-background", Obj(C_LOG_BG), "-padx", 2, "-pady", 2, "-highlightbackground",
             Obj(C_BORDER), "-highlightcolor", Obj(C_BORDER), "-highlightthickness", 1});
    tk.call({"pack", frame, "-fill", "both", "-expand", 1, "-padx", 12, "-pady", pad(4, 8)});
    // A disabled text widget ignores insert and delete from code as well as from the keyboard.
    // Whoever writes to the log has to switch the state to normal for the write and back again
    // afterwards.
    tk.call({"text", text, "-font", log_font(), "-background", Obj(C_LOG_BG), "-foreground", Obj(C_TEXT),
             "-borderwidth", 0, "-highlightthickness", 0, "-wrap", "word", "-state", "disabled"});
    // Scrollbar and text drive each other. Tk appends the movement to this command, so a drag to
    // the middle runs the text's "yview moveto 0.5". The command is built as a list so that the
    // path and the subcommand remain separate words whatever the path contains.
    tk.call({"ttk::scrollbar", bar, "-orient", "vertical", "-command", Obj::list({Obj(text), Obj("yview")})});
    // The opposite direction: after each change of view the text appends two fractions to this
    // command. With the first quarter of the log visible, the scrollbar receives "set 0.0 0.25".
    // Without it the slider would not follow new lines or the mouse wheel.
    tk.call({text, "configure", "-yscrollcommand", Obj::list({Obj(bar), Obj("set")})});
    // The bar goes first because the text widget asks for a wide default size. Packed first, the
    // text could take the whole width of a narrow window and leave no room for the bar.
    tk.call({"pack", bar, "-side", "right", "-fill", "y"});
    tk.call({"pack", text, "-side", "left", "-fill", "both", "-expand", 1});
    // Writers pick these tags by name. The four colour tags set the foreground only and "bold"
    // sets the font only, so a line can carry bold together with a colour without one overriding
    // the other.
    tk.call({text, "tag", "configure", "ok", "-foreground", Obj(C_SUCCESS)});
    tk.call({text, "tag", "configure", "err", "-foreground", Obj(C_ERROR)});
    tk.call({text, "tag", "configure", "warn", "-foreground", Obj(C_WARN)});
    tk.call({text, "tag", "configure", "dim", "-foreground", Obj(C_TEXT_DIM)});
    tk.call({text, "tag", "configure", "bold", "-font", log_font(Weight::bold)});
    // Tk accepts text under a tag that was never configured and shows it in the default colour. A
    // purple line written to a log built without this flag would thus raise no error, just appear
    // uncoloured.
    if (with_purple) {
        tk.call({text, "tag", "configure", "purple", "-foreground", FACE_PURPLE});
    }
    return text;
}

// Packs a caption and a thin rule into the frame. The child names are fixed, so a frame takes one
// caption, and the call has to come before the frame's other children are packed for the caption
// to stand on top. space_below is the gap in pixels between the rule and whatever follows.
void TagmendApp::build_caption(const std::string& frame, const char* caption, int space_below)
{
    auto& tk = *interp_;
    tk.call({"label", frame + ".caption", "-text", caption, "-font", ui_font(8, Weight::bold), "-foreground",
             Obj(C_ACCENT), "-background", Obj(C_SURFACE)});
    tk.call({"pack", frame + ".caption", "-anchor", "w"});
    // An empty frame one pixel high serves as the line. It has no content to give it a width, so
    // -fill x in the pack call is what stretches it across.
    tk.call({"frame", frame + ".rule", "-height", 1, "-background", Obj(C_ACCENT)});
    tk.call({"pack", frame + ".rule", "-fill", "x", "-pady", pad(2, space_below)});
}

// Builds the controls that the IPTC and the face tab share: action row, progress bar and status
// line. They are packed below what the page already holds, so the caller places its options before
// this call and its log after it. The value "face" selects the face tab's widgets and handlers;
// any other value, not just "iptc", selects those of the IPTC tab.
void TagmendApp::build_run_controls(std::string_view tab)
{
    auto& tk = *interp_;
    const bool face = tab == "face";
    const Obj surface{C_SURFACE};
    const std::string& actions = face ? _face_actions : _iptc_actions;
    const std::string& sync_btn = face ? _face_sync_btn : _sync_btn;
    const std::string& pause_btn = face ? _face_pause_btn : _iptc_pause_btn;
    const std::string& quit_btn = face ? _face_quit_btn : _iptc_quit_btn;
    const std::string& progress = face ? _face_progress : _iptc_progress;
    const std::string& status = face ? _face_status_lbl : _iptc_status_lbl;

    // The action row: Sync, then Pause and Quit (placed while a run works).
    tk.call({"frame", actions, "-background", surface, "-padx", 12, "-pady", 4});
    tk.call({"pack", actions, "-fill", "x"});
    // The button keeps its white text when disabled because -disabledforeground is set too; Tk
    // would otherwise grey it during a run. Both arms of each colour choice are wrapped in Obj so
    // that the conditional has a single type.
    tk.call({"button", sync_btn, "-text", face ? "Sync Face Tags" : "Sync IPTC ↔ XMP", "-font",
             ui_font(10, Weight::bold), "-background", face ? Obj(FACE_PURPLE) : Obj(C_ACCENT), "-foreground",
             BUTTON_TEXT, "-activebackground", face ? Obj(FACE_PURPLE_ACTIVE) : Obj(C_ACCENT_HOVER),
             "-activeforeground", BUTTON_TEXT, "-disabledforeground", BUTTON_TEXT, "-borderwidth", 0, "-padx", 20,
             "-pady", 6, "-cursor", "hand2"});
    // face is captured by value: the local is gone by the time a click arrives. The handler is
    // chosen at click time from that copy, so one lambda serves both tabs.
    tk.call({sync_btn, "configure", "-command",
             tk.command(sync_btn, [this, face] { face ? _face_sync() : _sync(); })});
    tk.call({"pack", sync_btn, "-side", "left"});
    // Pause and Quit are created here but given to no geometry manager, so they exist and can be
    // configured while staying invisible. An idle tab therefore shows only the Sync button.
    tk.call({"button", pause_btn, "-text", "Pause", "-font", ui_font(9), "-background", PAUSE_BG, "-foreground",
             BUTTON_TEXT, "-activebackground", PAUSE_ACTIVE_BG, "-activeforeground", BUTTON_TEXT, "-borderwidth", 0,
             "-padx", 14, "-pady", 6, "-cursor", "hand2"});
    tk.call({"button", quit_btn, "-text", "Quit", "-font", ui_font(9), "-background", Obj(C_ERROR), "-foreground",
             BUTTON_TEXT, "-activebackground", QUIT_ACTIVE_BG, "-activeforeground", BUTTON_TEXT, "-borderwidth", 0,
             "-padx", 14, "-pady", 6, "-cursor", "hand2"});
    tk.call({pause_btn, "configure", "-command", tk.command(pause_btn, [this, face] {
                 face ? _face_toggle_pause() : _iptc_toggle_pause();
             })});
    tk.call({quit_btn, "configure", "-command",
             tk.command(quit_btn, [this, face] { face ? _face_quit() : _iptc_quit(); })});

    // The progress bar and the status line.
    tk.call({"ttk::progressbar", progress, "-mode", "determinate"});
    tk.call({"pack", progress, "-fill", "x", "-padx", 12, "-pady", pad(4, 0)});
    // -fill x stretches the label over the page, and -anchor w then keeps the text at the left
    // edge; a label centres its text by default.
    tk.call({"label", status, "-text",
             face ? "Select a folder and click Sync Face Tags." : "Select a folder and click Sync.", "-font",
             ui_font(8), "-foreground", Obj(C_TEXT_DIM), "-background", surface, "-anchor", "w"});
    tk.call({"pack", status, "-fill", "x", "-padx", 12, "-pady", pad(2, 4)});
}

// Fills the first tab from top to bottom: options, run controls, log. The log comes last since it
// is the one part that expands. iptc_log is created on the path that build_log returns, so nothing
// may write to it before this method has run.
void TagmendApp::_build_iptcxmp_tab()
{
    auto& tk = *interp_;
    const Obj surface{C_SURFACE};
    // 1. The page.
    tk.call({"frame", _iptc_page, "-background", surface});
    // The page is handed to the notebook instead of being packed, as the notebook itself sizes and
    // maps its pages. The spaces around the text widen the tab.
    tk.call({_notebook, "add", _iptc_page, "-text", " IPTC ↔ XMP "});

    // 2. Options: caption, rule and the master choice.
    const std::string options = _iptc_page + ".options";
    tk.call({"frame", options, "-background", surface, "-padx", 12, "-pady", 8});
    tk.call({"pack", options, "-fill", "x"});
    build_caption(options, "OPTIONS", 8);
    tk.call({"frame", options + ".row", "-background", surface});
    tk.call({"pack", options + ".row", "-fill", "x"});
    // Both radio buttons share master_var, and the one whose -value equals the variable's content
    // is shown as selected. With any content other than "iptc" or "xmp" neither would be.
    tk.call({"ttk::radiobutton", _master_iptc_radio, "-text", "IPTC as master", "-variable", master_var.name(),
             "-value", "iptc"});
    tk.call({"pack", _master_iptc_radio, "-side", "left", "-padx", pad(0, 12)});
    tk.call({"ttk::radiobutton", _master_xmp_radio, "-text", "XMP as master", "-variable", master_var.name(),
             "-value", "xmp"});
    tk.call({"pack", _master_xmp_radio, "-side", "left"});

    // 3.-5. Sync, Pause and Quit, progress and status.
    build_run_controls("iptc");

    // 6. The log.
    iptc_log.emplace(tk, build_log(_iptc_page, false), alive_);
}

// Fills the second tab in the same order as the first, with an explanation and the target formats
// in place of the master choice. Its log is built with the purple tag, which the other two logs
// lack.
void TagmendApp::_build_face_tag_tab()
{
    auto& tk = *interp_;
    const Obj surface{C_SURFACE};
    // 1. The page.
    tk.call({"frame", _face_page, "-background", surface});
    tk.call({_notebook, "add", _face_page, "-text", " Face Tags "});

    // 2. What the run does.
    const std::string about = _face_page + ".about";
    tk.call({"frame", about, "-background", surface, "-padx", 12, "-pady", 8});
    tk.call({"pack", about, "-fill", "x"});
    build_caption(about, "FACE TAG SYNC", 6);
    tk.call({"label", about + ".text", "-justify", "left", "-font", ui_font(8), "-foreground", Obj(C_TEXT_DIM),
             "-background", surface, "-text",
             "Reads face/person regions from MWG, Microsoft, and ACDSee formats.\n"
             "Merges all into XMP-mwg-rs:Regions (MWG standard) as master.\n"
             "Conflicts (same face, different names) are shown for manual resolution."});
    tk.call({"pack", about + ".text", "-anchor", "w"});

    // 3. The formats written besides MWG.
    const std::string targets = _face_page + ".targets";
    tk.call({"frame", targets, "-background", surface, "-padx", 12, "-pady", 4});
    tk.call({"pack", targets, "-fill", "x"});
    tk.call({"label", targets + ".caption", "-text", "Sync data also to:", "-font", ui_font(9, Weight::bold),
             "-foreground", Obj(C_TEXT), "-background", surface});
    tk.call({"pack", targets + ".caption", "-anchor", "w", "-pady", pad(0, 4)});
    tk.call({"frame", targets + ".boxes", "-background", surface});
    tk.call({"pack", targets + ".boxes", "-fill", "x"});
    // Holds pointers to the variables rather than their values, because a checkbutton is linked
    // through the variable's Tcl name. Ticking a box changes the variable directly, with no
    // callback.
    const std::pair<const char*, const tk::Variable*> boxes[] = {
        {"Microsoft MP tags", &_face_write_mp},
        {"ACDSee regions", &_face_write_acdsee},
        {"IPTC PersonInImage (names only, no coordinates)", &_face_write_iptc},
        {"Add names to dc:Subject keywords (write-only, never read back)", &_face_write_dc},
    };
    // Runs parallel to boxes: entry i names the widget of box i, so i = 3 creates
    // ".targets.boxes.dc" tied to _face_write_dc. The loop is bounded by the size of boxes, so a
    // new box needs a name at the same position here, or the loop reads past the end.
    const char* box_names[] = {"mp", "acdsee", "iptc", "dc"};
    for (std::size_t i = 0; i < std::size(boxes); ++i) {
        const std::string box = targets + ".boxes." + box_names[i];
        tk.call({"ttk::checkbutton", box, "-text", boxes[i].first, "-variable", boxes[i].second->name()});
        tk.call({"pack", box, "-anchor", "w"});
    }

    // 4.-6. Sync, Pause and Quit, progress and status.
    build_run_controls("face");

    // 7.-9. The log with its six tags.
    face_log.emplace(tk, build_log(_face_page, true), alive_);
}

// Builds its controls itself instead of through build_run_controls, since it has a Start button
// and two progress bars. Its last step joins the finished widgets and the log into cache_view_, so
// that step has to stay behind all the others.
void TagmendApp::_build_cache_tab()
{
    auto& tk = *interp_;
    const Obj surface{C_SURFACE};
    const Obj dim{C_TEXT_DIM};
    // 1. The page.
    tk.call({"frame", _cache_page, "-background", surface});
    tk.call({_notebook, "add", _cache_page, "-text", " Cache + Thumbnails "});

    // 2. Caption, rule and what the tab is for.
    const std::string header = _cache_page + ".header";
    tk.call({"frame", header, "-background", surface, "-padx", 12, "-pady", 8});
    tk.call({"pack", header, "-fill", "x"});
    build_caption(header, "VISTARO CACHE", 6);
    tk.call({"label", header + ".text", "-justify", "left", "-font", ui_font(8), "-foreground", dim, "-background",
             surface, "-text",
             "Build or refresh the metadata cache and thumbnail files\n"
             "used by Vistaro. Pre-building makes folder opening instant."});
    tk.call({"pack", header + ".text", "-anchor", "w"});

    // 3. One row per action.
    const std::string actions = _cache_page + ".actions";
    tk.call({"frame", actions, "-background", surface, "-padx", 12, "-pady", 4});
    tk.call({"pack", actions, "-fill", "x"});
    // Each entry is a key, a button text and a tip. The key is used twice: as a part of the widget
    // path and as the value stored in _cache_action_var. "refresh", for example, gives
    // ".actions.refresh.radio" and selects that action. A new key must be usable in a Tk path, so
    // without a dot or a leading capital.
    const std::array<std::array<const char*, 3>, 3> choices{{
        {"build", "Build cache", "Read metadata + generate thumbnails for all images"},
        {"refresh", "Refresh stale", "Update only images modified since last cache"},
        {"cleanup", "Cleanup orphans", "Remove cache entries for deleted images"},
    }};
    for (const auto& [key, text, tip] : choices) {
        const std::string row = actions + "." + key;
        tk.call({"frame", row, "-background", surface});
        tk.call({"pack", row, "-fill", "x"});
        tk.call({"ttk::radiobutton", row + ".radio", "-text", text, "-value", key, "-variable",
                 _cache_action_var.name()});
        tk.call({"pack", row + ".radio", "-side", "left"});
        // The explicit std::string is needed because two character pointers cannot be added.
        tk.call({"label", row + ".tip", "-text", std::string("  — ") + tip, "-font", ui_font(8), "-foreground", dim,
                 "-background", surface});
        tk.call({"pack", row + ".tip", "-side", "left"});
    }

    // 4. Start, and the Pause and Quit buttons placed during a run.
    tk.call({"frame", _cache_actions, "-background", surface, "-padx", 12, "-pady", 8});
    tk.call({"pack", _cache_actions, "-fill", "x"});
    tk.call({"button", _cache_start_btn, "-text", "Start", "-font", ui_font(10, Weight::bold), "-background",
             START_BG, "-foreground", BUTTON_TEXT, "-activebackground", START_ACTIVE_BG, "-activeforeground",
             BUTTON_TEXT, "-borderwidth", 0, "-padx", 20, "-pady", 6, "-cursor", "hand2"});
    tk.call({_cache_start_btn, "configure", "-command", tk.command(_cache_start_btn, [this] { _cache_start(); })});
    tk.call({"pack", _cache_start_btn, "-side", "left"});
    // As on the other tabs, Pause and Quit are only created here; _cache_start_btn is the one
    // button packed in the idle row.
    tk.call({"button", _cache_pause_btn, "-text", "Pause", "-font", ui_font(9), "-background", PAUSE_BG,
             "-foreground", BUTTON_TEXT, "-activebackground", PAUSE_ACTIVE_BG, "-activeforeground", BUTTON_TEXT,
             "-borderwidth", 0, "-padx", 14, "-pady", 6, "-cursor", "hand2"});
    tk.call({_cache_pause_btn, "configure", "-command",
             tk.command(_cache_pause_btn, [this] { _cache_toggle_pause(); })});
    tk.call({"button", _cache_quit_btn, "-text", "Quit", "-font", ui_font(9), "-background", Obj(C_ERROR),
             "-foreground", BUTTON_TEXT, "-activebackground", QUIT_ACTIVE_BG, "-activeforeground", BUTTON_TEXT,
             "-borderwidth", 0, "-padx", 14, "-pady", 6, "-cursor", "hand2"});
    tk.call({_cache_quit_btn, "configure", "-command", tk.command(_cache_quit_btn, [this] { _cache_quit(); })});

    // 5. The two bars with their labels and counts.
    const std::string progress = _cache_page + ".progress";
    tk.call({"frame", progress, "-background", surface, "-padx", 12});
    tk.call({"pack", progress, "-fill", "x"});
    // Column 1, the bars, takes all extra width, while captions and counts keep theirs. The grid
    // keeps both bars aligned although their captions differ in length. Children of this frame
    // must not be packed as well: Tk refuses to mix the two managers in one parent.
    tk.call({"grid", "columnconfigure", progress, 1, "-weight", 1});
    const std::array<std::array<std::string, 3>, 2> bars{{
        {"Metadata:", _cache_meta_progress, _cache_meta_lbl},
        {"Thumbnails:", _cache_thumb_progress, _cache_thumb_lbl},
    }};
    // row is both the index into bars and the grid row. Row 0 gets 4 pixels above it and row 1
    // gets 2.
    for (int row = 0; row < 2; ++row) {
        const auto& [caption, bar, count] = bars[static_cast<std::size_t>(row)];
        const Obj above = pad(row == 0 ? 4 : 2, 0);
        const std::string label = progress + (row == 0 ? ".metacaption" : ".thumbcaption");
        tk.call({"label", label, "-text", caption, "-font", ui_font(8), "-foreground", dim, "-background", surface,
                 "-width", 10, "-anchor", "w"});
        tk.call({"grid", label, "-row", row, "-column", 0, "-sticky", "w", "-pady", above});
        tk.call({"ttk::progressbar", bar, "-mode", "determinate", "-maximum", 100, "-value", 0});
        tk.call({"grid", bar, "-row", row, "-column", 1, "-sticky", "ew", "-padx", pad(0, 8), "-pady", above});
        // The fixed width of 22 characters keeps the column steady while the count grows from
        // something like "1 / 9" to "120 / 120"; otherwise the bar beside it would change length
        // during a run.
        tk.call({"label", count, "-text", "", "-font", ui_font(8), "-foreground", dim, "-background", surface,
                 "-width", 22, "-anchor", "w"});
        tk.call({"grid", count, "-row", row, "-column", 2, "-sticky", "w", "-pady", above});
    }

    // 6. Status and log.
    tk.call({"label", _cache_status_lbl, "-text", "Select a folder and click Start.", "-font", ui_font(8),
             "-foreground", dim, "-background", surface, "-anchor", "w"});
    tk.call({"pack", _cache_status_lbl, "-fill", "x", "-padx", 12, "-pady", 4});
    cache_log.emplace(tk, build_log(_cache_page, false), alive_);
    // Dereferences cache_log, so the log must have been created first. The widget paths are passed
    // by role, status line, bars and count labels, and the final argument is a callback that
    // returns the tab to idle.
    cache_view_ = std::make_shared<WindowCacheTab>(
        tk, alive_,
        CacheTabWidgets{_cache_status_lbl, _cache_meta_progress, _cache_thumb_progress, _cache_meta_lbl,
                        _cache_thumb_lbl},
        *cache_log, [this] {
            // Uses interp_ because the lambda captures this alone and the local tk is out of its
            // reach. Start is enabled and the run's buttons are hidden in the same callback.
            interp_->call({_cache_start_btn, "configure", "-state", "normal"});
            _cache_hide_controls();
        });
}

} // namespace tagmend
