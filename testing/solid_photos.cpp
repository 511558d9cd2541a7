/*
 * Writes single-colour JPEGs and measures a picture's mean colour through libvips, turning its
 * VError into std::runtime_error. Both functions call start_vips before any image operation.
 */
#include "testing/solid_photos.hpp"

#include "testing/photo_fixtures.hpp"

#include <vips/vips8>

#include <stdexcept>

namespace testing_kit {

std::filesystem::path write_solid_jpeg(const std::filesystem::path& file, int width, int height, const Rgb& colour)
{
    start_vips();
    // The new file sits in the target's own folder, so the rename replaces the target in one step;
    // a.jpg is first written as a.jpg.new.jpg.
    const std::filesystem::path fresh = file.string() + ".new.jpg";
    try {
        vips::VImage::black(width, height, vips::VImage::option()->set("bands", 3))
            .new_from_image({colour[0], colour[1], colour[2]})
            .cast(VIPS_FORMAT_UCHAR)
            .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
            .jpegsave(fresh.c_str(), vips::VImage::option()->set("strip", true));
    } catch (const vips::VError& error) {
        throw std::runtime_error{error.what()};
    }
    std::filesystem::rename(fresh, file);
    return file;
}

Rgb average_colour(const std::filesystem::path& file)
{
    start_vips();
    try {
        vips::VImage image = vips::VImage::new_from_file(file.c_str());
        // Without its alpha, a grey picture has one band left, so the band test below reads band 0
        // for all three means.
        if (image.has_alpha())
            image = image.extract_band(0, vips::VImage::option()->set("n", image.bands() - 1));
        Rgb mean{};
        for (int band = 0; band < 3; ++band)
            mean[static_cast<std::size_t>(band)] = image.extract_band(image.bands() >= 3 ? band : 0).avg();
        return mean;
    } catch (const vips::VError& error) {
        throw std::runtime_error{error.what()};
    }
}

} // namespace testing_kit
