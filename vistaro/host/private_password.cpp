/*
 * Answers whether an entered password matches the one in the settings file, as a small JSON
 * verdict. The stored text is read on each call, compared as a hash or as plain text depending on
 * how it starts, and wiped after the comparison. Each failure on the way ends in a verdict, since
 * the function is noexcept and an escaping exception would end the program.
 */
#include "vistaro/host/private_password.hpp"

#include "platform/password_hash.hpp"
#include "suite/config_json.hpp"

#include <openssl/crypto.h>

#include <string>

namespace vistaro {

namespace {

// The start of the stored form of a hashed password.
constexpr std::string_view HASH_SCHEME = "pbkdf2_sha256$";

// Returns the verdict {"ok": false, "reason": `reason`}.
nlohmann::ordered_json refused(const char* reason)
{
    nlohmann::ordered_json verdict;
    verdict["ok"] = false;
    verdict["reason"] = reason;
    return verdict;
}

} // namespace

nlohmann::ordered_json check_private_password(const std::filesystem::path& config_file,
                                              std::string_view entered) noexcept
{
    try {
        std::string stored;
        {
            // The block ends the life of the parsed settings, which hold the password text too,
            // before the comparison starts.
            const nlohmann::ordered_json config = suite::read_config_json(config_file);
            const auto settings = config.find("settings");
            if (settings != config.end() && settings->is_object()) {
                const auto value = settings->find("private_password");
                if (value != settings->end() && value->is_string()) {
                    stored = value->get<std::string>();
                }
            }
        }
        // A missing section, a value that is no text and an empty text all arrive here as an empty
        // string.
        if (stored.empty()) {
            return refused("no_password");
        }
        const bool match = stored.starts_with(HASH_SCHEME) ? platform::verify_password(entered, stored)
                                                           : platform::same_secret(entered, stored);
        // The wipe must follow the comparison, which still reads the text, and come before both
        // returns below.
        OPENSSL_cleanse(stored.data(), stored.size());
        if (!match) {
            return refused("wrong");
        }
        nlohmann::ordered_json verdict;
        verdict["ok"] = true;
        return verdict;
    } catch (...) {
        return refused("no_password");
    }
}

} // namespace vistaro
