// The Distances tab: the twelve distance and Overpass timing settings as plain numbers.

#include <string>
#include <utility>
#include <vector>

#include "ortelo/core/palette.hpp"
#include "ortelo/core/settings.hpp"
#include "ortelo/settings/setting_numbers.hpp"
#include "ortelo/settings/settings_dialog.hpp"
#include "tk/fonts.hpp"
#include "tk/tool_tip.hpp"

namespace ortelo::settings {
namespace {

using tk::Obj;

} // namespace

// The single table behind the tab: `build_distances_tab()` makes one entry per row, and `_save()`
// and `_defaults()` follow the same order through `entries`. Each key must exist in S and in
// DEFAULT_SETTINGS, as both are looked up by it. The defaults quoted in the hints are plain text,
// so a changed default has to be changed here as well.
const std::vector<DistanceSection>& settings_defs()
{
    // Built on the first call and kept for the rest of the program, so the returned reference
    // stays valid for callers.
    static const std::vector<DistanceSection> defs = {
        {"Clustering & matching \xE2\x80\x94 by distance, smallest first",
         {
             {"custom_poi_radius_m", "Custom POI match (m)", "(default 50m)",
              "Your saved custom POIs are auto-selected for images\nwithin this radius. Also used for 'Save empty "
              "POI'."},
             {"cluster_radius_m", "Image cluster radius (m)", "(default 30m)",
              "Images within this radius are grouped into one cluster.\nAll images in a cluster share the same "
              "location metadata."},
             {"auto_match_radius_m", "Auto-match POI (m)", "(default 50m)",
              "When you choose a POI for one cluster, nearby clusters\nwithin this radius automatically get the "
              "same POI."},
             {"cache_radius_m", "Geocode cache match (m)", "(default 100m)",
              "Reuse a cached Nominatim result if the new image is\nwithin this distance. Saves API calls."},
             {"session_poi_filter_radius_m", "Session POI filter (m)", "(default 100m)",
              "Session '+' POIs are shown in the dialog only if\nthe current image is within this radius."},
         }},
        {"POI search \xE2\x80\x94 offline database, then online",
         {
             {"overpass_fallback_radius_m", "Online fallback radius (m)", "(default 100m)",
              "When local DB is loaded but found nothing nearby,\nthe online Overpass query uses this wider "
              "radius."},
             {"geonames_search_radius_m", "Offline DB search (m)", "(default 40m)",
              "First search radius in your locally downloaded POI\ndatabase (Geofabrik/OpenStreetMap data)."},
             {"geonames_wide_radius_m", "Offline DB wide search (m)", "(default 100m)",
              "If the first offline search found nothing, retry with\nthis wider radius before going online."},
             {"overpass_search10x_radius_m", "\"Update with 250m\" button (m)", "(default 250m)",
              "Radius used when you click 'Update with 250m'\nin the POI dialog. Searches both offline DB and "
              "Overpass."},
             {"overpass_max_search_radius_m", "Max search radius (m)", "(default 2000m)",
              "Absolute maximum for expanded Overpass searches.\nPrevents accidentally querying too large an "
              "area."},
         }},
        {"API behavior",
         {
             {"overpass_cooldown_sec", "Cooldown duration (sec)", "(default 60s)",
              "When an Overpass endpoint returns a rate-limit error,\nit is paused for this many seconds before "
              "retrying."},
             {"overpass_recheck_interval", "Recheck interval (queries)", "(default 20)",
              "Every N queries, we re-test a cooled-down endpoint\nto see if it has recovered."},
         }},
    };
    return defs;
}

void SettingsDialog::build_distances_tab()
{
    const std::string& outer = gen_outer;
    // `entries` is filled again row by row below, so that its order matches the table and what is
    // on screen.
    entries.clear();
    int section_index = 0;
    // Counts on across the sections instead of restarting, because all rows share one parent and
    // Tk paths must be unique. The first section takes row0 to row4, so the second begins at row5.
    int row_index = 0;
    for (const DistanceSection& section : settings_defs()) {
        section_heading(outer, "head" + std::to_string(section_index++), section.name, 8, 2);
        for (const DistanceRow& def : section.rows) {
            const std::string row = row_frame(outer + ".row" + std::to_string(row_index++), Obj(2));
            const std::string label = row + ".label";
            // The fixed width of 26 characters lines the entries up in one column whatever the
            // length of the label.
            tk_.call({"label", label, "-text", def.label, "-font", tk::font("Segoe UI", 9), "-foreground",
                      std::string(C_TEXT), "-background", std::string(C_BG), "-width", 26, "-anchor", "w"});
            tk_.call({"pack", label, "-side", "left"});
            // Made before the entry, which is tied to it by name. It starts with the value in S,
            // written as the text the user would type.
            tk::Variable var(tk_, Obj(setting_text(S.get(def.key))));
            const std::string entry = row + ".entry";
            tk_.call({"entry", entry, "-textvariable", var.name(), "-width", 8, "-font", tk::font("Segoe UI", 9),
                      "-background", std::string(C_INPUT_BG), "-foreground", std::string(C_TEXT), "-relief",
                      "solid", "-borderwidth", 1, "-justify", "right"});
            tk_.call({"pack", entry, "-side", "left", "-padx", Obj::list({0, 8})});
            tk_.call({"label", row + ".hint", "-text", def.hint, "-font", tk::font("Segoe UI", 7), "-foreground",
                      std::string(C_TEXT_DIM), "-background", std::string(C_BG)});
            tk_.call({"pack", row + ".hint", "-side", "left"});
            // The tip is attached to the label and the entry alike, so it appears over either; the
            // hint beside them has none.
            tk::ToolTip::attach(tk_, label, def.tip);
            tk::ToolTip::attach(tk_, entry, def.tip);
            // The entry widget knows the variable by name alone, so the object itself is moved
            // into the dialog, where it lives as long as the window needs it. The key stored with
            // it tells `_save()` and `_defaults()` which setting it belongs to.
            entries.emplace_back(def.key, std::move(var));
        }
    }

    const std::string buttons = row_frame(outer + ".buttons", Obj::list({16, 0}));
    // The three buttons are packed to the left one after another, so the order of the pack calls
    // is the order shown: Save, Restore defaults, Cancel.
    distances_save_btn = button(buttons + ".save", "Save", true, tk::font("Segoe UI", 10, tk::Weight::bold), 24, 6,
                                [this] { _save(); });
    tk_.call({"pack", distances_save_btn, "-side", "left", "-padx", Obj::list({0, 8})});
    defaults_btn = button(buttons + ".defaults", "Restore defaults", false, tk::font("Segoe UI", 9), 16, 6,
                          [this] { _defaults(); });
    tk_.call({"pack", defaults_btn, "-side", "left", "-padx", Obj::list({0, 8})});
    cancel_button(buttons + ".cancel", tk::font("Segoe UI", 9));
    tk_.call({"pack", buttons + ".cancel", "-side", "left"});
}

void SettingsDialog::_save()
{
    // Every row is checked before any is stored: a refused row leaves S as it was.
    std::vector<std::pair<std::string, nlohmann::ordered_json>> values;
    // Collects the parsed numbers apart from S until the whole tab has passed.
    values.reserve(entries.size());
    // Tries a whole number first and a decimal second, so "50" is stored as a whole number and
    // "12.5" as a decimal. Text such as "abc" fits neither and ends in the error box.
    for (const auto& [key, var] : entries) {
        const std::string text = var.str();
        // A whole number too large for 64 bits is refused rather than turned into a decimal.
        if (const auto whole = parse_whole(text)) {
            values.emplace_back(key, *whole);
        } else if (const auto decimal = spells_whole(text) ? std::nullopt : parse_decimal(text)) {
            // `spells_whole` blocks the decimal attempt for text that looks whole but was refused
            // above. Twenty nines in a row, for example, exceed 64 bits and reach the error box
            // instead of being rounded to a nearby decimal.
            values.emplace_back(key, *decimal);
        } else {
            // The first bad row in table order ends the save. The box quotes the text and the
            // settings key, for example 'abc' is not a valid number for cluster_radius_m, and the
            // window stays open for a correction.
            context_.dialogs->show_error(dlg_path_, "Invalid value",
                                         "'" + text + "' is not a valid number for " + key);
            return;
        }
    }
    // Reached once all rows have parsed, so S receives the tab's values together.
    for (auto& [key, value] : values) {
        S.set(key, std::move(value));
    }
    if (store_settings()) {
        // The new values are put into effect after they have been stored, and before `close()`,
        // which may end this object's life.
        _apply_settings();
        close();
    }
}

void SettingsDialog::_defaults()
{
    // Writes to the variables alone, and the entries on screen follow them. S keeps its values
    // until Save, so Cancel afterwards still discards the defaults.
    for (auto& [key, var] : entries) {
        var.set(Obj(setting_text(DEFAULT_SETTINGS.at(key))));
    }
}

} // namespace ortelo::settings
