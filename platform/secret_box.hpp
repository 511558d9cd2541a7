#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Protects short secrets at rest (the AI service key) for the current user: AES-256-GCM with a
// random per-user key kept in a key file of mode 0600. The protected text starts with
// PROTECTED_PREFIX, so stored values tell themselves apart from plain ones.
class SecretBox {
public:
    // The prefix of every protected text.
    static constexpr std::string_view PROTECTED_PREFIX = "protected:v1:";

    // Uses (and creates on first protect) the key file at `key_file`.
    explicit SecretBox(std::filesystem::path key_file);

    // Returns the protected text of `plain` (prefix + base64 of nonce, cipher text and tag);
    // an empty secret gives the empty text. Creates the key file when missing; throws
    // std::runtime_error when the key cannot be made or read.
    [[nodiscard]] std::string protect(std::string_view plain) const;

    // Returns the plain secret of a protected text, or nothing when the text is not in the
    // protected form, the key file is missing, or the text does not authenticate.
    [[nodiscard]] std::optional<std::string> unprotect(std::string_view stored) const;

    // When the key file exists but does not hold exactly one key, moves it aside (as
    // "<key file>.damaged-<time>", kept for inspection) so the next protect makes a fresh key,
    // and returns where it went; otherwise returns nothing and changes nothing. Texts protected
    // with the damaged key stay unreadable. Throws std::system_error when the move fails.
    std::optional<std::filesystem::path> set_aside_damaged_key() const;

    // Returns whether the text has the protected form's prefix.
    [[nodiscard]] static bool looks_protected(std::string_view stored) noexcept;

private:
    std::filesystem::path key_file_;
};

} // namespace platform
