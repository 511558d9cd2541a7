#include "vistaro/store/startup_values.hpp"

#include "suite/cache/metadata_cache.hpp"
#include "vistaro/store/image_files.hpp"

namespace vistaro {

namespace {

// Returns the registry's way to the shared store.
std::function<suite::CorruptImageStore&()> store_of(std::shared_ptr<CorruptImageDB> db)
{
    return [db = std::move(db)]() -> suite::CorruptImageStore& { return db->get(); };
}

} // namespace

StartupValues::StartupValues(std::filesystem::path data_dir, suite::ExiftoolSearchPlaces places)
    : data_dir_{std::move(data_dir)}, debug_log_{data_dir_ / "viewer_debug.log"},
      exiftool_{data_dir_ / "config.json", std::move(places)},
      corrupt_db_{std::make_shared<CorruptImageDB>(data_dir_ / "corrupt_images.db")},
      registry_{store_of(corrupt_db_)}
{
    debug_log_.start();
    registry_.start_writer();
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
