/*
 * Makes access tokens as hex text and compares a given text with one. The random bytes are
 * collected in full before they become text, and a failing source throws, so no partly filled
 * token gets out.
 */
#include "vistaro/server/access_token.hpp"

#include <openssl/crypto.h>

#include <array>
#include <cerrno>
#include <system_error>

#include <sys/random.h>

namespace vistaro {

std::string make_access_token()
{
    std::array<unsigned char, ACCESS_TOKEN_BYTES> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        // A call may deliver fewer bytes than asked for, so each continues at `filled`.
        const auto got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw std::system_error{errno, std::generic_category(), "cannot read the system's random source"};
        }
        filled += static_cast<std::size_t>(got);
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string token;
    token.reserve(bytes.size() * 2);
    for (const unsigned char byte : bytes) {
        // High half first: 0x3f becomes "3f".
        token.push_back(digits[byte >> 4]);
        token.push_back(digits[byte & 0x0f]);
    }
    return token;
}

bool token_matches(std::string_view given, std::string_view token) noexcept
{
    // Equal sizes come first because CRYPTO_memcmp reads token.size() bytes from both.
    return given.size() == token.size() && CRYPTO_memcmp(given.data(), token.data(), token.size()) == 0;
}

} // namespace vistaro
