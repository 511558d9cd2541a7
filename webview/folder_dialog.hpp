#pragma once

#include "webview/app.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace webview {

// The native folder chooser, asked from a worker thread; tests replace it.
class FolderDialog {
public:
    virtual ~FolderDialog() = default;
    // Shows a modal folder chooser titled `title` and waits for the user: the chosen folder, or
    // nothing when the chooser was cancelled or closed. Never call it on the GTK thread.
    virtual std::optional<std::filesystem::path> choose_folder(const std::string& title) = 0;
};

// The GTK file chooser in folder mode over one window of an App. The calling worker waits; the
// GTK thread keeps serving meanwhile. The App must outlive every call.
class GtkFolderDialog final : public FolderDialog {
public:
    // A chooser placed over window `parent` of `app`.
    GtkFolderDialog(const App& app, WindowId parent) : app_{app}, parent_{parent} {}

    // Throws std::logic_error on the GTK thread (it would wait for itself). Nothing when the
    // parent window is gone.
    std::optional<std::filesystem::path> choose_folder(const std::string& title) override;

private:
    const App& app_;
    WindowId parent_;
};

} // namespace webview
