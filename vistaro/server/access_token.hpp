#pragma once

#include <string>
#include <string_view>

namespace vistaro {

// Bytes of randomness in an access token (128 bits).
inline constexpr std::size_t ACCESS_TOKEN_BYTES = 16;

// Returns a fresh access token: ACCESS_TOKEN_BYTES from the system's random source as lower-case
// hex digits. Throws std::system_error when the random source fails.
[[nodiscard]] std::string make_access_token();

// Returns whether `given` equals `token`, in time that depends only on the lengths (a guess never
// learns how many leading characters were right).
[[nodiscard]] bool token_matches(std::string_view given, std::string_view token) noexcept;

} // namespace vistaro
