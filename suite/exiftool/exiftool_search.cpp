/*
 * Builds the ordered list of paths where ExifTool may stand, without testing whether anything
 * exists there. current_search_places reads the process's surroundings once, and
 * exiftool_search_list works from that struct alone.
 */
#include "suite/exiftool/exiftool_search.hpp"

#include "platform/folders.hpp"
#include "platform/program_search.hpp"

#include <algorithm>
#include <cstdlib>

namespace suite {

namespace fs = std::filesystem;

std::string with_exiftool_install_hint(std::string_view message)
{
    std::string text(message);
    text += "\nOr install ";
    text += EXIFTOOL_INSTALL_HINT;
    text += '.';
    return text;
}

ExiftoolSearchPlaces current_search_places()
{
    ExiftoolSearchPlaces places;
    places.program_dir = platform::program_folder();
    // getenv returns null when PATH is unset, and a std::string must not be assigned a null
    // pointer; path_env then stays empty.
    if (const char* path = std::getenv("PATH")) {
        places.path_env = path;
    }
    places.home = platform::home_folder();
    return places;
}

std::vector<fs::path> exiftool_search_list(const ExiftoolSearchPlaces& places, const std::vector<fs::path>& first)
{
    std::vector<fs::path> list;
    const auto add = [&list](const fs::path& candidate) {
        if (!candidate.is_absolute()) {
            return;
        }
        // Normalising before the comparison makes /usr/bin/../bin/exiftool and /usr/bin/exiftool
        // one entry. The earlier one keeps its place; symbolic links are not resolved.
        auto normal = candidate.lexically_normal();
        if (std::find(list.begin(), list.end(), normal) == list.end()) {
            list.push_back(std::move(normal));
        }
    };
    for (const auto& candidate : first) {
        add(candidate);
    }
    if (!places.program_dir.empty()) {
        add(places.program_dir / "exiftool");
    }
    for (const auto& folder : platform::absolute_path_folders(places.path_env)) {
        add(folder / "exiftool");
    }
    for (const auto& folder : places.install_folders) {
        add(folder / "exiftool");
    }
    if (!places.home.empty()) {
        add(places.home / ".local" / "bin" / "exiftool");
    }
    return list;
}

} // namespace suite
