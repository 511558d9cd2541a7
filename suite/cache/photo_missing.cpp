/*
 * Tells whether a photo is gone, following links, so a dangling link counts as missing.
 */
#include "suite/cache/photo_missing.hpp"

#include <system_error>

namespace suite {

bool photo_missing(const std::filesystem::path& path) noexcept
{
    std::error_code error;
    return std::filesystem::status(path, error).type() == std::filesystem::file_type::not_found;
}

} // namespace suite
