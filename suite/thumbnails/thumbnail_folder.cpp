#include "suite/thumbnails/thumbnail_folder.hpp"

#include "platform/file_holders.hpp"
#include "platform/regular_file.hpp"
#include "platform/private_folder.hpp"
#include "platform/temp_file.hpp"
#include "suite/path_key.hpp"
#include "suite/thumbnails/thumbnail_key.hpp"
#include "suite/thumbnails/thumbnail_seal.hpp"

#include <cerrno>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <jpeglib.h>
#include <stdlib.h>

#include <sys/stat.h>
#include <unistd.h>

namespace suite {

namespace {

namespace fs = std::filesystem;

// The decode scale of the wholeness check: the decoder's smallest, one pixel per coded block.
constexpr unsigned WHOLE_JPEG_CHECK_SCALE = 8;
// The largest thumbnail file the check reads (a 1200 px thumbnail is far below it).
constexpr std::uintmax_t WHOLE_JPEG_FILE_MAX_BYTES = 32ULL * 1024 * 1024;

// Makes `folder` with mode 0700 (its parents as usual); returns whether it is a folder now.
bool make_folder(const fs::path& folder)
{
    std::error_code error;
    if (folder.has_parent_path()) {
        fs::create_directories(folder.parent_path(), error);
    }
    if (::mkdir(folder.c_str(), 0700) == 0) {
        return true;
    }
    return errno == EEXIST && fs::is_directory(folder, error);
}

// The JPEG decoder's error handler of one check: a fault or a warning (a scan cut short, an end
// marker met early, data missing) ends the decode at once through `jump`.
struct CheckErrors {
    jpeg_error_mgr base{};
    std::jmp_buf jump{};
};

// Ends the decode on a fault of the decoder.
[[noreturn]] void fail_check(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<CheckErrors*>(info->err)->jump, 1);  // NOLINT(cert-err52-cpp): the decoder is C
}

// Ends the decode on a warning too (level below 0); passes over trace messages.
void warn_check(j_common_ptr info, int level)
{
    if (level < 0) {
        fail_check(info);
    }
}

// Writes no message: the check's answer says it all.
void quiet_check(j_common_ptr /*info*/) {}

// Decodes the `size` bytes at `data` into `info` (its error handler set, not yet created) at the
// decoder's smallest scale, one pixel a block: the whole entropy-coded data is read while most of
// the pixel work is left out. Returns whether every coded block and the end marker were read with
// neither a fault nor a warning. The jump back from the decoder lands here, in a function that
// holds nothing of its own read after it, so `info` stays known to the caller, which destroys it.
bool decode_at_smallest_scale(jpeg_decompress_struct& info, CheckErrors& errors, const unsigned char* data,
                              std::size_t size) noexcept
{
    if (setjmp(errors.jump) != 0) {  // NOLINT(cert-err52-cpp)
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
        return false;
    }
    info.scale_num = 1;
    info.scale_denom = WHOLE_JPEG_CHECK_SCALE;
    info.dct_method = JDCT_IFAST;
    info.do_fancy_upsampling = FALSE;
    info.do_block_smoothing = FALSE;
    (void)jpeg_start_decompress(&info);
    const JSAMPARRAY row = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                                     info.output_width * static_cast<JDIMENSION>(info.output_components), 1);
    while (info.output_scanline < info.output_height) {
        (void)jpeg_read_scanlines(&info, row, 1);
    }
    (void)jpeg_finish_decompress(&info);
    return true;
}

// Returns whether the JPEG decoder reads every coded block of the `size` bytes at `data` and then
// its end marker, with neither a fault nor a warning.
bool decodes_every_block(const unsigned char* data, std::size_t size) noexcept
{
    jpeg_decompress_struct info{};
    CheckErrors errors;
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = fail_check;
    errors.base.emit_message = warn_check;
    errors.base.output_message = quiet_check;
    const bool whole = decode_at_smallest_scale(info, errors, data, size);
    jpeg_destroy_decompress(&info);
    return whole;
}

} // namespace

std::optional<fs::path> thumbnail_folder(const fs::path& data_folder)
{
    const fs::path folder = data_folder / THUMBNAIL_FOLDER_NAME;
    if (make_folder(folder)) {
        return folder;
    }
    const fs::path fallback = platform::temp_folder() / FALLBACK_THUMBNAIL_FOLDER_NAME;
    if (platform::make_private_folder(fallback)) {
        return fallback;
    }
    return std::nullopt;
}

bool remove_thumbnail_file(const fs::path& folder, const fs::path& thumb_path) noexcept
{
    try {
        const fs::path file{normalise_path(thumb_path)};
        if (normalise_path(file.parent_path()) != normalise_path(folder) ||
            !is_thumbnail_file_name(file.filename().string())) {
            return false;
        }
        struct stat info {};
        if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
            return false;
        }
        return ::unlink(file.c_str()) == 0;
    } catch (...) {
        return false;
    }
}

ThumbnailWrite write_thumbnail_file(const std::filesystem::path& target, std::string_view bytes) noexcept
{
    const std::string_view whole = bytes;
    std::string name;
    try {
        name = target.string() + ".XXXXXX.tmp";
    } catch (...) {
        return {ENOMEM};
    }
    const int fd = ::mkostemps(name.data(), 4, O_CLOEXEC);
    if (fd < 0) {
        return {errno};
    }
    int error = 0;
    while (error == 0 && !bytes.empty()) {
        const auto written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0) {
            error = errno;
        } else if (written == 0) {
            error = ENOSPC;  // a regular file takes no more bytes only when there is no room
        } else {
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
    }
    if (error == 0) {
        // Set before the rename, so the file never shows under its name unsealed; on a file
        // system without user attributes it stays unsealed and is checked by decoding.
        (void)seal_thumbnail_file(fd, whole);
    }
    if (::close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error == 0 && std::rename(name.c_str(), target.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(name.c_str());
    }
    return {error};
}

bool is_whole_jpeg(std::string_view bytes) noexcept
{
    const auto byte = [&bytes](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
    if (bytes.size() < 4 || byte(0) != 0xFF || byte(1) != 0xD8 || byte(bytes.size() - 2) != 0xFF ||
        byte(bytes.size() - 1) != 0xD9) {
        return false;
    }
    return decodes_every_block(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

bool is_whole_thumbnail(int fd, std::string_view bytes) noexcept
{
    return sealed_with(fd, bytes) || is_whole_jpeg(bytes);
}

bool is_whole_jpeg_file(const std::filesystem::path& file) noexcept
{
    try {
        const auto opened = platform::open_regular_file(file.string(), WHOLE_JPEG_FILE_MAX_BYTES);
        if (!opened) {
            return false;
        }
        const std::string bytes = platform::read_descriptor(opened->fd.get(), file.string(), opened->size + 1);
        if (bytes.size() != opened->size) {
            return false;  // changed while read: taken as not whole, so it is made again
        }
        return is_whole_thumbnail(opened->fd.get(), bytes);
    } catch (...) {
        return false;
    }
}

bool is_unfinished_thumbnail_name(std::string_view name) noexcept
{
    constexpr std::string_view suffix = ".tmp";
    constexpr std::size_t random = 6;
    constexpr std::size_t thumbnail = 32 + 4;  // the thumbnail file name, "….jpg"
    if (name.size() != thumbnail + 1 + random + suffix.size() || !name.ends_with(suffix) || name[thumbnail] != '.') {
        return false;
    }
    for (const char c : name.substr(thumbnail + 1, random)) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) {
            return false;
        }
    }
    return is_thumbnail_file_name(name.substr(0, thumbnail));
}

std::size_t remove_unfinished_thumbnails(const fs::path& folder, std::chrono::system_clock::time_point now) noexcept
{
    std::size_t removed = 0;
    try {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator{folder, error}) {
            if (!is_unfinished_thumbnail_name(entry.path().filename().string()) ||
                !entry.is_regular_file(error) || entry.is_symlink(error)) {
                continue;
            }
            const auto unchanged = platform::unchanged_for(entry.path(), now);
            if (!unchanged || *unchanged < platform::UNFINISHED_FILE_SETTLE ||
                platform::held_open(entry.path()) != false) {
                continue;
            }
            if (::unlink(entry.path().c_str()) == 0) {
                ++removed;
            }
        }
    } catch (...) {
        // What is left goes at a later cleanup.
    }
    return removed;
}

} // namespace suite
