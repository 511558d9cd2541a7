#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace suite {

// How ExifTool is installed on this system, for every text that tells the user it is missing:
// the Debian package and the command that installs it.
inline constexpr std::string_view EXIFTOOL_INSTALL_HINT =
    "the Debian package libimage-exiftool-perl (sudo apt-get install libimage-exiftool-perl)";

// Returns `message` with a last line that says how ExifTool is installed ("Or install …").
[[nodiscard]] std::string with_exiftool_install_hint(std::string_view message);

// Where the suite looks for ExifTool when no configured path is usable.
struct ExiftoolSearchPlaces {
    std::filesystem::path program_dir;  // the program folder
    std::string path_env;               // the value of PATH
    std::filesystem::path home;         // the user's home folder ("" when unknown)
    std::vector<std::filesystem::path> install_folders{"/usr/local/bin", "/usr/bin"}; // the usual places
};

// Returns the search places of this process: the program folder, PATH and HOME.
[[nodiscard]] ExiftoolSearchPlaces current_search_places();

// Returns the suite's one ExifTool search list, in the order it is tried, each an absolute,
// lexically normal path without repeats: the absolute paths of `first` (a program's own
// candidates, such as a configured path), then "exiftool" beside the program, in each absolute
// PATH folder, in the install folders, and in ~/.local/bin. Never a path relative to the working
// folder.
[[nodiscard]] std::vector<std::filesystem::path> exiftool_search_list(const ExiftoolSearchPlaces& places,
                                                                      const std::vector<std::filesystem::path>& first = {});

} // namespace suite
