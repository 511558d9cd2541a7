/*
 * Makes a JPEG that ends properly but lacks half of its last scan, and checks whether libvips
 * decodes a JPEG without complaint.
 */
#include "testing/cut_jpeg.hpp"

#include "testing/photo_fixtures.hpp"

#include <vips/vips8>

#include <stdexcept>

namespace testing_kit {

std::string cut_scan_keeping_end_marker(std::string_view jpeg)
{
    const std::size_t sos = jpeg.rfind("\xFF\xDA");
    if (sos == std::string_view::npos || sos + 4 > jpeg.size()) {
        throw std::invalid_argument{"not a JPEG with a scan"};
    }
    const auto byte = [&jpeg](std::size_t at) { return static_cast<unsigned char>(jpeg[at]); };
    // The length after the marker is big-endian and counts its own two bytes: 00 0C puts the coded
    // data 14 bytes past `sos`.
    const std::size_t data = sos + 2 + ((std::size_t{byte(sos + 2)} << 8U) | byte(sos + 3));
    if (data + 4 > jpeg.size()) {
        throw std::invalid_argument{"not a JPEG with a scan"};
    }
    std::size_t cut = data + (jpeg.size() - 2 - data) / 2;
    while (cut > data && byte(cut - 1) == 0xFF) {
        --cut;  // no half marker before the end marker
    }
    std::string bytes{jpeg.substr(0, cut)};
    bytes += "\xFF\xD9";
    return bytes;
}

bool decodes_whole(std::string_view jpeg)
{
    start_vips();
    try {
        // Opening reads little more than the header; copy_memory() forces the pixels to be
        // decoded, which is when damage in the scan shows.
        const vips::VImage image = vips::VImage::new_from_buffer(
            jpeg.data(), jpeg.size(), "", vips::VImage::option()->set("fail_on", VIPS_FAIL_ON_WARNING));
        (void)image.copy_memory();
        return true;
    } catch (const vips::VError&) {
        return false;
    }
}

} // namespace testing_kit
