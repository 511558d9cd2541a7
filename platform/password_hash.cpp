#include "platform/password_hash.hpp"

#include "platform/base64.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <charconv>
#include <optional>
#include <stdexcept>

namespace platform {

namespace {

constexpr std::string_view SCHEME = "pbkdf2_sha256";
constexpr int ITERATIONS = 200000;
constexpr std::size_t SALT_SIZE = 16;
constexpr std::size_t HASH_SIZE = 32;
// Stored texts asking for more work than this are refused rather than computed.
constexpr int MAX_ITERATIONS = 10000000;

// The parts of a stored hash text.
struct StoredHash {
    int iterations = 0;
    std::string salt;
    std::string hash;
};

// Returns the PBKDF2-HMAC-SHA256 derivation of `password` with `size` bytes; throws
// std::runtime_error when OpenSSL fails.
std::string derive(std::string_view password, std::string_view salt, int iterations, std::size_t size)
{
    std::string derived(size, '\0');
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                          iterations, EVP_sha256(), static_cast<int>(size),
                          reinterpret_cast<unsigned char*>(derived.data())) != 1) {
        throw std::runtime_error{"cannot hash the password"};
    }
    return derived;
}

// Returns the parts of "pbkdf2_sha256$<iterations>$<salt>$<hash>", or nothing when the text
// has another form.
std::optional<StoredHash> parse(std::string_view stored)
{
    std::array<std::string_view, 4> fields;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const auto end = stored.find('$');
        if ((end == std::string_view::npos) != (i + 1 == fields.size())) {
            return std::nullopt;
        }
        fields[i] = stored.substr(0, end);
        stored.remove_prefix(end == std::string_view::npos ? stored.size() : end + 1);
    }
    if (fields[0] != SCHEME) {
        return std::nullopt;
    }
    StoredHash parsed;
    const auto* first = fields[1].data();
    const auto* last = first + fields[1].size();
    const auto [end, error] = std::from_chars(first, last, parsed.iterations);
    if (fields[1].empty() || fields[1].front() == '0' || error != std::errc{} || end != last ||
        parsed.iterations < 1 || parsed.iterations > MAX_ITERATIONS) {
        return std::nullopt;
    }
    auto salt = decode_base64(fields[2]);
    auto hash = decode_base64(fields[3]);
    if (!salt || !hash || salt->empty() || hash->size() != HASH_SIZE) {
        return std::nullopt;
    }
    parsed.salt = std::move(*salt);
    parsed.hash = std::move(*hash);
    return parsed;
}

} // namespace

std::string hash_password(std::string_view password)
{
    std::array<unsigned char, SALT_SIZE> salt_bytes{};
    if (RAND_bytes(salt_bytes.data(), static_cast<int>(salt_bytes.size())) != 1) {
        throw std::runtime_error{"cannot draw a random salt"};
    }
    const std::string salt{reinterpret_cast<const char*>(salt_bytes.data()), salt_bytes.size()};
    std::string text{SCHEME};
    text += '$';
    text += std::to_string(ITERATIONS);
    text += '$';
    text += encode_base64(salt);
    text += '$';
    text += encode_base64(derive(password, salt, ITERATIONS, HASH_SIZE));
    return text;
}

bool is_password_hash(std::string_view stored) noexcept
{
    try {
        return parse(stored).has_value();
    } catch (...) {
        return false;
    }
}

bool verify_password(std::string_view password, std::string_view stored) noexcept
{
    try {
        const auto parsed = parse(stored);
        if (!parsed) {
            return false;
        }
        const auto derived = derive(password, parsed->salt, parsed->iterations, parsed->hash.size());
        return CRYPTO_memcmp(derived.data(), parsed->hash.data(), derived.size()) == 0;
    } catch (...) {
        return false;
    }
}

bool same_secret(std::string_view a, std::string_view b) noexcept
{
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest_a{};
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest_b{};
    unsigned int size_a = 0;
    unsigned int size_b = 0;
    const bool hashed = EVP_Digest(a.data(), a.size(), digest_a.data(), &size_a, EVP_sha256(), nullptr) == 1 &&
                        EVP_Digest(b.data(), b.size(), digest_b.data(), &size_b, EVP_sha256(), nullptr) == 1;
    // Both digests are compared whatever happened, so a failure costs the same time.
    const bool equal = CRYPTO_memcmp(digest_a.data(), digest_b.data(), digest_a.size()) == 0;
    OPENSSL_cleanse(digest_a.data(), digest_a.size());
    OPENSSL_cleanse(digest_b.data(), digest_b.size());
    return hashed && size_a == size_b && equal;
}

} // namespace platform
