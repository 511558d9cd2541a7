/*
 * Serves requests one at a time in a single loop: it takes a whole frame off the buffer if there
 * is one, makes the files and replies, and otherwise reads more bytes and tries again. Replies
 * therefore leave in the order the requests came, which the asking side relies on to match them.
 */
#include "tagmend/engine/thumb_worker.hpp"

#include "platform/write_all.hpp"
#include "suite/thumbnails/thumbnail_entry.hpp"
#include "tagmend/engine/thumb_worker_frames.hpp"

#include <unistd.h>

#include <array>
#include <cerrno>

namespace tagmend {

namespace {

// Bytes read from the requests at a time.
constexpr std::size_t READ_CHUNK = 64 * 1024;

} // namespace

int serve_thumbnail_requests(int in, int out, const std::filesystem::path& folder) noexcept
{
    try {
        std::string buffer;
        std::array<char, READ_CHUNK> chunk;  // filled by read() before use
        ThumbRequest request;
        for (;;) {
            // Tried before every read, since one read may bring two requests; blocking first would
            // leave the second waiting although it is already here.
            const FrameRead got = read_request(buffer, request);
            // Without a believable length there is no telling where the next frame begins, so the
            // loop cannot go on.
            if (got == FrameRead::damaged) {
                return 2;
            }
            if (got == FrameRead::whole) {
                std::vector<int> write_errors;
                const auto entries =
                    suite::make_thumbnail_entries(nullptr, folder, request.path, request.widths, {}, &write_errors);
                std::vector<bool> written;
                written.reserve(entries.size());
                for (const auto& entry : entries) {
                    written.push_back(entry.has_value());
                }
                if (!platform::write_all(out, reply_frame(written, write_errors))) {
                    return 1;
                }
                continue;
            }
            const ssize_t read = ::read(in, chunk.data(), chunk.size());
            if (read < 0 && errno == EINTR) {
                continue;
            }
            if (read == 0) {
                // The end of the requests; a request cut short is no request.
                return 0;
            }
            if (read < 0) {
                return 1;
            }
            // A frame may span many reads: a path of the full 1 MiB needs at least 17 chunks of 64
            // KiB, counting its length fields.
            buffer.append(chunk.data(), static_cast<std::size_t>(read));
        }
    } catch (...) {
        return 1;
    }
}

} // namespace tagmend
