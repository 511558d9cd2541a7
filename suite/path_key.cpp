#include "suite/path_key.hpp"

namespace suite {

std::string normalise_path(const std::filesystem::path& path)
{
    // An empty path names the current folder, as it does for the shell and for os.path.abspath.
    const auto absolute = path.empty() ? std::filesystem::current_path() : std::filesystem::absolute(path);
    std::string text = absolute.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

} // namespace suite
