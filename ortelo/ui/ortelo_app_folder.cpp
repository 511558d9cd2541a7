// The folder choice, the background image count and the AI option's cost warning.

#include "ortelo/ui/ortelo_app.hpp"

#include "ortelo/ui/image_count.hpp"
#include "ortelo/ui/run_texts.hpp"

namespace ortelo::ui {

void OrteloApp::_browse()
{
    const auto chosen = services_.dialogs->choose_directory(".", "Select image folder", "");
    // With no path chosen, the folder field, the status line and any count still running stay as
    // they are.
    if (!chosen || chosen->empty()) {
        return;
    }
    folder_var.set(tk::Obj(*chosen));
    _count_images(*chosen);
}

void OrteloApp::_count_images(const std::string& folder)
{
    // Each count carries its generation: only the newest Browse's result is kept and shown.
    const std::uint64_t generation = _image_count->begin();
    // The checkbox is read on the calling thread and handed over as a copy, so the worker touches
    // no Tk variable.
    const bool subfolders = subfolder_var.boolean();
    suite::DaemonThread("Image count", [state = _image_count, generation, folder, subfolders, lister = services_.lister,
                                 post = window_post(), this] {
        const std::int64_t count = count_images(folder, subfolders, lister);
        if (state->finish(generation, count)) {
            post([this, state, generation, count] {
                // The generation is checked again because a newer Browse may have begun after
                // finish() accepted this count but before the posted call ran.
                if (state->is_newest(generation)) {
                    _update_image_count(count);
                }
            });
        }
    });
}

void OrteloApp::_update_image_count(std::int64_t count)
{
    status_var.set(tk::Obj(image_count_text(count)));
}

void OrteloApp::_on_ai_toggle()
{
    if (!ai_analyze_var.boolean()) {
        return;
    }
    const std::int64_t count = image_count();
    // A count of 999 passes silently, while 1000 brings up the question.
    if (count < 1000) {
        return;
    }
    if (!services_.dialogs->ask_yes_no(".", "AI Cost Warning", ai_warning_text(count), tk::QuestionIcon::warning)) {
        // Setting the variable clears the bound checkbutton without running its command, so this
        // handler is not entered a second time.
        ai_analyze_var.set(tk::Obj::boolean(false));
    }
}

} // namespace ortelo::ui
