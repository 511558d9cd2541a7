/*
 * Finds, copies and lists the files of a folder fixed at build time by SUITE_REAL_FILES_DIR. Each
 * public function goes through collection_folder, so a missing folder is reported as such before
 * any file is looked for.
 */
#include "testing/real_files.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace testing_kit {

namespace {

// Returns the folder of the collection; throws std::runtime_error when it is missing.
std::filesystem::path collection_folder()
{
    const std::filesystem::path folder{SUITE_REAL_FILES_DIR};
    if (!std::filesystem::is_directory(folder)) {
        throw std::runtime_error("the real-files collection is missing from the source tree: " + folder.string());
    }
    return folder;
}

} // namespace

std::filesystem::path real_file(std::string_view name)
{
    const std::filesystem::path folder = collection_folder();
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
    // real_file runs before the copy starts, so a missing name throws while a file already at the
    // target is still untouched.
    std::filesystem::copy_file(real_file(name), copy, std::filesystem::copy_options::overwrite_existing);
    return copy;
}

std::vector<std::string> real_file_names()
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator{collection_folder()}) {
        if (entry.is_regular_file() && entry.path().extension() != ".md") {
            names.push_back(entry.path().filename().string());
        }
    }
    // directory_iterator gives entries in an unspecified order, so sorting keeps the result the
    // same from run to run.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace testing_kit
