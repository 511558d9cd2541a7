#pragma once

#include "platform/unique_fd.hpp"

#include <cstddef>
#include <optional>
#include <string>

#include <sys/stat.h>

namespace platform {

// An opened regular file, its size and its status when it was opened.
struct RegularFile {
    UniqueFd fd;
    std::size_t size = 0;
    struct stat info {};
};

// Opens `filepath` for reading without waiting (a FIFO put in a file's place would block a plain
// open) and judges the descriptor itself, so what is read is what was judged. Returns nothing
// for another kind of file or one over `limit` bytes; throws std::system_error with the system's
// text when it cannot be opened or examined.
[[nodiscard]] std::optional<RegularFile> open_regular_file(const std::string& filepath, std::size_t limit);

// Returns what is left to read of the open file `fd` (named `filepath` in errors), reading no
// more than `limit` bytes; throws std::system_error with the system's text.
[[nodiscard]] std::string read_descriptor(int fd, const std::string& filepath, std::size_t limit);

// As above, reading into `buffer` (no more than its size) and returning it cut to what was read.
[[nodiscard]] std::string read_descriptor_into(int fd, const std::string& filepath, std::string buffer);

} // namespace platform
