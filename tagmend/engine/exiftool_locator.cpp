#include "tagmend/engine/exiftool_locator.hpp"

#include "platform/program_search.hpp"

namespace tagmend {

ExiftoolNotFound::ExiftoolNotFound() : std::runtime_error{"exiftool not found"} {}

ExiftoolLocator::ExiftoolLocator(ExiftoolSearchPlaces places) : places_{std::move(places)} {}

std::optional<std::string> ExiftoolLocator::find_exiftool()
{
    {
        const std::lock_guard held{mutex_};
        if (exiftool_path_ && !exiftool_path_->empty()) {
            return exiftool_path_;
        }
    }
    for (const auto& candidate : suite::exiftool_search_list(places_)) {
        if (platform::is_executable_file(candidate)) {
            const std::lock_guard held{mutex_};
            exiftool_path_ = candidate.lexically_normal().string();
            return exiftool_path_;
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
