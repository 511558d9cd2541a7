// The Settings dialog's frame: the window, the notebook with its four tabs, the shared styles and
// the storing of the settings.

#include "ortelo/settings/settings_dialog.hpp"

#include <exception>
#include <stdexcept>

#include "ortelo/core/app_paths.hpp"
#include "ortelo/core/config_file.hpp"
#include "ortelo/core/palette.hpp"
#include "ortelo/core/run_log.hpp"
#include "ortelo/ui/ortelo_app.hpp"
#include "suite/database_file_error.hpp"
#include "tk/fonts.hpp"
#include "tk/window_size.hpp"

namespace ortelo::settings {

using tk::Obj;

namespace {

// Returns what the user is told when `error`, the exception being handled, kept the settings from
// being saved: a full disk as such, naming the settings file (the temporary copy it is written
// through is no name of theirs). Call inside a catch block only.
std::string save_failure_text(const std::exception& error)
{
    // The fault is read from the exception being handled, not from `error`, which is why the call
    // belongs inside a catch block. Any fault other than a full disk falls through to the
    // exception's own text below.
    if (suite::current_database_fault() == suite::DatabaseFault::full) {
        return "The disk that holds \"" + app_paths().CONFIG_FILE.string() +
               "\" is full, so the settings could not be saved.";
    }
    return std::string("The settings could not be saved:\n") + error.what();
}

} // namespace

// The field variables are declared before `context_` and `tk_`, so they are initialised first and
// must read the interpreter from the parameter. The parameter is moved from once `context_` is
// made; from there on `tk_` and `poster_` go through the members. Reordering the declarations in
// the header would change which of the two is valid.
SettingsDialog::SettingsDialog(SettingsContext context)
    : et_settings_var(*context.interp, Obj("")),
      pw_var(*context.interp, Obj("")),
      ai_key_var(*context.interp, Obj("")),
      ai_ep_var(*context.interp, Obj("")),
      ai_model_var(*context.interp, Obj("")),
      ai_px_var(*context.interp, Obj("")),
      ai_tokens_var(*context.interp, Obj("")),
      ai_lang_var(*context.interp, Obj("")),
      ai_agents_var(*context.interp, Obj("")),
      context_(std::move(context)),
      tk_(*context_.interp),
      poster_(tk_.poster())
{
}

SettingsDialog::~SettingsDialog() = default;

std::shared_ptr<SettingsDialog> SettingsDialog::open(SettingsContext context)
{
    // Checked before construction, because the constructor already dereferences the interpreter
    // and the tabs use the other two pointers without testing them.
    if (context.interp == nullptr || context.dialogs == nullptr || context.exiftool_var == nullptr) {
        throw std::invalid_argument("the Settings dialog needs an interpreter, dialogs and the ExifTool field");
    }
    // The constructor is private, so `std::make_shared` could not reach it. Until the destroy
    // handler below is registered, this pointer is the sole owner, and an exception from `build()`
    // releases the half-built dialog.
    std::shared_ptr<SettingsDialog> dialog(new SettingsDialog(std::move(context)));
    // Must run before the destroy handler is registered, since it sets the window path the handler
    // is attached to.
    dialog->build();
    // The window holds its dialog: the object goes when the window is destroyed.
    dialog->tk_.on_destroy(dialog->dlg_path_, [keep = dialog]() mutable { keep.reset(); });
    dialog->window_->show();
    return dialog;
}

bool SettingsDialog::is_open() const
{
    // `window_` is empty until `build()` has made it, so a dialog without a window counts as
    // closed.
    return window_ && window_->is_open();
}

void SettingsDialog::build()
{
    // In Tk the root window is "." and its children are ".name", so the root must not be prefixed:
    // "." gives ".settings", while a parent ".main" gives ".main.settings".
    const std::string root = context_.parent.empty() ? std::string(".") : context_.parent;
    dlg_path_ = tk_.unique_name(root == "." ? ".settings" : root + ".settings");
    window_ = std::make_unique<tk::ModalWindow>(tk_, dlg_path_, root, "Settings");
    // Set before any tab is built: the General tab starts the cache scan, which calls
    // `window_post()`, and that dereferences `alive_`.
    alive_.emplace(tk_.liveness(dlg_path_));
    tk::set_window_size(tk_, dlg_path_, 620, 620);
    tk_.call({"wm", "resizable", dlg_path_, 1, 1});
    tk_.call({dlg_path_, "configure", "-background", std::string(C_BG)});

    nb = dlg_path_ + ".nb";
    tk_.call({"ttk::notebook", nb});
    tk_.call({"pack", nb, "-fill", "both", "-expand", 1, "-padx", 8, "-pady", 8});

    // A ttk notebook selects the first tab added to it, so the order of these calls decides both
    // the tab order and that the dialog opens on General.
    info_outer = add_tab("info", "  General  ");
    build_general_tab();
    gen_outer = add_tab("gen", "  Distances  ");
    build_distances_tab();
    poi_outer = add_tab("poi", "  POI Database  ");
    PoiTabContext poi_context;
    poi_context.interp = &tk_;
    poi_context.dialogs = context_.dialogs;
    poi_context.owner = dlg_path_;
    poi_tab = PoiDatabaseTab::build(std::move(poi_context), poi_outer);
    ai_outer = add_tab("ai", "  AI  ");
    build_ai_tab();
}

std::string SettingsDialog::add_tab(const std::string& name, const char* text)
{
    // With the notebook at ".settings.nb" and the name "gen", the tab is ".settings.nb.gen" and
    // the returned frame ".settings.nb.gen.outer". Tab builders put their widgets into the latter,
    // so its padding applies to all of them.
    const std::string tab = nb + "." + name;
    const std::string outer = tab + ".outer";
    tk_.call({"frame", tab, "-background", std::string(C_BG)});
    tk_.call({nb, "add", tab, "-text", text});
    tk_.call({"frame", outer, "-background", std::string(C_BG), "-padx", 16, "-pady", 12});
    tk_.call({"pack", outer, "-fill", "both", "-expand", 1});
    return outer;
}

void SettingsDialog::section_heading(const std::string& parent, const std::string& name, std::string_view text,
                                     int above, int below)
{
    std::string upper(text);
    // Converts ASCII letters only. The bytes of a UTF-8 character such as the long dash in the
    // Distances headings lie outside 'a' to 'z' and pass through whole.
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    const std::string label = parent + "." + name;
    tk_.call({"label", label, "-text", upper, "-font", tk::font("Segoe UI", 8, tk::Weight::bold), "-foreground",
              std::string(C_TEXT_DIM), "-background", std::string(C_BG), "-anchor", "w"});
    tk_.call({"pack", label, "-fill", "x", "-pady", Obj::list({above, below})});
    // A sibling of the label, not a child, so it packs directly beneath the text: a label ".head0"
    // gets the rule ".head0_rule".
    const std::string rule = label + "_rule";
    tk_.call({"frame", rule, "-height", 1, "-background", std::string(C_BORDER)});
    tk_.call({"pack", rule, "-fill", "x", "-pady", Obj::list({0, 6})});
}

std::string SettingsDialog::row_frame(const std::string& path, const Obj& pady)
{
    tk_.call({"frame", path, "-background", std::string(C_BG)});
    tk_.call({"pack", path, "-fill", "x", "-pady", pady});
    return path;
}

std::string SettingsDialog::button(const std::string& path, const char* text, bool primary, Obj font, int padx,
                                   int pady, std::function<void()> action)
{
    const std::string background(primary ? C_ACCENT : C_BORDER);
    const std::string foreground = primary ? std::string("#ffffff") : std::string(C_TEXT_DIM);
    const std::string pressed(primary ? C_ACCENT_HOVER : C_SKIP);
    // The button is made but not packed; the caller chooses its side and padding. The command is
    // registered under the button's parent path, which is the text before the last dot.
    tk_.call({"button", path, "-text", text, "-font", std::move(font), "-background", background, "-foreground",
              foreground, "-activebackground", pressed, "-activeforeground", "#ffffff", "-relief", "flat",
              "-borderwidth", 0, "-highlightthickness", 0, "-cursor", "hand2", "-padx", padx, "-pady", pady,
              "-command", tk_.command(path.substr(0, path.rfind('.')), std::move(action))});
    return path;
}

void SettingsDialog::cancel_button(const std::string& path, Obj font)
{
    button(path, "Cancel", false, std::move(font), 16, 6, [this] { close(); });
    // Recorded in the order the tabs are built. As with `button()`, packing is left to the caller.
    cancel_buttons.push_back(path);
}

bool SettingsDialog::store_settings()
{
    try {
        // Writes what S holds now, so callers put their values into S first. They close the window
        // only on true; after a failure it stays open with the user's input.
        save_settings();
        return true;
    } catch (const std::exception& error) {
        log().error("Settings could not be saved: {}", error.what());
        context_.dialogs->show_error(dlg_path_, "Settings not saved", save_failure_text(error));
        return false;
    }
}

void SettingsDialog::close() noexcept
{
    if (window_) {
        // Destroying the window drops the reference its destroy handler holds, which may be the
        // last one. Callers therefore make this their final step and touch no member afterwards.
        window_->close();
    }
}

std::function<void(std::function<void()>)> SettingsDialog::window_post() const
{
    // Captures copies of the poster and the liveness instead of `this`, so a worker may keep the
    // function after the dialog is gone. The liveness also goes along with the post, because the
    // window can close between this check and the moment `fn` runs.
    return [poster = poster_, alive = *alive_](std::function<void()> fn) {
        if (alive.alive()) {
            poster.post(alive, std::move(fn));
        }
    };
}

void show_settings_dialog(ui::OrteloApp& app, tk::Dialogs& dialogs)
{
    // The parent, folder opener and chat policy keep their defaults. The returned pointer is
    // dropped, which leaves the window as the dialog's owner.
    SettingsContext context;
    context.interp = &app.interp();
    context.dialogs = &dialogs;
    context.exiftool_var = &app.exiftool_var;
    (void)SettingsDialog::open(std::move(context));
}

} // namespace ortelo::settings
