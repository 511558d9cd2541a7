#include "tk/dialogs.hpp"

namespace tk {

namespace {

std::string_view parent_path(std::string_view parent) noexcept
{
    return parent.empty() ? std::string_view(".") : parent;
}

} // namespace

void TkDialogs::map_parent(std::string_view parent)
{
    // Tk maps a new top-level window only when it is idle. A box shown before that is not made
    // transient of its parent (Tk asks for a viewable one) and is stacked below it once it maps.
    const std::string top = interp_->call({"winfo", "toplevel", parent_path(parent)});
    if (interp_->call({"winfo", "ismapped", top}) == "0" && interp_->call({"wm", "state", top}) == "normal") {
        interp_->call({"update", "idletasks"});
    }
}

std::string TkDialogs::message_box(std::string_view parent, std::string_view icon, std::string_view type,
                                   std::string_view title, std::string_view message)
{
    map_parent(parent);
    return interp_->call({"tk_messageBox", "-parent", parent_path(parent), "-icon", icon, "-type", type, "-title",
                          title, "-message", message});
}

void TkDialogs::show_info(std::string_view parent, std::string_view title, std::string_view message)
{
    message_box(parent, "info", "ok", title, message);
}

void TkDialogs::show_warning(std::string_view parent, std::string_view title, std::string_view message)
{
    message_box(parent, "warning", "ok", title, message);
}

void TkDialogs::show_error(std::string_view parent, std::string_view title, std::string_view message)
{
    message_box(parent, "error", "ok", title, message);
}

bool TkDialogs::ask_yes_no(std::string_view parent, std::string_view title, std::string_view message,
                           QuestionIcon icon)
{
    return message_box(parent, icon == QuestionIcon::warning ? "warning" : "question", "yesno", title, message) ==
           "yes";
}

std::optional<std::string> TkDialogs::choose_directory(std::string_view parent, std::string_view title,
                                                       std::string_view initial_dir)
{
    map_parent(parent);
    std::vector<Obj> words{"tk_chooseDirectory", "-parent", parent_path(parent), "-title", title, "-mustexist", 1};
    if (!initial_dir.empty()) {
        words.emplace_back("-initialdir");
        words.emplace_back(initial_dir);
    }
    std::string chosen = interp_->call(words);
    if (chosen.empty()) {
        return std::nullopt;
    }
    return chosen;
}

std::optional<std::string> TkDialogs::choose_file(std::string_view parent, std::string_view title,
                                                  const std::vector<FileType>& types)
{
    map_parent(parent);
    std::vector<Obj> words{"tk_getOpenFile", "-parent", parent_path(parent), "-title", title};
    if (!types.empty()) {
        Obj list = Obj::list({});
        for (const auto& [label, pattern] : types) {
            Tcl_ListObjAppendElement(nullptr, list.get(), Obj::list({label, pattern}).get());
        }
        words.emplace_back("-filetypes");
        words.push_back(list);
    }
    std::string chosen = interp_->call(words);
    if (chosen.empty()) {
        return std::nullopt;
    }
    return chosen;
}

} // namespace tk
