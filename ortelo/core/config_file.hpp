#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace ortelo {

// Returns the parsed content of config.json as an object, or an empty object when the file is
// missing, unreadable, not JSON or not an object. A leading byte-order mark is skipped. Reads
// only: an unusable file stays where it is until something is written.
[[nodiscard]] nlohmann::ordered_json load_config();

// Changes config.json through `change`, holding the advisory lock on "config.json.lock" around
// the read, the change and the rename, so other processes' changes made meanwhile are kept. The
// file is written (two-blank indent, ASCII with \u escapes, CR LF lines, mode 0600, atomically)
// only when the change altered its content; a file that exists but cannot be read as an object
// is first moved aside as "config.json.unreadable-<time>" with a log line, and `change` starts
// from an empty object. Returns whether the file was written. Throws std::system_error (also
// when the data folder is missing), std::domain_error for a non-finite number, or what `change`
// throws, leaving the old file as it was.
bool update_config(const std::function<void(nlohmann::ordered_json& cfg)>& change);

// Moves config.json aside as "config.json.unreadable-<time>" (with a log line) when it exists but
// cannot be read as an object, holding the advisory lock as update_config does. Returns the copy;
// nothing when the file is missing or readable. Throws std::system_error when it cannot be moved
// (the file then stays as it is).
std::optional<std::filesystem::path> set_aside_unreadable_config();

// Returns what the window tells the user about a settings file `config` that could not be read:
// that it could not be read, where the copy `kept` is (or, with no copy, that it stays where it is
// and why: `move_error`), and that the default settings are in use.
[[nodiscard]] std::string unreadable_settings_text(const std::filesystem::path& config,
                                                  const std::optional<std::filesystem::path>& kept,
                                                  const std::string& move_error = {});

// Makes `cfg` the whole content of config.json, as update_config writes it (nothing is written
// when the file already holds exactly this). Throws like update_config.
void save_config(const nlohmann::ordered_json& cfg);

// Merges the stored settings object into S, key by key in the order of DEFAULT_SETTINGS (a stored
// value of the wrong type keeps the current value and is logged without the value of a secret),
// then recomputes the derived values. The AI key is unprotected; a protected key that cannot be
// unprotected (key file missing or different) counts as no key, with one warning. Returns true
// when a non-empty settings object was stored.
bool load_settings();

// Writes S as the settings object of config.json through update_config, keeping the file's other
// members (the AI key protected, a plain password replaced by its hash, in S too), creating the
// data folder when missing, then recomputes the derived values. A stored protected key that
// still reads as S's key is kept as it is, and so is one that cannot be unprotected while S has
// no key; a damaged key file is moved aside (logged) before a new key is protected. Throws like
// update_config; S keeps its values then.
void save_settings();

} // namespace ortelo
