#pragma once

#include <ext/stdio_filebuf.h>

#include <filesystem>
#include <istream>
#include <memory>

namespace platform {

// A file read as a std::istream whose descriptor is close-on-exec from the start. A std::ifstream's
// is not, so a child process started meanwhile on another thread (a web process, a tool) would
// hold it. Binary: bytes come as stored. Not copyable or movable; the descriptor closes with it.
class InputFile : public std::istream {
public:
    // Opens `path` for reading; when it cannot be opened the stream starts failed (`!in`), errno
    // telling why.
    explicit InputFile(const std::filesystem::path& path);
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile() override;

private:
    std::unique_ptr<__gnu_cxx::stdio_filebuf<char>> buffer_;  // null when the file did not open
};

} // namespace platform
