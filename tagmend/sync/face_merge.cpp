#include "tagmend/sync/face_merge.hpp"

#include <algorithm>
#include <set>

#include <locale.h>
#include <wctype.h>

namespace tagmend {

namespace {

// Returns the locale whose character classes follow Unicode (built once, never changed).
locale_t unicode_locale() noexcept
{
    static const locale_t locale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return locale;
}

// Decodes one UTF-8 character at `i` (advancing it); returns U+FFFD for a bad sequence.
char32_t next_code_point(std::string_view text, std::size_t& i) noexcept
{
    const auto lead = static_cast<unsigned char>(text[i++]);
    int extra = 0;
    char32_t cp = 0;
    if (lead < 0x80) {
        return lead;
    }
    if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        cp = lead & 0x07;
    } else {
        return 0xFFFD;
    }
    for (int k = 0; k < extra; ++k) {
        if (i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            return 0xFFFD;
        }
        cp = (cp << 6) | (static_cast<unsigned char>(text[i++]) & 0x3F);
    }
    return cp;
}

// Appends a code point as UTF-8.
void append_utf8(std::u32string_view::value_type cp, std::string& out)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Returns whether a code point has the Unicode White_Space property or is U+001C..U+001F.
bool is_strip_space(char32_t cp) noexcept
{
    switch (cp) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x1C: case 0x1D: case 0x1E: case 0x1F:
    case 0x20: case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F:
    case 0x3000:
        return true;
    default:
        return cp >= 0x2000 && cp <= 0x200A;
    }
}

// Returns the region of a conflict's area, for the area test.
FaceRegion area_of(const FaceConflict& conflict)
{
    FaceRegion region;
    region.x = conflict.region_area[0];
    region.y = conflict.region_area[1];
    region.w = conflict.region_area[2];
    region.h = conflict.region_area[3];
    return region;
}

} // namespace

std::string name_key(std::string_view name)
{
    std::u32string points;
    for (std::size_t i = 0; i < name.size();) {
        char32_t cp = next_code_point(name, i);
        if (unicode_locale() != static_cast<locale_t>(nullptr)) {
            cp = static_cast<char32_t>(::towlower_l(static_cast<wint_t>(cp), unicode_locale()));
        } else if (cp >= 'A' && cp <= 'Z') {
            cp += 'a' - 'A'; // without the Unicode tables, ASCII at least
        }
        points.push_back(cp);
    }
    std::size_t begin = 0;
    std::size_t end = points.size();
    while (begin < end && is_strip_space(points[begin])) {
        ++begin;
    }
    while (end > begin && is_strip_space(points[end - 1])) {
        --end;
    }
    std::string key;
    for (std::size_t i = begin; i < end; ++i) {
        append_utf8(points[i], key);
    }
    return key;
}

bool regions_match(const FaceRegion& a, const FaceRegion& b, double iou_threshold) noexcept
{
    if (!a.has_coords() || !b.has_coords()) {
        return false;
    }
    const double ix1 = std::max(a.x - a.w / 2.0, b.x - b.w / 2.0);
    const double iy1 = std::max(a.y - a.h / 2.0, b.y - b.h / 2.0);
    const double ix2 = std::min(a.x + a.w / 2.0, b.x + b.w / 2.0);
    const double iy2 = std::min(a.y + a.h / 2.0, b.y + b.h / 2.0);
    const double inter_area = std::max(0.0, ix2 - ix1) * std::max(0.0, iy2 - iy1);
    if (inter_area == 0.0) {
        return false;
    }
    const double union_area = a.w * a.h + b.w * b.h - inter_area;
    if (union_area == 0.0) {
        return false;
    }
    return inter_area / union_area >= iou_threshold;
}

FaceMerge merge_face_tags(const ImageFaceTags& tags, double threshold)
{
    FaceMerge result;
    for (const auto& region : tags.mwg_regions) {
        result.merged.push_back(region);
        result.merged.back().source = "mwg";
    }
    for (const auto* list : {&tags.mp_regions, &tags.acdsee_regions}) {
        for (const auto& sr : *list) {
            if (!sr.has_coords()) {
                continue;
            }
            const auto found = std::find_if(result.merged.begin(), result.merged.end(), [&](const FaceRegion& mr) {
                return mr.source != sr.source && regions_match(sr, mr, threshold);
            });
            if (found == result.merged.end()) {
                result.merged.push_back(sr);
                continue;
            }
            FaceRegion& mr = *found;
            // The face is one: the merged region keeps what this format stored for it too.
            if (const auto original = sr.originals.find(sr.source); original != sr.originals.end()) {
                mr.originals.try_emplace(sr.source, original->second);
            }
            const std::string sr_key = name_key(sr.name);
            if (sr_key.empty()) {
                continue; // the face is there already; a missing name says nothing
            }
            const std::string mr_key = name_key(mr.name);
            if (mr_key.empty()) {
                mr.name = sr.name; // the only name known for this face
                continue;
            }
            if (mr_key == sr_key) {
                continue;
            }
            const std::pair<std::string, std::string> option{sr.name, sr.source};
            const auto conflict = std::find_if(result.conflicts.begin(), result.conflicts.end(),
                                               [&](const FaceConflict& c) { return regions_match(area_of(c), sr, threshold); });
            if (conflict != result.conflicts.end()) {
                if (std::find(conflict->options.begin(), conflict->options.end(), option) == conflict->options.end()) {
                    conflict->options.push_back(option);
                }
            } else {
                result.conflicts.push_back(FaceConflict{{mr.x, mr.y, mr.w, mr.h}, {{mr.name, mr.source}, option}, {}});
            }
        }
    }
    std::set<std::string> keys;
    for (const auto& region : result.merged) {
        keys.insert(name_key(region.name));
    }
    for (const auto& name : tags.iptc_names) {
        if (!keys.contains(name_key(name))) {
            result.orphan_names.push_back(name);
        }
    }
    return result;
}

} // namespace tagmend
