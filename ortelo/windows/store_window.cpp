/*
 * Gives windows over the location store their common life cycle. A window's opener first gets a
 * store, the constructor builds the frame around it, and a shared pointer held by the
 * interpreter's destroy callback keeps the object alive while the window exists. Closing takes the
 * store down first, then the window.
 */
#include "ortelo/windows/store_window.hpp"

#include "ortelo/core/palette.hpp"
#include "ortelo/core/run_log.hpp"
#include "platform/error_text.hpp"

namespace ortelo::windows {

std::unique_ptr<GeoCache> open_window_store(const StoreWindowContext& context) noexcept
{
    try {
        return std::make_unique<GeoCache>(context.db_path);
    } catch (...) {
        report_store_error(*context.dialogs, context.parent, "Could not open the location store");
        return nullptr;
    }
}

void report_store_error(tk::Dialogs& dialogs, std::string_view parent, std::string_view what) noexcept
{
    try {
        const std::string message = std::string(what) + ":\n" + platform::current_error_text();
        log().error("{}", message);
        dialogs.show_error(parent, "Error", message);
    } catch (...) {
        // A box that cannot be shown leaves the line in the run log.
    }
}

StoreWindow::StoreWindow(const StoreWindowContext& context, std::unique_ptr<GeoCache> store, std::string_view stem,
                         std::string_view title, std::string_view geometry)
    : context_(context), store_(std::move(store))
{
    auto& tk = *context_.interp;
    window_ = std::make_unique<tk::ModalWindow>(tk, tk.unique_name(stem), context_.parent, title);
    const std::string& win = window_->path();
    tk.call({"wm", "geometry", win, tk::Obj(geometry)});
    tk.call({"wm", "resizable", win, 1, 1});
    tk.call({win, "configure", "-background", tk::Obj(C_BG)});
    // The raw `this` stays valid because the window holds the object until it is destroyed.
    window_->on_close_request([this] { close(); });
    body_ = win + ".body";
    tk.call({"frame", body_, "-background", tk::Obj(C_BG), "-padx", 16, "-pady", 16});
    tk.call({"pack", body_, "-fill", "both", "-expand", 1});
}

StoreWindow::~StoreWindow() = default;

void StoreWindow::hold_and_show(const std::shared_ptr<StoreWindow>& self)
{
    // The window holds its object: both go when the window is destroyed.
    self->context_.interp->on_destroy(self->path(), [keep = self]() mutable { keep.reset(); });
    self->window_->show();
}

void StoreWindow::close()
{
    // Null on a second call, which then goes straight to the window.
    if (store_) {
        store_->close();
        store_.reset();
    }
    // Must stay last: destroying the window drops the reference it holds, and this object may go
    // with it.
    window_->close();
}

} // namespace ortelo::windows
