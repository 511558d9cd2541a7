#include "tagmend/engine/exiftool_locator.hpp"

#include "platform/program_search.hpp"

namespace tagmend {

ExiftoolNotFound::ExiftoolNotFound() : std::runtime_error{"exiftool not found"} {}

ExiftoolLocator::ExiftoolLocator(ExiftoolSearchPlaces places) : places_{std::move(places)} {}

std::optional<std::string> ExiftoolLocator::find_exiftool()
{
    {
        const std::lock_guard held{mutex_};
        if (_exiftool_path && !_exiftool_path->empty()) {
            return _exiftool_path;
        }
    }
    for (const auto& candidate : suite::exiftool_search_list(places_)) {
        if (platform::is_executable_file(candidate)) {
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
