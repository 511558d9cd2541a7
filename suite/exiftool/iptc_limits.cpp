#include "suite/exiftool/iptc_limits.hpp"

#include "platform/text.hpp"

#include <algorithm>

namespace suite {

std::optional<std::size_t> iptc_byte_limit(std::string_view tag) noexcept
{
    if (const auto colon = tag.rfind(':'); colon != std::string_view::npos) {
        if (!platform::ascii_equal_ignoring_case(tag.substr(0, colon), "IPTC")) {
            return std::nullopt;
        }
        tag.remove_prefix(colon + 1);
    }
    for (const auto& limit : IPTC_BYTE_LIMITS) {
        if (platform::ascii_equal_ignoring_case(limit.tag, tag)) {
            return limit.bytes;
        }
    }
    return std::nullopt;
}

IptcValue cut_for_iptc(std::string_view tag, std::string_view value)
{
    const auto limit = iptc_byte_limit(tag);
    if (!limit || value.size() <= *limit) {
        return IptcValue{std::string{value}, std::nullopt};
    }
    std::size_t end = *limit;
    // Step back over continuation bytes, so the character that does not fit goes whole.
    while (end > 0 && (static_cast<unsigned char>(value[end]) & 0xC0) == 0x80) {
        --end;
    }
    return IptcValue{std::string{value.substr(0, end)}, *limit};
}

bool iptc_in_step(std::string_view tag, std::string_view iptc, std::string_view xmp)
{
    return iptc == xmp || (iptc.size() < xmp.size() && cut_for_iptc(tag, xmp).text == iptc);
}

bool exiftool_cut_of(std::string_view tag, std::string_view iptc, std::string_view xmp)
{
    const auto limit = iptc_byte_limit(tag);
    if (!limit || xmp.size() <= *limit || iptc.size() != *limit) {
        return false;
    }
    const std::string boundary = cut_for_iptc(tag, xmp).text;
    return iptc == boundary + std::string(*limit - boundary.size(), '.');
}

bool iptc_cut_of(std::string_view tag, std::string_view iptc, std::string_view xmp)
{
    return iptc != xmp && (iptc_in_step(tag, iptc, xmp) || exiftool_cut_of(tag, iptc, xmp));
}

std::string_view longer_twin(std::string_view tag, std::string_view iptc, std::string_view xmp)
{
    return iptc.empty() || iptc_cut_of(tag, iptc, xmp) ? xmp : iptc;
}

std::string cut_note(const IptcValue& value)
{
    return value.cut_to ? " (cut to " + std::to_string(*value.cut_to) + " bytes for IPTC)" : std::string{};
}

} // namespace suite
