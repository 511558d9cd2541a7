#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Returns the unsigned big-endian number in the `count` (at most 4) bytes of `bytes` from
// `offset` on; `bytes` (a string, span or array of bytes) must hold them.
template <typename Bytes>
[[nodiscard]] constexpr std::uint32_t big_endian(const Bytes& bytes, std::size_t offset, std::size_t count) noexcept
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[offset + i]);
    }
    return value;
}

} // namespace platform
