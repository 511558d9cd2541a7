#include "platform/secret_box.hpp"

#include "platform/base64.hpp"
#include "platform/set_aside.hpp"
#include "platform/temp_file.hpp"
#include "platform/unique_fd.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr std::size_t KEY_SIZE = 32;
constexpr std::size_t NONCE_SIZE = 12;
constexpr std::size_t TAG_SIZE = 16;
// Bound to every cipher text, so a text made for another format version never authenticates.
constexpr std::string_view ASSOCIATED_DATA = "protected:v1";

// The secret key in memory, wiped when the object goes.
struct Key {
    std::array<unsigned char, KEY_SIZE> bytes{};
    Key() = default;
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    // Overwrites the key bytes.
    ~Key() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

enum class KeyState { loaded, missing, damaged };

struct CipherContextFree {
    // Frees an OpenSSL cipher context.
    void operator()(EVP_CIPHER_CTX* context) const noexcept { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

[[noreturn]] void fail(const std::string& what, int error)
{
    throw std::runtime_error{what + ": " + std::strerror(error)};
}

// Reads the key file into `key`; returns whether it was there and held exactly one key.
// Throws std::runtime_error when the file exists but cannot be read.
KeyState read_key(const std::filesystem::path& key_file, Key& key)
{
    const UniqueFd fd{::open(key_file.c_str(), O_RDONLY | O_CLOEXEC)};
    if (!fd) {
        if (errno == ENOENT) {
            return KeyState::missing;
        }
        fail("cannot read the key file " + key_file.string(), errno);
    }
    std::array<unsigned char, KEY_SIZE + 1> buffer{};
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        const auto got = ::read(fd.get(), buffer.data() + filled, buffer.size() - filled);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            fail("cannot read the key file " + key_file.string(), errno);
        }
        if (got == 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    const bool whole = filled == KEY_SIZE;
    if (whole) {
        std::memcpy(key.bytes.data(), buffer.data(), KEY_SIZE);
    }
    OPENSSL_cleanse(buffer.data(), buffer.size());
    return whole ? KeyState::loaded : KeyState::damaged;
}

// Creates `folder` and any missing parents with mode 0700; throws std::runtime_error.
void create_private_folders(const std::filesystem::path& folder)
{
    std::filesystem::path partial;
    for (const auto& part : folder) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
            fail("cannot create the folder " + partial.string(), errno);
        }
    }
}

// Writes a fresh random key to `key_file` unless another process got there first: the key is
// written whole to a private temporary file that is then hard-linked to the final name, so the
// key file never exists half-written and a second writer's link fails with EEXIST (and that
// writer then reads the first one's key).
void create_key_file(const std::filesystem::path& key_file)
{
    auto folder = key_file.parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    create_private_folders(folder);

    Key key;
    if (RAND_bytes(key.bytes.data(), static_cast<int>(key.bytes.size())) != 1) {
        throw std::runtime_error{"cannot draw a random key"};
    }
    const TempFile temp{folder, "." + key_file.filename().string() + ".", ".tmp"};
    temp.write(std::string_view{reinterpret_cast<const char*>(key.bytes.data()), key.bytes.size()});
    if (::link(temp.path().c_str(), key_file.c_str()) != 0 && errno != EEXIST) {
        fail("cannot create the key file " + key_file.string(), errno);
    }
}

// Returns the cipher text bytes: nonce, encrypted plain text and tag.
std::string seal(const Key& key, std::string_view plain)
{
    std::array<unsigned char, NONCE_SIZE> nonce{};
    if (RAND_bytes(nonce.data(), static_cast<int>(nonce.size())) != 1) {
        throw std::runtime_error{"cannot draw a random nonce"};
    }
    CipherContext context{EVP_CIPHER_CTX_new()};
    std::string sealed(NONCE_SIZE + plain.size() + TAG_SIZE, '\0');
    auto* out = reinterpret_cast<unsigned char*>(sealed.data());
    std::memcpy(out, nonce.data(), NONCE_SIZE);
    int length = 0;
    int final_length = 0;
    const bool ok =
        context != nullptr &&
        EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, NONCE_SIZE, nullptr) == 1 &&
        EVP_EncryptInit_ex(context.get(), nullptr, nullptr, key.bytes.data(), nonce.data()) == 1 &&
        EVP_EncryptUpdate(context.get(), nullptr, &length,
                          reinterpret_cast<const unsigned char*>(ASSOCIATED_DATA.data()),
                          static_cast<int>(ASSOCIATED_DATA.size())) == 1 &&
        EVP_EncryptUpdate(context.get(), out + NONCE_SIZE, &length,
                          reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<int>(plain.size())) == 1 &&
        EVP_EncryptFinal_ex(context.get(), out + NONCE_SIZE + length, &final_length) == 1 &&
        static_cast<std::size_t>(length + final_length) == plain.size() &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, TAG_SIZE,
                            out + NONCE_SIZE + plain.size()) == 1;
    if (!ok) {
        throw std::runtime_error{"cannot encrypt the secret"};
    }
    return sealed;
}

// Returns the plain text of sealed bytes (nonce, cipher text, tag), or nothing when they do
// not authenticate under the key.
std::optional<std::string> open_sealed(const Key& key, std::string_view sealed)
{
    if (sealed.size() < NONCE_SIZE + TAG_SIZE) {
        return std::nullopt;
    }
    const auto* in = reinterpret_cast<const unsigned char*>(sealed.data());
    const std::size_t cipher_size = sealed.size() - NONCE_SIZE - TAG_SIZE;
    std::array<unsigned char, TAG_SIZE> tag{};
    std::memcpy(tag.data(), in + NONCE_SIZE + cipher_size, TAG_SIZE);
    std::string plain(cipher_size, '\0');
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    CipherContext context{EVP_CIPHER_CTX_new()};
    int length = 0;
    int final_length = 0;
    const bool ok =
        context != nullptr &&
        EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, NONCE_SIZE, nullptr) == 1 &&
        EVP_DecryptInit_ex(context.get(), nullptr, nullptr, key.bytes.data(), in) == 1 &&
        EVP_DecryptUpdate(context.get(), nullptr, &length,
                          reinterpret_cast<const unsigned char*>(ASSOCIATED_DATA.data()),
                          static_cast<int>(ASSOCIATED_DATA.size())) == 1 &&
        EVP_DecryptUpdate(context.get(), out, &length, in + NONCE_SIZE, static_cast<int>(cipher_size)) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, TAG_SIZE, tag.data()) == 1 &&
        EVP_DecryptFinal_ex(context.get(), out + length, &final_length) == 1 &&
        static_cast<std::size_t>(length + final_length) == cipher_size;
    if (!ok) {
        OPENSSL_cleanse(plain.data(), plain.size());
        return std::nullopt;
    }
    return plain;
}

} // namespace

SecretBox::SecretBox(std::filesystem::path key_file) : key_file_{std::move(key_file)} {}

std::string SecretBox::protect(std::string_view plain) const
{
    if (plain.empty()) {
        return {};
    }
    Key key;
    auto state = read_key(key_file_, key);
    if (state == KeyState::missing) {
        create_key_file(key_file_);
        state = read_key(key_file_, key);
    }
    if (state != KeyState::loaded) {
        throw std::runtime_error{"the key file " + key_file_.string() + " is damaged"};
    }
    std::string text{PROTECTED_PREFIX};
    text += encode_base64(seal(key, plain));
    return text;
}

std::optional<std::string> SecretBox::unprotect(std::string_view stored) const
{
    if (!looks_protected(stored)) {
        return std::nullopt;
    }
    const auto sealed = decode_base64(stored.substr(PROTECTED_PREFIX.size()));
    if (!sealed) {
        return std::nullopt;
    }
    Key key;
    try {
        if (read_key(key_file_, key) != KeyState::loaded) {
            return std::nullopt;
        }
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
    return open_sealed(key, *sealed);
}

std::optional<std::filesystem::path> SecretBox::set_aside_damaged_key() const
{
    Key key;
    try {
        if (read_key(key_file_, key) != KeyState::damaged) {
            return std::nullopt;
        }
    } catch (const std::runtime_error&) {
        return std::nullopt;  // unreadable is not damaged: protect reports it
    }
    return set_aside(key_file_, "damaged");
}

bool SecretBox::looks_protected(std::string_view stored) noexcept
{
    return stored.starts_with(PROTECTED_PREFIX);
}

} // namespace platform
