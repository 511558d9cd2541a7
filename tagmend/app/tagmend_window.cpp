#include "tagmend/app/tagmend_window.hpp"

#include <stdexcept>
#include <string>

#include "tk/tcl_error.hpp"

namespace tagmend {

TagmendWindow::TagmendWindow(const TagmendHosting& hosting) : dialogs_(interp_)
{
    if (hosting.errors) {
        interp_.set_error_reporter(hosting.errors);
    }
    TagmendAppServices services;
    services.dialogs = &dialogs_;
    services.warnings = hosting.warnings;
    try {
        app_.emplace(interp_, std::move(services));
    } catch (const tk::TclError& error) {
        // Tk itself started: what failed is the window, not the display.
        throw std::runtime_error(std::string("the window could not be built: ") + error.what());
    }
}

} // namespace tagmend
