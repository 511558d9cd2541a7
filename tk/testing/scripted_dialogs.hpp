#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tk/dialogs.hpp"

namespace tk::testing {

// One dialog a window showed: its kind ("info", "warning", "error", "yes_no", "yes_no_warning",
// "directory", "file"),
// parent, title and message (the initial folder for "directory").
struct ShownDialog {
    std::string kind;
    std::string parent;
    std::string title;
    std::string message;
};

// Dialogs for window tests: records every box and answers from queues the test fills. A question
// without a queued answer gets No, a file dialog without one is cancelled.
class ScriptedDialogs final : public Dialogs {
public:
    // Queues the answer of the next yes/no question.
    void answer_yes_no(bool yes) { yes_no_.push_back(yes); }
    // Queues the result of the next folder or file dialog (nothing means cancelled).
    void answer_path(std::optional<std::string> path) { paths_.push_back(std::move(path)); }
    // Runs `fn` while the next box of any kind is "open" (to test what happens during a modal wait).
    void while_open(std::function<void()> fn) { while_open_.push_back(std::move(fn)); }

    // Returns every box shown so far, oldest first.
    [[nodiscard]] const std::vector<ShownDialog>& shown() const noexcept { return shown_; }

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
    // Records one box and runs the next while_open action.
    void record(std::string kind, std::string_view parent, std::string_view title, std::string_view message);
    // Takes the next queued path answer (nothing when the queue is empty).
    std::optional<std::string> next_path();

    std::vector<ShownDialog> shown_;
    std::deque<bool> yes_no_;
    std::deque<std::optional<std::string>> paths_;
    std::deque<std::function<void()>> while_open_;
};

} // namespace tk::testing
