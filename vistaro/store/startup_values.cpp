/*
 * Builds the values shared for the whole session and connects the corrupt-image registry to its
 * store and to the user notices. A failed write, whether of the registry or of the metadata cache,
 * ends in the same notices object, which is asked to tell each file's trouble once.
 */
#include "vistaro/store/startup_values.hpp"

#include "suite/cache/metadata_cache.hpp"
#include "platform/error_text.hpp"
#include "vistaro/store/image_files.hpp"

namespace vistaro {

namespace {

// Returns the registry's way to the shared store.
std::function<suite::CorruptImageStore&()> store_of(std::shared_ptr<CorruptImageDB> db)
{
    // The callable shares ownership of the holder and calls get() only when the registry asks for
    // the store.
    return [db = std::move(db)]() -> suite::CorruptImageStore& { return db->get(); };
}

} // namespace

StartupValues::StartupValues(std::filesystem::path data_dir, suite::ExiftoolSearchPlaces places)
    : data_dir_{std::move(data_dir)}, debug_log_{data_dir_ / "viewer_debug.log"},
      exiftool_{data_dir_ / "config.json", std::move(places)},
      corrupt_db_{std::make_shared<CorruptImageDB>(data_dir_ / "corrupt_images.db")},
      notices_{std::make_shared<DataFileNotices>()}, registry_{store_of(corrupt_db_)}
{
    debug_log_.start();
    // Set before the writer starts, so its first failure already has a sink. The notices are
    // captured by shared pointer and the path by value, so the sink does not depend on this
    // object.
    registry_.set_failure_sink([notices = notices_, file = corrupt_db()](const std::exception_ptr& error) {
        (void)notices->tell_once(file, registry_write_notice(file, error));
    });
    registry_.start_writer();
}

void StartupValues::_cache_not_written(std::string_view what) noexcept
{
    try {
        const std::string notice = cache_write_notice(meta_cache_db());
        _vlog(std::string{what} + ": cache not written: " + platform::current_error_text());
        (void)notices_->tell_once(meta_cache_db(), notice);
    } catch (...) {
        // Out of memory: the row stays stale by the freshness rule all the same.
    }
}

std::filesystem::path StartupValues::meta_cache_db() const
{
    return data_dir_ / suite::IMAGE_CACHE_FILE_NAME;
}

std::span<const std::string_view> StartupValues::image_extensions() noexcept
{
    return IMAGE_EXTENSIONS;
}

} // namespace vistaro
