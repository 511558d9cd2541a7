#include "vistaro/server/image_serving.hpp"

#include "platform/error_text.hpp"
#include "platform/regular_file.hpp"
#include "platform/unique_fd.hpp"
#include "suite/cache/file_mtime.hpp"
#include "suite/cache/photo_missing.hpp"
#include "suite/file_type.hpp"
#include "suite/thumbnails/image_library.hpp"
#include "suite/thumbnails/thumbnail_folder.hpp"
#include "suite/thumbnails/thumbnail_generator.hpp"
#include "suite/thumbnails/thumbnail_key.hpp"
#include "vistaro/server/thumb_ladder.hpp"
#include "vistaro/server/whole_file_memo.hpp"

#include <SQLiteCpp/SQLiteCpp.h>
#include <vips/vips8>

#include <algorithm>
#include <chrono>
#include <climits>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include <sys/stat.h>

namespace vistaro {

namespace {

// Returns whether the open file `fd` still has the stamp `before` and holds `size` bytes.
bool unchanged_since(int fd, const WholeFileStamp& before, std::size_t size) noexcept
{
    struct stat info {};
    return ::fstat(fd, &info) == 0 && whole_file_stamp(info) == before &&
           static_cast<unsigned long long>(before.size) == size;
}

// Returns the bytes of the thumbnail file `name` in the folder, or nothing when it is missing,
// cannot be read, or is not a whole JPEG (empty, other data, or cut short by a writer that was
// stopped, also when its end marker stands). A file that `memo` knows whole with the stamp it had
// both before and after this read is not checked again; any other is (by its seal, else by
// decoding it), and is then remembered when whole (its stamp unchanged by the read), forgotten
// when not. The bytes are read into a buffer taken from `spare`.
std::optional<std::string> stored_thumbnail(const std::filesystem::path& file, const std::string& name,
                                            WholeFileMemo& memo, SpareBuffer& spare)
{
    try {
        const auto checked_from = std::chrono::system_clock::now();
        const std::string filepath = file.string();
        const std::optional<platform::RegularFile> opened = platform::open_regular_file(filepath, THUMBNAIL_FILE_MAX_BYTES);
        if (opened) {
            const WholeFileStamp stamp = whole_file_stamp(opened->info);
            const int fd = opened->fd.get();
            std::string bytes = platform::read_descriptor_into(fd, filepath, spare.take(opened->size));
            const bool unchanged = unchanged_since(fd, stamp, bytes.size());
            if (unchanged && memo.known_whole(name, stamp))
                return bytes;
            if (suite::is_whole_thumbnail(fd, bytes)) {
                if (unchanged)
                    (void)memo.remember(name, stamp, checked_from);
                return bytes;
            }
        }
    } catch (const std::system_error&) {
        // Absent or unreadable: made again below.
    }
    memo.forget(name);
    return std::nullopt;
}

// Counts a thumbnail worker in with the host for the life of the object.
class WorkerCount {
public:
    explicit WorkerCount(ServerHost* api) : api_{api}
    {
        if (api_ != nullptr)
            api_->_worker_start("Thumbnails");
    }
    WorkerCount(const WorkerCount&) = delete;
    WorkerCount& operator=(const WorkerCount&) = delete;
    ~WorkerCount()
    {
        if (api_ == nullptr)
            return;
        try {
            api_->_worker_end();
        } catch (...) {
            // The count's own failure must not hide the thumbnail's outcome.
        }
    }

private:
    ServerHost* api_;
};

// Decodes a photo that is not a JPEG whole, upright, as an 8-bit JPEG of FULL_IMAGE_QUALITY;
// throws suite::ImageRefused, or std::runtime_error with libvips' text.
std::string encode_full_image(const std::string& filepath)
{
    suite::ensure_image_library();
    const suite::FileType type = suite::check_photo(filepath);
    try {
        vips::VImage image = type == suite::FileType::heif
                                 ? vips::VImage::heifload(filepath.c_str(), vips::VImage::option()->set("thumbnail", false))
                                 : vips::VImage::new_from_file(filepath.c_str());
        image = suite::jpeg_ready(suite::apply_orientation(image, suite::get_orientation(filepath)));
        VipsBlob* blob = image.jpegsave_buffer(vips::VImage::option()->set("Q", FULL_IMAGE_QUALITY)->set("strip", true));
        const auto* area = reinterpret_cast<VipsArea*>(blob);
        std::string bytes{static_cast<const char*>(area->data), area->length};
        vips_area_unref(VIPS_AREA(blob));
        return bytes;
    } catch (const vips::VError& error) {
        std::string text = error.what();
        suite::clear_image_errors();
        while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
            text.pop_back();
        throw std::runtime_error{text.empty() ? "the image cannot be decoded" : text};
    }
}

} // namespace

void record_thumbnail_row(suite::MetadataCache& cache, const std::filesystem::path& folder,
                          const std::string& filepath, int width, const std::filesystem::path& thumb_path)
{
    const double cached_at = suite::now_seconds();
    // Run again on a cache made anew after damage was found, where the row is not there yet.
    cache.use_connection([&](SQLite::Database& conn) {
        // Immediate: the write lock is waited for before the read, as a read that turns into a
        // write fails at once while another program writes.
        SQLite::Transaction transaction{conn, SQLite::TransactionBehavior::IMMEDIATE};
        SQLite::Statement query{conn, "SELECT thumb_path FROM thumb_meta WHERE path=? AND width=?"};
        query.bind(1, filepath);
        query.bind(2, width);
        if (query.executeStep()) {
            const std::string old_path = query.getColumn(0).getString();
            if (old_path != thumb_path.string())
                suite::remove_thumbnail_file(folder, old_path);
        }
        query.reset();
        SQLite::Statement insert{conn, "INSERT OR REPLACE INTO thumb_meta (path, width, thumb_path, cached_at) "
                                       "VALUES (?, ?, ?, ?)"};
        insert.bind(1, filepath);
        insert.bind(2, width);
        insert.bind(3, thumb_path.string());
        insert.bind(4, cached_at);
        insert.exec();
        transaction.commit();
    });
}

Reply serve_thumbnail(const ServerParts& parts, ServerHost* api, const ImageList& list, long long idx,
                      long long width, int connection, SpareBuffer& spare)
{
    if (idx < 0 || static_cast<unsigned long long>(idx) >= list.size() || width < 1)
        return error_reply(404);
    const int served = thumb_rung(static_cast<int>(width > INT_MAX ? INT_MAX : width));
    const std::string& filepath = list.path(static_cast<std::size_t>(idx));
    const std::string cache_key = suite::thumb_cache_key(filepath, served);
    ThumbnailValues& thumbs = *parts.thumbnails;
    if (auto bytes = thumbs._thumb_mem_cache().share(cache_key))
        return jpeg_reply(std::move(bytes), THUMB_CACHE_CONTROL);

    const auto& folder = thumbs._thumb_cache_dir();
    std::optional<std::filesystem::path> cache_path;
    if (folder) {
        cache_path = *folder / cache_key;
        if (auto bytes = stored_thumbnail(*cache_path, cache_key, thumbs._whole_files(), spare)) {
            auto shared = std::make_shared<const std::string>(std::move(*bytes));
            thumbs._thumb_mem_cache().put(cache_key, shared);
            return jpeg_reply(std::move(shared), THUMB_CACHE_CONTROL);
        }
    }

    std::optional<suite::Thumbnail> thumbnail;
    {
        const WorkerCount counted{api};
        thumbnail = thumbs._generate_thumbnail(filepath, served, connection);
    }
    if (!thumbnail) {
        // A photo that is gone (moved, deleted) is not a damaged one.
        if (suite::photo_missing(filepath))
            return error_reply(404);
        return error_reply(500, "Thumbnail generation failed");
    }

    if (cache_path && suite::write_thumbnail_file(*cache_path, thumbnail->jpeg) && parts.meta_cache) {
        try {
            record_thumbnail_row(*parts.meta_cache, *folder, filepath, served, *cache_path);
        } catch (...) {
            // The file serves without its row; the next generation records it again.
        }
    }
    auto shared = std::make_shared<const std::string>(std::move(thumbnail->jpeg));
    thumbs._thumb_mem_cache().put(cache_key, shared);
    return jpeg_reply(std::move(shared), THUMB_CACHE_CONTROL);
}

Reply serve_full_image(const ServerParts& parts, const ImageList& list, long long idx)
{
    if (idx < 0 || static_cast<unsigned long long>(idx) >= list.size())
        return error_reply(404);
    const std::string& filepath = list.path(static_cast<std::size_t>(idx));
    try {
        const std::optional<platform::RegularFile> file = platform::open_regular_file(filepath, FULL_IMAGE_MAX_BYTES);
        if (!file)
            return error_reply(404);
        const platform::UniqueFd& fd = file->fd;
        const std::size_t size = file->size;
        std::string bytes = platform::read_descriptor(fd.get(), filepath, std::min(size, suite::FILE_TYPE_HEAD_BYTES));
        if (suite::file_type_of_bytes(bytes) == suite::FileType::jpeg) {
            bytes += platform::read_descriptor(fd.get(), filepath, size - bytes.size());
            return jpeg_reply(std::move(bytes), FULL_CACHE_CONTROL);
        }
        return jpeg_reply(encode_full_image(filepath), FULL_CACHE_CONTROL);
    } catch (const suite::ImageRefused&) {
        return error_reply(500, platform::current_error_text());
    } catch (...) {
        const std::string text = platform::current_error_text();
        // A photo that is gone (moved, deleted) is not a damaged one.
        if (suite::photo_missing(filepath))
            return error_reply(404, text);
        if (parts.flag_corrupt)
            parts.flag_corrupt(filepath);
        return error_reply(500, text);
    }
}

} // namespace vistaro
