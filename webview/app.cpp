/*
 * Runs the program's WebKitGTK windows: makes them, loads their pages, carries calls between page
 * and host, and ends the main loop when the last window goes. The App and its windows live on the
 * thread that made the App, while work from other threads goes through one locked queue that an
 * idle callback drains there. A page's host call runs on a thread of its own, whose reply comes
 * back through that same queue as a script. The shared core is kept alive by those threads and by
 * scheduled drains, so it can outlast the App; from then on queued work is dropped instead of run.
 */
#include "webview/app.hpp"

#include "platform/error_text.hpp"
#include "platform/folders.hpp"
#include "webview/gobject_ref.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace webview {

namespace {

// The message that asks a page's extension for a garbage collection (kept alike with
// GARBAGE_MESSAGE in page_extension.c).
constexpr const char* WEB_GARBAGE_MESSAGE = "collect-garbage";

// One piece of work for the GTK thread, tied to a window (or to none, id 0).
struct Task {
    // 0 ties the work to no window; it then runs with null pointers, whichever windows are open.
    WindowId window = 0;
    // Runs on the GTK thread with the window and its view, both looked up just before the call.
    std::function<void(GtkWindow*, WebKitWebView*)> run;
    // Called in place of run, also on the GTK thread, when the window is gone or the App has
    // ended; may be empty.
    std::function<void()> dropped;
};

// Writes a failure of GTK-thread work to standard error: there is no one else to tell.
void report(const char* where) noexcept
{
    // Every call sits in a catch block, because the text is fetched without being handed an
    // exception. The outer try matters since the function is noexcept: a failure while building
    // the text would otherwise end the program.
    try {
        std::fprintf(stderr, "webview: %s: %s\n", where, platform::current_error_text().c_str());
    } catch (...) {
        // Nothing left to report with.
    }
}

// Runs a callback of the GTK thread, keeping every exception inside.
template <typename F>
void guarded(const char* where, F&& body) noexcept
{
    // GTK and WebKit call into this code from C, and an exception must not unwind through their
    // frames. The body is therefore ended at its first throw, the error is written out, and the
    // caller carries on.
    try {
        body();
    } catch (...) {
        report(where);
    }
}

// Calls `reply` once with the box's response (GTK_RESPONSE_NONE when the box goes without one),
// just before the box is destroyed; the box's widgets can still be read in it.
void on_response(GtkWidget* box, std::function<void(GtkDialog*, int)> reply)
{
    using Reply = std::function<void(GtkDialog*, int)>;
    // The reply lives on the heap and belongs to the signal connection, whose destroy notify frees
    // it. That notify is also the fallback: a box destroyed without a response still produces an
    // answer, so the page's question doesn't stay open.
    g_signal_connect_data(box, "response", G_CALLBACK(+[](GtkDialog* dialog, int response, gpointer data) {
                              // Emptying the stored reply before calling it is what keeps the
                              // answer single: destroying the box below leads to the notify, which
                              // then finds nothing left to call.
                              auto once = std::exchange(*static_cast<Reply*>(data), {});
                              if (once)
                                  guarded("script box answer", [&] { once(dialog, response); });
                              gtk_widget_destroy(GTK_WIDGET(dialog));
                          }),
                          std::make_unique<Reply>(std::move(reply)).release(),
                          +[](gpointer data, GClosure*) {
                              // Takes back ownership, so the reply is freed here on both paths. A
                              // null dialog tells the callback that the box's widgets must not be
                              // read.
                              std::unique_ptr<Reply> reply{static_cast<Reply*>(data)};
                              if (*reply)
                                  guarded("script box answer", [&] { (*reply)(nullptr, GTK_RESPONSE_NONE); });
                          },
                          GConnectFlags{});
}

// The GTK boxes behind a page's alert(), confirm() and prompt(), titled with the program's name
// (the page's address, which WebKit's own boxes show, is never shown).
class GtkConfirmBoxes final : public ConfirmBoxes {
public:
    // Keeps only a reference, so the App has to outlive this object; ~App drops the core's hold on
    // it.
    explicit GtkConfirmBoxes(const App& app) : app_{app} {}

    // Only the OK button counts as yes. Cancel, Escape, closing the box and losing it without a
    // response give false.
    void confirm(WindowId parent, const std::string& message, std::function<void(bool)> answer) override
    {
        GtkWidget* box = message_box(parent, GTK_MESSAGE_QUESTION, GTK_BUTTONS_OK_CANCEL, message);
        on_response(box, [answer = std::move(answer)](GtkDialog*, int response) { answer(response == GTK_RESPONSE_OK); });
        gtk_widget_show(box);
    }

    void alert(WindowId parent, const std::string& message, std::function<void()> closed) override
    {
        GtkWidget* box = message_box(parent, GTK_MESSAGE_INFO, GTK_BUTTONS_OK, message);
        on_response(box, [closed = std::move(closed)](GtkDialog*, int) { closed(); });
        gtk_widget_show(box);
    }

    // Tells an empty entry from a cancelled box: OK on an empty entry answers with an empty
    // string, anything else with nullopt.
    void prompt(WindowId parent, const std::string& message, const std::string& initial,
                std::function<void(std::optional<std::string>)> answer) override
    {
        GtkWidget* box = message_box(parent, GTK_MESSAGE_QUESTION, GTK_BUTTONS_OK_CANCEL, message);
        GtkWidget* entry = gtk_entry_new();
        gtk_entry_set_text(GTK_ENTRY(entry), initial.c_str());
        // Together with the default response set next, this makes Enter in the entry act as OK.
        gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
        gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
        gtk_box_pack_end(GTK_BOX(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(box))), entry, FALSE, FALSE, 0);
        // The box is shown with gtk_widget_show, which doesn't reach added children, so the entry
        // needs its own call.
        gtk_widget_show(entry);
        // The entry is a child of the box and is read only while the box still exists, which a
        // non-null dialog tells.
        on_response(box, [answer = std::move(answer), entry](GtkDialog* dialog, int response) {
            if (dialog != nullptr && response == GTK_RESPONSE_OK)
                answer(std::string{gtk_entry_get_text(GTK_ENTRY(entry))});
            else
                answer(std::nullopt);
        });
        gtk_widget_show(box);
    }

private:
    // Returns a new modal message box over window `parent` showing `message` as plain text.
    GtkWidget* message_box(WindowId parent, GtkMessageType type, GtkButtonsType buttons, const std::string& message) const
    {
        GtkWindow* owner = app_.gtk_window(parent);
        // The message is passed as an argument of "%s" and not as the format itself, so a page
        // text such as "50% done" can't be read as format directives.
        GtkWidget* box = gtk_message_dialog_new(owner, GTK_DIALOG_MODAL, type, buttons, "%s", message.c_str());
        std::string title = app_.program_name();
        if (title.empty() && owner != nullptr && gtk_window_get_title(owner) != nullptr)
            title = gtk_window_get_title(owner);
        // The title is the program's name, or the owner window's title when no name is set;
        // without either it is empty.
        gtk_window_set_title(GTK_WINDOW(box), title.c_str());
        return box;
    }

    const App& app_;
};

// A window's starting size, least size and place once fitted to a screen area.
struct FittedSize {
    int width = 0;
    int height = 0;
    int min_width = 0;
    int min_height = 0;
    std::optional<std::pair<int, int>> position;
};

// Returns the options' sizes, each cut to `area`, and their position (when given) moved just
// inside it.
FittedSize fit_to_area(const WindowOptions& options, const GdkRectangle& area)
{
    // For an area 1024 wide at x = 0, a width of 1200 becomes 1024. A width of 300 stays, and with
    // a wanted x of 900 the window moves to 724, since 1024 - 300 = 724.
    FittedSize size;
    // The inner max keeps the upper bound at 1 or more, as std::clamp needs its bounds in order.
    size.width = std::clamp(options.width, 1, std::max(1, area.width));
    size.height = std::clamp(options.height, 1, std::max(1, area.height));
    size.min_width = std::min(options.min_width, area.width);
    size.min_height = std::min(options.min_height, area.height);
    // Uses the sizes already cut above: a window no wider than the area leaves room for a left
    // edge between area.x and the upper bound.
    if (options.position) {
        const int x = std::clamp(options.position->first, area.x, area.x + area.width - size.width);
        const int y = std::clamp(options.position->second, area.y, area.y + area.height - size.height);
        size.position = std::pair{x, y};
    }
    return size;
}

} // namespace

// One open window, owned by the core; touched on the GTK thread only.
struct WindowParts {
    // A plain pointer is enough, because the core owns this record; a shared one would make a
    // cycle.
    App::Core* core = nullptr;
    WindowId id = 0;
    GtkWidget* window = nullptr;     // owned by GTK as a toplevel until it is destroyed
    WebKitWebView* view = nullptr;   // the window's child
    // Held for the window's whole life, so that forget() can still disconnect the handlers
    // connected to it.
    GObjectRef<WebKitUserContentManager> content;
    // Kept after opening, because the navigation rule compares base_uri and the handlers call the
    // bridge and the closing callbacks from here.
    WindowOptions options;
    bool committed = false;          // the page's own load has begun; every later navigation is refused
};

// The state behind App, shared with the host-call threads and the scheduled drains through
// shared_from_this(). Fields fall into two groups: those under lock, usable from any thread, and
// those touched on the GTK thread without a lock.
struct App::Core : std::enable_shared_from_this<App::Core> {
    // Queues a task and makes sure a drain of the queue is scheduled on the GTK thread.
    void enqueue(Task task)
    {
        // The flag lets a burst of tasks share one idle callback: of three tasks queued before a
        // drain, only the first schedules it. Flag and queue change under the same lock, so a task
        // can't slip in between a drain's swap and its reset of the flag.
        bool schedule = false;
        {
            const std::lock_guard held{lock};
            tasks.push_back(std::move(task));
            schedule = !drain_scheduled;
            drain_scheduled = true;
        }
        if (schedule) {
            // The callback gets a heap-held shared pointer, which keeps the core alive until the
            // drain has run or GLib discards the source; the destroy notify frees it.
            // G_PRIORITY_DEFAULT puts the work ahead of GTK's redraws, unlike the usual idle
            // priority.
            auto self = std::make_unique<std::shared_ptr<Core>>(shared_from_this());
            g_idle_add_full(
                G_PRIORITY_DEFAULT,
                +[](gpointer data) -> gboolean {
                    (*static_cast<std::shared_ptr<Core>*>(data))->drain();
                    return G_SOURCE_REMOVE;
                },
                self.release(), +[](gpointer data) { std::unique_ptr<std::shared_ptr<Core>>{static_cast<std::shared_ptr<Core>*>(data)}; });
        }
    }

    // Runs every queued task in order; a task whose window is gone is dropped. GTK thread.
    void drain() noexcept
    {
        // The tasks are taken out under the lock and run without it, since a task may itself queue
        // work and would deadlock otherwise. Work queued meanwhile goes into a new drain, as the
        // flag is already cleared.
        std::deque<Task> batch;
        {
            const std::lock_guard held{lock};
            batch.swap(tasks);
            drain_scheduled = false;
        }
        for (Task& task : batch) {
            WindowParts* parts = nullptr;
            // The lookup is done per task, not once per batch: an earlier task may have destroyed
            // the window. With a destroy and an evaluation queued for the same window, the
            // evaluation ends up in its dropped callback.
            if (task.window != 0 && !ended) {
                const auto found = windows.find(task.window);
                if (found != windows.end())
                    parts = found->second.get();
            }
            // Once the App has ended, tasks without a window are dropped too.
            if ((task.window != 0 && parts == nullptr) || ended) {
                if (task.dropped)
                    guarded("dropped work", task.dropped);
                continue;
            }
            guarded("posted work", [&] {
                task.run(parts != nullptr ? GTK_WINDOW(parts->window) : nullptr, parts != nullptr ? parts->view : nullptr);
            });
        }
    }

    // Removes a window that GTK has destroyed, tells its owner, ends the loop after the last.
    void forget(WindowParts* parts) noexcept
    {
        // The view's and content manager's handlers carry the raw parts pointer, so they are
        // disconnected before the record is freed below. The view still exists here: GTK destroys
        // a window's children after the connected "destroy" handlers have run.
        g_signal_handlers_disconnect_by_data(parts->view, parts);
        if (parts->content.get() != nullptr)
            g_signal_handlers_disconnect_by_data(parts->content.get(), parts);
        // The id and the closed callback are taken out first, because erasing the map entry frees
        // parts.
        const WindowId id = parts->id;
        auto closed = std::move(parts->options.on_closed);
        {
            const std::lock_guard held{lock};
            std::erase(open_ids, id);
        }
        // Comes before the closed callback, so that the callback already finds the window gone.
        windows.erase(id);
        if (closed)
            guarded("closed event", closed);
        // Checked after the closed callback, which may open another window; the loop then keeps
        // running. The running test covers windows destroyed outside run(), where there is nothing
        // to quit.
        if (windows.empty() && loop != nullptr && g_main_loop_is_running(loop))
            g_main_loop_quit(loop);
    }

    // Runs one host call on its own daemon thread and queues its reply.
    void start_call(WindowId window, const HostBridge& bridge, BridgeRequest request)
    {
        // Counted before the thread starts, so calls_running() can't miss a call that has been
        // accepted but not begun.
        calls.fetch_add(1);
        // The thread takes its own copy of the bridge function and a share of the core, because
        // the window and even the App may go while the host works.
        std::thread{[core = shared_from_this(), window, call = bridge.call, request = std::move(request)]() {
            BridgeAnswer answer;
            // A request refused at reading is answered along the same path as a real call, but the
            // host function isn't run.
            if (request.refusal) {
                answer.error = *request.refusal;
            } else {
                try {
                    answer = call(request.method, request.args);
                } catch (...) {
                    // What the host throws is turned into an error answer, so the page's call is
                    // still settled.
                    answer = BridgeAnswer{nullptr, platform::current_error_text()};
                }
            }
            try {
                // Only queues the reply. If the window has closed by then, the task is dropped
                // without notice, as no callback is given.
                core->evaluate(window, settle_script(request.id, answer), {});
            } catch (...) {
                report("host call reply");
            }
            // Last step of the thread, so the count falls only after the reply has been queued or
            // its failure reported.
            core->calls.fetch_sub(1);
        }}.detach();
    }

    // Queues `start` in a window: it begins an evaluation in the view whose completion callback
    // and data it is given; `finish` reads the outcome, which goes to `done` on the GTK thread.
    using EvalFinish = JSCValue* (*)(WebKitWebView*, GAsyncResult*, GError**);
    using EvalStart = std::function<void(WebKitWebView*, GAsyncReadyCallback, gpointer)>;
    // The finish function is a template argument because WebKit's completion callback is a plain
    // function pointer, which can't capture it.
    template <EvalFinish finish>
    void queue_evaluation(WindowId window, EvalStart start, EvalDone done)
    {
        // Shared because both run and dropped need the callback, while std::function requires
        // copyable captures. The drain calls just one of the two, so the outcome is delivered from
        // one place.
        auto shared_done = std::make_shared<EvalDone>(std::move(done));
        Task task;
        task.window = window;
        task.run = [start = std::move(start), shared_done](GtkWindow*, WebKitWebView* view) {
            // Moves the callback to the heap, where the pending evaluation owns it through its
            // data pointer; the completion callback takes it back and frees it.
            auto held = std::make_unique<EvalDone>(std::move(*shared_done));
            start(view,
                  +[](GObject* source, GAsyncResult* result, gpointer data) {
                      std::unique_ptr<EvalDone> reply{static_cast<EvalDone*>(data)};
                      EvalResult outcome;
                      GError* error = nullptr;
                      JSCValue* value = finish(WEBKIT_WEB_VIEW(source), result, &error);
                      if (value == nullptr) {
                          // WebKit's message is used when there is one; the fixed text keeps a
                          // failed evaluation from looking like a success with an empty error.
                          outcome.error = error != nullptr && error->message != nullptr ? error->message : "evaluation failed";
                          if (error != nullptr)
                              g_error_free(error);
                      } else {
                          // A value with no JSON form, such as undefined, gives null here, and the
                          // outcome then keeps its initial json.
                          if (char* json = jsc_value_to_json(value, 0); json != nullptr) {
                              outcome.json = json;
                              g_free(json);
                          }
                          g_object_unref(value);
                      }
                      if (*reply)
                          guarded("evaluation outcome", [&] { (*reply)(std::move(outcome)); });
                  },
                  held.release());
        };
        task.dropped = [shared_done] {
            if (*shared_done)
                (*shared_done)(EvalResult{"the window is gone", "null"});
        };
        enqueue(std::move(task));
    }

    // Queues an evaluation in a window.
    void evaluate(WindowId window, std::string script, EvalDone done)
    {
        queue_evaluation<webkit_web_view_evaluate_javascript_finish>(
            window,
            [script = std::move(script)](WebKitWebView* view, GAsyncReadyCallback ready, gpointer data) {
                webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()), nullptr,
                                                    nullptr, nullptr, ready, data);
            },
            std::move(done));
    }

    // Queues a call of a page function whose arguments are JSON texts the call parses.
    void call(WindowId window, std::string_view function, const std::vector<nlohmann::ordered_json>& args,
              EvalDone done)
    {
        // Calling f with two arguments gives the body "return f(JSON.parse(a0), JSON.parse(a1));".
        // The texts travel as the named arguments a0 and a1 and not inside the script, so quotes
        // or line breaks in them need no escaping. The function name itself goes into the script
        // as it stands.
        std::string body = "return " + std::string{function} + "(";
        std::vector<std::pair<std::string, std::string>> texts;
        for (std::size_t i = 0; i < args.size(); ++i) {
            std::string name = "a" + std::to_string(i);
            body += (i > 0 ? ", JSON.parse(" : "JSON.parse(") + name + ")";
            // Bytes that are not UTF-8 become U+FFFD, as in every script text.
            texts.emplace_back(std::move(name), args[i].dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
        }
        body += ");";
        queue_evaluation<webkit_web_view_call_async_javascript_function_finish>(
            window,
            [body = std::move(body), texts = std::move(texts)](WebKitWebView* view, GAsyncReadyCallback ready,
                                                                gpointer data) {
                // Built inside the task, from texts the closure owns, as the caller's arguments
                // may be gone by the time it runs.
                GVariantBuilder values;
                g_variant_builder_init(&values, G_VARIANT_TYPE_VARDICT);
                for (const auto& [name, text] : texts)
                    g_variant_builder_add(&values, "{sv}", name.c_str(), g_variant_new_string(text.c_str()));
                webkit_web_view_call_async_javascript_function(view, body.data(), static_cast<gssize>(body.size()),
                                                               g_variant_builder_end(&values), nullptr, nullptr,
                                                               nullptr, ready, data);
            },
            std::move(done));
    }

    // Set once by the App's constructor; on_gtk_thread() compares against it.
    std::thread::id gtk_thread;
    mutable std::mutex lock;             // guards tasks, drain_scheduled and open_ids
    std::deque<Task> tasks;
    bool drain_scheduled = false;
    // Repeats the keys of windows in opening order, so other threads can list the windows without
    // touching the map.
    std::vector<WindowId> open_ids;
    // The records are held by pointer, so their addresses, which the signal handlers carry, stay
    // the same for as long as the entry exists.
    std::map<WindowId, std::unique_ptr<WindowParts>> windows;  // GTK thread only
    // Starts at 1 because 0 means no window, and only counts up, so a late task for a closed
    // window can't reach a newer one.
    WindowId next_id = 1;                                       // GTK thread only
    GMainLoop* loop = nullptr;                                  // GTK thread only
    // One context for every view, which gives them the same extensions folder and cache model.
    GObjectRef<WebKitWebContext> context;
    std::shared_ptr<ConfirmBoxes> boxes;                        // GTK thread only
    std::string program_name;                                   // the script boxes' title; GTK thread only
    // Host-call threads that have not yet finished.
    std::atomic<int> calls{0};
    bool ended = false;                                         // GTK thread only: the App is gone
};

namespace {

// The view's navigation rule: the page's own load only; every later navigation of the page,
// every new window and every response that would replace the page is refused.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data)
{
    // Returning TRUE tells WebKit that the decision has been made here; FALSE leaves it to
    // WebKit's default.
    auto* parts = static_cast<WindowParts*>(data);
    switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        // load_html announces the page under its base address, so that address is let through
        // until the load commits. A later link or reload to the same address is refused, because
        // committed is true by then. The null test must precede the comparison, which would read
        // through the pointer.
        if (!parts->committed && uri != nullptr && parts->options.base_uri == uri)
            webkit_policy_decision_use(decision);
        else
            webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        webkit_policy_decision_ignore(decision);
        return TRUE;
    default:
        return FALSE;
    }
}

// A page's alert(), confirm(), prompt() and leave-page question go to the App's script boxes.
gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data)
{
    // FALSE hands the dialog back to WebKit, which happens when no boxes are set or the dialog is
    // of another kind; TRUE means it is handled here. An answer may come during this call or long
    // after, and the page's script waits until then. The shared state has no lock, so answers have
    // to come on the GTK thread.
    auto* parts = static_cast<WindowParts*>(data);
    const auto type = webkit_script_dialog_get_dialog_type(dialog);
    if (!parts->core->boxes)
        return FALSE;
    if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM &&
        type != WEBKIT_SCRIPT_DIALOG_PROMPT && type != WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM)
        return FALSE;
    // An answer given inside this handler only sets the choice; a later one also closes the box.
    struct Pending {
        WebKitScriptDialog* dialog;
        // Makes the first answer the only one: later calls of the callback do nothing.
        bool answered = false;
        // True until the handler is about to return; tells finish() whether it also has to close
        // the dialog and release the reference taken for a late answer.
        bool in_handler = true;
    };
    // Shared because the box may hold its callback well beyond this handler.
    auto pending = std::make_shared<Pending>(Pending{dialog});
    // Ends the box once: `settle` (may be empty) puts the answer on the dialog first.
    auto finish = [pending](const std::function<void(WebKitScriptDialog*)>& settle) {
        if (std::exchange(pending->answered, true))
            return;
        if (settle)
            settle(pending->dialog);
        if (!pending->in_handler) {
            webkit_script_dialog_close(pending->dialog);
            webkit_script_dialog_unref(pending->dialog);
        }
    };
    const auto confirmed = [finish](bool ok) {
        finish([ok](WebKitScriptDialog* d) { webkit_script_dialog_confirm_set_confirmed(d, ok ? TRUE : FALSE); });
    };
    const std::string message = webkit_script_dialog_get_message(dialog);
    try {
        ConfirmBoxes& boxes = *parts->core->boxes;
        // A leave-page question takes the last branch and is asked like confirm(): yes lets the
        // page go.
        if (type == WEBKIT_SCRIPT_DIALOG_ALERT) {
            boxes.alert(parts->id, message, [finish] { finish({}); });
        } else if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
            const char* initial = webkit_script_dialog_prompt_get_default_text(dialog);
            boxes.prompt(parts->id, message, initial != nullptr ? initial : "",
                         [finish](std::optional<std::string> text) {
                             finish([text = std::move(text)](WebKitScriptDialog* d) {
                                 // Without a text nothing is set on the dialog, which the page
                                 // sees as a cancelled prompt.
                                 if (text)
                                     webkit_script_dialog_prompt_set_text(d, text->c_str());
                             });
                         });
        } else {
            boxes.confirm(parts->id, message, confirmed);
        }
    } catch (...) {
        // A box that can't be made must not leave the page's script waiting: questions are
        // answered no, alerts and prompts just end. If the box had already answered before
        // failing, these calls change nothing.
        report("script box");
        if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM || type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM)
            confirmed(false);
        else
            finish({});
    }
    // Order matters: an unanswered dialog is kept by a reference, and returning TRUE while holding
    // it lets WebKit wait. An answer that came during the handler needs neither the reference nor
    // a close.
    pending->in_handler = false;
    if (!pending->answered)
        webkit_script_dialog_ref(dialog);
    return TRUE;
}

// Has the windows drawn without GL, unless the user set otherwise: GDK's GL set-up and WebKit's
// DMA-BUF renderer would each load the system's GL driver before the first page can start
// (about a tenth of a second each), while the pages are drawn in software all the same, with
// hardware acceleration off. Done once, by the first App: the programs make it before any other
// thread starts.
void draw_without_gl()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // The last argument, FALSE, leaves a value from the user's environment in place.
        g_setenv("GDK_GL", "disable", FALSE);
        g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
    });
}

} // namespace

// The thread that makes the App becomes the GTK thread. Throws NoDisplayError when neither display
// variable has a value or GTK can't open the display. The numeric locale is reset after GTK
// starts, because GTK's start applies the user's locale and would undo an earlier setting.
App::App() : core_{std::make_shared<Core>()}
{
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // An empty variable counts as unset; one usable variable is enough, so a session with only
    // WAYLAND_DISPLAY passes.
    if ((display == nullptr || *display == '\0') && (wayland == nullptr || *wayland == '\0'))
        throw NoDisplayError{"no display: DISPLAY is not set"};
    // Has to come before gtk_init_check and the first WebKit object, as both settings are read
    // from the environment during their set-up.
    draw_without_gl();
    // Unlike gtk_init, this returns on failure instead of ending the program, so the caller can
    // handle the error.
    if (gtk_init_check(nullptr, nullptr) == FALSE)
        throw NoDisplayError{std::string{"cannot open the display DISPLAY="} + (display != nullptr ? display : "")};
    // GTK takes the user's locale; numbers the program writes keep the C form.
    std::setlocale(LC_NUMERIC, "C");
    core_->gtk_thread = std::this_thread::get_id();
    // An ephemeral context keeps the pages' data in memory and writes none of it to disk.
    core_->context = GObjectRef<WebKitWebContext>{webkit_web_context_new_ephemeral()};
    const std::string extensions = (platform::program_folder() / WEB_EXTENSIONS_FOLDER).string();
    // Set before any view exists, since WebKit looks for the extensions when it starts a web
    // process.
    webkit_web_context_set_web_extensions_directory(core_->context.get(), extensions.c_str());
    webkit_web_context_set_cache_model(core_->context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    core_->boxes = std::make_shared<GtkConfirmBoxes>(*this);
}

// Must run on the GTK thread. The windows go first, while the core still works, so their closed
// callbacks run as for a normal close; ended is set afterwards and turns tasks still queued into
// dropped ones.
App::~App()
{
    // The widgets are collected first, because destroying one leads to forget(), which erases from
    // the map and would invalidate the loop's iterator.
    std::vector<GtkWidget*> open;
    for (const auto& [id, parts] : core_->windows)
        open.push_back(parts->window);
    for (GtkWidget* window : open)
        gtk_widget_destroy(window);
    core_->ended = true;
    // The default boxes refer to this App, while the core may be kept alive by a running call.
    core_->boxes.reset();
    if (core_->loop != nullptr)
        g_main_loop_unref(std::exchange(core_->loop, nullptr));
}

// Builds a window in a fixed order: content manager and bridge, view, window, handlers, entry in
// the core's maps, and the page load last. GTK thread only. Throws std::runtime_error when the
// bridge can't be registered, which happens before any widget is made.
WindowId App::open(WindowOptions options)
{
    auto parts = std::make_unique<WindowParts>();
    parts->core = core_.get();
    parts->id = core_->next_id++;
    parts->options = std::move(options);
    // The signal handlers get this pointer; it stays valid when ownership moves into the map,
    // until forget() erases the entry.
    WindowParts* const raw = parts.get();

    parts->content = GObjectRef<WebKitUserContentManager>{webkit_user_content_manager_new()};
    if (raw->options.bridge) {
        WebKitUserContentManager* content = raw->content.get();
        const std::string handler{BRIDGE_HANDLER};
        if (webkit_user_content_manager_register_script_message_handler(content, handler.c_str()) == FALSE)
            throw std::runtime_error{"the page's host bridge cannot be registered"};
        // Injected at document start so that the bridge is there before the page's own scripts
        // run, and in the top frame only, so embedded frames don't get it.
        const std::string script = bridge_script(raw->options.bridge->methods);
        WebKitUserScript* user_script = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, user_script);
        webkit_user_script_unref(user_script);
        g_signal_connect(content, ("script-message-received::" + handler).c_str(),
                         G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
                             auto* parts = static_cast<WindowParts*>(data);
                             guarded("host call", [&] {
                                 JSCValue* value = webkit_javascript_result_get_js_value(result);
                                 // Messages that aren't strings are ignored, and so are those from
                                 // which no request can be read.
                                 if (value == nullptr || !jsc_value_is_string(value))
                                     return;
                                 char* text = jsc_value_to_string(value);
                                 const std::string message = text != nullptr ? text : "";
                                 g_free(text);
                                 auto request = read_bridge_message(message, parts->options.bridge->methods);
                                 if (request)
                                     parts->core->start_call(parts->id, *parts->options.bridge, std::move(*request));
                             });
                         }),
                         raw);
    }

    // Made with g_object_new because both the context and the content manager can only be given at
    // construction.
    GtkWidget* view_widget = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", core_->context.get(),
                                                     "user-content-manager", raw->content.get(), nullptr));
    raw->view = WEBKIT_WEB_VIEW(view_widget);
    WebKitSettings* settings = webkit_web_view_get_settings(raw->view);
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_enable_html5_local_storage(settings, FALSE);
    webkit_settings_set_enable_html5_database(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // No drop target: a dropped file never reaches the page or replaces it.
    gtk_drag_dest_unset(view_widget);

    g_signal_connect(view_widget, "decide-policy", G_CALLBACK(on_decide_policy), raw);
    g_signal_connect(view_widget, "create",
                     G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* { return nullptr; }), raw);
    // The commit comes after the navigation decision for the page's own load, so that one load
    // passes and the next is refused.
    g_signal_connect(view_widget, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                         if (event == WEBKIT_LOAD_COMMITTED)
                             static_cast<WindowParts*>(data)->committed = true;
                     }),
                     raw);
    // A page's window.close() destroys the window directly. That sends no "delete-event", so
    // on_closing isn't asked, while on_closed still runs through forget().
    g_signal_connect(view_widget, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                         gtk_widget_destroy(static_cast<WindowParts*>(data)->window);
                     }),
                     raw);
    g_signal_connect(view_widget, "script-dialog", G_CALLBACK(on_script_dialog), raw);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    raw->window = window;
    gtk_window_set_title(GTK_WINDOW(window), raw->options.title.c_str());
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    // Some displays, Wayland ones among them, name no primary monitor; the first one is taken
    // then, and that may be null as well.
    if (monitor == nullptr)
        monitor = gdk_display_get_monitor(display, 0);
    if (raw->options.fullscreen) {
        gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
        // Without a monitor the options' own size is used. With one, the window is first placed
        // and sized to that monitor, so that it goes full screen there.
        GdkRectangle area{0, 0, raw->options.width, raw->options.height};
        if (monitor != nullptr)
            gdk_monitor_get_geometry(monitor, &area);
        gtk_window_move(GTK_WINDOW(window), area.x, area.y);
        gtk_window_set_default_size(GTK_WINDOW(window), area.width, area.height);
        gtk_window_fullscreen(GTK_WINDOW(window));
    } else {
        // Every size is cut to the monitor's work area and the position kept inside it, so no
        // part of the window (its buttons, its status bar) starts off the screen.
        GdkRectangle area{0, 0, std::max(raw->options.width, raw->options.min_width),
                          std::max(raw->options.height, raw->options.min_height)};
        if (monitor != nullptr)
            gdk_monitor_get_workarea(monitor, &area);
        const FittedSize size = fit_to_area(raw->options, area);
        gtk_window_set_default_size(GTK_WINDOW(window), size.width, size.height);
        // Least sizes of zero set no hint, and GTK's own minimum applies.
        if (size.min_width > 0 || size.min_height > 0) {
            GdkGeometry hints{};
            hints.min_width = size.min_width;
            hints.min_height = size.min_height;
            gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
        }
        if (size.position)
            gtk_window_move(GTK_WINDOW(window), size.position->first, size.position->second);
    }
    // Both settings are needed: one says the window doesn't want the keyboard focus, the other
    // that it shouldn't get it on being shown.
    if (!raw->options.takes_focus) {
        gtk_window_set_accept_focus(GTK_WINDOW(window), FALSE);
        gtk_window_set_focus_on_map(GTK_WINDOW(window), FALSE);
    }
    gtk_container_add(GTK_CONTAINER(window), view_widget);
    g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                         auto* parts = static_cast<WindowParts*>(data);
                         // Starts as true so that a closing callback that throws doesn't leave a
                         // window that can't be closed. FALSE lets GTK go on to destroy the
                         // window, TRUE keeps it open.
                         bool close = true;
                         if (parts->options.on_closing)
                             guarded("closing event", [&] { close = parts->options.on_closing(); });
                         return close ? FALSE : TRUE;
                     }),
                     raw);
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                         auto* parts = static_cast<WindowParts*>(data);
                         // GTK may send "destroy" more than once for a widget; disconnecting first
                         // keeps a second one from reaching the freed record.
                         g_signal_handlers_disconnect_by_data(parts->window, parts);
                         parts->core->forget(parts);
                     }),
                     raw);

    const WindowId id = raw->id;
    // Registered before it is shown and loaded, so a handler or task running from then on finds
    // the window.
    core_->windows.emplace(id, std::move(parts));
    {
        const std::lock_guard held{core_->lock};
        core_->open_ids.push_back(id);
    }
    gtk_widget_show_all(window);
    // Last, with the handlers connected: the navigation rule has to see this load, and it lets it
    // through because the address is the same base_uri.
    webkit_web_view_load_html(raw->view, raw->options.html.c_str(), raw->options.base_uri.c_str());
    return id;
}

// Blocks until the last window has closed. Without windows it returns at once, since the loop is
// ended from forget() and nothing would call that. The loop object is kept, so run() can be called
// again.
void App::run()
{
    if (core_->windows.empty())
        return;
    if (core_->loop == nullptr)
        core_->loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(core_->loop);
}

// Can be called from any thread and returns before the script has run, also on the GTK thread.
// When the window is gone, done gets the error "the window is gone".
void App::evaluate(WindowId window, std::string script, EvalDone done) const
{
    core_->evaluate(window, std::move(script), std::move(done));
}

void App::call(WindowId window, std::string_view function, const std::vector<nlohmann::ordered_json>& args,
               EvalDone done) const
{
    core_->call(window, function, args, std::move(done));
}

// Work for one window runs in the order it was posted. Window 0 means work without a window;
// dropped is called when the work can't run.
void App::post(WindowId window, std::function<void(GtkWindow*, WebKitWebView*)> work, std::function<void()> dropped) const
{
    core_->enqueue(Task{window, std::move(work), std::move(dropped)});
}

// Closes without asking on_closing. An id that is already closed is ignored, because the task is
// simply dropped.
void App::destroy(WindowId window) const
{
    post(window, [](GtkWindow* gtk, WebKitWebView*) { gtk_widget_destroy(GTK_WIDGET(gtk)); });
}

// Asks each open page and calls done once, on the GTK thread, after the last answer. With three
// windows of which one fails, awaited goes from 3 to 0, collected reaches 2, and done gets 2.
void App::collect_garbage(std::function<void(std::size_t collected)> done) const
{
    // The answers still awaited and the pages that have collected, shared by the answers.
    struct Round {
        std::size_t awaited = 0;
        std::size_t collected = 0;
        std::function<void(std::size_t)> done;
    };
    Task task;
    // Captures a plain core pointer: the task sits in the core's own queue, and a shared one would
    // make the core keep itself alive.
    task.run = [core = core_.get(), done = std::move(done)](GtkWindow*, WebKitWebView*) {
        auto round = std::make_shared<Round>(Round{core->windows.size(), 0, done});
        // Without windows no answer will arrive to trigger done, so it is called here.
        if (round->awaited == 0 && round->done) {
            round->done(0);
        }
        for (const auto& [id, parts] : core->windows) {
            webkit_web_view_send_message_to_page(
                parts->view, webkit_user_message_new(WEB_GARBAGE_MESSAGE, nullptr), nullptr,
                +[](GObject* source, GAsyncResult* result, gpointer data) {
                    // Each message has its own heap-held share of the round, freed here; the round
                    // itself lasts until the last answer.
                    std::unique_ptr<std::shared_ptr<Round>> held{static_cast<std::shared_ptr<Round>*>(data)};
                    Round& round = **held;
                    GError* error = nullptr;
                    if (WebKitUserMessage* reply =
                            webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result, &error)) {
                        ++round.collected;
                        // A floating reference has no owner yet; sinking it first makes the unref
                        // below release exactly one real reference.
                        if (g_object_is_floating(reply) != FALSE) {
                            g_object_ref_sink(reply);
                        }
                        g_object_unref(reply);
                    }
                    if (error != nullptr) {
                        g_error_free(error);
                    }
                    // Failed answers count down as well, otherwise one page without a reply would
                    // hold back the outcome.
                    if (--round.awaited == 0 && round.done) {
                        guarded("garbage collection outcome", [&] { round.done(round.collected); });
                    }
                },
                std::make_unique<std::shared_ptr<Round>>(round).release());
        }
    };
    core_->enqueue(std::move(task));
}

// Returns a copy taken under the lock, in opening order; from another thread, a listed window may
// have closed by the time the id is used.
std::vector<WindowId> App::windows() const
{
    const std::lock_guard held{core_->lock};
    return core_->open_ids;
}

bool App::on_gtk_thread() const noexcept
{
    return std::this_thread::get_id() == core_->gtk_thread;
}

// GTK thread only. Null boxes hand the pages' dialogs back to WebKit's own.
void App::set_confirm_boxes(std::shared_ptr<ConfirmBoxes> boxes)
{
    core_->boxes = std::move(boxes);
}

// GTK thread only. Applies to boxes made from now on; an empty name makes them use their window's
// title.
void App::set_program_name(std::string name)
{
    core_->program_name = std::move(name);
}

const std::string& App::program_name() const noexcept
{
    return core_->program_name;
}

// By default an alert ends at once, inside the script-dialog handler, and the page's script goes
// on.
void ConfirmBoxes::alert(WindowId, const std::string&, std::function<void()> closed)
{
    closed();
}

// By default a prompt counts as cancelled.
void ConfirmBoxes::prompt(WindowId, const std::string&, const std::string&,
                          std::function<void(std::optional<std::string>)> answer)
{
    answer(std::nullopt);
}

// Reads the window map without a lock, so call it on the GTK thread. Returns null for 0, for an
// unknown id and after the window has closed.
GtkWindow* App::gtk_window(WindowId window) const noexcept
{
    const auto found = core_->windows.find(window);
    return found != core_->windows.end() ? GTK_WINDOW(found->second->window) : nullptr;
}

WebKitWebView* App::web_view(WindowId window) const noexcept
{
    const auto found = core_->windows.find(window);
    return found != core_->windows.end() ? found->second->view : nullptr;
}

// Zero means that no host call is running; replies may still be waiting in the queue.
int App::calls_running() const noexcept
{
    return core_->calls.load();
}

} // namespace webview
