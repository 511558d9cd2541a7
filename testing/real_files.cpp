#include "testing/real_files.hpp"

#include <stdexcept>
#include <string>

namespace testing_kit {

std::filesystem::path real_file(std::string_view name)
{
    const std::filesystem::path folder{SUITE_REAL_FILES_DIR};
    if (!std::filesystem::is_directory(folder)) {
        throw std::runtime_error("the real-files collection is missing from the source tree: " + folder.string());
    }
    std::filesystem::path file = folder / name;
    if (!std::filesystem::is_regular_file(file)) {
        throw std::runtime_error("real file missing: " + file.string());
    }
    return file;
}

std::filesystem::path copy_real_file(std::string_view name, const std::filesystem::path& folder,
                                     const std::string& copy_name)
{
    const std::filesystem::path copy = folder / copy_name;
    std::filesystem::copy_file(real_file(name), copy, std::filesystem::copy_options::overwrite_existing);
    return copy;
}

} // namespace testing_kit
