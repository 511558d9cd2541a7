#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tk/interp.hpp"

namespace tk {

// The icon of a question box.
enum class QuestionIcon { question, warning };

// A file type choice of the open-file dialog: its label and its glob pattern ("*.exe", "*").
using FileType = std::pair<std::string, std::string>;

// The message boxes and file dialogs a window shows; windows take them through this interface so
// tests can answer them. `parent` is the path of the window the box belongs to ("" for ".").
// Every call is modal and returns after the user's answer; posted closures run meanwhile.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    // Shows an information box with an OK button.
    virtual void show_info(std::string_view parent, std::string_view title, std::string_view message) = 0;
    // Shows a warning box with an OK button.
    virtual void show_warning(std::string_view parent, std::string_view title, std::string_view message) = 0;
    // Shows an error box with an OK button.
    virtual void show_error(std::string_view parent, std::string_view title, std::string_view message) = 0;
    // Asks a question with Yes and No buttons; returns true for Yes.
    virtual bool ask_yes_no(std::string_view parent, std::string_view title, std::string_view message,
                            QuestionIcon icon = QuestionIcon::question) = 0;
    // Lets the user pick a folder, starting in `initial_dir` ("" for the current one); returns
    // nothing when cancelled.
    virtual std::optional<std::string> choose_directory(std::string_view parent, std::string_view title,
                                                        std::string_view initial_dir) = 0;
    // Lets the user pick an existing file of one of `types`; returns nothing when cancelled.
    virtual std::optional<std::string> choose_file(std::string_view parent, std::string_view title,
                                                   const std::vector<FileType>& types) = 0;
};

// The real dialogs: Tk's tk_messageBox, tk_chooseDirectory and tk_getOpenFile. A box belongs to
// its parent's window: it is transient of it and shown above it, also over a window not mapped yet.
class TkDialogs final : public Dialogs {
public:
    // Shows its dialogs through `interp`, which must outlive it.
    explicit TkDialogs(Interp& interp) noexcept : interp_(&interp) {}

    // The Dialogs calls (see there).
    void show_info(std::string_view parent, std::string_view title, std::string_view message) override;
    void show_warning(std::string_view parent, std::string_view title, std::string_view message) override;
    void show_error(std::string_view parent, std::string_view title, std::string_view message) override;
    bool ask_yes_no(std::string_view parent, std::string_view title, std::string_view message,
                    QuestionIcon icon = QuestionIcon::question) override;
    std::optional<std::string> choose_directory(std::string_view parent, std::string_view title,
                                                std::string_view initial_dir) override;
    std::optional<std::string> choose_file(std::string_view parent, std::string_view title,
                                           const std::vector<FileType>& types) override;

private:
    // Maps the top-level window of `parent` first when it is to be shown but is not mapped yet.
    void map_parent(std::string_view parent);
    // Shows tk_messageBox with the given icon and button set; returns the pressed button's name.
    std::string message_box(std::string_view parent, std::string_view icon, std::string_view type,
                            std::string_view title, std::string_view message);

    Interp* interp_;
};

} // namespace tk
