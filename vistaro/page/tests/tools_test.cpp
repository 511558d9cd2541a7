// The tool layer in a real window with a recording host: the toolbar, selection by click,
// rectangle and Ctrl+A, the toolbar-button drag, the action bar and its progress, the trash
// dialog, the Personal Tag and the private-photo lock. Pointer and keys go through the browser's
// own input handling.
#include "vistaro/page/tests/page_fixture.hpp"
#include "vistaro/page/tests/page_input.hpp"

#include "webview/script_literal.hpp"
#include "webview/tests/web_test_kit.hpp"

#include <gdk/gdkkeysyms.h>
#include <gmock/gmock.h>

#include <future>
#include <utility>

namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using vistaro::testing::PageInput;
using vistaro::testing::PageTest;
using webview::js_literal;

// Closes a script element, carries an image whose error handler would set window.hacked, and ends
// with both kinds of quote. Put into the page as markup it would run, so tests that use it finish
// by checking that window.hacked is still undefined.
const std::string HOSTILE = "</script><img src=x onerror=\"window.hacked=1\">'\"";

// The card size and the columns of the stand-in grid below.
constexpr int CARD = 100;
// Cards repeat every 106 pixels both ways, so photo n stands in column n % 6 and row n / 6: photo
// 13 is in column 1 of row 2.
constexpr int COLUMNS = 6;

// Fixture for the tool tests. A test calls open_folder first, which opens the page and creates
// `input`, then lay_out_grid, whose positions photo_centre reads. Selections are mostly made
// through the page's own toggleImageSelection, while the gestures under test go through `input`.
class ToolsTest : public PageTest {
protected:
    // Opens a folder of `count` photos.
    void open_folder(int count)
    {
        // Both answers are offered before the page opens, so they are in place when it asks for
        // its startup folder.
        host->offer_value("get_startup_args", ordered_json{{"folder", "/f"}, {"subfolders", false}});
        host->offer_value("open_folder",
                          ordered_json{{"count", count}, {"port", 1}, {"base", "http://127.0.0.1:1/tok/7"}});
        open_page();
        // The count shows that the page has taken in the host's answer; only then is there a view
        // to lay out and a window ready for input.
        ASSERT_TRUE(wait_for_text("statusCount", std::to_string(count) + " images"));
        input.emplace(*app, window);
    }

    // Lays the view out as a plain grid of 100-pixel cards, six to a row under one group header,
    // with card elements for the first `shown` positions only (as a virtual grid keeps them). The
    // cards start right of the painter panels, which float over the grid's left part.
    void lay_out_grid(int shown)
    {
        // The header is record 0, so the photo at view position i is record i + 1 and has that key
        // in S.visibleCards too. With i = 13 the card is at x = 330 + 1 * 106 = 436 and y = 46 + 2
        // * 106 = 258. The test `n > shown` therefore keeps the header plus `shown` photos; the
        // others have a position but no element.
        push("(() => {"
             "  const scroll = S.scrollEl; scroll.replaceChildren(); S.visibleCards.clear();"
             "  const records = [{idx: -1, x: 10, y: 10, w: 600, h: 30, groupLabel: 'all'}];"
             "  S.viewIndices.forEach((idx, i) => records.push({idx, x: 330 + (i % " + std::to_string(COLUMNS) +
             ") * 106, y: 46 + Math.floor(i / " + std::to_string(COLUMNS) + ") * 106, w: 100, h: 100}));"
             // The page's own packed position list, made from the records.
             "  S.positions = S.positions.constructor.from(records);"
             "  scroll.style.height = (records[records.length - 1].y + 120) + 'px';"
             "  records.forEach((p, n) => {"
             "    if (n > " + std::to_string(shown) + ") return;"
             "    const card = document.createElement('div');"
             "    card.dataset.idx = String(p.idx);"
             "    card.style.cssText = `position:absolute;left:${p.x}px;top:${p.y}px;width:${p.w}px;height:${p.h}px;"
             "background:#ccc`;"
             "    scroll.appendChild(card); S.visibleCards.set(n, card);"
             "  });"
             "})()");
        settle();
    }

    // Returns the window coordinates of the centre of the element `selector`.
    std::pair<double, double> centre_of(const std::string& selector)
    {
        // The selector is passed as a script literal because it may hold quotes itself, as
        // click_tool's does.
        const json box = eval("(() => { const r = document.querySelector(" + js_literal(selector) +
                              ").getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; })()");
        return {box[0].get<double>(), box[1].get<double>()};
    }

    // Returns the window coordinates of the centre of photo `n` of the view (by its position).
    std::pair<double, double> photo_centre(int n)
    {
        // Adding 1 steps over the header record, and 50 is half a card. Record positions count
        // from the top of the scrolled content, so scrollTop is taken off. As no card element is
        // needed, this also works for photos without one.
        const json box = eval("(() => { const g = S.galleryEl.getBoundingClientRect(); const p = S.positions.at(" +
                              std::to_string(n + 1) + "); return [g.left + p.x + 50, g.top + p.y + 50 - "
                              "S.galleryEl.scrollTop]; })()");
        return {box[0].get<double>(), box[1].get<double>()};
    }

    // The set yields photos in the order they were selected, so they are sorted for comparison.
    // The comparison function makes the sort numeric; the default one goes by text and would put
    // 12 before 3.
    json selected() { return eval("[...S.selectedImages].sort((a, b) => a - b)"); }

    // Clicks the toolbar button of tool `name`.
    void click_tool(const std::string& name)
    {
        const auto [x, y] = centre_of("[data-tool=\"" + name + "\"]");
        input->click(x, y);
    }

    // Empty until open_folder has opened the page, since it is built from the app and its window.
    std::optional<PageInput> input;
};

// Each round starts with no tool, picks the trash tool and two photos, ends the tool in another
// way and then expects the same clean state. That state is what lets the next round's first click
// switch the tool on again.
TEST_F(ToolsTest, AToolButtonTogglesItsToolAndEveryWayOfEndingEmptiesTheSelection)
{
    open_folder(12);
    lay_out_grid(12);
    struct End {
        std::string name;
        std::string how;
    };
    // `how` is either a keyword the loop handles itself or the selector of an element to click.
    // Collapsing comes last because it hides the toolbar that the other rounds click on, and the
    // checks after the loop build on it.
    const End ends[] = {
        {"its own button again", "button"},
        {"another tool", "other"},
        {"Cancel", "#actionCancel"},
        {"collapsing the toolbar", "#toolbarCollapse"},
    };
    for (const auto& end : ends) {
        click_tool("trash");
        ASSERT_EQ(eval("S.activeTool"), json("trash")) << end.name;
        EXPECT_EQ(eval("document.querySelector('[data-tool=trash]').classList.contains('active') && "
                       "document.getElementById('gallery').classList.contains('tool-crosshair')"),
                  json(true))
            << end.name;
        // Selected through the page's function, so this test doesn't depend on how clicks on cards
        // are handled.
        push("toggleImageSelection(3); toggleImageSelection(5)");
        EXPECT_EQ(text_of("actionCount"), "2 images selected") << end.name;
        EXPECT_EQ(eval("document.getElementById('actionBar').classList.contains('visible')"), json(true));
        if (end.how == "button") {
            click_tool("trash");
        } else if (end.how == "other") {
            // Switching empties the selection but leaves the new tool active. The second click
            // ends that one as well, so that the checks shared by the four ways hold here too.
            click_tool("personal");
            EXPECT_EQ(eval("S.activeTool"), json("personal"));
            EXPECT_EQ(selected(), json::array());
            click_tool("personal");
        } else {
            const auto [x, y] = centre_of(end.how);
            input->click(x, y);
        }
        EXPECT_EQ(eval("S.activeTool"), json(nullptr)) << end.name;
        EXPECT_EQ(selected(), json::array()) << end.name;
        // One query covers both leftovers: marks on cards and a button still shown as active.
        EXPECT_EQ(eval("document.querySelectorAll('.tool-selected, .tool-btn.active').length"), json(0)) << end.name;
        EXPECT_EQ(eval("document.getElementById('actionBar').classList.contains('visible')"), json(false));
    }
    EXPECT_EQ(eval("document.getElementById('toolbar').classList.contains('collapsed') && "
                   "document.getElementById('toolbarStrip').classList.contains('shown')"),
              json(true));
    // Once the toolbar has folded away, the strip brings it back.
    ASSERT_TRUE(wait_for("document.getElementById('toolbar').offsetWidth === 0"));
    // Measured only now, because the strip's place is wanted as it is after the toolbar has
    // folded.
    const auto [x, y] = centre_of("#toolbarStrip");
    input->click(x, y);
    EXPECT_EQ(eval("S.toolbarVisible && !document.getElementById('toolbar').classList.contains('collapsed')"),
              json(true));
}

// Sixty photos make ten rows, but only the first 24 get card elements, so the selection has to
// come from positions and not from what is drawn.
TEST_F(ToolsTest, ARectangleSelectsWhatItTouchesAlsoScrolledAwayAndAShortMoveIsNoRectangle)
{
    open_folder(60);
    lay_out_grid(24);
    // The content is 1120 pixels high (the last row at 1000 plus 120), so a limit of 300 makes the
    // gallery scroll.
    push("S.galleryEl.style.maxHeight = '300px'");
    settle();
    click_tool("keyword");
    // Photo 59 has no card element and lies far from the rectangle. Its staying selected to the
    // end shows that a rectangle adds to the selection and doesn't replace it.
    push("toggleImageSelection(59)");

    // Moved less than 8 pixels: no rectangle, nothing selected.
    const auto [x0, y0] = photo_centre(0);
    // Seven pixels on each axis is about 9.9 along the diagonal and must still start no rectangle,
    // so this pins a limit that is judged per axis.
    input->press(x0, y0);
    input->move(x0 + 7, y0 + 7);
    EXPECT_EQ(eval("document.querySelectorAll('.selection-rect').length"), json(0));
    input->release(x0 + 7, y0 + 7);
    EXPECT_EQ(selected(), json::array({59}));

    // Scrolled down by two rows: photos 0 to 11 are above the view. A rectangle from photo 13 up
    // past the gallery's top edge selects the column above it through the computed positions.
    push("S.galleryEl.scrollTop = 212");
    settle();
    // Two rows are 2 * 106 = 212 pixels, so photo 13 now starts 258 - 212 = 46 pixels below the
    // gallery's top and its centre is at 96.
    const auto [x13, y13] = photo_centre(13);
    input->press(x13, y13);
    // Sixty pixels up is still inside the gallery, at 36 from its top, and well past the limit, so
    // the rectangle must be showing.
    input->move(x13 + 5, y13 - 60);
    EXPECT_EQ(eval("document.querySelectorAll('.selection-rect').length"), json(1));
    // This ends 154 pixels above the gallery's top, which is 308 - 250 = 58 in the content. Photo
    // 1 covers 46 to 146 there, so it is touched, while the header ends at 40 and is not. Sideways
    // the pointer moves from 486 to 491, inside the column from 436 to 536.
    input->move(x13 + 5, y13 - 250);
    input->release(x13 + 5, y13 - 250);
    EXPECT_EQ(eval("document.querySelectorAll('.selection-rect').length"), json(0));
    EXPECT_EQ(selected(), json::array({1, 7, 13, 59}));
    EXPECT_EQ(text_of("actionCount"), "4 images selected");
    // Keys are one above the photo: 14 is photo 13, and 15 is photo 14, its right-hand neighbour,
    // which starts at 542 and stays outside the rectangle.
    EXPECT_EQ(eval("S.visibleCards.get(14).classList.contains('tool-selected')"), json(true));
    EXPECT_EQ(eval("S.visibleCards.get(15).classList.contains('tool-selected')"), json(false));
    // No text got selected by the drag.
    EXPECT_EQ(eval("String(window.getSelection())"), json(""));
}

// Three drags of toolbar buttons: onto a photo, onto nothing, and back to where it began. Since a
// release on the pressed button also makes a click, the test checks both that such a click is
// ignored after a drag and that a later one counts.
TEST_F(ToolsTest, DraggingAPainterButtonOntoAPhotoSwitchesToItAndOnlyItsOwnReleaseClickIsSwallowed)
{
    open_folder(12);
    lay_out_grid(12);
    // Another painter tool with a selection of its own is active first, so that the drop has
    // something to switch from and to empty.
    click_tool("location");
    push("toggleImageSelection(1)");

    const auto [kx, ky] = centre_of("[data-tool=keyword]");
    const auto [px, py] = photo_centre(2);
    input->press(kx, ky);
    // Four pixels are too few to begin a drag, so no ghost may appear yet.
    input->move(kx + 4, ky + 4);
    EXPECT_EQ(eval("document.querySelectorAll('.tool-drag-ghost').length"), json(0));
    // A stop halfway gives the page a move between the button and the photo, as a real drag would.
    input->move((kx + px) / 2, (ky + py) / 2);
    input->move(px, py);
    EXPECT_EQ(eval("document.querySelectorAll('.tool-drag-ghost').length"), json(1));
    // Key 3 is photo 2, the one under the pointer.
    EXPECT_EQ(eval("S.visibleCards.get(3).classList.contains('drag-over')"), json(true));
    input->release(px, py);
    EXPECT_EQ(eval("S.activeTool"), json("keyword"));
    EXPECT_EQ(selected(), json::array());
    EXPECT_EQ(eval("document.querySelectorAll('.tool-drag-ghost, .drag-over').length"), json(0));

    // A drag of the Location button released off every card changes nothing and leaves the
    // user's next click alone.
    const auto [lx, ly] = centre_of("[data-tool=location]");
    const auto [sx, sy] = centre_of("#statusCount");
    input->drag(lx, ly, sx, sy);
    EXPECT_EQ(eval("S.activeTool"), json("keyword"));
    // If the page were still waiting to swallow a click after the drag that ended elsewhere, this
    // one would be lost and the tool would stay on keyword.
    click_tool("trash");
    EXPECT_EQ(eval("S.activeTool"), json("trash"));

    // A drag that comes back to its own button: the click of its release toggles nothing.
    input->press(lx, ly);
    // Forty pixels make it a drag although it ends where it started. Were its click let through,
    // the Location button would take over from the trash tool.
    input->move(lx + 40, ly + 40);
    input->move(lx, ly);
    input->release(lx, ly);
    EXPECT_EQ(eval("S.activeTool"), json("trash"));
    click_tool("trash");
    EXPECT_EQ(eval("S.activeTool"), json(nullptr));
}

// The same key is pressed in one focused field under three conditions: no tool, a tool active, and
// a tool's selection cleared with an overlay open. Both the field's own selection and the photos
// are watched, to see who took the key.
TEST_F(ToolsTest, CtrlASelectsTheViewOnlyWithAToolActiveAlsoInsideAField)
{
    open_folder(10);
    // Photo 4 is private and taken out of the view by hand, so a select-all that went by the
    // folder and not by the view would show up as ten photos.
    push("S.metadata[4] = {idx: 4, personal: 1}; S.viewIndices = [0, 1, 2, 3, 5, 6, 7, 8, 9];");
    lay_out_grid(10);
    // The field's text is ten characters long and the caret stands at 0, so the field's own
    // select-all reads as 0 to 10 and an untouched field as 0 to 0.
    push("(() => { const f = document.createElement('input'); f.id = 'painterField'; f.value = 'some words';"
         " document.body.appendChild(f); f.focus(); f.setSelectionRange(0, 0); })()");
    settle();
    const std::string field_selection = "[document.activeElement.id, painterField.selectionStart, "
                                        "painterField.selectionEnd]";

    input->key(GDK_KEY_a, GDK_CONTROL_MASK);
    EXPECT_EQ(eval(field_selection), json::array({"painterField", 0, 10})) << "the field's own select-all";
    EXPECT_EQ(selected(), json::array());

    // The caret is reset to undo the first key press, and the focus is given back last, so that
    // the key again goes to the field.
    push("painterField.setSelectionRange(0, 0); activateTool('trash'); painterField.focus()");
    input->key(GDK_KEY_a, GDK_CONTROL_MASK);
    EXPECT_EQ(selected(), json::array({0, 1, 2, 3, 5, 6, 7, 8, 9}));
    EXPECT_EQ(eval(field_selection), json::array({"painterField", 0, 0}));
    EXPECT_EQ(text_of("actionCount"), "9 images selected");

    // While the Corrupt Image Manager is open the key is its own.
    push("clearToolSelection(); const o = document.createElement('div'); o.id = 'cimOverlay';"
         " o.className = 'visible'; document.body.appendChild(o); painterField.focus()");
    // The selection was emptied beforehand, so finding it empty now means that the key selected no
    // photos.
    input->key(GDK_KEY_a, GDK_CONTROL_MASK);
    EXPECT_EQ(selected(), json::array());
}

// Deletes two photos of which the host manages one. The host's answer is held back until the test
// lets it go, so that the busy state can be looked at in between.
TEST_F(ToolsTest, TheTrashDialogShowsNamesAsTextAndTakesOutOnlyWhatTheHostDeleted)
{
    // A shared future can be copied into the handler. The promise stays with the test: if an
    // assertion ends the test early, destroying the promise also makes the future ready, and the
    // handler doesn't wait forever.
    auto release = std::make_shared<std::promise<void>>();
    auto released = release->get_future().share();
    host->offer("delete_images", [released](const json&) {
        released.wait();
        return ordered_json{{"deleted", 1}, {"deleted_indices", {3}}, {"errors", {{{"idx", 5}, {"error", "busy"}}}}};
    });
    open_folder(100);
    // js_literal keeps the name one string in this script, so whatever happens to its markup later
    // is the page's own doing.
    push("onMetadataBatch([{idx: 3, name: " + js_literal(HOSTILE) + "}, {idx: 5, name: 'b.jpg'}], -1)");
    lay_out_grid(30);
    click_tool("trash");
    // Photo 5 goes first on purpose: the thumbnails and the host call below are expected in the
    // order of selection, not sorted.
    push("toggleImageSelection(5); toggleImageSelection(3)");
    const auto [ax, ay] = centre_of("#actionApply");
    input->click(ax, ay);
    ASSERT_TRUE(wait_for("document.getElementById('trashDialog').classList.contains('shown')"));
    EXPECT_EQ(text_of("trashCount"), "2");
    // getAttribute gives the address as the page wrote it: the folder's base, the photo's index
    // and a width of 80.
    EXPECT_EQ(eval("[...document.querySelectorAll('#trashThumbGrid img')].map(i => [i.getAttribute('src'), i.alt, "
                   "i.loading])"),
              json::array({json::array({"http://127.0.0.1:1/tok/7/thumb/5?w=80", "b.jpg", "lazy"}),
                           json::array({"http://127.0.0.1:1/tok/7/thumb/3?w=80", HOSTILE, "lazy"})}));
    EXPECT_EQ(eval("[...document.querySelectorAll('.trash-caption')].map(c => c.textContent + '|' + c.title)"),
              json::array({"b.jpg|b.jpg", HOSTILE + "|" + HOSTILE}));

    // Cancel keeps the tool and its selection.
    auto [cx, cy] = centre_of("#trashCancel");
    input->click(cx, cy);
    EXPECT_EQ(eval("!document.getElementById('trashDialog').classList.contains('shown') && S.activeTool"),
              json("trash"));
    EXPECT_EQ(selected(), json::array({3, 5}));

    // Reopens the dialog for the selection that Cancel left in place.
    push("showTrashDialog()");
    auto [dx, dy] = centre_of("#trashConfirm");
    input->click(dx, dy);
    ASSERT_TRUE(wait_for("document.getElementById('actionBar').classList.contains('busy')"));
    EXPECT_EQ(text_of("actionProgressText"), "Moving 2 images to Recycle Bin...");
    // The handler is still waiting, so the bar has to reach 70 percent without any answer from the
    // host.
    ASSERT_TRUE(wait_for("document.getElementById('actionProgressFill').style.width === '70%'"));
    release->set_value();
    ASSERT_TRUE(wait_for("S.activeTool === null"));
    EXPECT_THAT(host->calls(), ::testing::Contains("delete_images [[5,3]]"));
    // Only photo 3 leaves: 100 - 1 = 99. Photo 5 was reported as busy and stays in the view,
    // though it was part of the same request.
    EXPECT_EQ(eval("[S.viewIndices.length, S.viewIndices.includes(3), S.viewIndices.includes(5), S.totalImages, "
                   "S.metadata[3]._deleted]"),
              json::array({99, false, true, 99, true}));
    EXPECT_EQ(text_of("statusCount"), "99 / 99 images");
    // No class at all means that the bar is neither busy nor visible any more.
    EXPECT_EQ(eval("document.getElementById('actionBar').className"), json(""));
    // The host pushes photo 3 again: it stays out.
    push("onMetadataBatch([{idx: 3, name: 'again'}], -1); onLoadingComplete()");
    settle();
    EXPECT_EQ(eval("S.viewIndices.includes(3)"), json(false));
    EXPECT_EQ(eval("window.hacked === undefined"), json(true));
}

// Runs the tool twice: on two unmarked photos while private ones are hidden, then on one of them,
// now private, while they are shown. The flag sent to the host must turn from true to false.
TEST_F(ToolsTest, ThePersonalTagMarksUnlessAllArePrivateAndMarkedPhotosVanishWhileLocked)
{
    webview::App* const page_app = &*app;
    webview::WindowId* const page_window = &window;
    host->offer("toggle_personal", [page_app, page_window](const json& args) {
        // The host writes the marks and pushes the new records before it answers.
        json records = json::array();
        // args[0] holds the photo indices and args[1] whether to mark or unmark them.
        for (const auto& idx : args[0])
            records.push_back({{"idx", idx}, {"personal", args[1].get<bool>() ? 1 : 0}});
        // Pushed while the page's call is still open, so the page has to cope with photos turning
        // private before the tool has finished.
        page_app->evaluate(*page_window, "onMetadataBatch(" + webview::js_literal(records) + ", -1)");
        return ordered_json{{"updated", records.size()}, {"errors", json::array()}};
    });
    open_folder(6);
    push("onMetadataBatch([{idx: 1, personal: 0}, {idx: 2, personal: 0}], -1)");
    lay_out_grid(6);
    click_tool("personal");
    push("toggleImageSelection(1); toggleImageSelection(2); toolApply()");
    ASSERT_TRUE(wait_for("S.activeTool === null"));
    // Neither photo was private, so the request is to mark them.
    EXPECT_THAT(host->calls(), ::testing::Contains("toggle_personal [[1,2],true]"));
    // The pushed private records leave the view before the next paint.
    ASSERT_TRUE(wait_for("S.viewIndices.length === 4"));
    EXPECT_EQ(eval("S.viewIndices"), json::array({0, 3, 4, 5}));

    // Unlocked, a selection of private photos only is unmarked.
    push("S.showPersonal = true");
    // Photo 2 still carries its mark from the first half. Everything selected is thus private, and
    // the host is asked to take the mark off.
    click_tool("personal");
    push("toggleImageSelection(2); toolApply()");
    ASSERT_TRUE(wait_for("S.activeTool === null"));
    EXPECT_THAT(host->calls(), ::testing::Contains("toggle_personal [[2],false]"));
}

// Tries two passwords that fail for different reasons, then the right one, then locks again. Host
// calls are counted over the whole run, so an extra or missing question shows in the total.
TEST_F(ToolsTest, TheLockAsksEveryTimeSaysWhyItStaysClosedAndNeverKeepsThePassword)
{
    // The plain part is a marker that is easy to search the page for; the rest checks that quotes
    // and markup reach the host unchanged, since the handler compares the whole text.
    const std::string secret = "s3cret " + HOSTILE;
    host->offer("check_private_password", [secret](const json& args) {
        const std::string text = args[0].get<std::string>();
        if (text == secret)
            return ordered_json{{"ok", true}};
        // Typing "unset" makes the host answer as if no password had been set, which the page must
        // explain with a different message.
        if (text == "unset")
            return ordered_json{{"ok", false}, {"reason", "no_password"}};
        return ordered_json{{"ok", false}, {"reason", "wrong"}};
    });
    open_folder(3);
    push("onMetadataBatch([{idx: 1, personal: 1}], -1)");
    settle();
    EXPECT_EQ(eval("document.getElementById('togglePersonal').title"),
              json("Personal images hidden — click to unlock"));
    const auto [lx, ly] = centre_of("#togglePersonal");

    struct Try {
        std::string typed;
        std::string toast;
    };
    const Try tries[] = {{"nope", "Wrong password"}, {"unset", "Set a password in Ortelo Settings > General first"}};
    for (const auto& attempt : tries) {
        input->click(lx, ly);
        ASSERT_TRUE(wait_for("document.getElementById('privateDialog').classList.contains('shown') && "
                             "document.activeElement.id === 'privatePasswordInput'"));
        push("document.getElementById('privatePasswordInput').value = " + js_literal(attempt.typed));
        // Escape must leave this dialog open; Return then submits what was entered.
        input->key(GDK_KEY_Escape);
        EXPECT_EQ(eval("document.getElementById('privateDialog').classList.contains('shown')"), json(true));
        input->key(GDK_KEY_Return);
        ASSERT_TRUE(wait_for("[...document.querySelectorAll('.toast')].some(t => t.textContent === " +
                             js_literal(attempt.toast) + ")"))
            << attempt.typed;
        // After a refusal the dialog is closed, the photos stay hidden and the field is emptied,
        // so the next attempt starts from nothing.
        EXPECT_EQ(eval("!document.getElementById('privateDialog').classList.contains('shown') && !S.showPersonal && "
                       "document.getElementById('privatePasswordInput').value === ''"),
                  json(true));
    }

    input->click(lx, ly);
    ASSERT_TRUE(wait_for("document.getElementById('privateDialog').classList.contains('shown')"));
    push("document.getElementById('privatePasswordInput').value = " + js_literal(secret));
    // The button is used this time, as the failed attempts went through the Return key.
    const auto [ux, uy] = centre_of("#privateUnlock");
    input->click(ux, uy);
    ASSERT_TRUE(wait_for("S.showPersonal === true"));
    EXPECT_EQ(eval("S.viewIndices"), json::array({0, 1, 2}));
    EXPECT_EQ(eval("[document.getElementById('togglePersonal').classList.contains('active'), "
                   "document.getElementById('togglePersonal').title]"),
              json::array({true, "Personal images unlocked — click to lock"}));
    // Text entered in a field is not part of outerHTML, so the field's value is checked
    // separately.
    EXPECT_EQ(eval("document.documentElement.outerHTML.includes('s3cret') || "
                   "document.getElementById('privatePasswordInput').value !== ''"),
              json(false));

    // Locking asks nothing and hides at once.
    const int asked = host->count("check_private_password");
    input->click(lx, ly);
    // Read right after the click without waiting: the private photo 1 must already be out of the
    // view.
    EXPECT_EQ(eval("[S.showPersonal, S.viewIndices]"), json::array({false, json::array({0, 2})}));
    EXPECT_EQ(eval("document.getElementById('togglePersonal').title"),
              json("Personal images locked — click to unlock"));
    EXPECT_EQ(host->count("check_private_password"), asked);
    // Each unlock probed the host first: three unlocks, three probes and three passwords.
    EXPECT_EQ(asked, 6);
    EXPECT_EQ(eval("window.hacked === undefined"), json(true));
}

} // namespace
