#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace ortelo {

// One entry of a folder listing, as the scan needs it.
struct DirectoryEntry {
    std::string name;           // the entry's name within its folder
    bool is_file = false;       // a regular file (a symbolic link counts as what it points to)
    bool is_directory = false;  // a folder itself (a symbolic link to a folder is not one)
};

// Lists one folder completely, in the order the file system gives; throws std::filesystem::filesystem_error
// (or another exception) when the folder cannot be listed.
using DirectoryLister = std::function<std::vector<DirectoryEntry>(const std::filesystem::path& folder)>;

// Returns the entries of `folder` in the file system's order. An entry whose type cannot be read
// is neither a file nor a folder. Throws std::filesystem::filesystem_error when the folder cannot be listed.
[[nodiscard]] std::vector<DirectoryEntry> list_directory(const std::filesystem::path& folder);

// Returns whether a file name's suffix (from its last dot, leading dots set aside), lower-cased,
// is one of IMAGE_EXTENSIONS: "IMG_1.JPG" and ".hidden.jpg" are photos, ".jpg" and "a.jpg.bak" are not.
[[nodiscard]] bool is_image_name(const std::string& name) noexcept;

// Returns whether a file name's suffix (read as for is_image_name) is one of IMAGE_EXTS, the
// suffixes of the main window's image count.
[[nodiscard]] bool is_countable_image_name(const std::string& name) noexcept;

// Returns the photo files of `folder` as paths (folder joined with the name), in walk order.
// Without subfolders only the folder itself is listed, and a folder that cannot be listed throws.
// With subfolders the folder's own photos come first; then folders are taken from a stack, the
// latest stacked first, and each taken folder delivers the photos of all its subfolders in
// listing order and stacks them; a folder that cannot be listed (the top one too) delivers nothing.
// Nothing is sorted or de-duplicated. `lister` lists one folder (list_directory when empty).
[[nodiscard]] std::vector<std::string> scan_images(const std::filesystem::path& folder, bool include_subfolders,
                                                   const DirectoryLister& lister = {});

// As scan_images, with the files chosen by `accept` (given each file's name) in place of the photo suffixes.
[[nodiscard]] std::vector<std::string> scan_files(const std::filesystem::path& folder, bool include_subfolders,
                                                  const DirectoryLister& lister,
                                                  const std::function<bool(const std::string& name)>& accept);

} // namespace ortelo
