#include "testing/file_io.hpp"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include <sys/stat.h>

namespace testing_kit {

std::string read_file(const std::filesystem::path& path)
{
    std::ifstream stream{path, std::ios::binary};
    if (!stream) {
        throw std::runtime_error{"cannot read " + path.string()};
    }
    return std::string{std::istreambuf_iterator<char>{stream}, std::istreambuf_iterator<char>{}};
}

std::filesystem::path write_file(const std::filesystem::path& path, std::string_view bytes, unsigned mode)
{
    {
        std::ofstream stream{path, std::ios::binary | std::ios::trunc};
        stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!stream) {
            throw std::runtime_error{"cannot write " + path.string()};
        }
    }
    if (::chmod(path.c_str(), mode) != 0) {
        throw std::system_error{errno, std::generic_category(), "chmod " + path.string()};
    }
    return path;
}

unsigned mode_of(const std::filesystem::path& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        throw std::system_error{errno, std::generic_category(), "lstat " + path.string()};
    }
    return static_cast<unsigned>(info.st_mode & 07777);
}

std::vector<std::filesystem::path> files_under(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator{folder, error};
         !error && it != std::filesystem::recursive_directory_iterator{}; it.increment(error)) {
        if (!it->is_directory(error)) {
            files.push_back(it->path());
        }
    }
    return files;
}

} // namespace testing_kit
