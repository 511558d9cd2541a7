#pragma once

// What the thumbnail pool and a thumbnail worker process say to each other through the worker's
// standard input and output: one request per photo, one reply per request, in the same order.
// Frames are binary (lengths as 32-bit numbers in the machine's own order: both ends run on one
// machine), so a path may hold any byte.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tagmend {

// The longest path and the most widths a request may carry; a longer frame is refused as damaged.
inline constexpr std::uint32_t THUMB_FRAME_MAX_PATH = 1U << 20;
inline constexpr std::uint32_t THUMB_FRAME_MAX_WIDTHS = 16;

// One photo's thumbnails to make.
struct ThumbRequest {
    std::string path;         // the photo, as scan_images gives it
    std::vector<int> widths;  // the widths asked, in order
};

// Returns the frame of a request for `path` at `widths`.
[[nodiscard]] std::string request_frame(std::string_view path, std::span<const int> widths);

// Returns the frame of a reply: for each width asked, in order, whether its file was written and
// the errno of a thumbnail made whose file could not be written (`write_errors`, 0 or missing for
// the others).
[[nodiscard]] std::string reply_frame(const std::vector<bool>& written, const std::vector<int>& write_errors = {});

// The outcome of reading a frame from the front of a buffer.
enum class FrameRead {
    whole,    // a frame was read and taken off the buffer
    partial,  // the buffer holds the beginning of a frame only: read more
    damaged,  // the buffer does not begin with a frame of this kind
};

// Reads one request from the front of `buffer` into `request`, taking it off the buffer when
// whole.
FrameRead read_request(std::string& buffer, ThumbRequest& request);

// Reads one reply of `widths` entries from the front of `buffer` into `written` and, when given,
// `write_errors`, taking it off the buffer when whole; a reply of another length, or with an errno
// beside a file written, is damaged.
FrameRead read_reply(std::string& buffer, std::size_t widths, std::vector<bool>& written,
                     std::vector<int>* write_errors = nullptr);

} // namespace tagmend
