#include "tagmend/engine/folder_scan.hpp"

#include "suite/folder_scan.hpp"

namespace tagmend {

bool has_image_suffix(const std::filesystem::path& name)
{
    return suite::has_suffix_in(name, IMAGE_EXTENSIONS);
}

std::vector<std::string> scan_images(const std::filesystem::path& folder, bool include_subfolders)
{
    return suite::scan_files(folder, include_subfolders, IMAGE_EXTENSIONS);
}

} // namespace tagmend
