#include "tagmend/engine/folder_scan.hpp"

#include "suite/path_key.hpp"

#include <algorithm>
#include <cctype>

namespace tagmend {

namespace {

namespace fs = std::filesystem;

// Returns `base` joined with a name by one separator.
std::string join(const std::string& base, const std::string& name)
{
    return base.ends_with('/') ? base + name : base + "/" + name;
}

// Appends the images of `folder` (text `text`), then walks its subfolders depth-first.
void walk(const fs::path& folder, const std::string& text, std::vector<std::string>& images)
{
    std::error_code error;
    fs::directory_iterator it{folder, error};
    if (error) {
        return;
    }
    std::vector<std::string> subfolders;
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
        const fs::directory_entry& entry = *it;
        const std::string name = entry.path().filename().string();
        std::error_code kind_error;
        if (entry.is_symlink(kind_error) ? false : entry.is_directory(kind_error)) {
            subfolders.push_back(name);
        } else if (has_image_suffix(name) && entry.is_regular_file(kind_error)) {
            images.push_back(join(text, name));
        }
    }
    for (const auto& name : subfolders) {
        walk(folder / name, join(text, name), images);
    }
}

} // namespace

bool has_image_suffix(const fs::path& name)
{
    std::string suffix = name.filename().extension().string();
    std::transform(suffix.begin(), suffix.end(), suffix.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return std::find(IMAGE_EXTENSIONS.begin(), IMAGE_EXTENSIONS.end(), suffix) != IMAGE_EXTENSIONS.end();
}

std::vector<std::string> scan_images(const fs::path& folder, bool include_subfolders)
{
    std::vector<std::string> images;
    std::string text;
    try {
        text = suite::normalise_path(folder);
    } catch (const fs::filesystem_error&) {
        return images;
    }
    if (include_subfolders) {
        walk(fs::path{text}, text, images);
        return images;
    }
    std::error_code error;
    fs::directory_iterator it{fs::path{text}, error};
    if (error) {
        return images;
    }
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        std::error_code kind_error;
        if (has_image_suffix(name) && it->is_regular_file(kind_error)) {
            images.push_back(join(text, name));
        }
    }
    return images;
}

} // namespace tagmend
