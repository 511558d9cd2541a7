/*
 * Lists photos through the suite's folder scan, letting a failure on the top folder reach the
 * caller.
 */
#include "vistaro/store/image_files.hpp"

#include "suite/folder_scan.hpp"

namespace vistaro {

std::vector<std::string> scan_images(const std::filesystem::path& folder, bool include_subfolders)
{
    return suite::scan_files(folder, include_subfolders, IMAGE_EXTENSIONS, suite::TopFolderError::reach_caller);
}

} // namespace vistaro
