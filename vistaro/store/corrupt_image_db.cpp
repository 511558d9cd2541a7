#include "vistaro/store/corrupt_image_db.hpp"


namespace vistaro {

CorruptImageDB::CorruptImageDB(std::filesystem::path db_file) : db_file_{std::move(db_file)} {}

suite::CorruptImageStore& CorruptImageDB::get()
{
    const std::lock_guard held{lock_};
    if (!instance_) {
        // A file that a later row finds damaged is told the same way, from the thread of that row.
        instance_ = std::make_unique<suite::CorruptImageStore>(db_file_, [this](const std::filesystem::path& kept) {
            const std::lock_guard again{lock_};
            tell(suite::corrupt_list_set_aside_notice(db_file_, kept));
        });
        if (const auto& kept = instance_->set_aside()) {
            tell(suite::corrupt_list_set_aside_notice(db_file_, *kept));
        }
    }
    return *instance_;
}

void CorruptImageDB::tell(std::string notice)
{
    if (sink_) {
        sink_(notice);
    } else {
        pending_ = std::move(notice);
    }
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
