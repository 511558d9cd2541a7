// The General tab: the ExifTool path, the program and data folders, the cache sizes and the
// private-images password.

#include <cstdint>
#include <map>
#include <string>

#include "ortelo/core/app_paths.hpp"
#include "ortelo/core/exiftool_discovery.hpp"
#include "ortelo/core/palette.hpp"
#include "ortelo/core/settings.hpp"
#include "ortelo/settings/cache_sizes.hpp"
#include "ortelo/settings/settings_dialog.hpp"
#include "platform/default_application.hpp"
#include "platform/password_hash.hpp"
#include "platform/text.hpp"
#include "tk/fonts.hpp"
#include "tk/tool_tip.hpp"

namespace ortelo::settings {
namespace {

using tk::Obj;

// Returns a Segoe UI font description as the themes map it.
Obj ui_font(int size, tk::Weight weight = tk::Weight::normal)
{
    return tk::font("Segoe UI", size, weight);
}

} // namespace

void SettingsDialog::build_general_tab()
{
    const std::string& outer = info_outer;
    const AppPaths paths = app_paths();

    // Starts from the main window's field and not from S, so the dialog shows the path the user
    // sees there.
    et_settings_var.set(Obj(context_.exiftool_var->str()));
    const std::string stored_password = S.text("private_password");
    // Remembers that the field holds a placeholder and not a password. `_save_general()` relies on
    // this flag to leave the stored hash alone, and the first edit clears it.
    password_kept_ = !stored_password.empty();
    pw_var.set(Obj(password_kept_ ? std::string(PASSWORD_STAND_IN) : std::string()));

    // ExifTool.
    section_heading(outer, "et_head", "EXIFTOOL", 4, 2);
    const std::string et_row = row_frame(outer + ".et", Obj::list({0, 8}));
    tk_.call({"label", et_row + ".label", "-text", "Path:", "-font", ui_font(9), "-foreground", std::string(C_TEXT),
              "-background", std::string(C_BG), "-width", 10, "-anchor", "w"});
    tk_.call({"pack", et_row + ".label", "-side", "left"});
    // Browse is packed to the right before the entry is packed. Tk's packer hands out space in
    // call order, so the button keeps its size and the expanding entry gets what remains.
    button(et_row + ".browse", "Browse", true, ui_font(9), 14, 4, [this] { _browse_et_settings(); });
    tk_.call({"pack", et_row + ".browse", "-side", "right"});
    et_entry = et_row + ".entry";
    tk_.call({"entry", et_entry, "-textvariable", et_settings_var.name(), "-font", ui_font(9), "-background",
              std::string(C_INPUT_BG), "-foreground", std::string(C_TEXT), "-relief", "solid", "-borderwidth", 1});
    tk_.call({"pack", et_entry, "-side", "left", "-fill", "x", "-expand", 1, "-padx", Obj::list({0, 8})});
    tk::ToolTip::attach(tk_, et_entry, "Path to exiftool. Auto-detected if in the app folder.");

    // Paths.
    section_heading(outer, "paths_head", "PATHS", 12, 2);
    _make_path_row(outer, "install", "Install folder:", paths.SCRIPT_DIR.string());
    _make_path_row(outer, "data", "Data folder:", paths.user_data_dir.string());

    // Cache sizes.
    section_heading(outer, "cache_head", "CACHE SIZES", 12, 2);
    // The item's key becomes part of the row's widget path, so it must be usable as a Tk window
    // name, which rules out dots.
    for (const CacheItem& item : CACHE_ITEMS) {
        const std::string row = row_frame(outer + ".cache_" + item.key, Obj(1));
        tk_.call({"label", row + ".name", "-text", std::string(item.name) + ":", "-font", ui_font(9), "-foreground",
                  std::string(C_TEXT), "-background", std::string(C_BG), "-width", 14, "-anchor", "w"});
        tk_.call({"pack", row + ".name", "-side", "left"});
        tk_.call({"label", row + ".size", "-text", "calculating...", "-font", ui_font(8), "-foreground",
                  std::string(C_TEXT_DIM), "-background", std::string(C_BG), "-anchor", "w"});
        tk_.call({"pack", row + ".size", "-side", "left"});
        // Remembers the size label under the key that the scan's result uses; `_apply_sizes()`
        // matches the two.
        cache_labels[item.key] = row + ".size";
    }
    // Started after all size labels have been recorded. They show "calculating..." until the
    // result is posted back to the Tk thread.
    _update_cache_labels();

    // Privacy.
    section_heading(outer, "privacy_head", "PRIVACY", 12, 2);
    tk_.call({"label", outer + ".privacy_note", "-text",
              "This password does not encrypt or protect the image files.\nIt prevents accidentally showing "
              "images tagged as private\nin Vistaro.",
              "-font", ui_font(8), "-foreground", std::string(C_TEXT_DIM), "-background", std::string(C_BG),
              "-justify", "left", "-anchor", "w"});
    tk_.call({"pack", outer + ".privacy_note", "-fill", "x", "-pady", Obj::list({4, 0})});
    const std::string pw_row = row_frame(outer + ".pw", Obj::list({4, 0}));
    tk_.call({"label", pw_row + ".label", "-text", "Password:", "-font", ui_font(9), "-foreground",
              std::string(C_TEXT), "-background", std::string(C_BG), "-width", 10, "-anchor", "w"});
    tk_.call({"pack", pw_row + ".label", "-side", "left"});
    pw_entry = pw_row + ".entry";
    // `-show` masks what is drawn, while the variable holds the real text. That is how
    // `_save_general()` can read the typed password.
    tk_.call({"entry", pw_entry, "-textvariable", pw_var.name(), "-show", "\xE2\x80\xA2", "-font", ui_font(9),
              "-background", std::string(C_INPUT_BG), "-foreground", std::string(C_TEXT), "-relief", "solid",
              "-borderwidth", 1});
    tk_.call({"pack", pw_entry, "-side", "left", "-fill", "x", "-expand", 1, "-padx", Obj::list({0, 8})});
    tk::ToolTip::attach(tk_, pw_entry,
                        "Password for private images in Vistaro.\nLeave empty to disable the private images feature.");
    // The first edit replaces the stand-in of a stored password whole; keys that only move the
    // cursor or the focus leave it.
    const auto drop_stand_in = [this] {
        // The flag is cleared along with the text, so this works once. Later keystrokes find it
        // false and add to what has been typed.
        if (password_kept_) {
            password_kept_ = false;
            pw_var.set(Obj(""));
        }
    };
    // Tk runs a widget's own bindings before those of the Entry class by default, so the field is
    // emptied first and the typed character then lands in it.
    tk_.on_event(pw_entry, "<KeyPress>", [drop_stand_in](const tk::CommandArgs& args) {
        const std::string typed = args.str(0);
        const std::string key = args.str(1);
        // Control characters lie below 0x20, so Tab, Return and Escape leave the placeholder in
        // place, and 0x7f is the delete character. The cast matters for UTF-8: the first byte of
        // "é" is 0xC3, which would be negative where char is signed and so fail the comparison.
        const bool printable = !typed.empty() && static_cast<unsigned char>(typed[0]) >= 0x20 && typed != "\x7f";
        // BackSpace and Delete change the text without producing a printable character, so they
        // are recognised by key name. Pressing either on the placeholder empties the field, and
        // saving then removes the stored password.
        if (printable || key == "BackSpace" || key == "Delete") {
            drop_stand_in();
        }
    }, {"%A", "%K"});
    // Edits from the clipboard need their own handlers: Ctrl+V arrives as a control character,
    // which the key test above ignores, and a paste by mouse involves no key at all.
    for (const char* edit : {"<<Paste>>", "<<Cut>>", "<<Clear>>"}) {
        tk_.on_event(pw_entry, edit, [drop_stand_in](const tk::CommandArgs&) { drop_stand_in(); });
    }

    // Buttons.
    const std::string buttons = row_frame(outer + ".buttons", Obj::list({16, 0}));
    general_save_btn = button(buttons + ".save", "Save", true, ui_font(10, tk::Weight::bold), 24, 6,
                              [this] { _save_general(); });
    tk_.call({"pack", general_save_btn, "-side", "left", "-padx", Obj::list({0, 8})});
    cancel_button(buttons + ".cancel", ui_font(9));
    tk_.call({"pack", buttons + ".cancel", "-side", "left"});
}

void SettingsDialog::_make_path_row(const std::string& parent, const std::string& name, const std::string& label,
                                    const std::string& folder)
{
    const std::string row = row_frame(parent + "." + name, Obj(2));
    tk_.call({"label", row + ".label", "-text", label, "-font", ui_font(9), "-foreground", std::string(C_TEXT),
              "-background", std::string(C_BG), "-width", 14, "-anchor", "w"});
    tk_.call({"pack", row + ".label", "-side", "left"});
    // `folder` is captured by value because the callers pass a temporary string that is gone long
    // before the button is pressed.
    const std::string open = button(row + ".open", "Open", false, ui_font(8), 10, 2, [this, folder] {
        // Nothing is reported when no file manager can be started.
        if (context_.open_folder) {
            (void)context_.open_folder(folder);
        } else {
            (void)platform::open_with_default_application(folder);
        }
    });
    // `button()` gives secondary buttons the dim text colour; this one is set back to the normal
    // text colour.
    tk_.call({open, "configure", "-foreground", std::string(C_TEXT)});
    // Packed before the path label for the same reason as Browse: a long folder name must not push
    // the button out of the row.
    tk_.call({"pack", open, "-side", "right"});
    tk_.call({"label", row + ".path", "-text", folder, "-font", ui_font(8), "-foreground", std::string(C_TEXT_DIM),
              "-background", std::string(C_BG), "-anchor", "w"});
    tk_.call({"pack", row + ".path", "-side", "left", "-fill", "x", "-expand", 1});
}

void SettingsDialog::_browse_et_settings()
{
    const auto chosen =
        context_.dialogs->choose_file(dlg_path_, "Locate exiftool", {{"exiftool", "exiftool"}, {"All files", "*"}});
    // No choice leaves the field as it was. A chosen file changes this dialog's field alone; the
    // main window's field follows on Save.
    if (chosen) {
        et_settings_var.set(Obj(*chosen));
    }
}

void SettingsDialog::_update_cache_labels()
{
    // Made here on the Tk thread, so that the worker gets its own copies of the poster and the
    // liveness and need not read them from the dialog.
    const auto post = window_post();
    // The folder is copied into the thread as well. The worker itself never uses `this`; it merely
    // passes it on to the posted function, since the dialog may be gone before the scan ends.
    cache_scan_.emplace("settings cache sizes", [post, data_dir = app_paths().user_data_dir, this] {
        auto sizes = _calc_cache_sizes(data_dir);
        // The post runs only while the window, and with it this dialog, is still there.
        post([this, sizes = std::move(sizes)] { _apply_sizes(sizes); });
    });
}

void SettingsDialog::_apply_sizes(const std::map<std::string, std::uint64_t>& sizes)
{
    // Goes through the labels and not the results, so each label loses its "calculating..." text
    // even when the scan returned nothing for its key.
    for (const auto& [key, label] : cache_labels) {
        const auto found = sizes.find(key);
        // A missing key counts as zero bytes, so an absent cache and an empty one both read "not
        // found".
        const std::uint64_t size = found == sizes.end() ? 0 : found->second;
        // The catch sits inside the loop, so one label that is gone does not keep the others from
        // being updated.
        try {
            tk_.call({label, "configure", "-text", size > 0 ? _fmt_size(size) : std::string("not found")});
        } catch (const tk::TclError&) {
            // The label is gone with its window.
        }
    }
}

void SettingsDialog::_save_general()
{
    // Surrounding spaces are dropped from the path. An empty result skips the block below, leaving
    // the main window's field and the ExifTool in use unchanged.
    const std::string path = platform::trimmed(et_settings_var.str());
    if (!path.empty()) {
        context_.exiftool_var->set(Obj(path));
        // Running the program takes up to ten seconds: it is tested off the Tk thread. A working
        // path becomes the ExifTool in use and is stored; a failing one changes nothing, and the
        // main window's Start reports it.
        exiftool_check_.emplace("settings ExifTool check", [path] { (void)set_exiftool_path(path); });
    }
    // While the placeholder is untouched the stored hash stays as it is. Without this test the
    // placeholder itself would be hashed and would replace the user's password.
    if (!password_kept_) {
        const std::string typed = pw_var.str();
        // Emptying the field removes the password; any other text is hashed before it enters S, so
        // the plain text is not written to the settings. Unlike the path it is not trimmed, which
        // makes leading and trailing spaces part of the password.
        S.set("private_password", typed.empty() ? std::string() : platform::hash_password(typed));
    }
    // The ExifTool check may still be running when the window closes. It works on its own copy of
    // the path and uses nothing of the dialog.
    if (store_settings()) {
        close();
    }
}

} // namespace ortelo::settings
