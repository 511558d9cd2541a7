#include "suite/thumbnails/thumbnail_entry.hpp"

#include "suite/path_key.hpp"
#include "suite/thumbnails/thumbnail_folder.hpp"
#include "suite/thumbnails/thumbnail_key.hpp"

namespace suite {

std::optional<std::filesystem::path> make_thumbnail_entry(MetadataCache* cache, const std::filesystem::path& folder,
                                                          const std::string& filepath, int width,
                                                          const ThumbnailOptions& options) noexcept
{
    const auto thumbnail = generate_thumbnail(filepath, width, options);
    if (!thumbnail) {
        return std::nullopt;
    }
    std::filesystem::path thumb_path;
    try {
        thumb_path = folder / thumb_cache_key(filepath, width);
    } catch (...) {
        return std::nullopt;
    }
    if (!write_thumbnail_file(thumb_path, thumbnail->jpeg)) {
        return std::nullopt;
    }
    if (cache != nullptr) {
        try {
            cache->store_thumb_path(normalise_path(filepath), width, thumb_path.string());
        } catch (...) {
            // The file serves without its row; the next build records it again.
        }
    }
    return thumb_path;
}

} // namespace suite
