#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace suite {

// Returns the text shown when the user manual at `manual` exists but no program could open it:
// that it could not be opened, `failure` (the system's text) and where the file is, so the user
// can open it another way.
[[nodiscard]] std::string manual_not_opened_text(const std::filesystem::path& manual, std::string_view failure);

} // namespace suite
