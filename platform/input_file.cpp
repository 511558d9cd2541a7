#include "platform/input_file.hpp"

#include <fcntl.h>
#include <unistd.h>

namespace platform {

InputFile::InputFile(const std::filesystem::path& path) : std::istream{nullptr}
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        setstate(std::ios::failbit);
        return;
    }
    // The buffer owns the descriptor from here and closes it.
    buffer_ = std::make_unique<__gnu_cxx::stdio_filebuf<char>>(fd, std::ios::in | std::ios::binary);
    if (!buffer_->is_open()) {
        buffer_.reset();
        ::close(fd);
        setstate(std::ios::failbit);
        return;
    }
    rdbuf(buffer_.get());
}

InputFile::~InputFile()
{
    rdbuf(nullptr);
}

} // namespace platform
