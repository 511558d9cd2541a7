#include "tagmend/engine/exiftool_locator.hpp"

#include "platform/folders.hpp"

#include <cstdlib>
#include <vector>

#include <unistd.h>

namespace tagmend {

namespace {

namespace fs = std::filesystem;

// Returns whether the path names a regular file the user may execute.
bool is_executable_file(const fs::path& path) noexcept
{
    std::error_code error;
    return path.is_absolute() && fs::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

// Returns the candidates in the order they are tried.
std::vector<fs::path> candidates(const ExiftoolSearchPlaces& places)
{
    std::vector<fs::path> list;
    if (!places.program_dir.empty()) {
        list.push_back(places.program_dir / "exiftool");
    }
    std::size_t start = 0;
    while (start <= places.path_env.size()) {
        auto end = places.path_env.find(':', start);
        if (end == std::string::npos) {
            end = places.path_env.size();
        }
        const fs::path folder{places.path_env.substr(start, end - start)};
        if (folder.is_absolute()) {
            list.push_back(folder / "exiftool");
        }
        start = end + 1;
    }
    for (const auto& folder : places.install_folders) {
        list.push_back(folder / "exiftool");
    }
    if (!places.home.empty()) {
        list.push_back(places.home / ".local" / "bin" / "exiftool");
    }
    return list;
}

} // namespace

ExiftoolNotFound::ExiftoolNotFound() : std::runtime_error{"exiftool not found"} {}

ExiftoolSearchPlaces current_search_places()
{
    ExiftoolSearchPlaces places;
    places.program_dir = platform::program_folder();
    if (const char* path = std::getenv("PATH")) {
        places.path_env = path;
    }
    places.home = platform::home_folder();
    return places;
}

ExiftoolLocator::ExiftoolLocator(ExiftoolSearchPlaces places) : places_{std::move(places)} {}

std::optional<std::string> ExiftoolLocator::find_exiftool()
{
    {
        const std::lock_guard held{mutex_};
        if (_exiftool_path && !_exiftool_path->empty()) {
            return _exiftool_path;
        }
    }
    for (const auto& candidate : candidates(places_)) {
        if (is_executable_file(candidate)) {
            const std::lock_guard held{mutex_};
            _exiftool_path = candidate.lexically_normal().string();
            return _exiftool_path;
        }
    }
    return std::nullopt;
}

std::string require_exiftool(ExiftoolLocator& locator)
{
    auto path = locator.find_exiftool();
    if (!path) {
        throw ExiftoolNotFound{};
    }
    return std::move(*path);
}

} // namespace tagmend
