#include "tk/testing/scripted_dialogs.hpp"

#include <utility>

namespace tk::testing {

void ScriptedDialogs::record(std::string kind, std::string_view parent, std::string_view title,
                             std::string_view message)
{
    shown_.push_back(ShownDialog{std::move(kind), std::string(parent), std::string(title), std::string(message)});
    if (!while_open_.empty()) {
        auto fn = std::move(while_open_.front());
        while_open_.pop_front();
        fn();
    }
}

std::optional<std::string> ScriptedDialogs::next_path()
{
    if (paths_.empty()) {
        return std::nullopt;
    }
    auto path = std::move(paths_.front());
    paths_.pop_front();
    return path;
}

void ScriptedDialogs::show_info(std::string_view parent, std::string_view title, std::string_view message)
{
    record("info", parent, title, message);
}

void ScriptedDialogs::show_warning(std::string_view parent, std::string_view title, std::string_view message)
{
    record("warning", parent, title, message);
}

void ScriptedDialogs::show_error(std::string_view parent, std::string_view title, std::string_view message)
{
    record("error", parent, title, message);
}

bool ScriptedDialogs::ask_yes_no(std::string_view parent, std::string_view title, std::string_view message,
                                 QuestionIcon icon)
{
    record(icon == QuestionIcon::warning ? "yes_no_warning" : "yes_no", parent, title, message);
    if (yes_no_.empty()) {
        return false;
    }
    const bool yes = yes_no_.front();
    yes_no_.pop_front();
    return yes;
}

std::optional<std::string> ScriptedDialogs::choose_directory(std::string_view parent, std::string_view title,
                                                             std::string_view initial_dir)
{
    record("directory", parent, title, initial_dir);
    return next_path();
}

std::optional<std::string> ScriptedDialogs::choose_file(std::string_view parent, std::string_view title,
                                                        const std::vector<FileType>& /*types*/)
{
    record("file", parent, title, "");
    return next_path();
}

} // namespace tk::testing
