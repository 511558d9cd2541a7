#include "tagmend/engine/unwritten_thumbnails.hpp"

namespace tagmend {

void UnwrittenThumbnails::add(int error) noexcept
{
    if (error <= 0) {
        return;
    }
    try {
        const std::scoped_lock held{lock_};
        ++counts_[error];
    } catch (...) {
        // No room for the count: the thumbnail still counts as not made.
    }
}

std::map<int, std::size_t> UnwrittenThumbnails::by_error() const
{
    const std::scoped_lock held{lock_};
    return counts_;
}

} // namespace tagmend
