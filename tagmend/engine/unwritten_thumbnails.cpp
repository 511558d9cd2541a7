#include "tagmend/engine/unwritten_thumbnails.hpp"

namespace tagmend {

std::size_t UnwrittenCounts::total() const noexcept
{
    std::size_t sum = 0;
    for (const auto& [error, count] : files) {
        sum += count;
    }
    for (const UnrecordedThumbnails& cause : rows) {
        sum += cause.count;
    }
    return sum;
}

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

void UnwrittenThumbnails::add_unrecorded(const suite::DatabaseFileError& why, std::size_t count) noexcept
{
    if (count == 0) {
        return;
    }
    try {
        const std::scoped_lock held{lock_};
        unrecorded_[{why.what(), why.fault()}] += count;
    } catch (...) {
        // No room for the count: the thumbnails still count as not made.
    }
}

UnwrittenCounts UnwrittenThumbnails::counts() const
{
    const std::scoped_lock held{lock_};
    UnwrittenCounts counts{counts_, {}};
    for (const auto& [cause, count] : unrecorded_) {
        counts.rows.push_back({cause.first, cause.second, count});
    }
    return counts;
}

} // namespace tagmend
