#include "webview/folder_dialog.hpp"
#include "webview/work_area.hpp"

#include <gtk/gtk.h>

#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace webview {

namespace {

// The answer of one chooser, given once.
struct Choice {
    std::promise<std::optional<std::filesystem::path>> promise;
    std::once_flag given;

    void give(std::optional<std::filesystem::path> folder)
    {
        std::call_once(given, [&] { promise.set_value(std::move(folder)); });
    }
};

} // namespace

std::optional<std::filesystem::path> GtkFolderDialog::choose_folder(const std::string& title)
{
    if (app_.on_gtk_thread())
        throw std::logic_error{"the folder chooser waits for the GTK thread and cannot be asked on it"};
    auto choice = std::make_shared<Choice>();
    auto answer = choice->promise.get_future();
    app_.post(
        parent_,
        [choice, title](GtkWindow* parent, WebKitWebView*) {
            GtkWidget* dialog = gtk_file_chooser_dialog_new(title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
                                                            "_Cancel", GTK_RESPONSE_CANCEL, "_Select", GTK_RESPONSE_ACCEPT,
                                                            nullptr);
            gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
            gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
            // The chooser sizes itself (a size remembered from a larger screen, or one from the
            // font) and centres over its parent: on a small screen that put its top row and its
            // buttons off the screen.
            keep_inside_work_area(GTK_WINDOW(dialog));
            auto held = std::make_unique<std::shared_ptr<Choice>>(choice);
            g_signal_connect_data(
                dialog, "response", G_CALLBACK(+[](GtkDialog* shown, int response, gpointer data) {
                    auto& owner = *static_cast<std::shared_ptr<Choice>*>(data);
                    std::optional<std::filesystem::path> folder;
                    if (response == GTK_RESPONSE_ACCEPT) {
                        if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(shown)); name != nullptr) {
                            folder = std::filesystem::path{name};
                            g_free(name);
                        }
                    }
                    owner->give(std::move(folder));
                    gtk_widget_destroy(GTK_WIDGET(shown));
                }),
                held.release(),
                +[](gpointer data, GClosure*) {
                    // The chooser is gone: a question never answered counts as cancelled.
                    std::unique_ptr<std::shared_ptr<Choice>> owner{static_cast<std::shared_ptr<Choice>*>(data)};
                    (*owner)->give(std::nullopt);
                },
                GConnectFlags{});
            gtk_widget_show(dialog);
        },
        [choice] { choice->give(std::nullopt); });
    return answer.get();
}

} // namespace webview
