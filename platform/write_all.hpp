#pragma once

#include <string_view>

namespace platform {

// Writes all of `bytes` to the descriptor `fd`, again after a short write or a signal; returns
// whether every byte was written (on failure errno tells why).
[[nodiscard]] bool write_all(int fd, std::string_view bytes) noexcept;

} // namespace platform
