/*
 * Logs window requests as text under one mutex, so a test can compare their order and arguments
 * with what it expected. Only choose_folder() gives an answer, which comes from the function
 * stored by set_dialog().
 */
#include "vistaro/host/tests/recording_window_control.hpp"

namespace vistaro::testing {

std::optional<std::string> RecordingWindowControl::choose_folder()
{
    std::function<std::optional<std::string>()> dialog;
    {
        const std::lock_guard held{lock_};
        requests_.emplace_back("choose_folder");
        // Copied so that the dialog runs after the lock is released: it may block, throw or call
        // requests() without a deadlock.
        dialog = dialog_;
    }
    return dialog ? dialog() : std::nullopt;
}

void RecordingWindowControl::destroy_all_windows()
{
    const std::lock_guard held{lock_};
    requests_.emplace_back("destroy_all_windows");
}

void RecordingWindowControl::open_viewer(std::size_t idx, bool slideshow)
{
    const std::lock_guard held{lock_};
    // For example, open_viewer(3, true) is logged as "open_viewer 3 slideshow".
    requests_.push_back("open_viewer " + std::to_string(idx) + (slideshow ? " slideshow" : " single"));
}

void RecordingWindowControl::close_viewers()
{
    const std::lock_guard held{lock_};
    requests_.emplace_back("close_viewers");
}

void RecordingWindowControl::collect_page_garbage()
{
    const std::lock_guard held{lock_};
    requests_.emplace_back("collect_page_garbage");
}

std::vector<std::string> RecordingWindowControl::requests() const
{
    const std::lock_guard held{lock_};
    return requests_;
}

void RecordingWindowControl::set_dialog(std::function<std::optional<std::string>()> dialog)
{
    const std::lock_guard held{lock_};
    dialog_ = std::move(dialog);
}

} // namespace vistaro::testing
