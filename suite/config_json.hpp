#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>

namespace suite {

// Reads a settings file such as config.json afresh: returns its top-level object, member order
// kept, a leading UTF-8 byte-order mark skipped; an empty object when the file is missing,
// unreadable, not JSON or not an object. Never writes, moves or locks the file; never throws
// for the file's state.
[[nodiscard]] nlohmann::ordered_json read_config_json(const std::filesystem::path& file);

// Reads a JSON file's top-level object like read_config_json; returns nothing (instead of an
// empty object) when the file is missing, unreadable, not JSON or not an object.
[[nodiscard]] std::optional<nlohmann::ordered_json> read_json_object(const std::filesystem::path& file);

} // namespace suite
