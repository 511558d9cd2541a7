#include "suite/photo_markers.hpp"

namespace suite {

std::string with_ai_skip_marker(std::string_view instructions)
{
    if (instructions.find(AI_SKIP_MARKER) != std::string_view::npos) {
        return std::string{instructions};
    }
    if (instructions.empty()) {
        return std::string{AI_SKIP_MARKER};
    }
    std::string text{instructions};
    text += ' ';
    text += AI_SKIP_MARKER;
    return text;
}

std::string without_ai_skip_marker(std::string_view instructions)
{
    std::string text{instructions};
    for (auto at = text.find(AI_SKIP_MARKER); at != std::string::npos; at = text.find(AI_SKIP_MARKER, at)) {
        std::size_t start = at;
        std::size_t end = at + AI_SKIP_MARKER.size();
        if (start > 0 && text[start - 1] == ' ') {
            --start;  // the space a set put before it
        } else if (start == 0 && end < text.size() && text[end] == ' ') {
            ++end;  // a marker that opens the text takes the space after it
        }
        text.erase(start, end - start);
        at = start;
    }
    return text;
}

} // namespace suite
