#include "ortelo/core/config_file.hpp"

#include "ortelo/core/app_paths.hpp"
#include "ortelo/core/run_log.hpp"
#include "ortelo/core/settings.hpp"
#include "platform/password_hash.hpp"
#include "platform/secret_box.hpp"
#include "platform/temp_file.hpp"
#include "suite/py_json.hpp"

#include <fstream>
#include <iterator>
#include <sstream>

namespace ortelo {

namespace {

using nlohmann::ordered_json;

constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";

// Returns the config file's object, or an empty object when the file is missing or unusable.
ordered_json read_config_object()
{
    const auto file = app_paths().CONFIG_FILE;
    std::ifstream in{file, std::ios::binary};
    if (!in) {
        return ordered_json::object();
    }
    std::string text{std::istreambuf_iterator<char>{in}, std::istreambuf_iterator<char>{}};
    if (text.starts_with(UTF8_BOM)) {
        text.erase(0, UTF8_BOM.size());
    }
    auto parsed = ordered_json::parse(text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        return ordered_json::object();
    }
    return parsed;
}

// Returns whether a stored value may stand for a setting whose default is `fallback`.
bool same_kind(const ordered_json& stored, const ordered_json& fallback) noexcept
{
    if (fallback.is_string()) {
        return stored.is_string();
    }
    return stored.is_number();
}

// Returns the secret box that protects the AI key of this data folder.
platform::SecretBox secret_box()
{
    return platform::SecretBox{app_paths().SECRET_KEY_FILE};
}

} // namespace

ordered_json load_config()
{
    return read_config_object();
}

void save_config(const ordered_json& cfg)
{
    const auto text = suite::py_json_dumps(cfg, {.indent = 2, .ensure_ascii = true, .newline = "\r\n"});
    platform::write_file_atomically(app_paths().CONFIG_FILE, text);
}

bool load_settings()
{
    const auto cfg = read_config_object();
    const auto it = cfg.find("settings");
    if (it == cfg.end()) {
        return false;
    }
    if (!it->is_object()) {
        log().warn("config.json: \"settings\" is not an object; the defaults stay");
        return false;
    }
    const ordered_json& saved = *it;
    if (saved.empty()) {
        return false;
    }
    for (const auto& [key, fallback] : DEFAULT_SETTINGS.items()) {
        const auto stored = saved.find(key);
        if (stored == saved.end()) {
            continue;
        }
        if (!same_kind(*stored, fallback)) {
            if (key == "ai_api_key") {
                log().warn("config.json: setting {} has the wrong type; it is left unset", key);
            } else {
                log().warn("config.json: setting {} has the wrong type ({}); keeping {}", key,
                              stored->dump(), S.get(key).dump());
            }
            continue;
        }
        if (key == "ai_api_key") {
            const auto text = stored->get<std::string>();
            S.set(key, secret_box().unprotect(text).value_or(text));
        } else {
            S.set(key, *stored);
        }
    }
    _apply_settings();
    return true;
}

void save_settings()
{
    auto cfg = read_config_object();
    auto settings = S.snapshot();

    const auto password = settings["private_password"].get<std::string>();
    if (!password.empty() && !platform::is_password_hash(password)) {
        settings["private_password"] = platform::hash_password(password);
    }
    const auto key = settings["ai_api_key"].get<std::string>();
    std::filesystem::create_directories(app_paths().user_data_dir);
    settings["ai_api_key"] = secret_box().protect(key);

    cfg["settings"] = settings;
    save_config(cfg);

    if (settings["private_password"] != password) {
        S.set("private_password", settings["private_password"]);
    }
    _apply_settings();
}

} // namespace ortelo
