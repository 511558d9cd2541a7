#pragma once

#include <filesystem>
#include <string>

namespace ortelo {

// Returns, in plain words, why the location store `store` (geocache.db) cannot be used, for the
// exception being handled: the sentence of suite::current_database_error, which names the file and
// says what is wrong with it (a full disk, a lock, damage, a read-only folder), and for a damaged
// file that it was left as it is. The store holds the user's custom places: it is never replaced.
// Call inside a catch block only.
[[nodiscard]] std::string location_store_failure(const std::filesystem::path& store);

} // namespace ortelo
