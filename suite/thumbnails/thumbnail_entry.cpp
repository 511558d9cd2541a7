#include "suite/thumbnails/thumbnail_entry.hpp"

#include "suite/path_key.hpp"
#include "suite/thumbnails/thumbnail_key.hpp"

#include <cerrno>
#include <cstdio>
#include <string_view>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace suite {

namespace {

// Writes the bytes to a new private file beside `target` and renames it over `target`, so a
// reader sees the old file or the new one whole; returns whether it worked (no file is left
// behind when it did not). A thumbnail can always be made again, so the bytes are not forced to
// disk: the rename alone keeps every reader safe.
bool replace_file(const std::filesystem::path& target, std::string_view bytes) noexcept
{
    std::string name = target.string() + ".XXXXXX.tmp";
    const int fd = ::mkostemps(name.data(), 4, O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    bool ok = true;
    while (ok && !bytes.empty()) {
        const auto written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        ok = written > 0;
        if (ok) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
    }
    ok = ::close(fd) == 0 && ok;
    ok = ok && std::rename(name.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(name.c_str());
    }
    return ok;
}

} // namespace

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
    if (!replace_file(thumb_path, thumbnail->jpeg)) {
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
