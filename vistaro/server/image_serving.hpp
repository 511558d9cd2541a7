#pragma once

#include "vistaro/server/http_reply.hpp"
#include "vistaro/server/server_host.hpp"
#include "vistaro/server/server_parts.hpp"
#include "vistaro/server/spare_buffer.hpp"
#include "suite/thumbnails/image_library.hpp"
#include "vistaro/store/image_list.hpp"

#include <cstddef>

#include <string>
#include <string_view>

namespace vistaro {

// How long the page's browser engine may keep a thumbnail, and a full image.
inline constexpr std::string_view THUMB_CACHE_CONTROL = "public, max-age=86400";
inline constexpr std::string_view FULL_CACHE_CONTROL = "public, max-age=60";

// The largest photo file the full-image route serves: a photo within the decode limit takes at
// most eight bytes a pixel (four 16-bit samples) even unpacked.
inline constexpr unsigned long long FULL_IMAGE_MAX_BYTES = 8ULL * suite::MAX_IMAGE_PIXELS;

// The largest stored thumbnail file read back; a larger one counts as absent.
inline constexpr std::size_t THUMBNAIL_FILE_MAX_BYTES = 64 * 1024 * 1024;

// JPEG quality of a full image made from a photo that is not stored as JPEG.
inline constexpr int FULL_IMAGE_QUALITY = 95;

// Returns the thumbnail reply for image `idx` of `list` and an asked `width`, served at the
// width's rung: from the memory cache, else from the thumbnail folder (a file that is not a whole
// JPEG counts as absent; a file is decoded for that once while its stamp stays), else generated within the decode limit with the
// host's worker counted in as "Thumbnails" and out on every path (`api` may be null), written
// through a temporary name, recorded in `thumb_meta` (an earlier file of the row deleted only
// through suite::remove_thumbnail_file) and kept in memory, all before the reply is made. 404
// for an index outside the list, a width below 1 or a photo that is gone; 500 when no thumbnail
// was made or `connection` (the client's socket) was closed while waiting. A host failure reaches
// the caller. A file from the folder is read into a buffer of `spare`, the connection's.
[[nodiscard]] Reply serve_thumbnail(const ServerParts& parts, ServerHost* api, const ImageList& list, long long idx,
                                    long long width, int connection, SpareBuffer& spare);

// Returns the full-image reply for image `idx` of `list`: a JPEG (by content) as stored, any
// other photo decoded whole, turned upright, brought to 8 bits and encoded at quality 95. 404 for
// an index outside the list, and for a file that is not a regular file or is larger than
// FULL_IMAGE_MAX_BYTES (judged on the descriptor, opened without waiting); any failure gives 500 with its text in the page and flags the photo
// as corrupt, except a photo the suite refuses to decode (not a photo, too many pixels).
[[nodiscard]] Reply serve_full_image(const ServerParts& parts, const ImageList& list, long long idx);

// Records the thumbnail file `thumb_path` of a photo and width in `thumb_meta` of `cache`, under
// its lock: when the row named another file, that file is deleted through
// suite::remove_thumbnail_file (only a thumbnail file directly inside `folder`), then the row is
// replaced. Throws SQLite::Exception; a file already deleted stays deleted.
void record_thumbnail_row(suite::MetadataCache& cache, const std::filesystem::path& folder,
                          const std::string& filepath, int width, const std::filesystem::path& thumb_path);

} // namespace vistaro
