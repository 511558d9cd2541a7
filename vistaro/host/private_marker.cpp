/*
 * Builds the list of keywords and the tag write that turn a photo's private mark on or off,
 * assigning just what differs from what the photo holds now, so a repeated request yields an empty
 * write.
 */
#include "vistaro/host/private_marker.hpp"

#include "platform/utf8.hpp"

#include <set>

namespace vistaro {

std::vector<std::string> private_keywords(const std::vector<std::string>& keywords, bool mark)
{
    std::vector<std::string> result;
    if (mark) {
        std::set<std::string> seen;
        for (const auto& keyword : keywords) {
            if (seen.insert(keyword).second) {
                result.push_back(keyword);
            }
        }
        // An exact "private" already in the list keeps its place: {"private", "lake"} comes back
        // unchanged.
        if (seen.insert(PRIVATE_KEYWORD).second) {
            result.emplace_back(PRIVATE_KEYWORD);
        }
        return result;
    }
    for (const auto& keyword : keywords) {
        if (platform::unicode_lower(keyword) != PRIVATE_KEYWORD) {
            result.push_back(keyword);
        }
    }
    return result;
}

PhotoWrite private_marker_write(const std::string& path, const PhotoNow& now, bool mark)
{
    PhotoWrite write{path, {}, now.iptc};
    if ((now.meta.personal != 0) != mark) {
        write.assignments.emplace_back("XMP-xmp:Label", mark ? PRIVATE_KEYWORD : "");
    }
    // The keywords are judged apart from the label: marking {"lake", "lake", "private"} still
    // rewrites the list to {"lake", "private"} when the label is already right.
    const std::vector<std::string> keywords = private_keywords(now.meta.keywords, mark);
    if (keywords != now.meta.keywords) {
        add_keywords(write, keywords);
    }
    return write;
}

} // namespace vistaro
