#include "suite/thumbnails/thumbnail_entry.hpp"

#include "suite/path_key.hpp"
#include "suite/thumbnails/thumbnail_folder.hpp"
#include "suite/thumbnails/thumbnail_key.hpp"

#include <cerrno>

namespace suite {

namespace {

// Writes a made thumbnail of `width` under its key and records it; returns its path, or nothing
// when it could not be written, and then sets `write_error` to why (an errno).
std::optional<std::filesystem::path> store_entry(MetadataCache* cache, const std::filesystem::path& folder,
                                                 const std::string& filepath, int width,
                                                 const Thumbnail& thumbnail, int& write_error) noexcept
{
    std::filesystem::path thumb_path;
    try {
        thumb_path = folder / thumb_cache_key(filepath, width);
    } catch (...) {
        write_error = ENOMEM;
        return std::nullopt;
    }
    if (const ThumbnailWrite written = write_thumbnail_file(thumb_path, thumbnail.jpeg); !written) {
        write_error = written.error;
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
                                                          const ThumbnailOptions& options, int* write_error) noexcept
{
    int error = 0;
    std::optional<std::filesystem::path> entry;
    if (const auto thumbnail = generate_thumbnail(filepath, width, options)) {
        entry = store_entry(cache, folder, filepath, width, *thumbnail, error);
    }
    if (write_error != nullptr) {
        *write_error = error;
    }
    return entry;
}

std::vector<std::optional<std::filesystem::path>> make_thumbnail_entries(MetadataCache* cache,
                                                                         const std::filesystem::path& folder,
                                                                         const std::string& filepath,
                                                                         std::span<const int> widths,
                                                                         const ThumbnailOptions& options,
                                                                         std::vector<int>* write_errors) noexcept
{
    std::vector<std::optional<std::filesystem::path>> entries(widths.size());
    std::vector<int> errors(widths.size(), 0);
    const auto thumbnails = generate_thumbnails(filepath, widths, options);
    for (std::size_t i = 0; i < widths.size() && i < thumbnails.size(); ++i) {
        if (thumbnails[i]) {
            entries[i] = store_entry(cache, folder, filepath, widths[i], *thumbnails[i], errors[i]);
        }
    }
    if (write_errors != nullptr) {
        write_errors->swap(errors);
    }
    return entries;
}

} // namespace suite
