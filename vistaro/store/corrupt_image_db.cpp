#include "vistaro/store/corrupt_image_db.hpp"

namespace vistaro {

CorruptImageDB::CorruptImageDB(std::filesystem::path db_file) : db_file_{std::move(db_file)} {}

suite::CorruptImageStore& CorruptImageDB::get()
{
    const std::lock_guard held{lock_};
    if (!instance_) {
        instance_ = std::make_unique<suite::CorruptImageStore>(db_file_);
    }
    return *instance_;
}

} // namespace vistaro
