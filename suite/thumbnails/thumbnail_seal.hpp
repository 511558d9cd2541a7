#pragma once

#include <string>
#include <string_view>

namespace suite {

// The extended attribute in which the thumbnail writer records what it wrote to a file: the
// 64-bit XXH3 digest of the bytes and their count. A file whose bytes still give it holds what
// the writer wrote whole, so a reader need not decode it to know it is not cut short or damaged.
inline constexpr const char* THUMBNAIL_SEAL_ATTRIBUTE = "user.thumbcache.seal";

// Returns the seal of `bytes`: "xxh3-64 DIGEST COUNT" (digest in 16 lower-case hex digits).
[[nodiscard]] std::string thumbnail_seal(std::string_view bytes);

// Seals the open file `fd` with `bytes`, what was written to it; returns whether it could (a file
// system without user attributes cannot, and its files are checked by decoding). Never throws.
bool seal_thumbnail_file(int fd, std::string_view bytes) noexcept;

// Returns whether the open file `fd` bears the seal of exactly `bytes`; false for a file without
// a seal or with another's (changed since it was sealed). Never throws.
[[nodiscard]] bool sealed_with(int fd, std::string_view bytes) noexcept;

} // namespace suite
