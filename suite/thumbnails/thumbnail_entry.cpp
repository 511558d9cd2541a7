#include "suite/thumbnails/thumbnail_entry.hpp"

#include "suite/path_key.hpp"
#include "suite/thumbnails/thumbnail_folder.hpp"
#include "suite/thumbnails/thumbnail_key.hpp"

namespace suite {

namespace {

// Writes a made thumbnail of `width` under its key and records it; returns its path, or nothing
// when it could not be written.
std::optional<std::filesystem::path> store_entry(MetadataCache* cache, const std::filesystem::path& folder,
                                                 const std::string& filepath, int width,
                                                 const Thumbnail& thumbnail) noexcept
{
    std::filesystem::path thumb_path;
    try {
        thumb_path = folder / thumb_cache_key(filepath, width);
    } catch (...) {
        return std::nullopt;
    }
    if (!write_thumbnail_file(thumb_path, thumbnail.jpeg)) {
        return std::nullopt;
    }
    record_thumbnail_entry(cache, filepath, width, thumb_path);
    return thumb_path;
}

} // namespace

void record_thumbnail_entry(MetadataCache* cache, const std::string& filepath, int width,
                            const std::filesystem::path& thumb_path) noexcept
{
    if (cache == nullptr) {
        return;
    }
    try {
        cache->store_thumb_path(normalise_path(filepath), width, thumb_path.string());
    } catch (...) {
        // The file serves without its row; the next build records it again.
    }
}

std::optional<std::filesystem::path> make_thumbnail_entry(MetadataCache* cache, const std::filesystem::path& folder,
                                                          const std::string& filepath, int width,
                                                          const ThumbnailOptions& options) noexcept
{
    const auto thumbnail = generate_thumbnail(filepath, width, options);
    if (!thumbnail) {
        return std::nullopt;
    }
    return store_entry(cache, folder, filepath, width, *thumbnail);
}

std::vector<std::optional<std::filesystem::path>> make_thumbnail_entries(MetadataCache* cache,
                                                                         const std::filesystem::path& folder,
                                                                         const std::string& filepath,
                                                                         std::span<const int> widths,
                                                                         const ThumbnailOptions& options) noexcept
{
    std::vector<std::optional<std::filesystem::path>> entries(widths.size());
    const auto thumbnails = generate_thumbnails(filepath, widths, options);
    for (std::size_t i = 0; i < widths.size() && i < thumbnails.size(); ++i) {
        if (thumbnails[i]) {
            entries[i] = store_entry(cache, folder, filepath, widths[i], *thumbnails[i]);
        }
    }
    return entries;
}

} // namespace suite
