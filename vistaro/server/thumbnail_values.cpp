#include "vistaro/server/thumbnail_values.hpp"

#include "suite/cache/photo_missing.hpp"
#include "suite/thumbnails/thumbnail_folder.hpp"
#include "suite/thumbnails/thumbnail_key.hpp"
#include "vistaro/server/client_gone.hpp"
#include "vistaro/server/thumb_ladder.hpp"

#include <filesystem>
#include <system_error>
#include <utility>

namespace vistaro {

namespace {

// Gives a taken slot back when the holder leaves, whatever the way out.
class SlotHold {
public:
    explicit SlotHold(std::counting_semaphore<>& slots) : slots_{slots} { slots_.acquire(); }
    SlotHold(const SlotHold&) = delete;
    SlotHold& operator=(const SlotHold&) = delete;
    ~SlotHold() { slots_.release(); }

private:
    std::counting_semaphore<>& slots_;
};

} // namespace

ThumbnailValues::DecodeStep ThumbnailValues::suite_decode_step()
{
    return [](const std::string& filepath, int width, suite::ThumbnailFailure* failure) {
        return suite::generate_thumbnail(filepath, width, suite::ThumbnailOptions{.accept_truncated = true}, failure);
    };
}

ThumbnailValues::ThumbnailValues(const std::filesystem::path& data_dir, FlagCorrupt flag_corrupt, DecodeStep decode,
                                 unsigned processors)
    : thumb_cache_dir_{suite::thumbnail_folder(data_dir)},
      thumb_workers_{thumb_workers(processors)},
      thumb_semaphore_{thumb_workers_},
      flag_corrupt_{std::move(flag_corrupt)},
      decode_{std::move(decode)}
{
}

std::optional<suite::Thumbnail> ThumbnailValues::_generate_thumbnail(const std::string& filepath, int width,
                                                                     std::optional<int> connection, bool priority)
{
    if (width < 1)
        return std::nullopt;
    if (priority)
        return _do_generate_thumbnail(filepath, width);
    const SlotHold slot{thumb_semaphore_};
    if (connection && client_gone(*connection))
        return std::nullopt;
    return _do_generate_thumbnail(filepath, width);
}

std::optional<suite::Thumbnail> ThumbnailValues::_do_generate_thumbnail(const std::string& filepath, int width)
{
    auto failure = suite::ThumbnailFailure::none;
    auto thumbnail = decode_(filepath, width, &failure);
    // A photo that is gone (moved or deleted by another program) is not a damaged one.
    if (!thumbnail && failure == suite::ThumbnailFailure::damaged && !suite::photo_missing(filepath))
        flag_corrupt_(filepath);
    return thumbnail;
}

void ThumbnailValues::refresh_thumbnail_files(const std::string& filepath, int make_up_to) noexcept
{
    for (const int width : THUMB_RUNGS) {
        try {
            const std::string key = suite::thumb_cache_key(filepath, width);
            // The memory entry goes whatever happens to the file, so the next request reads the
            // photo's current thumbnail from the folder or makes it anew.
            thumb_mem_cache_.remove(key);
            if (!thumb_cache_dir_)
                continue;
            const std::filesystem::path file = *thumb_cache_dir_ / key;
            std::error_code error;
            if (width > make_up_to && !std::filesystem::exists(file, error))
                continue;  // a larger rung is made again only when it was made before
            const auto thumbnail = _generate_thumbnail(filepath, width);
            if (thumbnail && !thumbnail->jpeg.empty())
                (void)suite::write_thumbnail_file(file, thumbnail->jpeg);
        } catch (...) {
            // The old file stays; the next width is still made.
        }
    }
}

} // namespace vistaro
