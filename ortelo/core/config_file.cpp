#include "ortelo/core/config_file.hpp"

#include "ortelo/core/app_paths.hpp"
#include "ortelo/core/run_log.hpp"
#include "ortelo/core/settings.hpp"
#include "platform/file_lock.hpp"
#include "platform/password_hash.hpp"
#include "platform/secret_box.hpp"
#include "platform/set_aside.hpp"
#include "platform/temp_file.hpp"
#include "suite/config_json.hpp"
#include "suite/py_json.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>

namespace ortelo {

namespace {

using nlohmann::ordered_json;
namespace fs = std::filesystem;

// The settings whose values never reach a log.
constexpr std::string_view SECRET_SETTINGS[] = {"ai_api_key", "private_password"};

// What reading config.json found.
struct ConfigRead {
    bool exists = false;         // something is at the file's place
    std::optional<ordered_json> object{};  // the file's object; nothing when missing or unusable
};

// Reads config.json: its object, or nothing when it is missing, cannot be read, is not JSON or
// is not an object.
ConfigRead read_config_file(const fs::path& file)
{
    ConfigRead read;
    std::error_code ec;
    read.exists = fs::exists(fs::symlink_status(file, ec)) && !ec;
    if (!read.exists) {
        return read;
    }
    read.object = suite::read_json_object(file);
    return read;
}

// Returns the config file's object, or an empty object when the file is missing or unusable.
ordered_json read_config_object()
{
    return read_config_file(app_paths().CONFIG_FILE).object.value_or(ordered_json::object());
}

// Returns whether a stored value may stand for a setting whose default is `fallback`.
bool same_kind(const ordered_json& stored, const ordered_json& fallback) noexcept
{
    if (fallback.is_string()) {
        return stored.is_string();
    }
    return stored.is_number();
}

// Returns whether the setting's value must never be logged.
bool is_secret(std::string_view key) noexcept
{
    return std::find(std::begin(SECRET_SETTINGS), std::end(SECRET_SETTINGS), key) != std::end(SECRET_SETTINGS);
}

// Returns the secret box that protects the AI key of this data folder.
platform::SecretBox secret_box()
{
    return platform::SecretBox{app_paths().SECRET_KEY_FILE};
}

// Returns the text a save stores for the AI key `key`, given the text stored now: the stored
// text when it still reads as `key`, or when it cannot be unprotected and there is no new key
// (it waits for its key file to come back); "" for no key; else `key` newly protected, after a
// damaged key file was moved aside.
std::string stored_ai_key(const platform::SecretBox& box, const std::string& key, const std::string& stored)
{
    const auto unlocked = box.unprotect(stored);
    if (key.empty()) {
        const bool locked = platform::SecretBox::looks_protected(stored) && !unlocked;
        return locked ? stored : std::string{};
    }
    if (unlocked && *unlocked == key) {
        return stored;
    }
    if (const auto moved = box.set_aside_damaged_key()) {
        log().warn("The key file that protects the AI API key was damaged; it was moved to {}", moved->string());
    }
    return box.protect(key);
}

// Moves the unreadable config.json aside with a log line; returns the copy. Throws
// std::system_error when it cannot be moved. The caller holds the lock.
fs::path move_unreadable_aside(const fs::path& file)
{
    const auto moved = platform::set_aside(file, "unreadable");
    log().warn("config.json could not be read as settings; it was moved to {} and a new one is written",
               moved.string());
    return moved;
}

} // namespace

ordered_json load_config()
{
    return read_config_object();
}

bool update_config(const std::function<void(ordered_json& cfg)>& change)
{
    const auto paths = app_paths();
    const fs::path& file = paths.CONFIG_FILE;
    const platform::FileLock lock{fs::path{file.string() + ".lock"}};
    const ConfigRead read = read_config_file(file);
    const ordered_json before = read.object.value_or(ordered_json::object());
    ordered_json cfg = before;
    change(cfg);
    if (cfg == before) {
        return false;
    }
    const bool unusable = read.exists && !read.object;
    const auto text = suite::py_json_dumps(cfg, {.indent = 2, .ensure_ascii = true, .newline = "\r\n"});
    if (unusable) {
        (void)move_unreadable_aside(file);
    }
    platform::write_file_atomically(file, text);
    return true;
}

std::optional<fs::path> set_aside_unreadable_config()
{
    const fs::path& file = app_paths().CONFIG_FILE;
    std::error_code ec;
    if (!fs::is_directory(file.parent_path(), ec)) {
        return std::nullopt;
    }
    const platform::FileLock lock{fs::path{file.string() + ".lock"}};
    const ConfigRead read = read_config_file(file);
    if (!read.exists || read.object) {
        return std::nullopt;
    }
    return move_unreadable_aside(file);
}

std::string unreadable_settings_text(const fs::path& config, const std::optional<fs::path>& kept,
                                     const std::string& move_error)
{
    std::string text = "Your settings file could not be read:\n" + config.string() + "\n\n";
    if (kept) {
        text += "It was kept as:\n" + kept->string() + "\n\n";
    } else {
        text += "It could not be moved aside (" + move_error + "), so it stays where it is.\n\n";
    }
    return text + "Ortelo uses the default settings.";
}

void save_config(const ordered_json& cfg)
{
    update_config([&cfg](ordered_json& stored) { stored = cfg; });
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
            if (is_secret(key)) {
                log().warn("config.json: setting {} has the wrong type; it is left as it was", key);
            } else {
                log().warn("config.json: setting {} has the wrong type ({}); keeping {}", key, stored->dump(),
                           S.get(key).dump());
            }
            continue;
        }
        if (key == "ai_api_key") {
            const auto text = stored->get<std::string>();
            if (!platform::SecretBox::looks_protected(text)) {
                S.set(key, text);
            } else if (auto plain = secret_box().unprotect(text)) {
                S.set(key, std::move(*plain));
            } else {
                S.set(key, "");
                log().warn("The stored AI API key cannot be unlocked (its key file is missing or was replaced); "
                           "please enter the key again in Settings > AI");
            }
        } else {
            S.set(key, *stored);
        }
    }
    _apply_settings();
    return true;
}

void save_settings()
{
    auto settings = S.snapshot();

    const auto password = settings["private_password"].get<std::string>();
    if (!password.empty() && !platform::is_password_hash(password)) {
        settings["private_password"] = platform::hash_password(password);
    }
    const auto key = settings["ai_api_key"].get<std::string>();
    fs::create_directories(app_paths().user_data_dir);
    const auto box = secret_box();

    update_config([&](ordered_json& cfg) {
        std::string stored;
        if (const auto old = cfg.find("settings"); old != cfg.end() && old->is_object()) {
            if (const auto old_key = old->find("ai_api_key"); old_key != old->end() && old_key->is_string()) {
                stored = old_key->get<std::string>();
            }
        }
        auto written = settings;
        written["ai_api_key"] = stored_ai_key(box, key, stored);
        cfg["settings"] = std::move(written);
    });

    if (settings["private_password"] != password) {
        S.set("private_password", settings["private_password"]);
    }
    _apply_settings();
}

} // namespace ortelo
