/* The suite's extension of the web processes that show its pages (WebKit loads it from the
 * extension folder beside the program, see WEB_EXTENSIONS_FOLDER): when the host sends a page the
 * message "collect-garbage", the page's script engine collects its garbage at once, which an idle
 * page otherwise keeps until the engine decides to collect on its own, and may never do. */

#define _GNU_SOURCE
#include <JavaScriptCore/JavaScript.h>
#include <dlfcn.h>
#include <webkit2/webkit-web-extension.h>

/* The message the host sends (kept alike with WEB_GARBAGE_MESSAGE in app.cpp). */
#define GARBAGE_MESSAGE "collect-garbage"

/* A full collection done at once. The script engine's library exports it under this name beside
 * its public calls, whose JSGarbageCollect only hastens a later collection; looked up when the
 * extension loads, so an engine without it still loads the extension and falls back to that. */
typedef void (*Collect)(JSContextRef context);
static Collect collect_now = NULL;

/* on_message --
 *	Called in the web process when the host sends a message to `page`.
 * Results:
 *	TRUE when the message was the garbage message, FALSE otherwise.
 * Side effects:
 *	The script engine of the page's main frame collects its garbage; then the message is
 *	answered with one of the same name. */
static gboolean on_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer data)
{
    (void)data;
    if (g_strcmp0(webkit_user_message_get_name(message), GARBAGE_MESSAGE) != 0)
        return FALSE;
    /* Only the older frame calls give the engine's own context, which a collection needs. */
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    WebKitFrame* frame = webkit_web_page_get_main_frame(page);
    JSGlobalContextRef context = frame != NULL ? webkit_frame_get_javascript_global_context(frame) : NULL;
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (context != NULL)
        collect_now(context);
    /* The reply tells the host that this page's engine has collected. */
    webkit_user_message_send_reply(message, webkit_user_message_new(GARBAGE_MESSAGE, NULL));
    return TRUE;
}

/* on_page_created --
 *	Called in the web process for every page it shows.
 * Results:
 *	None.
 * Side effects:
 *	Listens to the host's messages to the page. */
static void on_page_created(WebKitWebExtension* extension, WebKitWebPage* page, gpointer data)
{
    (void)extension;
    (void)data;
    g_signal_connect(page, "user-message-received", G_CALLBACK(on_message), NULL);
}

/* The extension's entry point: WebKit calls it once when the web process loads the module. */
G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension)
{
    collect_now = (Collect)dlsym(RTLD_DEFAULT, "JSSynchronousGarbageCollectForDebugging");
    if (collect_now == NULL)
        collect_now = JSGarbageCollect;
    g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), NULL);
}
