#include "ortelo/pipeline/image_scan.hpp"

#include "ortelo/core/constants.hpp"

#include <optional>
#include <utility>

namespace ortelo {

std::vector<DirectoryEntry> list_directory(const std::filesystem::path& folder)
{
    std::vector<DirectoryEntry> entries;
    for (const auto& item : std::filesystem::directory_iterator{folder}) {
        DirectoryEntry entry{item.path().filename().string()};
        std::error_code file_error;
        entry.is_file = item.is_regular_file(file_error) && !file_error;  // follows links
        std::error_code link_error;
        const auto own_type = item.symlink_status(link_error).type();      // does not follow links
        entry.is_directory = !link_error && own_type == std::filesystem::file_type::directory;
        entries.push_back(std::move(entry));
    }
    return entries;
}

namespace {

// Returns the suffix of a file name from its last dot, leading dots set aside; "" when it has none.
std::string_view name_suffix(const std::string& name) noexcept
{
    const auto first = name.find_first_not_of('.');
    if (first == std::string::npos) {
        return {};
    }
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot < first) {
        return {};
    }
    return std::string_view{name}.substr(dot);
}

} // namespace

bool is_image_name(const std::string& name) noexcept
{
    const auto suffix = name_suffix(name);
    return !suffix.empty() && has_image_extension(suffix);
}

bool is_countable_image_name(const std::string& name) noexcept
{
    const auto suffix = name_suffix(name);
    return !suffix.empty() && has_count_extension(suffix);
}

namespace {

// Lists a folder with the given lister; nothing when it cannot be listed.
std::optional<std::vector<DirectoryEntry>> try_list(const DirectoryLister& lister, const std::filesystem::path& folder)
{
    try {
        return lister(folder);
    } catch (...) {
        return std::nullopt;
    }
}

// Appends the accepted files among `entries` of `folder` to `out`, in listing order.
void deliver(const std::filesystem::path& folder, const std::vector<DirectoryEntry>& entries,
             const std::function<bool(const std::string&)>& accept, std::vector<std::string>& out)
{
    for (const auto& entry : entries) {
        if (entry.is_file && accept(entry.name)) {
            out.push_back((folder / entry.name).string());
        }
    }
}

} // namespace

std::vector<std::string> scan_images(const std::filesystem::path& folder, bool include_subfolders,
                                     const DirectoryLister& lister)
{
    return scan_files(folder, include_subfolders, lister, [](const std::string& name) { return is_image_name(name); });
}

std::vector<std::string> scan_files(const std::filesystem::path& folder, bool include_subfolders,
                                    const DirectoryLister& lister,
                                    const std::function<bool(const std::string& name)>& accept)
{
    const DirectoryLister list = lister ? lister : DirectoryLister{list_directory};
    std::vector<std::string> photos;
    if (!include_subfolders) {
        deliver(folder, list(folder), accept, photos);
        return photos;
    }
    const auto top = try_list(list, folder);
    if (!top) {
        return photos;
    }
    deliver(folder, *top, accept, photos);
    std::vector<std::filesystem::path> stack{folder};
    while (!stack.empty()) {
        const std::filesystem::path current = std::move(stack.back());
        stack.pop_back();
        const auto entries = try_list(list, current);
        if (!entries) {
            continue;
        }
        for (const auto& entry : *entries) {
            if (!entry.is_directory) {
                continue;
            }
            const auto sub = current / entry.name;
            const auto sub_entries = try_list(list, sub);
            if (!sub_entries) {
                continue;
            }
            deliver(sub, *sub_entries, accept, photos);
            stack.push_back(sub);
        }
    }
    return photos;
}

} // namespace ortelo
