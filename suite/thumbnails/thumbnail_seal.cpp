#include "suite/thumbnails/thumbnail_seal.hpp"

#include "platform/file_attribute.hpp"

#include <fmt/format.h>
#include <xxhash.h>

namespace suite {

namespace {

// The longest seal a file may bear: "xxh3-64 ", 16 digits, a space and a count of 20 digits.
constexpr std::size_t SEAL_MAX_BYTES = 64;

} // namespace

std::string thumbnail_seal(std::string_view bytes)
{
    return fmt::format("xxh3-64 {:016x} {}", XXH3_64bits(bytes.data(), bytes.size()), bytes.size());
}

bool seal_thumbnail_file(int fd, std::string_view bytes) noexcept
{
    try {
        return platform::set_file_attribute(fd, THUMBNAIL_SEAL_ATTRIBUTE, thumbnail_seal(bytes));
    } catch (...) {
        return false;
    }
}

bool sealed_with(int fd, std::string_view bytes) noexcept
{
    try {
        const auto seal = platform::file_attribute(fd, THUMBNAIL_SEAL_ATTRIBUTE, SEAL_MAX_BYTES);
        return seal && *seal == thumbnail_seal(bytes);
    } catch (...) {
        return false;
    }
}

} // namespace suite
