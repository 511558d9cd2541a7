#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string_view>

namespace vistaro {

// Checks `entered` against the private-images password that `config_file` (config.json, read
// afresh, never written) holds under "settings" / "private_password": a "pbkdf2_sha256$" hash is
// verified as such, a plain value still in the file is compared in constant time; the match is
// exact (case and blanks count). Returns {"ok": true}, or {"ok": false, "reason": "wrong"}, or
// {"ok": false, "reason": "no_password"} when the file, the settings or the value is missing,
// unreadable or empty. Never throws; neither text is kept, logged or returned.
[[nodiscard]] nlohmann::ordered_json check_private_password(const std::filesystem::path& config_file,
                                                            std::string_view entered) noexcept;

} // namespace vistaro
