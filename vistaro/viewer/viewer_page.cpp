/*
 * Builds the HTML page that shows one photo full screen with an editable information panel beside
 * it. _build_viewer_html appends the page to one string from head to end, and the small helpers
 * each turn one value into markup. The photo's values go out by two routes: escaped into the
 * visible markup, and unescaped by HTML rules in a JSON block that the page's scripts parse. The
 * security policy is computed from the same script constants that the page prints, so the two have
 * to stay byte for byte alike. No state is kept between calls; viewer_windows.cpp calls the
 * builder on a thread of its own for each opening and hands the text to the new window.
 */
#include "vistaro/viewer/viewer_page.hpp"

#include "platform/base64.hpp"
#include "vistaro/server/http_reply.hpp"
#include "webview/script_literal.hpp"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace vistaro {

namespace {

// The page's style sheet.
constexpr std::string_view VIEWER_STYLE = R"css(
*, *::before, *::after { box-sizing: border-box; margin: 0; padding: 0; }
html, body { width: 100%; height: 100%; overflow: hidden; background: #000;
  font-family: "Segoe UI", system-ui, sans-serif; }
#viewer { position: fixed; inset: 0; display: flex; align-items: center; justify-content: center;
  cursor: grab; user-select: none; -webkit-user-select: none; }
#viewer img { max-width: 100%; max-height: 100%; object-fit: contain; opacity: 0; transform: scale(0.7);
  transition: opacity 0.4s ease-out, transform 0.4s cubic-bezier(0.2,0.8,0.3,1);
  user-select: none; -webkit-user-select: none; -webkit-user-drag: none; }
#viewer img.visible { opacity: 1; transform: scale(1); }
#viewer img.zoomed { max-width: none; max-height: none; transition: none; }
#viewer img.dragging { cursor: grabbing; }
#viewer.cinema-active #mainImg:not(.zoomed) { max-width: 100vw; }
#viewer #slideNext { position: absolute; top: 0; left: 0; width: 100%; height: 100%; max-width: 100%;
  max-height: 100%; object-fit: contain; opacity: 0; transform: none; z-index: 2; pointer-events: none;
  transition: opacity 0.6s ease-in-out; }
#viewer #slideNext.fade-in { opacity: 1; }
#viewer #mainImg.fade-out { opacity: 0; transition: opacity 0.6s ease-in-out; }
.info-panel { position: fixed; top: 0; left: 0; bottom: 0; width: 360px; padding: 24px 24px 0; display: flex;
  flex-direction: column; overflow: hidden; z-index: 10;
  background: linear-gradient(to right, rgba(0,0,0,0.8) 0%, rgba(0,0,0,0.5) 75%, rgba(0,0,0,0) 100%);
  opacity: 0; transform: translateX(-15px); transition: opacity 0.4s 0.15s, transform 0.4s 0.15s; }
.info-panel.visible { opacity: 1; transform: translateX(0); }
.info-body { flex: 1 1 auto; min-height: 0; overflow-y: auto; display: flex; flex-direction: column; gap: 12px;
  margin: 0 -8px; padding: 0 8px 24px; overscroll-behavior: contain; }
.info-panel.cinema, .info-panel.visible.cinema { opacity: 0; transform: translateX(-15px); pointer-events: none; }
.info-panel, .info-panel * { text-shadow: 0 1px 3px rgba(0,0,0,0.9); }
.top-buttons { position: fixed; top: 14px; right: 18px; display: flex; gap: 6px; z-index: 20; }
.top-btn { width: 44px; height: 44px; border-radius: 50%; border: none; background: transparent; font-size: 32px;
  line-height: 1; color: rgba(255,255,255,0.7); cursor: pointer; display: flex; align-items: center;
  justify-content: center; transition: color 0.2s, background 0.2s; }
.top-btn:hover { background: rgba(255,255,255,0.15); color: #fff; }
.top-btn svg { width: 22px; height: 22px; stroke: currentColor; stroke-width: 2; stroke-linecap: round;
  stroke-linejoin: round; fill: none; }
.slide-counter { position: fixed; bottom: 18px; right: 18px; font-size: 13px; color: rgba(255,255,255,0.5);
  text-shadow: 0 1px 3px rgba(0,0,0,0.8); opacity: 0; transition: opacity 0.3s; z-index: 20; }
.slide-counter.visible { opacity: 1; }
.lbl { display: block; font-size: 10px; text-transform: uppercase; letter-spacing: 0.5px;
  color: rgba(255,255,255,0.45); margin-bottom: 2px; }
.val { font-size: 13px; color: rgba(255,255,255,0.9); word-break: break-all; }
.val-sm { font-size: 10px; color: rgba(255,255,255,0.5); word-break: break-all; }
.stars { display: flex; gap: 3px; margin-bottom: 4px; }
.stars .s { font-size: 22px; color: rgba(255,255,255,0.25); cursor: pointer; transition: color 0.15s; }
.stars .s.on, .stars .s:hover { color: #f5c518; }
.row { display: flex; gap: 16px; }
.row > * { flex: 1; min-width: 0; }
.sep { height: 1px; background: rgba(255,255,255,0.12); margin: 4px 0; }
.field-input { width: 100%; padding: 5px 8px; background: rgba(255,255,255,0.08);
  border: 1px solid rgba(255,255,255,0.15); border-radius: 4px; font-size: 13px; color: rgba(255,255,255,0.9);
  font-family: "Segoe UI", system-ui, sans-serif; outline: none; resize: none; }
.field-input:focus { border-color: #5b52d4; background: rgba(255,255,255,0.12); }
.kw-input { color: #c4b5fd; }
.action-btn { padding: 6px 14px; background: rgba(255,255,255,0.12); color: rgba(255,255,255,0.85);
  border: 1px solid rgba(255,255,255,0.2); border-radius: 4px; font-size: 11px; cursor: pointer; }
.action-btn:hover { background: rgba(255,255,255,0.2); }
.action-btn:disabled { opacity: 0.4; cursor: wait; }
.save-btn { padding: 6px 16px; background: #5b52d4; color: #fff; font-size: 12px; border: none; border-radius: 4px;
  cursor: pointer; opacity: 0; transition: opacity 0.2s; align-self: flex-start; }
.save-btn:hover { background: #7068e0; }
.save-btn.visible { opacity: 1; }
.status { font-size: 11px; color: rgba(255,255,255,0.4); flex-shrink: 0; overflow-wrap: anywhere;
  white-space: pre-wrap; margin: 0 -8px 12px; padding: 6px 8px; border-radius: 4px;
  background: rgba(0,0,0,0.85); max-height: 40vh; overflow-y: auto; }
.status:empty { display: none; }
)css";

// Shows the main image once it has loaded (also when it loaded before this ran).
constexpr std::string_view SHOW_ON_LOAD_SCRIPT =
    "<script>(function(){var m=document.getElementById('mainImg');"
    "function v(){m.classList.add('visible');}"
    "if(m.complete&&m.naturalWidth>0){v();}else{m.addEventListener('load',v);}})();</script>";

// Loads the full image off screen and puts it in place of the preview once it has arrived.
constexpr std::string_view PREVIEW_SWAP_SCRIPT =
    "<script>(function(){var d=JSON.parse(document.getElementById('viewerData').textContent);"
    "var f=new Image();f.addEventListener('load',function(){document.getElementById('mainImg').src=f.src;});"
    "f.src=d._fullUrl;})();</script>";

// Returns the policy source that allows the inline script whose text is `script` (what stands
// between its script tags): "'sha256-" + the base64 of its SHA-256 + "'".
std::string script_hash_source(std::string_view script)
{
    // Cuts off the opening tag, since a policy hash covers only what stands between the tags. For
    // "<script>" the first '>' is at position 7, so 8 characters go.
    script.remove_prefix(script.find('>') + 1);
    // The size and the position are both taken from the view already shortened above, so they
    // count from the same start. The search runs from the end, and the constant must contain the
    // closing tag for the subtraction to hold.
    script.remove_suffix(script.size() - script.rfind("</script>"));
    // The buffer has room for the longest digest OpenSSL knows; `size` then tells how much of it
    // was filled, 32 bytes for SHA-256. Only that part may be encoded below.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // A throw here leaves _build_viewer_html as well; do_open catches it, writes the error log and
    // opens no window.
    if (EVP_Digest(script.data(), script.size(), digest, &size, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error{"the viewer's script cannot be hashed"};
    // The single quotes are part of the policy syntax: without them a browser would not read the
    // entry as a hash.
    return "'sha256-" + platform::encode_base64({reinterpret_cast<const char*>(digest), size}) + "'";
}

// Returns the viewer page's content security policy: scripts, connections and everything else
// only from the server, its two inline scripts by their hashes, pictures also as inline data (the
// preview), inline style.
std::string viewer_policy()
{
    // Both hashes are listed even when the page has no preview and leaves the swap script out, so
    // the policy is the same for each page. Another inline script would need its own hash here,
    // and inline handlers such as onclick are blocked, which is why handlers have to be attached
    // from a script. 'unsafe-inline' for styles covers the style element and the many style
    // attributes in the markup.
    return fmt::format("default-src 'self'; script-src 'self' {} {}; connect-src 'self'; img-src 'self' data:; "
                       "style-src 'self' 'unsafe-inline'; object-src 'none'; base-uri 'self'; form-action 'none'",
                       script_hash_source(SHOW_ON_LOAD_SCRIPT), script_hash_source(PREVIEW_SWAP_SCRIPT));
}

// The style of one person's pill.
constexpr std::string_view PILL_STYLE = "padding:2px 8px;border-radius:10px;background:rgba(255,255,255,0.12);"
                                        "color:rgba(255,255,255,0.85);font-size:12px";

// The style of the suggestion list under the POI field.
constexpr std::string_view POI_DROPDOWN_STYLE =
    "display:none;position:absolute;left:0;right:0;top:100%;background:rgba(30,30,50,0.97);"
    "border:1px solid rgba(255,255,255,0.2);border-radius:0 0 4px 4px;max-height:200px;overflow-y:auto;z-index:50";

// The cinema button's two icons.
constexpr std::string_view CINEMA_ICONS =
    R"~(<svg id="cinemaIconExpand" viewBox="0 0 24 24"><polyline points="15 3 21 3 21 9"/>)~"
    R"~(<polyline points="9 21 3 21 3 15"/><line x1="21" y1="3" x2="14" y2="10"/>)~"
    R"~(<line x1="3" y1="21" x2="10" y2="14"/></svg>)~"
    R"~(<svg id="cinemaIconCollapse" viewBox="0 0 24 24" style="display:none">)~"
    R"~(<polyline points="4 14 10 14 10 20"/><polyline points="20 10 14 10 14 4"/>)~"
    R"~(<line x1="14" y1="10" x2="21" y2="3"/><line x1="3" y1="21" x2="10" y2="14"/></svg>)~";

// Returns the keyword text: every keyword prefixed with "#", joined with single spaces.
std::string keyword_text(const std::vector<std::string>& keywords)
{
    // The list "cat", "New York" becomes "#cat #New York"; an empty list gives "".
    std::string text;
    for (const std::string& keyword : keywords) {
        // Testing the text instead of a counter works because each keyword adds at least its "#",
        // so the text is non-empty from the second one on.
        if (!text.empty())
            text += ' ';
        text += '#';
        text += keyword;
    }
    return text;
}

// Returns the five stars, lit up to `rating`.
std::string stars_markup(int rating)
{
    std::string stars;
    // A rating of 3 gives three spans of class "s on" and two of class "s". Values outside 0 to 5
    // need no clamp: below 1 none is lit, above 5 all five are. data-r carries the star's own
    // number for the script.
    for (int i = 1; i <= 5; ++i)
        stars += fmt::format(R"~(<span class="{}" data-r="{}">&#9733;</span>)~", i <= rating ? "s on" : "s", i);
    return stars;
}

// Returns one labelled text input of the location fields.
std::string field_input(std::string_view label, std::string_view id, std::string_view value,
                        std::string_view placeholder)
{
    // Only `value` is escaped, as it comes from the photo's record. The label, id and placeholder
    // go in as they are, so callers must pass plain literals without markup characters.
    return fmt::format(R"~(<div><span class="lbl">{}</span>)~"
                       R"~(<input type="text" class="field-input" id="{}" value="{}" placeholder="{}"></div>)~",
                       label, id, _esc(value), placeholder);
}

// Returns the folder part of a path (the path's parent; "" for a bare name).
std::string folder_of(const std::string& path)
{
    // Works on the text alone and does not touch the disk: "/photos/trip/a.jpg" gives
    // "/photos/trip", and "/a.jpg" gives "/".
    return std::filesystem::path{path}.parent_path().string();
}

} // namespace

// The one escaping step for photo values in this page's markup; it hands over to the same
// html_escape the server code declares. Apply it once per value, or an "&" would show up as
// "&amp;".
std::string _esc(std::string_view text)
{
    return html_escape(text);
}

std::string viewer_gps_text(double lat, double lon)
{
    // The finite test comes first and rejects NaN and infinity. The limits themselves, 90 and 180
    // degrees, still count as usable.
    const bool usable = std::isfinite(lat) && std::isfinite(lon) && std::abs(lat) <= 90.0 && std::abs(lon) <= 180.0;
    // Zero stands for "no position" in ViewerMeta, and one zero coordinate is enough: 0 and 12.5
    // give "Not available", while 48.8583 and 2.2945 give "48.858300, 2.294500".
    if (!usable || lat == 0.0 || lon == 0.0)
        return "Not available";
    return fmt::format("{:.6f}, {:.6f}", lat, lon);
}

// Each value passes through _esc on its way into text or an attribute unless it is a number or
// fixed text. Keep that rule when adding a field. The function reads only its arguments, so
// several openings can build pages at the same time.
std::string _build_viewer_html(const ViewerMeta& meta, std::string_view thumb_base, const ViewerPageOptions& options)
{
    // For index 7 this is `thumb_base` followed by "/full/7". It serves as the picture's address
    // when there is no preview, and as what the swap script loads when there is one.
    const std::string full_url = fmt::format("{}/full/{}", thumb_base, meta.idx);
    nlohmann::ordered_json data;
    data["_apiBase"] = std::string{thumb_base} + "/api";
    data["_viewerIdx"] = meta.idx;
    data["_launchSlideshow"] = options.slideshow;
    // Anything but a list, such as null, becomes an empty list, so the script can go through it
    // without a check.
    data["_customPOIs"] = options.custom_pois.is_array() ? options.custom_pois : nlohmann::ordered_json::array();
    data["_origW"] = meta.w;
    data["_origDate"] = meta.date;
    data["_fullUrl"] = full_url;
    data["_filePath"] = meta.path;
    data["_folderPath"] = folder_of(meta.path);
    // The list itself goes along with the joined text of the Keywords field, because a keyword
    // that contains a space or "#" cannot be told apart reliably in that text.
    data["_keywords"] = meta.keywords;
    // An empty text counts as no preview. This flag decides both the first picture address and
    // whether the swap script is added, and those two must agree.
    const bool has_preview = options.thumb_data_uri.has_value() && !options.thumb_data_uri->empty();

    std::string people;
    // The names are escaped here, so `people` is finished markup and goes into the People row
    // below without a second escape.
    for (const std::string& person : meta.persons)
        people += fmt::format(R"~(<span style="{}">{}</span>)~", PILL_STYLE, _esc(person));

    std::string page;
    // Room for the markup plus the preview, which can be the largest part by far. It only saves
    // regrowing the string; a longer page still fits.
    page.reserve(16384 + (has_preview ? options.thumb_data_uri->size() : 0));
    page += "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"UTF-8\">";
    // Must stand before the scripts, as a policy given in a meta element does not apply to content
    // ahead of it. The policy holds single quotes but no double ones, so it fits the attribute
    // unescaped.
    page += fmt::format(R"~(<meta http-equiv="Content-Security-Policy" content="{}">)~", viewer_policy());
    page += "<title>Viewer</title><style>";
    // Appended, not passed through fmt::format, which would take the braces of the rules for
    // placeholders. The two inline scripts are added the same way.
    page += VIEWER_STYLE;
    page += "</style>";
    // A browser does not decode character references inside a script element, so _esc would spoil
    // the data here; the values are written as a literal instead. The JSON type keeps the block
    // from being run.
    page += fmt::format(R"~(<script type="application/json" id="{}">{}</script>)~", VIEWER_DATA_ID,
                        webview::js_literal(data));
    // The relative address resolves against the window's base_uri, which do_open sets to the
    // viewer route. A module runs only after the document is parsed, so it can stand in the head
    // and still find the elements of the body.
    page += fmt::format(R"~(<script type="module" src="{}"></script>)~", VIEWER_ENTRY_MODULE);
    page += "</head><body>";

    page += R"~(<div id="viewer">)~";
    // With a preview the picture shows at once from inline data, and the full image replaces it
    // later.
    page += fmt::format(R"~(<img id="mainImg" alt="" src="{}">)~", _esc(has_preview ? *options.thumb_data_uri : full_url));
    // Lies over the main image, transparent and deaf to the pointer, until the class "fade-in" is
    // set.
    page += R"~(<img id="slideNext" alt="" src="">)~";
    // Runs as soon as it is parsed, so it must come after mainImg. Without it the image would keep
    // the style sheet's opacity of 0.
    page += SHOW_ON_LOAD_SCRIPT;
    // Needs both mainImg and the data block to be in the document already, as it reads _fullUrl
    // straight away.
    if (has_preview)
        page += PREVIEW_SWAP_SCRIPT;
    page += "</div>";

    // The fields scroll in the body; the status line stands below it, so a message never lies
    // over a control.
    page += R"~(<div class="info-panel"><div class="info-body" id="infoBody">)~";
    page += fmt::format(R"~(<div class="stars" id="stars">{}</div>)~", stars_markup(meta.rating));
    page += fmt::format(R"~(<div><span class="lbl">File</span><div class="val" id="fileName" style="cursor:pointer")~"
                        R"~( title="Click to copy full path">{}</div></div>)~",
                        _esc(meta.name));
    page += fmt::format(R"~(<div><span class="lbl">Path</span><div class="val-sm" id="filePath" style="cursor:pointer")~"
                        R"~( title="Click to copy folder path">{}</div></div>)~",
                        _esc(meta.path));
    // Sizes that are not read yet are 0 and show as "0 x 0 px".
    page += fmt::format(R"~(<div class="row"><div><span class="lbl">Resolution</span><div class="val">{} x {} px</div></div>)~"
                        R"~(<div><span class="lbl">Date</span><div class="val">{}</div></div></div>)~",
                        meta.w, meta.h, _esc(meta.date));
    // Needs no escape: the text is either fixed or made of digits, signs, points, a comma and a
    // space.
    page += fmt::format(R"~(<div><span class="lbl">GPS</span><div class="val-sm" id="gpsVal">{}</div></div>)~",
                        viewer_gps_text(meta.gps_lat, meta.gps_lon));
    page += R"~(<div class="sep"></div>)~";
    // The relative position makes this div the frame of reference for the absolutely placed list,
    // whose "top:100%" then puts it right under the input.
    page += fmt::format(R"~(<div style="position:relative"><span class="lbl">POI</span>)~"
                        R"~(<input type="text" class="field-input" id="fPOI" value="{}" placeholder="Point of Interest")~"
                        R"~( autocomplete="off"><div id="poiDropdown" style="{}"></div></div>)~",
                        _esc(meta.poi), POI_DROPDOWN_STYLE);
    page += R"~(<div class="row">)~" + field_input("Country", "fCountry", meta.country, "Country") +
            field_input("State", "fState", meta.state, "State / Province") + "</div>";
    page += R"~(<div class="row">)~" + field_input("City", "fCity", meta.city, "City") +
            field_input("Subregion", "fSublocation", meta.sublocation, "Sublocation / area") + "</div>";
    page += R"~(<div class="sep"></div>)~";
    // HTML drops one line break directly after the opening textarea tag. The added one is what
    // gets dropped, so a text that itself begins with a line break keeps it.
    page += fmt::format(R"~(<div><span class="lbl">Keywords</span><textarea class="field-input kw-input" id="fKeywords")~"
                        R"~( rows="3" placeholder="#keyword1 #keyword2">)~" "\n" R"~({}</textarea></div>)~",
                        _esc(keyword_text(meta.keywords)));
    page += fmt::format(R"~(<div><span class="lbl">Description</span><textarea class="field-input" id="fDesc" rows="4")~"
                        R"~( placeholder="Scene description">)~" "\n" R"~({}</textarea></div>)~",
                        _esc(meta.description));
    // The row is written even without people, only hidden, so its id can be found on each page.
    page += fmt::format(R"~(<div id="personsRow" style="display:{};flex-wrap:wrap;gap:6px;align-items:center">)~"
                        R"~(<span class="lbl" style="width:100%">People</span>{}</div>)~",
                        meta.persons.empty() ? "none" : "flex", people);
    page += R"~(<button class="save-btn" id="saveBtn">Save changes</button>)~";
    page += R"~(<div class="sep"></div>)~";
    // ViewerMeta has no value for this switch, so the markup draws it switched off: grey, with the
    // knob 2 pixels from the left.
    page += R"~(<div style="display:flex;align-items:center;gap:8px;margin-bottom:6px">)~"
            R"~(<span style="font-size:11px;color:rgba(255,255,255,0.5)">Always skip AI analyze</span>)~"
            R"~(<div id="skipToggle" title="When enabled, AI analysis will always skip this image in batch runs")~"
            R"~( style="width:36px;height:20px;border-radius:10px;background:#555;cursor:pointer;position:relative;)~"
            R"~(transition:background 0.2s"><div id="skipKnob" style="width:16px;height:16px;border-radius:50%;)~"
            R"~(background:white;position:absolute;top:2px;left:2px;transition:left 0.2s"></div></div></div>)~";
    page += R"~(<div style="display:flex;gap:8px;flex-wrap:wrap">)~"
            R"~(<button class="action-btn" id="btnGeocode">Get location</button>)~"
            R"~(<button class="action-btn" id="btnAI">Get AI analysis</button></div>)~";
    page += "</div>";
    // Nothing may stand between these tags, not even a space: the style sheet hides the line
    // through ":empty".
    page += R"~(<div class="status" id="statusMsg"></div>)~";
    page += "</div>";

    page += R"~(<div class="top-buttons">)~";
    // The title holds a dash outside ASCII, written as raw UTF-8 to match the charset declared at
    // the top of the head.
    page += R"~(<button class="top-btn" id="cinemaBtn" title="Toggle cinema mode — hide metadata panel (Space)">)~";
    // Both icons are in the button from the start, the collapse icon hidden by its own style.
    page += CINEMA_ICONS;
    page += "</button>";
    page += R"~(<button class="top-btn" id="closeBtn" title="Close viewer (Esc)">&times;</button>)~";
    page += "</div>";
    page += R"~(<div class="slide-counter" id="slideCounter"></div>)~";
    page += "</body></html>\n";
    return page;
}

} // namespace vistaro
