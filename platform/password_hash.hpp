#pragma once

#include <string>
#include <string_view>

namespace platform {

// Returns a salted PBKDF2-HMAC-SHA256 hash of the password as
// "pbkdf2_sha256$<iterations>$<salt base64>$<hash base64>", with a random 16-byte salt.
[[nodiscard]] std::string hash_password(std::string_view password);

// Returns whether the text has the form hash_password produces.
[[nodiscard]] bool is_password_hash(std::string_view stored) noexcept;

// Returns whether the password matches the stored hash; compares in constant time and
// returns false for a stored text that is not a hash.
[[nodiscard]] bool verify_password(std::string_view password, std::string_view stored) noexcept;

// Returns whether two secret texts are equal, in a time that depends on neither their content
// nor their lengths (both are reduced to SHA-256 digests first). For a plain stored password.
[[nodiscard]] bool same_secret(std::string_view a, std::string_view b) noexcept;

} // namespace platform
