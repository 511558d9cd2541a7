#include "vistaro/server/spare_buffer.hpp"

#include <new>
#include <utility>

namespace vistaro {

namespace {

// Memory is handed out by the system in pages of this size.
constexpr std::size_t PAGE_BYTES = 4096;

} // namespace

std::string SpareBuffer::take(std::size_t size)
{
    taken_ = true;
    last_taken_ = size;
    if (ready_.size() < size)
        return std::string(size, '\0');
    std::string buffer = std::move(ready_);
    ready_ = std::string{};
    // Shortening writes nothing, so the touched pages are not touched again.
    buffer.resize(size);
    return buffer;
}

void SpareBuffer::refill() noexcept
{
    if (!taken_)
        return;
    taken_ = false;
    const std::size_t room = (last_taken_ + last_taken_ / 4 + PAGE_BYTES - 1) / PAGE_BYTES * PAGE_BYTES;
    try {
        // Filled, so that every page is faulted in now.
        ready_ = std::string(room, '\0');
    } catch (const std::bad_alloc&) {
        ready_ = std::string{};
    }
}

} // namespace vistaro
