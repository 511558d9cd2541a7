// The face-name conflict dialog of the face tag run.

#include "tagmend/app/conflict_dialog.hpp"

#include <algorithm>
#include <filesystem>
#include <memory>

#include <fmt/format.h>

#include "tagmend/app/palette.hpp"
#include "tagmend/app/tagmend_app.hpp"
#include "tk/padding.hpp"
#include "tk/fonts.hpp"
#include "tk/modal_window.hpp"
#include "tk/window_size.hpp"

namespace tagmend {
namespace {

using tk::Obj;
using tk::pad;
using tk::Weight;

// The dialog's fixed size; only content that needs more height makes it taller.
constexpr int DIALOG_WIDTH = 480;
constexpr int DIALOG_HEIGHT = 300;

} // namespace

std::string conflict_source_label(std::string_view source)
{
    if (source == "mwg") {
        return "MWG (Lightroom)";
    }
    if (source == "mp") {
        return "Microsoft";
    }
    if (source == "acdsee") {
        return "ACDSee";
    }
    if (source == "iptc") {
        return "IPTC";
    }
    return std::string(source);
}

std::string conflict_region_text(const FaceConflict& conflict)
{
    const auto& area = conflict.region_area;
    return fmt::format("Region at ({:.2f}, {:.2f}) — size {:.2f} × {:.2f}", area[0], area[1], area[2], area[3]);
}

ConflictChoice TagmendApp::_show_conflict_dialog(const std::string& filepath, const FaceConflict& conflict)
{
    auto& tk = *interp_;
    const Obj bg{C_BG};
    auto choice = std::make_shared<ConflictChoice>();
    // The check box's variable outlives the window, so it can be read once the window is gone.
    tk::Variable apply_all(tk, Obj::boolean(false));

    tk::ModalWindow dialog(tk, tk.unique_name(".conflict"), ".", "Face Tag Conflict");
    const std::string& top = dialog.path();
    tk.call({top, "configure", "-background", bg});
    tk.call({"wm", "resizable", top, 0, 0});

    const std::string file_name = std::filesystem::path(filepath).filename().string();
    tk.call({"label", top + ".file", "-text", "File: " + file_name, "-font", tk::font("Segoe UI", 9, Weight::bold),
             "-foreground", Obj(C_TEXT), "-background", bg, "-wraplength", 440, "-justify", "left"});
    tk.call({"pack", top + ".file", "-anchor", "w", "-padx", 16, "-pady", pad(12, 2)});
    tk.call({"label", top + ".region", "-text", conflict_region_text(conflict), "-font", tk::font("Segoe UI", 8),
             "-foreground", Obj(C_TEXT_DIM), "-background", bg});
    tk.call({"pack", top + ".region", "-anchor", "w", "-padx", 16});
    tk.call({"label", top + ".question", "-text", "Different formats disagree on this face's name:", "-font",
             tk::font("Segoe UI", 9), "-foreground", Obj(C_TEXT), "-background", bg});
    tk.call({"pack", top + ".question", "-anchor", "w", "-padx", 16, "-pady", pad(8, 4)});

    const std::string options = top + ".options";
    tk.call({"frame", options, "-background", bg});
    tk.call({"pack", options, "-fill", "x", "-padx", 16, "-pady", 4});
    for (std::size_t i = 0; i < conflict.options.size(); ++i) {
        const auto& [name, source] = conflict.options[i];
        const std::string row = options + ".row" + std::to_string(i);
        tk.call({"frame", row, "-background", bg});
        tk.call({"pack", row, "-fill", "x", "-pady", 2});
        tk.call({"label", row + ".source", "-text", conflict_source_label(source) + ":", "-width", 16, "-anchor", "w",
                 "-font", tk::font("Segoe UI", 9), "-foreground", Obj(C_TEXT_DIM), "-background", bg});
        tk.call({"pack", row + ".source", "-side", "left"});
        tk.call({"label", row + ".name", "-text", "\"" + name + "\"", "-font", tk::font("Segoe UI", 9, Weight::bold),
                 "-foreground", Obj(C_TEXT), "-background", bg});
        tk.call({"pack", row + ".name", "-side", "left", "-padx", pad(0, 8)});
        tk.call({"button", row + ".use", "-text", "Use this", "-font", tk::font("Segoe UI", 8), "-foreground",
                 "#ffffff", "-background", Obj(C_ACCENT), "-borderwidth", 0, "-padx", 10, "-pady", 2, "-cursor",
                 "hand2"});
        // When called: "Use this" of this row. Result: none. Side effects: takes this row's name
        // and closes the dialog.
        tk.call({row + ".use", "configure", "-command", tk.command(top, [choice, &dialog, picked = name] {
                     choice->name = picked;
                     dialog.close();
                 })});
        tk.call({"pack", row + ".use", "-side", "right"});
    }

    tk.call({"ttk::checkbutton", top + ".applyall", "-text", "Apply to all similar conflicts in this session",
             "-variable", apply_all.name()});
    tk.call({"pack", top + ".applyall", "-anchor", "w", "-padx", 16, "-pady", pad(8, 4)});

    const std::string bar = top + ".bottom";
    tk.call({"frame", bar, "-background", bg});
    tk.call({"pack", bar, "-fill", "x", "-padx", 16, "-pady", pad(8, 12)});
    tk.call({"button", bar + ".skip", "-text", "Skip this region", "-font", tk::font("Segoe UI", 9), "-borderwidth", 1,
             "-padx", 12, "-pady", 4});
    // When called: "Skip this region". Result: none. Side effects: leaves the name empty and
    // closes the dialog.
    tk.call({bar + ".skip", "configure", "-command", tk.command(top, [choice, &dialog] {
                 choice->name.clear();
                 dialog.close();
             })});
    tk.call({"pack", bar + ".skip", "-side", "left"});
    tk.call({"button", bar + ".cancel", "-text", "Cancel sync", "-font", tk::font("Segoe UI", 9), "-foreground",
             Obj(C_ERROR), "-borderwidth", 1, "-padx", 12, "-pady", 4});
    // When called: "Cancel sync". Result: none. Side effects: marks the run cancelled and closes
    // the dialog.
    tk.call({bar + ".cancel", "configure", "-command", tk.command(top, [choice, &dialog] {
                 choice->cancelled = true;
                 dialog.close();
             })});
    tk.call({"pack", bar + ".cancel", "-side", "right"});

    // The buttons' bar and the tick box claim their room before the list of names, so on a screen
    // too low for the whole list the list is cut, never the buttons.
    tk.call({"pack", "configure", bar, "-side", "bottom", "-before", options});
    tk.call({"pack", "configure", top + ".applyall", "-side", "bottom", "-before", options});

    // 480 x 300, taller only when the content needs it (at most the screen), so "Cancel sync"
    // stays reachable.
    tk::set_window_size_for_content(tk, top, DIALOG_WIDTH, DIALOG_HEIGHT);

    // The close box keeps its default: it closes the window, which counts as skipping.
    dialog.show();
    dialog.wait();
    choice->apply_all = apply_all.boolean();
    return *choice;
}

} // namespace tagmend
