/*
 * Checks the file's type by content first, then lets exiv2 parse the structure, takes the
 * orientation from the EXIF data and copies out the embedded previews by falling pixel area. A
 * failure of the file as a whole ends in std::runtime_error, while a failure of one preview costs
 * just that preview.
 */
#include "suite/thumbnails/raw_previews.hpp"

#include "suite/file_type.hpp"
#include "suite/thumbnails/exiv2_library.hpp"

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <stdexcept>

namespace suite {

RawPictures raw_previews(const std::string& filepath)
{
    const auto type = file_type_of(filepath);
    if (type != FileType::tiff && type != FileType::bigtiff) {
        throw std::runtime_error("\"" + filepath + "\" is not a TIFF-based raw camera file");
    }
    ensure_exiv2();
    RawPictures pictures;
    try {
        auto image = Exiv2::ImageFactory::open(filepath);
        // This runtime_error is no Exiv2::AnyError, so it passes the outer handler below without
        // being wrapped in a second message.
        if (image.get() == nullptr) {
            throw std::runtime_error("\"" + filepath + "\" cannot be opened");
        }
        image->readMetadata();
        const Exiv2::ExifData& exif = image->exifData();
        const auto orientation = Exiv2::orientation(exif);
        if (orientation != exif.end() && orientation->count() > 0) {
            const long value = orientation->toLong();
            // A value outside the EXIF range, such as 0 or 9, counts as 1, so callers can rely on
            // 1 to 8.
            pictures.orientation = value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
        }
        Exiv2::PreviewManager manager(*image);
        Exiv2::PreviewPropertiesList properties = manager.getPreviewProperties();
        // 640 x 480 (307200) comes before 160 x 120 (19200); previews of equal area keep the order
        // exiv2 gave them.
        std::stable_sort(properties.begin(), properties.end(), [](const auto& a, const auto& b) {
            return static_cast<long long>(a.width_) * a.height_ > static_cast<long long>(b.width_) * b.height_;
        });
        for (const auto& property : properties) {
            // The listed size is checked first, so an oversized preview is never loaded.
            if (property.size_ == 0 || property.size_ > RAW_PREVIEW_MAX_BYTES) {
                continue;
            }
            try {
                const Exiv2::PreviewImage preview = manager.getPreviewImage(property);
                if (preview.size() == 0) {
                    continue;
                }
                pictures.previews.push_back(RawPreview{
                    std::string(reinterpret_cast<const char*>(preview.pData()), preview.size()),
                    static_cast<int>(preview.width()), static_cast<int>(preview.height())});
            } catch (const std::exception&) {
                // A preview that cannot be read is passed over for the next.
            }
        }
    } catch (const Exiv2::AnyError& error) {
        throw std::runtime_error("\"" + filepath + "\" cannot be read: " + error.what());
    }
    return pictures;
}

} // namespace suite
