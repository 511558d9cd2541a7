#include "suite/thumbnails/thumbnail_entry.hpp"

#include "suite/path_key.hpp"
#include "suite/thumbnails/thumbnail_folder.hpp"
#include "suite/thumbnails/thumbnail_key.hpp"

#include <cerrno>
#include <system_error>
#include <utility>

namespace suite {

namespace {

// Writes a made thumbnail of `width` under its key and records it; returns its path, or nothing
// when it could not be written (then sets `write_error` to why, an errno) or recorded (then
// removes the file again and sets `row_error` to why).
std::optional<std::filesystem::path> store_entry(MetadataCache* cache, const std::filesystem::path& folder,
                                                 const std::string& filepath, int width,
                                                 const Thumbnail& thumbnail, int& write_error,
                                                 std::optional<DatabaseFileError>& row_error) noexcept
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
    if (!record_thumbnail_entry(cache, filepath, width, thumb_path, &row_error)) {
        // A file that no row lists would never be found by a cleanup; the next build makes it again.
        std::error_code ignored;
        std::filesystem::remove(thumb_path, ignored);
        return std::nullopt;
    }
    return thumb_path;
}

} // namespace

bool record_thumbnail_entry(MetadataCache* cache, const std::string& filepath, int width,
                            const std::filesystem::path& thumb_path, std::optional<DatabaseFileError>* why) noexcept
{
    if (cache == nullptr) {
        return true;
    }
    try {
        cache->store_thumb_path(normalise_path(filepath), width, thumb_path.string());
        return true;
    } catch (...) {
        if (why != nullptr) {
            try {
                *why = current_database_error(cache->file());
            } catch (...) {
                // No memory for the sentence: the row is lost all the same.
            }
        }
    }
    return false;
}

std::optional<std::filesystem::path> make_thumbnail_entry(MetadataCache* cache, const std::filesystem::path& folder,
                                                          const std::string& filepath, int width,
                                                          const ThumbnailOptions& options, int* write_error,
                                                          std::optional<DatabaseFileError>* row_error) noexcept
{
    int error = 0;
    std::optional<DatabaseFileError> refused;
    std::optional<std::filesystem::path> entry;
    if (const auto thumbnail = generate_thumbnail(filepath, width, options)) {
        entry = store_entry(cache, folder, filepath, width, *thumbnail, error, refused);
    }
    if (write_error != nullptr) {
        *write_error = error;
    }
    if (row_error != nullptr) {
        *row_error = std::move(refused);
    }
    return entry;
}

std::vector<std::optional<std::filesystem::path>> make_thumbnail_entries(
    MetadataCache* cache, const std::filesystem::path& folder, const std::string& filepath,
    std::span<const int> widths, const ThumbnailOptions& options, std::vector<int>* write_errors,
    std::vector<std::optional<DatabaseFileError>>* row_errors) noexcept
{
    std::vector<std::optional<std::filesystem::path>> entries(widths.size());
    std::vector<int> errors(widths.size(), 0);
    std::vector<std::optional<DatabaseFileError>> refused(widths.size());
    const auto thumbnails = generate_thumbnails(filepath, widths, options);
    for (std::size_t i = 0; i < widths.size() && i < thumbnails.size(); ++i) {
        if (thumbnails[i]) {
            entries[i] = store_entry(cache, folder, filepath, widths[i], *thumbnails[i], errors[i], refused[i]);
        }
    }
    if (write_errors != nullptr) {
        write_errors->swap(errors);
    }
    if (row_errors != nullptr) {
        row_errors->swap(refused);
    }
    return entries;
}

} // namespace suite
