#pragma once

#include "platform/temp_file.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ortelo {

// A downloaded extract in a private temporary file ("*.osm.pbf", mode 0600) that is deleted
// when the object goes.
class DownloadedExtract {
public:
    // Takes over the file with the bytes written to it and the size the answer announced.
    DownloadedExtract(platform::TempFile file, std::uint64_t file_size, std::uint64_t content_length) noexcept
        : file_(std::move(file)), file_size_(file_size), content_length_(content_length)
    {
    }

    // Returns the file's path.
    [[nodiscard]] const std::filesystem::path& path() const noexcept { return file_.path(); }
    // Returns the bytes written to the file.
    [[nodiscard]] std::uint64_t file_size() const noexcept { return file_size_; }
    // Returns the Content-Length of the answer, 0 when it gave none.
    [[nodiscard]] std::uint64_t content_length() const noexcept { return content_length_; }

private:
    platform::TempFile file_;
    std::uint64_t file_size_;
    std::uint64_t content_length_;
};

// A download that failed once its body had begun to arrive: the transfer broke or stalled, the
// file could not be written, or the chunk report failed.
class ExtractBodyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Told the bytes written so far and the announced total, after each chunk.
using ChunkReport = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Longest wait for the connection and for each piece of data.
inline constexpr std::chrono::seconds EXTRACT_IDLE_TIMEOUT{600};

// Downloads `url` (GET, redirects followed, HTTPS only except to this computer) into a new
// temporary file, writing it in chunks of `chunk_size` bytes (the last may be shorter) and,
// when the answer announced a non-zero Content-Length, calling `on_chunk` after each chunk.
// There is no limit on the whole transfer, only on each wait of `idle_timeout`.
// Throws suite::HttpError or std::runtime_error when no 2xx answer arrives (status 400 or above
// included) or its Content-Length is not a whole number, and ExtractBodyError for failures once
// the body is arriving; no file remains after a throw.
[[nodiscard]] DownloadedExtract download_extract(const std::string& url, std::size_t chunk_size, const ChunkReport& on_chunk,
                                                 std::chrono::milliseconds idle_timeout = EXTRACT_IDLE_TIMEOUT);

// Returns the value of a Content-Length header: a whole number of ASCII digits without sign or
// blanks, or none.
[[nodiscard]] std::optional<std::int64_t> parse_content_length(std::string_view text) noexcept;

} // namespace ortelo
