#include "ortelo/location/extract_download.hpp"

#include "platform/error_text.hpp"
#include "platform/unique_fd.hpp"
#include "platform/write_all.hpp"
#include "suite/http/http_client.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <charconv>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace ortelo {
namespace {

constexpr int MAX_REDIRECTS = 10;

// The temporary file and what has been written to it, while the body arrives.
class ExtractWriter {
public:
    // Prepares to write in chunks of `chunk_size`, reporting to `on_chunk`.
    ExtractWriter(std::size_t chunk_size, const ChunkReport& on_chunk) : chunk_size_(chunk_size), on_chunk_(on_chunk)
    {
    }

    // Creates the temporary file when it does not exist yet. Throws std::system_error.
    void open()
    {
        if (!file_) {
            file_.emplace("ortelo_osm_", ".osm.pbf");
            fd_.reset(::open(file_->path().c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
            if (!fd_) {
                throw std::system_error(errno, std::generic_category(), "cannot open " + file_->path().string());
            }
        }
    }

    // Keeps one piece of the body until write_full_chunks.
    void take(std::string_view piece) { pending_.append(piece); }

    // Writes and reports every full chunk held; `announced` is the answer's Content-Length.
    void write_full_chunks(std::optional<std::uint64_t> announced)
    {
        total_ = announced.value_or(0);
        std::size_t start = 0;
        while (pending_.size() - start >= chunk_size_) {
            write_bytes(std::string_view{pending_}.substr(start, chunk_size_));
            start += chunk_size_;
        }
        pending_.erase(0, start);
    }

    // Writes the last, shorter chunk and closes the file; returns the finished download.
    DownloadedExtract finish(std::uint64_t content_length)
    {
        open();
        if (!pending_.empty()) {
            write_bytes(pending_);
            pending_.clear();
        }
        if (::close(fd_.release()) != 0) {
            throw std::system_error(errno, std::generic_category(), "cannot write " + file_->path().string());
        }
        return DownloadedExtract{std::move(*file_), written_, content_length};
    }

private:
    // Appends one chunk to the file and reports it.
    void write_bytes(std::string_view bytes)
    {
        if (!platform::write_all(fd_.get(), bytes)) {
            throw std::system_error(errno, std::generic_category(), "cannot write " + file_->path().string());
        }
        written_ += bytes.size();
        if (total_ > 0 && on_chunk_) {
            on_chunk_(written_, total_);
        }
    }

    std::size_t chunk_size_;
    const ChunkReport& on_chunk_;
    std::optional<platform::TempFile> file_;
    platform::UniqueFd fd_;
    std::string pending_;
    std::uint64_t written_ = 0;
    std::uint64_t total_ = 0;
};

// Returns a duration in seconds.
double seconds(std::chrono::milliseconds duration) noexcept
{
    return std::chrono::duration<double>(duration).count();
}

} // namespace

std::optional<std::int64_t> parse_content_length(std::string_view text) noexcept
{
    if (text.empty() || text.front() < '0' || text.front() > '9') {
        return std::nullopt;
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

DownloadedExtract download_extract(const std::string& url, std::size_t chunk_size, const ChunkReport& on_chunk,
                                   std::chrono::milliseconds idle_timeout)
{
    ExtractWriter writer{chunk_size, on_chunk};
    bool body_started = false;
    bool stalled = false;
    auto last_activity = std::chrono::steady_clock::now();

    suite::HttpRequest request;
    request.url = url;
    request.connect_timeout = idle_timeout;
    request.timeout = std::chrono::milliseconds{0};  // a large country takes as long as it takes
    request.max_redirects = MAX_REDIRECTS;
    request.cancelled = [&] {
        stalled = std::chrono::steady_clock::now() - last_activity > idle_timeout;
        return stalled;
    };

    suite::HttpResponse response;
    try {
        response = suite::http_stream(
            request,
            [&](std::string_view piece) {
                if (!body_started) {
                    writer.open();  // a failure here is a download failure: no file exists yet
                    body_started = true;
                }
                last_activity = std::chrono::steady_clock::now();
                writer.take(piece);
                return true;
            },
            [&](std::uint64_t, std::optional<std::uint64_t> total) { writer.write_full_chunks(total); });
    } catch (...) {
        if (!body_started) {
            if (stalled) {
                throw std::runtime_error(fmt::format("no answer within {:g} seconds from {}", seconds(idle_timeout), url));
            }
            throw;
        }
        if (stalled) {
            throw ExtractBodyError(fmt::format("no data for {:g} seconds from {}", seconds(idle_timeout), url));
        }
        throw ExtractBodyError(platform::current_error_text());
    }
    if (response.status < 200 || response.status > 299) {
        throw std::runtime_error(fmt::format("HTTP status {} for url: {}", response.status, response.url));
    }
    std::uint64_t content_length = 0;
    if (const auto header = response.header("Content-Length")) {
        const auto value = parse_content_length(*header);
        if (!value) {
            throw std::runtime_error(fmt::format("Content-Length is not a whole number: '{}'", *header));
        }
        content_length = static_cast<std::uint64_t>(*value);
    }
    try {
        return writer.finish(content_length);
    } catch (...) {
        throw ExtractBodyError(platform::current_error_text());
    }
}

} // namespace ortelo
