#pragma once

#include <nlohmann/json.hpp>

namespace ortelo {

// Returns the parsed content of config.json as an object, or an empty object when the file is
// missing, unreadable, not JSON or not an object. A leading byte-order mark is skipped.
[[nodiscard]] nlohmann::ordered_json load_config();

// Writes `cfg` as the whole config.json (two-blank indent, ASCII with \u escapes, CR LF lines),
// atomically and with mode 0600. Throws on failure (std::system_error, std::domain_error for a
// non-finite number), leaving the old file as it was.
void save_config(const nlohmann::ordered_json& cfg);

// Merges the stored settings object into S, key by key in the order of DEFAULT_SETTINGS (a stored
// value of the wrong type keeps the current value and is logged; the AI key is unprotected), then
// recomputes the derived values. Returns true when a non-empty settings object was stored.
bool load_settings();

// Writes S as the settings object of config.json, keeping the file's other members (the AI key
// protected, a plain password replaced by its hash, in S too), creating the data folder when
// missing, then recomputes the derived values. Throws like save_config; S keeps its values then.
void save_settings();

} // namespace ortelo
