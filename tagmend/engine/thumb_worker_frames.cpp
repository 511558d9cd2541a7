/*
 * Builds and parses the two frames. A request is the path's length, the path, the number of widths
 * and the widths; a reply is the number of entries, one flag byte for each, then one errno for
 * each. The readers leave the buffer alone until a frame is complete, so a caller can append bytes
 * and call again, and then remove exactly that frame, keeping the start of the next.
 */
#include "tagmend/engine/thumb_worker_frames.hpp"

#include <cstdint>
#include <cstring>

namespace tagmend {

namespace {

// Appends a 32-bit number.
void put(std::string& frame, std::uint32_t value)
{
    char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    frame.append(bytes, sizeof value);
}

// Reads the 32-bit number at `offset` of `buffer`; nothing when the buffer ends before it.
std::optional<std::uint32_t> get(const std::string& buffer, std::size_t offset)
{
    std::uint32_t value = 0;
    if (buffer.size() < offset + sizeof value) {
        return std::nullopt;
    }
    // Copied rather than read through a pointer, because the offset need not be aligned: after a
    // 5-byte path the count sits at offset 9.
    std::memcpy(&value, buffer.data() + offset, sizeof value);
    return value;
}

} // namespace

std::string request_frame(std::string_view path, std::span<const int> widths)
{
    std::string frame;
    put(frame, static_cast<std::uint32_t>(path.size()));
    frame.append(path);
    put(frame, static_cast<std::uint32_t>(widths.size()));
    for (const int width : widths) {
        put(frame, static_cast<std::uint32_t>(width));
    }
    return frame;
}

std::string reply_frame(const std::vector<bool>& written, const std::vector<int>& write_errors)
{
    std::string frame;
    put(frame, static_cast<std::uint32_t>(written.size()));
    for (const bool made : written) {
        frame.push_back(made ? '\1' : '\0');
    }
    for (std::size_t i = 0; i < written.size(); ++i) {
        put(frame, static_cast<std::uint32_t>(i < write_errors.size() ? write_errors[i] : 0));
    }
    return frame;
}

FrameRead read_request(std::string& buffer, ThumbRequest& request)
{
    const auto path_size = get(buffer, 0);
    if (!path_size) {
        return FrameRead::partial;
    }
    // Checked as soon as the length is known; otherwise a nonsense length would keep the reader
    // asking for up to 4 GiB.
    if (*path_size > THUMB_FRAME_MAX_PATH) {
        return FrameRead::damaged;
    }
    const std::size_t count_at = sizeof(std::uint32_t) + *path_size;
    const auto count = get(buffer, count_at);
    if (!count) {
        return FrameRead::partial;
    }
    if (*count > THUMB_FRAME_MAX_WIDTHS) {
        return FrameRead::damaged;
    }
    // The 1 stands for the count itself: a 5-byte path with two widths gives 9 + 4 * 3 = 21 bytes.
    const std::size_t end = count_at + sizeof(std::uint32_t) * (1 + *count);
    if (buffer.size() < end) {
        return FrameRead::partial;
    }
    request.path.assign(buffer, sizeof(std::uint32_t), *path_size);
    request.widths.clear();
    for (std::uint32_t i = 0; i < *count; ++i) {
        request.widths.push_back(static_cast<int>(*get(buffer, count_at + sizeof(std::uint32_t) * (1 + i))));
    }
    buffer.erase(0, end);
    return FrameRead::whole;
}

FrameRead read_reply(std::string& buffer, std::size_t widths, std::vector<bool>& written,
                     std::vector<int>* write_errors)
{
    const auto count = get(buffer, 0);
    if (!count) {
        return FrameRead::partial;
    }
    // Compared before any size is worked out from it, so the caller's own number bounds the frame;
    // two widths make 4 + 2 + 8 = 14 bytes.
    if (*count != widths) {
        return FrameRead::damaged;
    }
    const std::size_t errors_at = sizeof(std::uint32_t) + *count;
    const std::size_t end = errors_at + sizeof(std::uint32_t) * *count;
    if (buffer.size() < end) {
        return FrameRead::partial;
    }
    // Filled apart and swapped in only after every entry has passed, so a damaged reply leaves the
    // caller's vectors unchanged.
    std::vector<bool> flags(*count, false);
    std::vector<int> errors(*count, 0);
    for (std::uint32_t i = 0; i < *count; ++i) {
        const char flag = buffer[sizeof(std::uint32_t) + i];
        const std::uint32_t error = *get(buffer, errors_at + sizeof(std::uint32_t) * i);
        // A negative errno arrives as a huge unsigned number and is refused before the cast. Flag
        // 0 with errno 0 is valid: no file was written, and no write error is given as the cause.
        if ((flag != '\0' && flag != '\1') || (flag == '\1' && error != 0) || error > INT32_MAX) {
            return FrameRead::damaged;
        }
        flags[i] = flag == '\1';
        errors[i] = static_cast<int>(error);
    }
    written.swap(flags);
    if (write_errors != nullptr) {
        write_errors->swap(errors);
    }
    buffer.erase(0, end);
    return FrameRead::whole;
}

} // namespace tagmend
