#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Sets the extended attribute `name` ("user." and a name of our own) of the open file `fd` to
// `value`, replacing any; returns whether it could (some file systems keep no user attributes).
// Never throws.
bool set_file_attribute(int fd, const char* name, std::string_view value) noexcept;

// Returns the extended attribute `name` of the open file `fd`, or nothing when the file has none,
// it is longer than `limit` bytes or it cannot be read. Never throws.
[[nodiscard]] std::optional<std::string> file_attribute(int fd, const char* name, std::size_t limit) noexcept;

} // namespace platform
