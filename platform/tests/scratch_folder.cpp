#include "scratch_folder.hpp"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace platform_test {

ScratchFolder::ScratchFolder()
{
    std::string name_template = "/tmp/platform-test-XXXXXX";
    std::vector<char> buffer(name_template.begin(), name_template.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) {
        throw std::system_error{errno, std::generic_category(), "mkdtemp"};
    }
    path_ = buffer.data();
}

ScratchFolder::~ScratchFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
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
        throw std::system_error{errno, std::generic_category(), "chmod"};
    }
    return path;
}

std::string read_file(const std::filesystem::path& path)
{
    std::ifstream stream{path, std::ios::binary};
    if (!stream) {
        throw std::runtime_error{"cannot read " + path.string()};
    }
    return std::string{std::istreambuf_iterator<char>{stream}, std::istreambuf_iterator<char>{}};
}

unsigned mode_of(const std::filesystem::path& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        throw std::system_error{errno, std::generic_category(), "lstat " + path.string()};
    }
    return static_cast<unsigned>(info.st_mode & 07777);
}

} // namespace platform_test
