#include "suite/exiftool/structure_text.hpp"

namespace suite {

namespace {

// Returns whether c is ASCII white space, which ExifTool strips from the ends of a field value.
bool is_blank(char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

} // namespace

std::string structure_value(std::string_view value)
{
    std::string out;
    out.reserve(value.size() + 8);
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        const bool special = c == '|' || c == ',' || c == '{' || c == '}' || c == '[' || c == ']';
        const bool edge_blank = is_blank(c) && (i == 0 || i + 1 == value.size());
        if (special || edge_blank) {
            out += '|';
        }
        out += c;
    }
    return out;
}

std::string structure_text(const nlohmann::ordered_json& structure)
{
    if (structure.is_object()) {
        std::string text = "{";
        bool first = true;
        for (auto it = structure.begin(); it != structure.end(); ++it) {
            if (it.value().is_null()) {
                continue;
            }
            text += (first ? "" : ",") + it.key() + "=" + structure_text(it.value());
            first = false;
        }
        return text + "}";
    }
    if (structure.is_array()) {
        std::string text = "[";
        for (std::size_t i = 0; i < structure.size(); ++i) {
            text += (i == 0 ? "" : ",") + structure_text(structure[i]);
        }
        return text + "]";
    }
    if (structure.is_string()) {
        return structure_value(structure.get_ref<const std::string&>());
    }
    return structure.is_null() ? std::string{} : structure_value(structure.dump());
}

} // namespace suite
