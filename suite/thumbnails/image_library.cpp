#include "suite/thumbnails/image_library.hpp"

#include <fmt/format.h>
#include <vips/vector.h>

namespace suite {

namespace {

// Returns the message of a refusal.
std::string refusal_message(ImageRefusal reason, const std::string& filepath)
{
    switch (reason) {
    case ImageRefusal::not_a_photo:
        return fmt::format("\"{}\" is not a photo the suite decodes", filepath);
    case ImageRefusal::too_large:
        return fmt::format("\"{}\" declares more than {} pixels", filepath, MAX_IMAGE_PIXELS);
    }
    return filepath;
}

// Returns whether the loader class named `loader` (a GType name such as "VipsForeignLoadSvgFile")
// is blocked from running.
bool loader_blocked(const char* loader) noexcept
{
    const GType type = g_type_from_name(loader);
    if (type == 0) {
        return false;
    }
    auto* operation_class = static_cast<VipsOperationClass*>(g_type_class_ref(type));
    const bool blocked = (operation_class->flags & VIPS_OPERATION_BLOCKED) != 0;
    g_type_class_unref(operation_class);
    return blocked;
}

// Returns libvips' thumbnail options for `options`.
vips::VOption* thumbnail_options(const ShrinkOptions& options)
{
    auto* set = vips::VImage::option()
                    ->set("size", VIPS_SIZE_DOWN)
                    ->set("no_rotate", !options.upright)
                    ->set("fail_on", options.fail_on);
    if (options.height > 0) {
        set->set("height", options.height);
    }
    return set;
}

} // namespace

ImageRefused::ImageRefused(ImageRefusal reason, const std::string& filepath)
    : std::runtime_error{refusal_message(reason, filepath)}, reason_{reason}
{
}

void ensure_image_library()
{
    static const bool started = [] {
        if (VIPS_INIT("suite") != 0) {
            return false;
        }
        vips_block_untrusted_set(TRUE);
        vips_cache_set_max(0);
        vips_concurrency_set(1);
        // No run-time vector code: libvips compiles it afresh for each resize and frees it with
        // the operation, and the vector-code library frees it without its own lock, so resizes
        // on several threads at once corrupt its list of code memory and crash in it.
        vips_vector_set_enabled(FALSE);
        return true;
    }();
    if (!started) {
        throw std::runtime_error("libvips could not start");
    }
}

void prepare_image_library() noexcept
{
    // The same program name as the start below, so the prefix is the one libvips would guess.
    (void)vips_guess_prefix("suite", "VIPSHOME");
}

void ensure_image_library_for_one_thread()
{
    ensure_image_library();
    vips_vector_set_enabled(TRUE);
}

FileType check_photo(const std::string& filepath)
{
    return open_checked_photo(filepath).type;
}

CheckedPhoto open_checked_photo(const std::string& filepath)
{
    ensure_image_library();
    const auto type = file_type_of(filepath);
    if (!type) {
        throw vips::VError{fmt::format("\"{}\" cannot be read", filepath)};
    }
    const char* loader = vips_foreign_find_load(filepath.c_str());
    if (loader == nullptr) {
        clear_image_errors();
        throw vips::VError{fmt::format("\"{}\" is not a known image format", filepath)};
    }
    if (loader_blocked(loader)) {
        throw ImageRefused{ImageRefusal::not_a_photo, filepath};
    }
    try {
        vips::VImage header = vips::VImage::new_from_file(filepath.c_str());
        if (static_cast<long long>(header.width()) * header.height() > MAX_IMAGE_PIXELS) {
            throw ImageRefused{ImageRefusal::too_large, filepath};
        }
        return CheckedPhoto{*type, std::move(header)};
    } catch (const vips::VError&) {
        clear_image_errors();
        throw;
    }
}

std::optional<std::pair<int, int>> decoded_size(const std::string& filepath) noexcept
{
    try {
        const CheckedPhoto photo = open_checked_photo(filepath);
        return std::pair{photo.header.width(), photo.header.height()};
    } catch (const vips::VError&) {
        clear_image_errors();
    } catch (...) {
    }
    return std::nullopt;
}

vips::VImage shrink_photo(const std::string& filepath, int width, const ShrinkOptions& options)
{
    const FileType type = check_photo(filepath);
    try {
        return vips::VImage::thumbnail(filepath.c_str(), width, thumbnail_options(options)).copy_memory();
    } catch (const vips::VError&) {
        clear_image_errors();
        if (type != FileType::heif) {
            throw;
        }
    }
    // The thumbnailer takes a HEIF file's own thumbnail when it is large enough; when that one
    // cannot be read (a phone's preview pointing past the end of the file), use the main image.
    try {
        const vips::VImage main = vips::VImage::heifload(
            filepath.c_str(), vips::VImage::option()->set("thumbnail", false)->set("fail_on", options.fail_on));
        return main.thumbnail_image(width, thumbnail_options(options)).copy_memory();
    } catch (const vips::VError&) {
        clear_image_errors();
        throw;
    }
}

void clear_image_errors() noexcept
{
    vips_error_clear();
}

} // namespace suite
