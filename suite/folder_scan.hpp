#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace suite {

// What a folder scan does when the opened folder itself cannot be listed.
enum class TopFolderError {
    empty_list,  // give an empty list, as for a missing folder
    reach_caller, // throw std::filesystem::filesystem_error
};

// Returns whether a file name's suffix (from its last dot, compared in ASCII lower case; a name
// that is only a dot and a suffix has none) is one of `suffixes` (lower case, with the dot).
[[nodiscard]] bool has_suffix_in(const std::filesystem::path& name, std::span<const std::string_view> suffixes);

// Lists the files of a folder whose suffix is one of `suffixes`, as path texts that begin with
// the folder's path key (normalise_path), so they match the keys of the cache and of ExifTool's
// answers. With `include_subfolders`, each folder's files come before those of its subfolders,
// which are visited depth-first in listing order; links to folders are not followed; folders
// inside the tree that cannot be listed are passed over. Without it, the regular files of the
// folder itself. Listing order, no sorting. A path that is not an existing folder gives an empty
// list; a folder that exists but cannot be listed is handled as `top_error` says.
[[nodiscard]] std::vector<std::string> scan_files(const std::filesystem::path& folder, bool include_subfolders,
                                                  std::span<const std::string_view> suffixes,
                                                  TopFolderError top_error = TopFolderError::empty_list);

} // namespace suite
