/*
 * Shows one photo's location rows in a Tk window and writes the rows the user changed back through
 * ExifTool. The constructor finds ExifTool, reads the photo and lays out the header, button bar
 * and fields from a single view. The texts and keyword lists as opened are kept beside the
 * editors; _save compares with them and moves them on only after a successful write. Each write is
 * preceded by a second read of the photo. Without ExifTool the window says so and destroys itself,
 * and the event loop is not run.
 */
#include "ortelo/windows/location_window.hpp"

#include <exception>
#include <filesystem>
#include <stdexcept>
#include <utility>

#include "ortelo/core/corrupt_registry.hpp"
#include "ortelo/core/et_runner.hpp"
#include "ortelo/core/exiftool_discovery.hpp"
#include "ortelo/core/failure_text.hpp"
#include "ortelo/core/palette.hpp"
#include "ortelo/pipeline/image_cache_rows.hpp"
#include "ortelo/ui/filmstrip_picture.hpp"
#include "ortelo/ui/ortelo_theme.hpp"
#include "ortelo/windows/rating_text.hpp"
#include "platform/text.hpp"
#include "suite/exiftool/exact_json.hpp"
#include "suite/exiftool/exiftool_search.hpp"
#include "suite/exiftool/read_only_target.hpp"
#include "suite/exiftool/write_report.hpp"
#include "suite/thumbnails/image_library.hpp"
#include "tk/padding.hpp"
#include "tk/fonts.hpp"
#include "tk/tool_tip.hpp"
#include "tk/window_title.hpp"
#include "tk/window_size.hpp"
#include "tk/wrap_to_width.hpp"

namespace ortelo::windows {
namespace {

using tk::Obj;
using tk::pad;
using tk::Weight;

constexpr std::string_view UI_FONT = "Segoe UI";
// Picks the row with the multi-line editor. build_fields and row_text must agree on it, since that
// row's text is read from the widget and not from its variable.
constexpr std::string_view DESCRIPTION_LABEL = "Description";
// Must equal the label in LOCATION_FIELDS: a label changed there would still compile, and _save
// would then write ratings without checking them.
constexpr std::string_view RATING_LABEL = "Rating";
// What a Save with no edit to write says; nothing runs.
constexpr std::string_view NOTHING_SAVED_UNCHANGED = "Nothing to save: no field was changed.";
constexpr std::string_view NOTHING_SAVED_EMPTIED =
    "Nothing was saved: an emptied field is not cleared in the photo, and no other field was changed.";
// What the window and its box say when no ExifTool is found: where to give its path, then how to install it.
constexpr std::string_view EXIFTOOL_MISSING =
    "exiftool not found!\nSet the ExifTool path in Ortelo's Settings (General tab).";

} // namespace

LocationDataWindow::LocationDataWindow(tk::Interp& interp, std::string filepath, LocationWindowServices services)
    : interp_(&interp), filepath_(std::move(filepath)), services_(std::move(services))
{
    auto& tk = interp;
    // 1. The root window and the theme.
    tk::set_window_title(tk, ".", "Location Data \u2014 " + std::filesystem::path(filepath_).filename().string());
    tk::set_window_size(tk, ".", 520, 580);
    tk.call({"wm", "resizable", ".", 1, 1});
    tk.call({".", "configure", "-background", Obj(C_BG)});
    ui::apply_ortelo_theme(tk);

    // 2. ExifTool.
    const bool found = services_.find_exiftool ? services_.find_exiftool() : init_exiftool();
    if (!found) {
        // Leaving here skips built_, which keeps show_location_data_window from running the event
        // loop on a destroyed root window.
        tell_exiftool_missing();
        return;
    }

    // 3. The read; 4. the widgets.
    const LocationView view = read_location_view(read_photo());
    build_header(view);
    const std::string separator = ".separator";
    tk.call({"frame", separator, "-height", 2, "-background", Obj(C_ACCENT)});
    tk.call({"pack", separator, "-fill", "x", "-padx", 16});
    // The bar has to be packed before the fields: Tk's packer hands out space in packing order, so
    // in a small window the fields give way and Save stays in view.
    build_bottom();
    build_fields(view);
    built_ = true;
}

void LocationDataWindow::tell_exiftool_missing()
{
    auto& tk = *interp_;
    const std::string text = suite::with_exiftool_install_hint(EXIFTOOL_MISSING);
    // The window says it too, so the box never stands over an empty window.
    const std::string missing = ".missing";
    tk.call({"frame", missing, "-background", Obj(C_BG), "-padx", 16, "-pady", 16});
    tk.call({"pack", missing, "-fill", "both", "-expand", 1});
    tk.call({"label", missing + ".name", "-text", std::filesystem::path(filepath_).filename().string(), "-font",
             tk::font(UI_FONT, 11, Weight::bold), "-foreground", Obj(C_TEXT), "-background", Obj(C_BG), "-anchor",
             "w"});
    tk.call({"pack", missing + ".name", "-fill", "x"});
    tk.call({"label", missing + ".text", "-text", text, "-font", tk::font(UI_FONT, 10), "-foreground", Obj(C_ERROR),
             "-background", Obj(C_BG), "-anchor", "w", "-justify", "left", "-wraplength", 480});
    tk.call({"pack", missing + ".text", "-fill", "x", "-pady", pad(12, 0)});
    services_.dialogs->show_error(".", "Error", text);
    tk.call({"update", "idletasks"});  // the theme's pending notices need "." still there
    tk.call({"destroy", "."});
}

// A failed read does not stop the window: the user gets a warning box, and the empty object
// returned becomes empty rows. Text typed into such rows still counts as an edit, and read_now
// then decides whether the save can go on.
nlohmann::json LocationDataWindow::read_photo()
{
    try {
        const auto run = _et_run(location_read_args(filepath_));
        if (platform::trim(run.out).empty()) {
            return nlohmann::json::object();
        }
        const auto answer = suite::parse_exiftool_json(run.out);
        if (!answer.is_array() || answer.empty() || !answer.front().is_object()) {
            throw std::runtime_error("ExifTool's answer holds no photo");
        }
        return answer.front();
    } catch (...) {
        const auto [message, kind] = describe(std::current_exception());
        services_.dialogs->show_warning(".", "Read error", "Could not read EXIF data:\n" + message);
        return nlohmann::json::object();
    }
}

void LocationDataWindow::build_header(const LocationView& view)
{
    auto& tk = *interp_;
    const std::string header = ".header";
    tk.call({"frame", header, "-background", Obj(C_BG), "-padx", 16, "-pady", 10});
    tk.call({"pack", header, "-fill", "x"});

    // The preview, upright, within 80 x 80.
    try {
        const auto picture = suite::shrink_photo(filepath_, 80, {.height = 80});
        // Held in a member because a Tk label refers to its image by name only; an image destroyed
        // at the end of this block would vanish from the label.
        preview_.emplace(tk, ".");
        preview_->put(ui::filmstrip_pixels(picture, picture.width(), picture.height()).view());
        preview_lbl = header + ".preview";
        tk.call({"label", *preview_lbl, "-image", preview_->name(), "-background", Obj(C_BG)});
        tk.call({"pack", *preview_lbl, "-side", "left", "-padx", pad(0, 12)});
    } catch (const suite::ImageRefused&) {
        // Not a photo the suite decodes: no preview, and not damaged either.
    } catch (...) {
        suite::clear_image_errors();
        _flag_corrupt(filepath_);
    }

    const std::string info = header + ".info";
    tk.call({"frame", info, "-background", Obj(C_BG)});
    tk.call({"pack", info, "-side", "left", "-fill", "x", "-expand", 1});
    tk.call({"label", info + ".name", "-text", std::filesystem::path(filepath_).filename().string(), "-font",
             tk::font(UI_FONT, 11, Weight::bold), "-foreground", Obj(C_TEXT), "-background", Obj(C_BG), "-anchor",
             "w"});
    tk.call({"pack", info + ".name", "-fill", "x"});
    if (!view.latitude.empty() && !view.longitude.empty()) {
        gps_lbl = info + ".gps";
        tk.call({"label", *gps_lbl, "-text", "GPS: " + view.latitude + ", " + view.longitude, "-font",
                 tk::font(UI_FONT, 8), "-foreground", Obj(C_TEXT_DIM), "-background", Obj(C_BG), "-anchor", "w"});
        tk.call({"pack", *gps_lbl, "-fill", "x"});
    }
    tk.call({"label", info + ".path", "-text", filepath_, "-font", tk::font(UI_FONT, 7), "-foreground",
             Obj(C_TEXT_DIM), "-background", Obj(C_BG), "-anchor", "w", "-justify", "left", "-wraplength", 380});
    tk.call({"pack", info + ".path", "-fill", "x"});
}

// Each row is a frame named by its index, such as ".fields.row6" for Keywords, and field_vars,
// opened_text_ and opened_items_ use the same index. Within a round the editor is filled first and
// read back through row_text last, so _desc_text must be set before that.
void LocationDataWindow::build_fields(const LocationView& view)
{
    auto& tk = *interp_;
    const std::string body = ".fields";
    tk.call({"frame", body, "-background", Obj(C_BG), "-padx", 16, "-pady", 8});
    tk.call({"pack", body, "-fill", "both", "-expand", 1});
    for (std::size_t i = 0; i < LOCATION_FIELDS.size(); ++i) {
        const auto& field = LOCATION_FIELDS[i];
        const auto& value = view.rows[i];
        const std::string row = body + ".row" + std::to_string(i);
        tk.call({"frame", row, "-background", Obj(C_BG)});
        tk.call({"pack", row, "-fill", "x", "-pady", 3});
        tk.call({"label", row + ".label", "-text", Obj(field.label), "-font", tk::font(UI_FONT, 9, Weight::bold),
                 "-foreground", Obj(C_TEXT_DIM), "-background", Obj(C_BG), "-width", 14, "-anchor", "w"});
        tk.call({"pack", row + ".label", "-side", "left"});
        // The Description row gets a variable too, though a Tk text widget cannot be bound to one;
        // there it only holds the value from the opening, and row_text does not read it.
        field_vars[i].emplace(tk, Obj(value.shown));
        opened_items_[i] = value.items;

        // The mark goes to the right edge first, so the editor takes the rest of the row.
        if (!value.mismatch.empty()) {
            const std::string mark = row + ".mismatch";
            tk.call({"label", mark, "-text", "\u26A0", "-font", tk::font(UI_FONT, 10), "-foreground", Obj(C_WARN),
                     "-background", Obj(C_BG), "-cursor", "hand2"});
            tk.call({"pack", mark, "-side", "right", "-padx", 2});
            tk::ToolTip::attach(tk, mark, value.mismatch);
            mismatch_marks.push_back(mark);
        }
        if (field.label == DESCRIPTION_LABEL) {
            const std::string frame = row + ".editor";
            tk.call({"frame", frame, "-background", Obj(C_BG)});
            tk.call({"pack", frame, "-side", "left", "-fill", "x", "-expand", 1});
            _desc_text = frame + ".text";
            tk.call({"text", _desc_text, "-height", 3, "-font", tk::font(UI_FONT, 9), "-background", Obj(C_INPUT_BG),
                     "-foreground", Obj(C_TEXT), "-borderwidth", 1, "-relief", "solid", "-wrap", "word"});
            tk.call({_desc_text, "insert", "1.0", value.shown});
            tk.call({"pack", _desc_text, "-fill", "x", "-expand", 1});
        } else {
            const std::string entry = row + ".entry";
            tk.call({"entry", entry, "-textvariable", field_vars[i]->name(), "-font", tk::font(UI_FONT, 9),
                     "-background", Obj(C_INPUT_BG), "-foreground", Obj(C_TEXT), "-borderwidth", 1, "-relief",
                     "solid"});
            tk.call({"pack", entry, "-side", "left", "-fill", "x", "-expand", 1});
        }
        // As the editor gives it back, so a row left alone always reads as unchanged.
        opened_text_[i] = row_text(i);
    }
}

void LocationDataWindow::build_bottom()
{
    auto& tk = *interp_;
    const std::string bar = ".bottom";
    tk.call({"frame", bar, "-background", Obj(C_BG), "-padx", 16, "-pady", 10});
    tk.call({"pack", bar, "-side", "bottom", "-fill", "x"});
    save_btn = bar + ".save";
    // The button callbacks capture this, so the window object must live as long as its buttons can
    // be pressed; show_location_data_window keeps it on the stack until the event loop ends.
    tk.call({"button", save_btn, "-text", "Save", "-font", tk::font(UI_FONT, 10, Weight::bold), "-background",
             Obj(C_ACCENT), "-foreground", "#ffffff", "-activebackground", Obj(C_ACCENT_HOVER), "-activeforeground",
             "#ffffff", "-borderwidth", 0, "-padx", 24, "-pady", 6, "-cursor", "hand2", "-command",
             tk.command(".", [this] { _save(); })});
    tk.call({"pack", save_btn, "-side", "right"});
    close_btn = bar + ".close";
    tk.call({"button", close_btn, "-text", "Close", "-font", tk::font(UI_FONT, 10), "-background", Obj(C_BORDER),
             "-foreground", Obj(C_TEXT_DIM), "-borderwidth", 0, "-padx", 16, "-pady", 6, "-cursor", "hand2",
             "-command", tk.command(".", [this] { interp_->call({"destroy", "."}); })});
    tk.call({"pack", close_btn, "-side", "right", "-padx", pad(0, 8)});
    status_lbl = bar + ".status";
    tk.call({"label", status_lbl, "-text", "", "-font", tk::font(UI_FONT, 8), "-foreground", Obj(C_TEXT_DIM),
             "-background", Obj(C_BG), "-anchor", "w", "-justify", "left"});
    tk.call({"pack", status_lbl, "-side", "left", "-fill", "x", "-expand", 1});
    // The status line wraps at the width it is given, so every message is shown whole.
    tk::wrap_to_width(*interp_, status_lbl);
}

// Tk ends a text widget's content with a newline of its own, which "end-1c" leaves out.
// build_fields and edits both read through here, so the opened and the present text are taken the
// same way and compare equal when nothing was typed.
std::string LocationDataWindow::row_text(std::size_t i) const
{
    return LOCATION_FIELDS[i].label == DESCRIPTION_LABEL ? interp_->call({_desc_text, "get", "1.0", "end-1c"})
                                                         : field_vars[i]->str();
}

// Takes one snapshot of the rows, which _save uses for the rating check, the edits and the new
// opened texts, so all three work on the same text.
std::array<LocationRowEdit, LOCATION_FIELDS.size()> LocationDataWindow::edits() const
{
    std::array<LocationRowEdit, LOCATION_FIELDS.size()> out;
    for (std::size_t i = 0; i < LOCATION_FIELDS.size(); ++i) {
        out[i].text = row_text(i);
        out[i].opened = opened_text_[i];
        out[i].items = opened_items_[i];
    }
    return out;
}

// Unlike read_photo this throws when the answer holds no photo, because location_save_args builds
// on the result: from an empty object it would conclude that there are no LocationShown entries to
// keep. Empty output becomes an empty array and ends in the same throw, with ExifTool's error text
// as the reason when there is some.
nlohmann::json LocationDataWindow::read_now() const
{
    const auto run = _et_run(location_now_args(filepath_));
    const auto answer = platform::trim(run.out).empty() ? nlohmann::json::array() : suite::parse_exiftool_json(run.out);
    if (!answer.is_array() || answer.empty() || !answer.front().is_object()) {
        const std::string reason = platform::trimmed(run.err);
        throw std::runtime_error(reason.empty() ? "ExifTool's answer holds no photo" : reason);
    }
    return answer.front();
}

void LocationDataWindow::show_status(const std::string& text, std::string_view colour)
{
    interp_->call({status_lbl, "configure", "-text", text, "-foreground", Obj(colour)});
}

// The rating check, the collection of edits and the fresh read can each end the save before
// anything is written. Only then does ExifTool write, and the result is judged before the opened
// texts change. An exception ends in the status line instead of leaving the button's callback.
void LocationDataWindow::_save()
{
    try {
        const auto rows = edits();
        for (std::size_t i = 0; i < LOCATION_FIELDS.size(); ++i) {
            // A rating the photo already holds is kept as it is; a typed one must be one the suite writes.
            if (LOCATION_FIELDS[i].label == RATING_LABEL && rows[i].edited()) {
                if (const std::string refusal = rating_refusal(platform::trimmed(rows[i].text)); !refusal.empty()) {
                    show_status("\u2717 " + refusal, C_ERROR);
                    // A refused rating stops the whole save, so the other edited rows are not
                    // written without it.
                    return;
                }
            }
        }
        const LocationEdits changes = location_edits(rows);
        if (changes.empty()) {
            // A cleared row gives no assignment, so clearing City and changing nothing else ends
            // here with emptied set and gets its own message.
            if (changes.emptied) {
                show_status(std::string{NOTHING_SAVED_EMPTIED}, C_WARN);
            } else {
                show_status(std::string{NOTHING_SAVED_UNCHANGED}, C_TEXT_DIM);
            }
            return;
        }
        // The photo as it is now: another program may have changed it since the window read it.
        nlohmann::json now;
        // Has its own handler so that the message can say nothing was saved; the outer handler
        // also covers failures during the write itself.
        try {
            now = read_now();
        } catch (...) {
            const auto [message, kind] = describe(std::current_exception());
            show_status("\u2717 Nothing was saved: the photo could not be read just before writing: " + message,
                        C_ERROR);
            return;
        }
        const auto args = location_save_args(changes, now, filepath_);
        const auto run = _et_run(args);
        const auto outcome = suite::judge_write(run, 1, opens_with_condition(args));
        if (outcome.all_written) {
            // The write keeps the file time: the cache row would look fresh.
            forget_cached_meta({filepath_});
            // What the rows show now is what the next Save compares with.
            for (std::size_t i = 0; i < LOCATION_FIELDS.size(); ++i) {
                // Opened with {A, B} and saved as "B, C", the list becomes {B, C}, so a next save
                // of "C" takes out only B. With the old list kept, that save would take out A
                // again and add C once more.
                if (LOCATION_FIELDS[i].label == KEYWORDS_LABEL && rows[i].edited()) {
                    opened_items_[i] = typed_keywords(rows[i].text, rows[i].items);
                }
                // Done for every row, so each counts as unchanged until its text differs from what
                // it was at this save.
                opened_text_[i] = rows[i].text;
            }
            show_status("\u2713 Saved successfully", C_SUCCESS);
        } else {
            // On this path the opened texts and lists stay as they were, so pressing Save again
            // sends the same edits. The output and the judged reason are joined because either can
            // be empty.
            std::string reply = platform::trimmed(run.out);
            if (!outcome.reason.empty()) {
                reply = reply.empty() ? outcome.reason : reply + "\n" + outcome.reason;
            }
            show_status("\u26A0 " + suite::explain_refused_write(filepath_, reply), C_WARN);
        }
    } catch (...) {
        const auto [message, kind] = describe(std::current_exception());
        show_status("\u2717 Error: " + message, C_ERROR);
    }
}

// interp and dialogs are declared before window and so are destroyed after it, which matters
// because the window keeps pointers to both. No finder is set in the services, so the constructor
// falls back to init_exiftool. The result is 0 also when ExifTool was not found and the loop was
// skipped.
int show_location_data_window(const std::string& filepath)
{
    tk::Interp interp;
    tk::TkDialogs dialogs(interp);
    LocationWindowServices services;
    services.dialogs = &dialogs;
    LocationDataWindow window(interp, filepath, std::move(services));
    if (window.built()) {
        interp.run();
    }
    return 0;
}

} // namespace ortelo::windows
