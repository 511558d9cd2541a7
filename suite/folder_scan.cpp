/*
 * Gathers the path texts of files with wanted suffixes from one folder or its whole tree. The scan
 * turns the folder into its key text and lists the top level; each listing appends matches to a
 * shared vector and returns subfolder names, which a recursive walk joins to the parent's text and
 * lists in turn. So every result keeps the key as its prefix.
 */
#include "suite/folder_scan.hpp"

#include "suite/path_key.hpp"
#include "platform/text.hpp"

#include <algorithm>

namespace suite {

namespace {

namespace fs = std::filesystem;

// Returns `base` joined with a name by one separator.
std::string join(const std::string& base, const std::string& name)
{
    // The root already ends in a slash: "/" and "a" give "/a", not "//a".
    return base.ends_with('/') ? base + name : base + "/" + name;
}

// Appends the matching files of `folder` (text `text`) to `files` and returns its subfolders'
// names; throws filesystem_error when the folder cannot be listed.
std::vector<std::string> list_folder(const std::string& text, std::span<const std::string_view> suffixes,
                                     bool want_subfolders, std::vector<std::string>& files)
{
    std::vector<std::string> subfolders;
    fs::directory_iterator it{fs::path{text}};
    std::error_code error;
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
        if (error) {
            throw fs::filesystem_error{"cannot list the folder", fs::path{text}, error};
        }
        const fs::directory_entry& entry = *it;
        const std::string name = entry.path().filename().string();
        std::error_code kind_error;
        // is_directory follows links, so the link test must come first; otherwise a link to a
        // parent folder could make the walk loop. A link to a regular file is still listed below.
        if (want_subfolders && !entry.is_symlink(kind_error) && entry.is_directory(kind_error)) {
            subfolders.push_back(name);
        } else if (has_suffix_in(name, suffixes) && entry.is_regular_file(kind_error)) {
            files.push_back(join(text, name));
        }
    }
    return subfolders;
}

// Appends the files of the subfolders of `text`, depth-first; unlistable folders are passed over.
void walk_subfolders(const std::string& text, const std::vector<std::string>& subfolders,
                     std::span<const std::string_view> suffixes, std::vector<std::string>& files)
{
    for (const auto& name : subfolders) {
        const std::string child = join(text, name);
        // Kept apart from `files` so that a folder whose listing throws adds nothing.
        std::vector<std::string> found;
        std::vector<std::string> grandchildren;
        try {
            grandchildren = list_folder(child, suffixes, true, found);
        } catch (const fs::filesystem_error&) {
            continue;
        }
        files.insert(files.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
        walk_subfolders(child, grandchildren, suffixes, files);
    }
}

} // namespace

bool has_suffix_in(const fs::path& name, std::span<const std::string_view> suffixes)
{
    const std::string suffix = platform::ascii_lower(name.filename().extension().string());
    // "IMG.JPG" is looked up as ".jpg"; a name without a suffix never matches, even if `suffixes`
    // holds an empty text.
    return !suffix.empty() && std::find(suffixes.begin(), suffixes.end(), suffix) != suffixes.end();
}

std::vector<std::string> scan_files(const fs::path& folder, bool include_subfolders,
                                    std::span<const std::string_view> suffixes, TopFolderError top_error)
{
    std::vector<std::string> files;
    std::string text;
    try {
        text = normalise_path(folder);
    } catch (const fs::filesystem_error&) {
        // This path gives an empty list even with reach_caller, which governs only the listing
        // below.
        return files;
    }
    std::error_code error;
    if (!fs::is_directory(fs::path{text}, error)) {
        return files;
    }
    std::vector<std::string> subfolders;
    try {
        subfolders = list_folder(text, suffixes, include_subfolders, files);
    } catch (const fs::filesystem_error&) {
        if (top_error == TopFolderError::reach_caller) {
            throw;
        }
        return {};
    }
    // Without include_subfolders the names are empty, so this does nothing.
    walk_subfolders(text, subfolders, suffixes, files);
    return files;
}

} // namespace suite
