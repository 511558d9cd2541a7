#include "vistaro/store/corrupt_image_db.hpp"


namespace vistaro {

CorruptImageDB::CorruptImageDB(std::filesystem::path db_file) : db_file_{std::move(db_file)} {}

suite::CorruptImageStore& CorruptImageDB::get()
{
    const std::lock_guard held{lock_};
    if (!instance_) {
        instance_ = std::make_unique<suite::CorruptImageStore>(db_file_);
        if (const auto& kept = instance_->set_aside()) {
            std::string notice = suite::corrupt_list_set_aside_notice(db_file_, *kept);
            if (sink_) {
                sink_(notice);
            } else {
                pending_ = std::move(notice);
            }
        }
    }
    return *instance_;
}

void CorruptImageDB::set_notice_sink(NoticeSink sink)
{
    const std::lock_guard held{lock_};
    sink_ = std::move(sink);
    if (sink_ && pending_) {
        sink_(*pending_);
        pending_.reset();
    }
}

} // namespace vistaro
