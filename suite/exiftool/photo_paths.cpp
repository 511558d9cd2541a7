#include "suite/exiftool/photo_paths.hpp"

#include "platform/utf8.hpp"
#include "suite/path_key.hpp"

#include <fmt/format.h>

namespace suite {

PathVerdict check_photo_path(std::string_view path) noexcept
{
    if (path.empty()) {
        return PathVerdict::empty;
    }
    if (!fits_one_line(path)) {
        return PathVerdict::line_break;
    }
    if (!platform::is_valid_utf8(path)) {
        return PathVerdict::not_utf8;
    }
    return PathVerdict::ok;
}

std::vector<std::string> PhotoPaths::for_tool() const
{
    std::vector<std::string> texts;
    texts.reserve(usable.size());
    for (const auto& path : usable) {
        texts.push_back(path.for_tool);
    }
    return texts;
}

std::string printable_path(std::string_view path)
{
    std::string shown;
    std::size_t i = 0;
    while (i < path.size()) {
        const auto byte = static_cast<unsigned char>(path[i]);
        if (byte < 0x20 || byte == 0x7F) {
            shown += fmt::format("\\x{:02X}", byte);
            ++i;
            continue;
        }
        if (byte < 0x80) {
            shown += path[i++];
            continue;
        }
        // Take the longest valid UTF-8 sequence (2 to 4 bytes) starting here.
        std::size_t length = 0;
        for (std::size_t n = 4; n >= 2; --n) {
            if (i + n <= path.size() && platform::is_valid_utf8(path.substr(i, n))) {
                length = n;
                break;
            }
        }
        if (length == 0) {
            shown += fmt::format("\\x{:02X}", byte);
            ++i;
        } else {
            shown.append(path.substr(i, length));
            i += length;
        }
    }
    return shown;
}

PhotoPaths prepare_photo_paths(const std::vector<std::string>& paths, const ExiftoolLog& log)
{
    PhotoPaths prepared;
    for (const auto& path : paths) {
        switch (check_photo_path(path)) {
        case PathVerdict::ok:
            prepared.usable.push_back(PhotoPath{path, normalise_path(path)});
            break;
        case PathVerdict::empty:
        case PathVerdict::line_break:
            prepared.refused.push_back(path);
            if (log) {
                log(ExiftoolLogLevel::warning,
                    "Path refused for ExifTool (empty, or holds CR, LF or NUL): " + printable_path(path));
            }
            break;
        case PathVerdict::not_utf8:
            prepared.skipped.push_back(path);
            if (log) {
                log(ExiftoolLogLevel::warning, "Path skipped for ExifTool (not UTF-8): " + printable_path(path));
            }
            break;
        }
    }
    return prepared;
}

} // namespace suite
