// The Corrupt Image Manager in the real page with a recording host: the list and its marks, the
// selection and Ctrl+A, previews, analysis, deletion through the confirmation boxes, the folder
// scan, the 1-star list and the hand-over to Kestrin; texts from the host shown as text.
#include "vistaro/page/tests/page_fixture.hpp"
#include "vistaro/page/tests/page_input.hpp"

#include "webview/script_literal.hpp"
#include "webview/tests/web_test_kit.hpp"

#include <gdk/gdkkeysyms.h>
#include <gmock/gmock.h>

#include <condition_variable>
#include <set>

namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using vistaro::testing::HOSTILE;
using vistaro::testing::PageTest;
using webview::js_literal;

// Returns a registry record of `path` in the host's shape, never analysed, with `extra` set.
ordered_json record(const std::string& folder, const std::string& name, const ordered_json& extra = ordered_json::object())
{
    // The null fields are what the manager shows as unknown: "?" for size and dimensions, "—" for
    // the three checks.
    ordered_json r{{"filepath", folder + "/" + name}, {"name", name}, {"folder", folder},
                   {"detection_date", "2026-01-02 03:04:05"}, {"file_size", nullptr}, {"acknowledged", 0},
                   {"width", nullptr}, {"height", nullptr}, {"exiftool_ok", nullptr}, {"exiftool_error", nullptr},
                   {"has_soi", nullptr}, {"has_eoi", nullptr}, {"decoder_ok", nullptr},
                   {"decoder_warnings", nullptr}, {"analysed_date", nullptr}};
    // Assigning to a key that exists replaces its value in place, so the field order stays as
    // above; an unknown key is appended.
    for (const auto& [key, value] : extra.items())
        r[key] = value;
    return r;
}

// Returns records "0.jpg" to "N-1.jpg" of folder /p.
ordered_json records(int n)
{
    // Set up as an array explicitly, so that zero records would give [] and not null.
    ordered_json list = ordered_json::array();
    for (int i = 0; i < n; ++i)
        list.push_back(record("/p", std::to_string(i) + ".jpg"));
    return list;
}

// Host answers the test lets through one by one, by key. Safe from any thread.
class Gate {
public:
    // Waits until `key` is released (at most the kit's limit).
    void wait(const std::string& key)
    {
        // The predicate is checked before sleeping, so a key released earlier lets the call
        // through at once. The result is dropped: after the limit the call answers anyway, and a
        // forgotten release shows up in the expectations instead of as a hang.
        std::unique_lock held{lock_};
        (void)released_change_.wait_for(held, webview::testing::WAIT_LIMIT, [&] { return released_.contains(key); });
    }
    // Lets the calls waiting for `key` (and later ones) answer.
    void release(const std::string& key)
    {
        {
            // The lock ends before the notification, so a woken waiter does not run straight into
            // a mutex still held here.
            const std::lock_guard held{lock_};
            released_.insert(key);
        }
        // Every waiter has to wake, because they share one condition variable while waiting for
        // different keys; those whose key is still closed go back to sleep.
        released_change_.notify_all();
    }

private:
    // Guards `released_`, which is read by the waiting host calls and written by the test.
    std::mutex lock_;
    std::condition_variable released_change_;
    std::set<std::string> released_;
};

// Confirmation boxes that answer as told and remember what they were asked.
class ScriptedConfirm final : public webview::ConfirmBoxes {
public:
    void confirm(webview::WindowId, const std::string& message, std::function<void(bool)> answer) override
    {
        // The question is recorded and answered within this call, so `reply` must be set before
        // the button that asks is pressed.
        asked.push_back(message);
        answer(reply);
    }
    std::vector<std::string> asked;
    bool reply = true;
};

// Drives the manager through its real elements and reads results back from the page. The gate
// holds chosen host answers so that a test can change the selection or the list while they are
// out.
class CorruptManagerTest : public PageTest {
protected:
    void SetUp() override
    {
        // A skip in the base set-up returns from that function alone, so it has to be checked here
        // before the host and the app are used.
        PageTest::SetUp();
        if (IsSkipped())
            return;
        // Defaults for every test; one that needs other previews offers the same call again, and
        // the later offer is the one that answers.
        host->offer_value("get_startup_args", ordered_json{{"folder", ""}, {"subfolders", false}});
        host->offer_value("get_corrupt_preview", ordered_json{{"thumb_b64", nullptr}, {"quick_b64", nullptr}});
        app->set_confirm_boxes(boxes);
    }

    void TearDown() override
    {
        // Opens every key the tests wait on, so that a test that stopped early at a failed
        // assertion leaves no host call blocked during the base tear-down. A new key used with the
        // gate belongs in this list.
        for (const char* key : {"A", "B", "C", "D", "rB"})
            gate.release(key);
        PageTest::TearDown();
    }

    // Opens the page and the manager through the View menu; waits for its status line.
    void open_manager(const std::string& status)
    {
        open_page();
        // Replaces the page's alert by a recorder, so that messages can be read from
        // `window.alerts` and no dialog interrupts the run. It must follow `open_page`, since the
        // replacement lives in the loaded page.
        push("window.alerts = []; window.alert = (text) => window.alerts.push(text);");
        push("document.querySelector('[data-menu=viewMenu]').click();"
             "document.querySelector('[data-action=corrupt-files]').click();");
        // A failed assertion here leaves this helper but not the calling test, which goes on with
        // its next line.
        ASSERT_TRUE(wait_for_status(status)) << text_of("cimStatus");
    }

    bool wait_for_status(const std::string& status) { return wait_for_text("cimStatus", status); }

    // Clicks row `row` with the keys named in `keys` ("shift", "ctrl", "meta").
    void click(int row, const std::string& keys = "")
    {
        // Gives the JavaScript words true or false for the event below. It searches for a
        // substring, so "shift ctrl" holds both keys.
        const auto held = [&](const char* key) { return keys.find(key) != std::string::npos ? "true" : "false"; };
        push(std::string{"document.querySelectorAll('#cimTableBody tr')["} + std::to_string(row) +
             "].dispatchEvent(new MouseEvent('click', {bubbles: true, shiftKey: " + held("shift") +
             ", ctrlKey: " + held("ctrl") + ", metaKey: " + held("meta") + "}));");
    }

    // Returns the selected rows as the table marks them.
    json selected_rows()
    {
        // A selected row contributes its index and any other row nothing, so the result is a list
        // of row numbers in ascending order.
        return eval("[...document.querySelectorAll('#cimTableBody tr')].flatMap((r, i) => "
                    "r.classList.contains('selected') ? [i] : [])");
    }

    // Returns each row's cell texts.
    json cells() { return eval("[...document.querySelectorAll('#cimTableBody tr')].map(r => [...r.cells].map(c => c.textContent))"); }

    // Returns the label and state of the button `id` as "label" or "label (off)".
    std::string button(const std::string& id)
    {
        return eval("(b => b.textContent + (b.disabled ? ' (off)' : ''))(document.getElementById('" + id + "'))")
            .get<std::string>();
    }

    // Runs an action button.
    void press(const std::string& id) { push("document.getElementById('" + id + "').click();"); }

    // Waits until every host call has answered and its answer has reached the page.
    void answered()
    {
        // Meant for checks that something has not changed, where there is no new page state to
        // wait for: first the host side finishes, then the page gets its turn to handle the
        // answers.
        ASSERT_TRUE(webview::testing::wait_for_calls(*app));
        settle();
    }

    // A member and not a local of the test, because host callbacks capture the fixture and may
    // still be waiting on it when the test body has ended.
    Gate gate;
    // Shared with the app, so a test can change the reply and read the questions while the page is
    // running.
    std::shared_ptr<ScriptedConfirm> boxes = std::make_shared<ScriptedConfirm>();
};

// Opens the manager twice, first on an empty registry and then on three records covering failed,
// unknown and good checks, to show that each opening fetches the list afresh.
TEST_F(CorruptManagerTest, TheViewMenuOpensTheRegistryListWithItsMarksAndTheHostsTextsAsText)
{
    int openings = 0;
    host->offer("get_corrupt_images", [&openings](const json&) {
        if (openings++ == 0)
            return ordered_json::array();
        return ordered_json::array({
            record("/p/" + HOSTILE, HOSTILE + ".jpg",
                   {{"file_size", 1536}, {"width", 0}, {"height", 0}, {"exiftool_ok", 0}, {"has_soi", 1},
                    {"has_eoi", 0}, {"decoder_ok", 0}}),
            record("/p", "never.jpg"),
            record("/p", "fine.jpg",
                   {{"file_size", 1048576}, {"width", 640}, {"height", 480}, {"exiftool_ok", 1}, {"has_soi", 1},
                    {"has_eoi", 1}, {"decoder_ok", 1}}),
        });
    });
    open_manager("No corrupt images");
    EXPECT_EQ(eval("S.corruptManagerOpen && document.getElementById('cimOverlay').classList.contains('visible')"), json(true));
    EXPECT_EQ(eval("getComputedStyle(document.getElementById('cimEmpty')).display !== 'none'"), json(true));
    EXPECT_EQ(eval("document.getElementById('cimEmpty').innerHTML"),
              json("No corrupt images detected.<br>Images with 0×0 resolution are automatically tracked here."));
    EXPECT_EQ(button("cimBtnAnalyse"), "Analyse (off)");
    EXPECT_EQ(button("cimBtnShow1Star"), "Show 1-star rated");

    push("document.querySelector('#cimOverlay .cim-close').click();");
    // Joined with "or", so false means that both the state flag and the visible overlay are gone.
    EXPECT_EQ(eval("S.corruptManagerOpen || document.getElementById('cimOverlay').classList.contains('visible')"), json(false));
    push("menuAction('corrupt-files')");
    ASSERT_TRUE(wait_for_status("3 corrupt images"));
    const json rows = cells();
    // 1536 bytes are 1.5 KB and show rounded as "2 KB". A width and height of 0 are known values
    // and show as 0×0, unlike null. A start marker without an end marker (1 and 0) gives a single
    // failed mark.
    EXPECT_EQ(rows[0], json({HOSTILE + ".jpg", "/p/" + HOSTILE, "2 KB", "0×0", "✗", "✗", "✗"}));
    EXPECT_EQ(rows[1], json({"never.jpg", "/p", "?", "?", "—", "—", "—"}));
    EXPECT_EQ(rows[2], json({"fine.jpg", "/p", "1.0 MB", "640×480", "✓", "✓", "✓"}));
    // Leaves out the name, folder and size cells; what remains is the dimensions and the three
    // checks, so 0×0 is marked as failed and unknown dimensions as not available.
    EXPECT_EQ(eval("[...document.querySelectorAll('#cimTableBody tr')].map(r => [...r.cells].slice(3).map(c => c.className))"),
              json::parse(R"([["cim-check-fail","cim-check-fail","cim-check-fail","cim-check-fail"],
                              ["cim-check-na","cim-check-na","cim-check-na","cim-check-na"],
                              ["cim-check-ok","cim-check-ok","cim-check-ok","cim-check-ok"]])"));
    EXPECT_EQ(eval("document.querySelector('#cimTableBody td').title"), json(HOSTILE + ".jpg"));
    EXPECT_EQ(eval("[...document.querySelectorAll('#cimTable th')].map(h => h.title)[6]"), json("Decoder warnings from libvips"));
    EXPECT_EQ(eval("getComputedStyle(document.getElementById('cimEmpty')).display"), json("none"));
    // Identity, not equality: the list shown is the corrupt list itself, so a change to one is a
    // change to the other.
    EXPECT_EQ(eval("S.cim.data === S.cim.corruptData"), json(true));
    // In JavaScript this yields the image count when `hacked` is undefined and false otherwise.
    // The boolean false does not equal the JSON number 0, so one comparison covers both
    // conditions.
    EXPECT_EQ(eval("window.hacked === undefined && document.querySelectorAll('img').length"), json(0));
    EXPECT_EQ(host->count("get_corrupt_images"), 2);
}

// Follows one selection through plain, shift, meta and select-all input, then checks who receives
// the key before and after the manager is closed.
TEST_F(CorruptManagerTest, ClicksSelectRangesAndCtrlAIsTheManagersAloneWhileItIsOpen)
{
    host->offer_value("get_corrupt_images", records(6));
    host->offer_value("get_corrupt_preview", ordered_json{{"thumb_b64", "QUJD"}, {"quick_b64", nullptr}});
    open_manager("6 corrupt images");
    // Stands in for the gallery's shortcut: it counts the Ctrl+A presses that get as far as the
    // document.
    push("window.galleryKeys = 0;"
         "document.addEventListener('keydown', (e) => { if (e.ctrlKey && e.key === 'a') window.galleryKeys += 1; });");

    click(2);
    click(5, "shift");
    // The plain click on row 2 sets the anchor and the shift click on row 5 extends from it, which
    // gives four rows.
    EXPECT_EQ(selected_rows(), json({2, 3, 4, 5}));
    EXPECT_EQ(button("cimBtnAnalyse"), "Analyse (4)");
    EXPECT_EQ(button("cimBtnDelete"), "Delete image(s) (4)");
    EXPECT_EQ(button("cimBtnRepairBatch"), "Try Kestrin (4)");
    EXPECT_EQ(button("cimBtnOpenPath"), "Open path (off)");
    click(3, "meta");
    // The meta click takes row 3 out of the range and leaves the rest. It also makes row 3 the
    // last clicked row, which the select-all check below relies on.
    EXPECT_EQ(selected_rows(), json({2, 4, 5}));
    // With several rows selected, the details and the previews belong to the first selected one,
    // here row 2.
    EXPECT_EQ(eval("[...document.querySelectorAll('#cimInfo div')].map(d => d.textContent)"),
              json({"3 images selected", "/p/2.jpg", "Detected: 2026-01-02 03:04:05"}));
    ASSERT_TRUE(wait_for("document.querySelector('#cimThumbBox img') !== null"));
    EXPECT_EQ(eval("document.querySelector('#cimThumbBox img').getAttribute('src')"), json("data:image/jpeg;base64,QUJD"));
    // The host gave null for this preview, so its box holds a placeholder while the other box
    // shows its picture.
    EXPECT_EQ(eval("document.querySelector('#cimQuickBox .cim-placeholder').innerHTML"), json("Cannot<br>decode"));
    EXPECT_EQ(eval("[document.getElementById('cimThumbBox').title, document.getElementById('cimQuickBox').title]"),
              json({"Click to regenerate EXIF thumbnail", "Click to open image"}));
    EXPECT_THAT(host->calls(), ::testing::Contains("get_corrupt_preview [\"/p/2.jpg\"]"));

    // Ctrl+A from the keyboard: the manager takes every row, the gallery's listener never sees
    // the key and the page's own select-all does not run.
    push("window.keyUps = 0; window.addEventListener('keyup', () => { window.keyUps += 1; });");
    settle();
    // Real keyboard input is needed here: an event dispatched by script would not start the
    // browser's own select-all, so the empty text selection checked below would prove nothing.
    vistaro::testing::PageInput{*app, window}.key(GDK_KEY_a, GDK_CONTROL_MASK);
    // The key's release serves as the signal that its press has been handled, since the press
    // itself is kept from the page's listeners.
    ASSERT_TRUE(wait_for("window.keyUps === 1"));
    EXPECT_EQ(selected_rows(), json({0, 1, 2, 3, 4, 5}));
    // Selecting all leaves the anchor where the last click put it.
    EXPECT_EQ(eval("S.cim.lastClicked"), json(3));
    EXPECT_EQ(button("cimBtnOpenPath"), "Open path (off)");
    EXPECT_EQ(eval("window.galleryKeys"), json(0));
    EXPECT_EQ(eval("window.getSelection().toString()"), json(""));

    // Meta+A too; once the manager is closed the key is the page's again.
    click(2);
    const std::string meta_a = "document.body.dispatchEvent(new KeyboardEvent('keydown', "
                               "{key: 'a', metaKey: true, bubbles: true, cancelable: true}))";
    // `dispatchEvent` returns false when a listener cancelled the event. The plain click before it
    // cut the selection to row 2, so six selected rows must come from this key.
    EXPECT_EQ(eval(meta_a), json(false));  // its default action prevented
    EXPECT_EQ(selected_rows(), json({0, 1, 2, 3, 4, 5}));
    push("closeCIM()");
    settle();
    vistaro::testing::PageInput{*app, window}.key(GDK_KEY_a, GDK_CONTROL_MASK);
    ASSERT_TRUE(wait_for("window.keyUps === 2"));
    // The count goes from 0 to 1 with the manager closed, which also shows that the listener
    // worked all along.
    EXPECT_EQ(eval("window.galleryKeys"), json(1));
    EXPECT_EQ(eval(meta_a), json(true));
    // The selection is still the one made before closing; neither key press after it touched the
    // rows.
    EXPECT_EQ(selected_rows(), json({0, 1, 2, 3, 4, 5}));
}

// Keeps analysis answers back while rows are deleted and lists are switched, to show that a result
// is matched to its record and not to the row number it had when the call began.
TEST_F(CorruptManagerTest, AnalysisResultsFollowTheirRecordsAndAreDroppedForListsNoLongerShown)
{
    ordered_json list = ordered_json::array({record("/p", "A"), record("/p", "B"), record("/p", "C"), record("/p", "D")});
    host->offer_value("get_corrupt_images", list);
    host->offer_value("get_1star_images", ordered_json::array({record("/q", "E")}));
    host->offer_value("delete_corrupt_image", ordered_json{{"ok", true}});
    // Each record gets its own size, so a result written to the wrong row is visible in the
    // dimensions column.
    std::map<std::string, int> sizes{{"/p/A", 1}, {"/p/B", 22}, {"/p/C", 33}, {"/p/D", 44}};
    host->offer("analyse_corrupt_image", [this, sizes](const json& args) {
        const std::string path = args.at(0).get<std::string>();
        // Cuts off "/p/", so "/p/A" waits for the key "A".
        gate.wait(path.substr(3));
        const int size = sizes.at(path);
        return ordered_json{{"ok", true},
                            {"data", {{"width", size}, {"height", size}, {"exiftool_ok", 1}, {"has_soi", 1},
                                      {"has_eoi", 1}, {"decoder_ok", 0}, {"decoder_warnings", "warned " + path}}}};
    });
    open_manager("4 corrupt images");

    click(1);
    click(2, "ctrl");
    press("cimBtnAnalyse");
    // Both calls must be out before the deletion. The count reaches 2 while the gate still holds
    // both answers, so the analyses do not wait for one another.
    ASSERT_TRUE(webview::testing::pump_until([&] { return host->count("analyse_corrupt_image") == 2; }));
    EXPECT_EQ(button("cimBtnAnalyse"), "Analysing... (off)");
    EXPECT_EQ(eval("getComputedStyle(document.getElementById('cimProgress')).display"), json("flex"));
    EXPECT_EQ(text_of("cimProgressText"), "0 / 2");

    // Row 0 goes while B and C are out: B is row 0 and C row 1 when their answers come.
    click(0);
    press("cimBtnDelete");
    ASSERT_TRUE(wait_for_status("3 images (1 deleted)"));
    EXPECT_EQ(button("cimBtnAnalyse"), "Analysing... (off)");
    // C was asked second but answers first, so the progress must count answers in whatever order
    // they come: one of two is 50%.
    gate.release("C");
    ASSERT_TRUE(wait_for("document.getElementById('cimProgressText').textContent === '1 / 2'"));
    EXPECT_EQ(eval("document.getElementById('cimProgressFill').style.width"), json("50%"));
    gate.release("B");
    ASSERT_TRUE(wait_for("getComputedStyle(document.getElementById('cimProgress')).display === 'none'"));
    const json rows = cells();
    // B was row 1 when asked and is row 0 now; its 22×22 has moved with it.
    EXPECT_EQ(rows[0], json({"B", "/p", "?", "22×22", "✓", "✓", "✗"}));
    EXPECT_EQ(rows[1], json({"C", "/p", "?", "33×33", "✓", "✓", "✗"}));
    // D now sits in row 2, which was C's when the analysis started. A result stored by its old row
    // number would put 33×33 here.
    EXPECT_EQ(rows[2], json({"D", "/p", "?", "?", "—", "—", "—"}));
    // The deletion also cleared the selection, so once the analysis ends the button has nothing to
    // act on.
    EXPECT_EQ(button("cimBtnAnalyse"), "Analyse (off)");

    // D's answer comes while the 1-star list is shown: it is dropped.
    click(2);
    press("cimBtnAnalyse");
    ASSERT_TRUE(webview::testing::pump_until([&] { return host->count("analyse_corrupt_image") == 3; }));
    push("cimAction('show-1star')");
    ASSERT_TRUE(wait_for_status("1 ★1 rated image"));
    EXPECT_EQ(button("cimBtnShow1Star"), "Show corrupt images");
    gate.release("D");
    ASSERT_TRUE(wait_for("getComputedStyle(document.getElementById('cimProgress')).display === 'none'"));
    // The progress has ended, so D's answer has been dealt with, and E still shows no analysis.
    EXPECT_EQ(cells(), json::array({json({"E", "/q", "?", "?", "—", "—", "—"})}));
    push("cimAction('show-1star')");
    ASSERT_TRUE(wait_for_status("3 corrupt images"));
    // The dropped answer is not kept for the corrupt list either, whereas B's earlier result is
    // still there.
    EXPECT_EQ(cells()[2], json({"D", "/p", "?", "?", "—", "—", "—"}));
    EXPECT_EQ(cells()[0][3], json("22×22"));
    EXPECT_EQ(host->count("get_1star_images"), 1);
    // Still one fetch: switching back shows the list already held, with its deletion and its
    // results.
    EXPECT_EQ(host->count("get_corrupt_images"), 1);
}

// Lets preview and rewrite answers arrive after the selection has moved, then repeats the rewrite
// with the selection unchanged to see both kinds of failure.
TEST_F(CorruptManagerTest, APreviewOrRewriteAnswerShowsOnlyWhileItsRecordIsTheFirstSelected)
{
    host->offer_value("get_corrupt_images", ordered_json::array({record("/p", "A"), record("/p", "B")}));
    host->offer("get_corrupt_preview", [this](const json& args) {
        const std::string path = args.at(0).get<std::string>();
        // A's preview alone waits; B's answers at once, so B overtakes A. The two carry different
        // data, which tells them apart in the image source.
        if (path == "/p/A")
            gate.wait("A");
        return ordered_json{{"thumb_b64", path == "/p/A" ? "QUFB" : "QkJC"}, {"quick_b64", nullptr}};
    });
    int rewrites = 0;
    host->offer("regenerate_exif_thumbnail", [this, &rewrites](const json&) {
        // The counter goes up here, so the check below sees it increased: call 1 waits and then
        // reports a failure, call 2 reports it at once, and call 3 throws.
        if (rewrites++ == 0)
            gate.wait("rB");
        if (rewrites > 2)
            throw std::runtime_error("bridge gone");
        return ordered_json{{"ok", false}, {"error", HOSTILE}};
    });
    open_manager("2 corrupt images");
    // Gives null instead of an error while the box holds no picture.
    const std::string thumb = "(i => i && i.getAttribute('src'))(document.querySelector('#cimThumbBox img'))";

    click(0);
    ASSERT_TRUE(webview::testing::pump_until([&] { return host->count("get_corrupt_preview") == 1; }));
    EXPECT_EQ(eval("document.getElementById('cimThumbBox').textContent"), json("Loading..."));
    click(1);
    ASSERT_TRUE(wait_for(thumb + " === 'data:image/jpeg;base64,QkJC'"));
    gate.release("A");
    answered();
    // A's late answer has reached the page by now and B's preview is still in place.
    EXPECT_EQ(eval(thumb), json("data:image/jpeg;base64,QkJC"));

    // A rewrite of B answers after A was selected: A's preview stays.
    push("document.getElementById('cimThumbBox').click();");
    EXPECT_EQ(eval("document.getElementById('cimThumbBox').textContent"), json("Regenerating..."));
    click(0);
    // A's preview is requested again and comes without delay, because its key stays released.
    ASSERT_TRUE(wait_for(thumb + " === 'data:image/jpeg;base64,QUFB'"));
    gate.release("rB");
    answered();
    // B's failed rewrite must not replace the picture of the record now selected.
    EXPECT_EQ(eval(thumb), json("data:image/jpeg;base64,QUFB"));

    // The answer for the record still selected marks the box, in red, and the line under the
    // previews gives the reason as text; a failed call gives the call's error; the box can be
    // clicked again.
    const std::string line = "document.querySelector('#cimInfo .cim-info-rewrite')";
    push("document.getElementById('cimThumbBox').click();");
    ASSERT_TRUE(wait_for("document.querySelector('#cimThumbBox .cim-box-error') !== null"));
    EXPECT_EQ(eval("document.querySelector('#cimThumbBox .cim-box-error').textContent"), json("Failed"));
    EXPECT_EQ(eval("getComputedStyle(document.querySelector('#cimThumbBox .cim-box-error')).color"), json("rgb(211, 47, 47)"));
    EXPECT_EQ(eval(line + ".textContent"), json("EXIF thumbnail not created: " + HOSTILE));
    EXPECT_EQ(eval("getComputedStyle(" + line + ").color"), json("rgb(211, 47, 47)"));
    push("document.getElementById('cimThumbBox').click();");
    ASSERT_TRUE(wait_for(line + " && " + line + ".textContent === 'EXIF thumbnail not created: bridge gone'"));
    // The second failure replaces the first one's line instead of adding another.
    EXPECT_EQ(eval("document.querySelectorAll('#cimInfo .cim-info-rewrite').length"), json(1));
    EXPECT_EQ(eval("window.hacked === undefined && document.querySelectorAll('#cimThumbBox img').length"), json(0));
    EXPECT_EQ(host->calls().back(), "regenerate_exif_thumbnail [\"/p/A\"]");
}

// First refuses two confirmations, then accepts one where the host turns down one file of three,
// and compares the rows left with what the host reported.
TEST_F(CorruptManagerTest, DeletionAsksThroughTheConfirmationBoxAndRemovesOnlyWhatTheHostMoved)
{
    ordered_json list = records(5);
    list[0] = record("/p", HOSTILE + ".jpg");
    host->offer_value("get_corrupt_images", list);
    host->offer("delete_corrupt_image", [](const json& args) {
        if (args.at(0) == "/p/4.jpg")
            return ordered_json{{"ok", false}, {"error", "refused"}};
        return ordered_json{{"ok", true}};
    });
    open_manager("5 corrupt images");

    boxes->reply = false;
    click(0);
    press("cimBtnDelete");
    click(1);
    click(3, "ctrl");
    click(4, "ctrl");
    press("cimBtnDelete");
    // Nothing is expected to happen, so there is no state to wait for; settling gives an unwanted
    // deletion time to show up.
    settle();
    // One image is asked about by name, several by their number.
    EXPECT_EQ(boxes->asked, (std::vector<std::string>{"Move \"" + HOSTILE + ".jpg\" to Recycle Bin?",
                                                      "Move 3 images to Recycle Bin?"}));
    EXPECT_EQ(host->count("delete_corrupt_image"), 0);
    EXPECT_EQ(eval("document.querySelectorAll('#cimTableBody tr').length"), json(5));

    boxes->reply = true;
    // Refusing kept the selection, so pressing again concerns the same rows 1, 3 and 4.
    press("cimBtnDelete");
    ASSERT_TRUE(wait_for_status("3 images — 2 images moved to the Recycle Bin, 1 image failed:\n4.jpg: refused"));
    EXPECT_EQ(eval("document.getElementById('cimStatus').className"), json("cim-status-failed"));
    const auto calls = host->calls();
    // The host is asked from the highest selected row down to the lowest: 4, 3, 1.
    EXPECT_THAT(std::vector<std::string>(calls.end() - 3, calls.end()),
                ::testing::ElementsAre("delete_corrupt_image [\"/p/4.jpg\"]", "delete_corrupt_image [\"/p/3.jpg\"]",
                                       "delete_corrupt_image [\"/p/1.jpg\"]"));
    // Of five records, 1 and 3 were moved; 4 was refused and stays in the list, though it is no
    // longer selected.
    EXPECT_EQ(eval("S.cim.data.map(r => r.name)"), json({HOSTILE + ".jpg", "2.jpg", "4.jpg"}));
    EXPECT_EQ(selected_rows(), json::array());
    EXPECT_EQ(button("cimBtnDelete"), "Delete image(s) (off)");
    EXPECT_EQ(eval("document.querySelector('#cimInfo div').textContent"), json("Select an image to see details"));
}

// Steps through the outcomes of the folder scan and of the Kestrin launch by call number, with a
// switch to the 1-star list and back in between.
TEST_F(CorruptManagerTest, TheFolderScanTheOneStarSwitchAndKestrinShowTheirOutcomes)
{
    host->offer_value("get_corrupt_images", records(3));
    host->offer_value("get_1star_images", ordered_json::array());
    int scans = 0;
    host->offer("check_corrupt_in_path", [&scans](const json&) {
        ++scans;
        // One record already listed and one new record given twice: the list must grow by one,
        // from three to four.
        if (scans == 1)
            return ordered_json::array({record("/p", "1.jpg"), record("/p", "new.jpg"), record("/p", "new.jpg")});
        if (scans == 2)
            return ordered_json::array({record("/p", "0.jpg")});
        return ordered_json::array();
    });
    int launches = 0;
    const std::string not_found = "Kestrin not found. It should be in the same folder as Vistaro.";
    host->offer("launch_kestrin", [&launches, not_found](const json&) {
        ++launches;
        // The three launches end in an error the host returns, a success, and an exception.
        if (launches == 1)
            return ordered_json{{"error", not_found}};
        if (launches == 2)
            return ordered_json{{"ok", true}};
        throw std::runtime_error("bridge gone");
    });
    open_manager("3 corrupt images");

    click(1);
    push("cimAction('check-path')");
    ASSERT_TRUE(wait_for_status("4 images (+1 found)"));
    EXPECT_EQ(eval("S.cim.data.map(r => r.name)"), json({"0.jpg", "1.jpg", "2.jpg", "new.jpg"}));
    // Merging the scan's finds keeps the selection, so the later scans can run without another
    // click.
    EXPECT_EQ(selected_rows(), json({1}));
    EXPECT_EQ(button("cimBtnCheckPath"), "Check photos in path");
    // The scan is given the selected image's own path, not its folder.
    EXPECT_THAT(host->calls(), ::testing::Contains("check_corrupt_in_path [\"/p/1.jpg\"]"));
    press("cimBtnCheckPath");
    // The scan found a record that is already listed; the next one finds nothing at all, and its
    // status is worded differently.
    ASSERT_TRUE(wait_for_status("4 images (no new corrupt)"));
    press("cimBtnCheckPath");
    ASSERT_TRUE(wait_for_status("4 images — no new corrupt found"));

    press("cimBtnShow1Star");
    ASSERT_TRUE(wait_for_status("No ★1 rated images"));
    EXPECT_EQ(eval("document.getElementById('cimBtnShow1Star').classList.contains('active')"), json(true));
    press("cimBtnShow1Star");
    ASSERT_TRUE(wait_for_status("4 corrupt images"));
    // The record found by the scan is still there after the switch to the 1-star list and back.
    EXPECT_EQ(eval("S.cim.data.map(r => r.name)"), json({"0.jpg", "1.jpg", "2.jpg", "new.jpg"}));
    EXPECT_EQ(host->count("get_1star_images"), 1);

    click(3);
    click(0, "ctrl");
    press("cimBtnRepairBatch");
    ASSERT_TRUE(wait_for("window.alerts.length === 1"));
    // An error the host returns reads "Could not launch"; a call that throws reads "Failed to
    // launch" further down.
    EXPECT_EQ(eval("window.alerts[0]"), json("Could not launch Kestrin: " + not_found));
    // A failed launch speaks through the alert and leaves the status line as it was.
    EXPECT_EQ(text_of("cimStatus"), "4 corrupt images");
    // The paths go out as one array argument in row order, 0 before 3, although row 3 was clicked
    // first.
    EXPECT_THAT(host->calls(), ::testing::Contains("launch_kestrin [[\"/p/0.jpg\",\"/p/new.jpg\"]]"));
    EXPECT_EQ(button("cimBtnRepairBatch"), "Try Kestrin (2)");
    press("cimBtnRepairBatch");
    ASSERT_TRUE(wait_for_status("Kestrin launched with 2 image(s)"));
    press("cimBtnRepairBatch");
    ASSERT_TRUE(wait_for("window.alerts.length === 2"));
    EXPECT_EQ(eval("window.alerts[1]"), json("Failed to launch Kestrin: bridge gone"));
    // After an exception too the button gets its label back and stays enabled, with both images
    // still selected.
    EXPECT_EQ(button("cimBtnRepairBatch"), "Try Kestrin (2)");
}

} // namespace
