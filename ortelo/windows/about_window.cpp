/*
 * Builds the modal About window and the credit text it shows. The credit rows come from a plain
 * function that touches no Tk, and the builder turns each pair into a line of two labels. The
 * builder opens the window with the shared helper, packs name, version, credits, description and
 * disclaimer into its body from top to bottom, fits the window to them and then calls show on it.
 * Child paths are derived from the body's path, so each name must be unique inside its parent.
 */
#include "ortelo/windows/about_window.hpp"

#include "ortelo/core/constants.hpp"
#include "ortelo/core/palette.hpp"
#include "ortelo/windows/build_settings.hpp"
#include "ortelo/windows/window_widgets.hpp"
#include "tk/fonts.hpp"
#include "tk/window_size.hpp"

namespace ortelo::windows {
namespace {

using tk::Obj;

// The description under the credits.
constexpr std::string_view DESCRIPTION =
    "Batch reverse-geocodes your geotagged photos using their GPS coordinates. Fills in Country, State, City, "
    "Sublocation and Point of Interest (POI) into image EXIF/IPTC/XMP metadata. Uses a local cache to minimize "
    "API calls for nearby photos.";

// The warning at the foot of the window.
constexpr std::string_view DISCLAIMER =
    "Disclaimer: The authors are not responsible for any damage to your files caused by this program. We "
    "strongly recommend always keeping your photos backed up before processing.";

// The window's size in pixels.
constexpr int ABOUT_WIDTH_PX = 460;
// Width and height go both to open_info_window and to set_window_size_for_content, so the two
// calls agree. A new width calls for a new WRAP_PX as well: 460 - 410 leaves 50 pixels beside the
// wrapped text.
constexpr int ABOUT_HEIGHT_PX = 380;

// Width in pixels at which the description and the disclaimer wrap.
constexpr int WRAP_PX = 410;

} // namespace

std::vector<std::pair<std::string, std::string>> about_credits(std::string_view exiftool_version)
{
    return {
        {"Author:", std::string(AUTHOR_NAME)},
        {"exiftool:", "v" + std::string(exiftool_version) + " by " + std::string(EXIFTOOL_AUTHOR)},
        {"Geocoding:", "Nominatim (OpenStreetMap)"},
        {"POI data:", "Overpass API (OpenStreetMap)"},
        {"Offline POI:", "OpenStreetMap via Geofabrik (\xC2\xA9 ODbL)"},
    };
}

std::string show_about_window(tk::Interp& interp, std::string_view parent, std::string_view exiftool_version)
{
    const auto about = open_info_window(interp, ".about", parent, "About Ortelo", ABOUT_WIDTH_PX, ABOUT_HEIGHT_PX,
                                        false, 0);
    const std::string& frame = about.body;
    interp.call({"label", frame + ".name", "-text", "Ortelo", "-font", tk::font("Segoe UI", 18, tk::Weight::bold),
                 "-foreground", Obj(C_ACCENT), "-background", Obj(C_SURFACE)});
    interp.call({"pack", frame + ".name", "-anchor", "w"});
    interp.call({"label", frame + ".version", "-text", "Version " + std::string(APP_VERSION), "-font",
                 tk::font("Segoe UI", 10), "-foreground", Obj(C_TEXT_DIM), "-background", Obj(C_SURFACE)});
    // A two-element -pady is the space above and below: here 0 and 12 pixels.
    interp.call({"pack", frame + ".version", "-anchor", "w", "-pady", Obj::list({0, 12})});

    const std::string credits = frame + ".credits";
    interp.call({"frame", credits, "-background", Obj(C_SURFACE)});
    interp.call({"pack", credits, "-fill", "x", "-pady", Obj::list({0, 12})});
    int row = 0;
    for (const auto& [label, value] : about_credits(exiftool_version)) {
        // The counter gives the frames the paths .row0, .row1 and so on; Tk refuses a second
        // widget under a path in use.
        const std::string line = credits + ".row" + std::to_string(row++);
        interp.call({"frame", line, "-background", Obj(C_SURFACE)});
        interp.call({"pack", line, "-fill", "x", "-pady", 1});
        // For a text label -width counts characters, not pixels. The same width and font in each
        // row make the values start at one x position, though each row is a frame of its own.
        interp.call({"label", line + ".label", "-text", label, "-width", 11, "-anchor", "w", "-font",
                     tk::font("Segoe UI", 9, tk::Weight::bold), "-foreground", Obj(C_TEXT_DIM), "-background",
                     Obj(C_SURFACE)});
        interp.call({"label", line + ".value", "-text", value, "-anchor", "w", "-font", tk::font("Segoe UI", 9),
                     "-foreground", Obj(C_TEXT), "-background", Obj(C_SURFACE)});
        interp.call({"pack", line + ".label", "-side", "left"});
        interp.call({"pack", line + ".value", "-side", "left"});
    }

    interp.call({"label", frame + ".description", "-text", Obj(DESCRIPTION), "-font", tk::font("Segoe UI", 9),
                 "-foreground", Obj(C_TEXT), "-background", Obj(C_SURFACE), "-wraplength", WRAP_PX, "-justify",
                 "left"});
    interp.call({"pack", frame + ".description", "-anchor", "w", "-pady", Obj::list({0, 10})});
    interp.call({"label", frame + ".disclaimer", "-text", Obj(DISCLAIMER), "-font", tk::font("Segoe UI", 8),
                 "-foreground", Obj(C_ERROR), "-background", Obj(C_SURFACE), "-wraplength", WRAP_PX, "-justify",
                 "left"});
    interp.call({"pack", frame + ".disclaimer", "-anchor", "w", "-pady", Obj::list({0, 16})});

    // The size suits the windows' own fonts; where the installed ones need more height, the window
    // takes it, so no line of the disclaimer is cut off.
    tk::set_window_size_for_content(interp, about.window->path(), ABOUT_WIDTH_PX, ABOUT_HEIGHT_PX);
    about.window->show();
    return about.window->path();
}

} // namespace ortelo::windows
