#include "tagmend/app/image_count.hpp"

#include "suite/py_format.hpp"
#include "tagmend/engine/folder_scan.hpp"

#include <system_error>
#include <vector>

namespace tagmend {

namespace fs = std::filesystem;

namespace {

// Lists one folder: counts its image entries that are not folders and collects its subfolders
// (links to folders among them, which are listed but never entered). Returns false when the
// folder cannot be listed.
bool list_folder(const fs::path& folder, std::int64_t& images, std::vector<fs::path>& subfolders)
{
    std::error_code error;
    fs::directory_iterator it{folder, error};
    if (error) {
        return false;
    }
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
        std::error_code kind_error;
        if (it->is_directory(kind_error)) {
            if (!it->is_symlink(kind_error)) {
                subfolders.push_back(it->path());
            }
        } else if (has_image_suffix(it->path().filename())) {
            ++images;
        }
    }
    return true;
}

// Counts the tree below `folder`, depth first, reporting after each folder.
void walk(const fs::path& folder, std::int64_t& count, const std::function<void(std::int64_t)>& on_running,
          const std::function<bool()>& stopped)
{
    if (stopped()) {
        return;
    }
    std::vector<fs::path> subfolders;
    if (!list_folder(folder, count, subfolders)) {
        return;
    }
    if (count % COUNT_REPORT_STEP == 0) {
        on_running(count);
    }
    for (const auto& subfolder : subfolders) {
        walk(subfolder, count, on_running, stopped);
    }
}

} // namespace

std::int64_t count_images(const fs::path& folder, bool include_subfolders,
                          const std::function<void(std::int64_t)>& on_running, const std::function<bool()>& stopped)
{
    std::int64_t count = 0;
    if (include_subfolders) {
        walk(folder, count, on_running, stopped);
        return count;
    }
    std::error_code error;
    fs::directory_iterator it{folder, error};
    if (error) {
        return 0;
    }
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
        if (has_image_suffix(it->path().filename())) {
            ++count;
        }
    }
    return count;
}

std::string count_running_text(std::int64_t count)
{
    return "Scanning... " + suite::group_thousands(count) + " images so far";
}

std::string count_final_text(std::int64_t count)
{
    return suite::group_thousands(count) + " images found";
}

} // namespace tagmend
