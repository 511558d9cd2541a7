#pragma once

#include "suite/corrupt_image_registry.hpp"

#include <string>

namespace ortelo {

// Returns Ortelo's corrupt-image registry, whose store is app_paths().CORRUPT_DB.
[[nodiscard]] suite::CorruptImageRegistry& corrupt_registry();

// Starts the registry's writer thread (start-up step); later calls do nothing.
void start_corrupt_writer();

// Hands a photo that could not be opened or decoded to the registry; returns at once, from any
// thread, and never fails.
void _flag_corrupt(const std::string& filepath) noexcept;

} // namespace ortelo
