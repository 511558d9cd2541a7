#pragma once

#include "suite/cache/metadata_cache.hpp"
#include "vistaro/server/thumbnail_values.hpp"
#include "vistaro/store/image_store.hpp"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace vistaro {

// What the loopback server serves from and reports to. The connection threads share ownership
// of these, so a thread that is still answering keeps them alive.
struct ServerParts {
    std::shared_ptr<ImageStore> store;                 // the open folder's images (required)
    std::shared_ptr<ThumbnailValues> thumbnails;       // folder, decode limit, memory cache (required)
    std::shared_ptr<suite::MetadataCache> meta_cache;  // imagecache.db for `thumb_meta` rows; may be null
    std::function<void(std::string)> flag_corrupt;     // hands an unreadable photo to the corrupt-image registry
    std::function<void(std::string_view)> vlog;        // appends a line to the viewer debug log
};

} // namespace vistaro
