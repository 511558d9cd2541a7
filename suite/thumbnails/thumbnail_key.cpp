#include "suite/thumbnails/thumbnail_key.hpp"

#include "suite/path_key.hpp"

#include <glib.h>

#include <memory>

namespace suite {

std::string thumb_cache_key(const std::string& filepath, int width)
{
    const std::string text = normalise_path(filepath) + "|" + std::to_string(width);
    const std::unique_ptr<gchar, decltype(&g_free)> digest{
        g_compute_checksum_for_data(G_CHECKSUM_MD5, reinterpret_cast<const guchar*>(text.data()), text.size()),
        &g_free};
    return std::string{digest.get()} + ".jpg";
}

bool is_thumbnail_file_name(std::string_view name) noexcept
{
    constexpr std::string_view suffix = ".jpg";
    if (name.size() != 32 + suffix.size() || !name.ends_with(suffix)) {
        return false;
    }
    for (const char c : name.substr(0, 32)) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

} // namespace suite
