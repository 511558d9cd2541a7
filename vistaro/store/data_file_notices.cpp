/*
 * Passes a data file's first failure notice to the sink, or queues it until a sink is set, and
 * words the notices for two such files. Both methods change the shared state under the lock but
 * call a copy of the sink after releasing it, so a sink may call back into this object.
 */
#include "vistaro/store/data_file_notices.hpp"

#include "suite/database_file_error.hpp"

#include <exception>

namespace vistaro {

void DataFileNotices::set_sink(Sink sink)
{
    std::vector<std::string> pending;
    Sink to;
    {
        const std::lock_guard held{lock_};
        sink_ = std::move(sink);
        // An empty sink leaves the queue untouched for the next one that is set.
        if (!sink_) {
            return;
        }
        pending.swap(pending_);
        to = sink_;
    }
    for (const std::string& notice : pending) {
        to(notice);
    }
}

bool DataFileNotices::tell_once(const std::filesystem::path& file, const std::string& notice)
{
    Sink to;
    {
        const std::lock_guard held{lock_};
        // The file is marked before its notice goes out, so threads that fail on one file at once
        // give a single notice.
        if (!told_.insert(file).second) {
            return false;
        }
        if (!sink_) {
            pending_.push_back(notice);
            return true;
        }
        to = sink_;
    }
    to(notice);
    return true;
}

std::string cache_write_notice(const std::filesystem::path& file)
{
    return "Vistaro cannot write its metadata cache. " + std::string{suite::current_database_error(file).what()} +
           "\n\nThe photos are written as before; what the cache could not keep is read from the photos again "
           "when they are shown.";
}

std::string registry_write_notice(const std::filesystem::path& file, const std::exception_ptr& error)
{
    std::string why;
    try {
        // Rethrowing makes the stored exception the one being handled, as current_database_error
        // needs; `error` must not be null.
        std::rethrow_exception(error);
    } catch (...) {
        why = suite::current_database_error(file).what();
    }
    return "Vistaro cannot record damaged photos in its list. " + why +
           "\n\nThe damaged photos found now are recorded once the file can be written again while Vistaro runs; "
           "until then the Corrupt Image Manager does not list them.";
}

} // namespace vistaro
