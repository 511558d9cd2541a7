// The tab logs and the run controls that the tabs share.

#include "tagmend/app/tagmend_app.hpp"

#include <filesystem>
#include <system_error>


namespace tagmend {

void TagmendApp::_log_msg(std::string_view text, std::string_view tag)
{
    iptc_log->append(text, tag);
}

void TagmendApp::_clear_log()
{
    iptc_log->clear();
}

void TagmendApp::_face_log_msg(std::string_view text, std::string_view tag)
{
    face_log->append(text, tag);
}

void TagmendApp::_face_clear_log()
{
    face_log->clear();
}

void TagmendApp::_show_sync_controls(std::string_view tab)
{
    _pause_event->set();
    _quit_flag->store(false);
    const bool face = tab == "face";
    const std::string& pause_btn = face ? _face_pause_btn : _iptc_pause_btn;
    const std::string& quit_btn = face ? _face_quit_btn : _iptc_quit_btn;
    auto& tk = *interp_;
    tk.call({pause_btn, "configure", "-text", "Pause"});
    // The padding is 12 pixels left and 4 right, which sets the pair apart from the Sync button;
    // packing Pause first puts it left of Quit.
    tk.call({"pack", pause_btn, "-side", "left", "-padx", tk::Obj::list({12, 4})});
    tk.call({"pack", quit_btn, "-side", "left", "-padx", 4});
}

void TagmendApp::_hide_sync_controls(std::string_view tab)
{
    const bool face = tab == "face";
    interp_->call({"pack", "forget", face ? _face_pause_btn : _iptc_pause_btn, face ? _face_quit_btn : _iptc_quit_btn});
}

// The shared event decides the direction, not the button's text, so a click in one tab also
// resumes runs that were paused from another.
void TagmendApp::toggle_pause(const std::string& pause_btn, const std::string& status_lbl)
{
    auto& tk = *interp_;
    if (_pause_event->is_set()) {
        _pause_event->clear();
        tk.call({pause_btn, "configure", "-text", "Resume"});
        std::string status = tk.call({status_lbl, "cget", "-text"});
        // Cuts trailing whitespace, so "Reading  " becomes "Reading (paused)". For a blank status
        // the search gives npos, npos + 1 wraps to 0, and the whole text is erased.
        status.erase(status.find_last_not_of(" \t\r\n\f\v") + 1);
        tk.call({status_lbl, "configure", "-text", status + " (paused)"});
        return;
    }
    _pause_event->set();
    tk.call({pause_btn, "configure", "-text", "Pause"});
}

void TagmendApp::_iptc_toggle_pause()
{
    toggle_pause(_iptc_pause_btn, _iptc_status_lbl);
}

void TagmendApp::_face_toggle_pause()
{
    toggle_pause(_face_pause_btn, _face_status_lbl);
}

void TagmendApp::quit_runs()
{
    // The flag must come first: a paused worker wakes as soon as the event is set, and has to find
    // the stop request already there.
    _quit_flag->store(true);
    _pause_event->set();
}

void TagmendApp::_iptc_quit()
{
    quit_runs();
}

void TagmendApp::_face_quit()
{
    quit_runs();
}

bool TagmendApp::sync_start_checks()
{
    // Tested first, so a second sync is refused before the folder or ExifTool is looked at. The
    // cache tab's Start does not pass through here.
    if (sync_running_) {
        services_.dialogs->show_info(".", "Sync running", "Another sync is still running. Wait for it to end or quit it.");
        return false;
    }
    const std::string folder = folder_var.str();
    std::error_code error;
    if (folder.empty() || !std::filesystem::is_directory(folder, error)) {
        services_.dialogs->show_warning(".", "No folder", "Please select a valid folder.");
        return false;
    }
    // Only the presence of ExifTool matters here; the path found is not handed to the caller.
    if (!locator_->find_exiftool()) {
        show_exiftool_missing();
        return false;
    }
    return true;
}

void TagmendApp::post(std::function<void()> fn) const
{
    // The destructor ends alive_ before it destroys the widgets, so a closure still queued by then
    // is skipped.
    poster_.post(alive_, std::move(fn));
}

} // namespace tagmend
