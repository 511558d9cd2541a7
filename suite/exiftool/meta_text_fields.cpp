#include "suite/exiftool/meta_text_fields.hpp"

#include "suite/exiftool/grouped_fields.hpp"
#include "suite/exiftool/iptc_limits.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace suite {
namespace {

// The location fields and the description: the record's member, the IPTC tag and its XMP twin.
struct PlaceTwin {
    std::string ImageMeta::*member;
    const char* iptc;
    const char* xmp;
};
constexpr PlaceTwin PLACE_TWINS[] = {
    {&ImageMeta::country, "IPTC:Country-PrimaryLocationName", "XMP-photoshop:Country"},
    {&ImageMeta::state, "IPTC:Province-State", "XMP-photoshop:State"},
    {&ImageMeta::city, "IPTC:City", "XMP-photoshop:City"},
    {&ImageMeta::sublocation, "IPTC:Sub-location", "XMP-iptcCore:Location"},
    {&ImageMeta::description, "IPTC:Caption-Abstract", "XMP-dc:Description"},
};

} // namespace

void read_meta_text_fields(const nlohmann::json& entry, bool heif, ImageMeta& meta)
{
    for (const PlaceTwin& twin : PLACE_TWINS) {
        // HEIC/HEIF photos hold no IPTC: whatever an IPTC key says there, their XMP is what is written.
        meta.*twin.member = heif ? tag_text(entry, twin.xmp) : twin_text(entry, twin.iptc, twin.xmp);
    }
    meta.poi = tag_text(entry, "XMP-iptcExt:LocationShownLocationName");

    const std::vector<std::string> subjects = tag_list(entry, "XMP-dc:Subject");
    std::vector<std::string> keywords = tag_list(entry, "IPTC:Keywords");
    for (auto& keyword : keywords) {
        const auto whole = std::find_if(subjects.begin(), subjects.end(), [&keyword](const std::string& subject) {
            return iptc_cut_of("IPTC:Keywords", keyword, subject);
        });
        if (whole != subjects.end()) {
            keyword = *whole;
        }
    }
    keywords.insert(keywords.end(), subjects.begin(), subjects.end());
    meta.keywords.clear();
    for (auto& keyword : keywords) {
        if (std::find(meta.keywords.begin(), meta.keywords.end(), keyword) == meta.keywords.end()) {
            meta.keywords.push_back(std::move(keyword));
        }
    }
}

} // namespace suite
