#include "suite/exiftool/exact_json.hpp"

#include <set>
#include <stdexcept>

namespace suite {

namespace {

using json = nlohmann::json;

// Builds a JSON value whose scalars are texts, from nlohmann's SAX events.
class TextSax {
public:
    // Returns the finished value.
    json take() { return std::move(root_); }

    bool null() { return put(json(nullptr)); }
    bool boolean(bool value) { return put(json(value ? "true" : "false")); }
    bool number_integer(json::number_integer_t value) { return put(json(std::to_string(value))); }
    bool number_unsigned(json::number_unsigned_t value) { return put(json(std::to_string(value))); }
    bool number_float(json::number_float_t /*value*/, const json::string_t& raw) { return put(json(raw)); }
    bool string(json::string_t& value) { return put(json(std::move(value))); }
    bool binary(json::binary_t& /*value*/) { return put(json(nullptr)); }

    bool start_object(std::size_t /*elements*/)
    {
        json* slot = place(json::object());
        stack_.push_back(slot);
        return true;
    }
    bool key(json::string_t& name)
    {
        key_ = std::move(name);
        return true;
    }
    bool end_object()
    {
        stack_.pop_back();
        return true;
    }
    bool start_array(std::size_t /*elements*/)
    {
        json* slot = place(json::array());
        stack_.push_back(slot);
        return true;
    }
    bool end_array()
    {
        stack_.pop_back();
        return true;
    }
    bool parse_error(std::size_t /*position*/, const std::string& /*last_token*/, const json::exception& error)
    {
        throw std::runtime_error(std::string{"ExifTool's answer is not JSON: "} + error.what());
    }

private:
    // Puts a scalar where the parser stands.
    bool put(json value)
    {
        place(std::move(value));
        return true;
    }

    // Stores `value` in the current container (or as the root) and returns where it went.
    json* place(json value)
    {
        if (stack_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        json& parent = *stack_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        json& slot = parent[key_];
        slot = std::move(value);
        return &slot;
    }

    json root_;
    std::vector<json*> stack_;
    std::string key_;
};

// Returns whether c ends a bare JSON literal.
bool ends_literal(char c) noexcept
{
    switch (c) {
    case '{': case '}': case '[': case ']': case ':': case ',': case '"':
    case ' ': case '\t': case '\n': case '\r':
        return true;
    default:
        return false;
    }
}

// Returns the JSON text with the bare numbers that the parser cannot hand on as written put in
// quotes: "-0" (reported as the integer 0) and numbers with an exponent (which may overflow a
// double, as "1e400" does, and fail the whole answer). Everything else is left to the parser.
std::string quote_fragile_numbers(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 16);
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            out += c;
            if (c == '\\' && i + 1 < text.size()) {
                out += text[++i];
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        if (c == '"') {
            in_string = true;
            out += c;
            continue;
        }
        if (c == '-' || (c >= '0' && c <= '9')) {
            std::size_t end = i;
            while (end < text.size() && !ends_literal(text[end])) {
                ++end;
            }
            const std::string_view literal = text.substr(i, end - i);
            if (literal == "-0" || literal.find_first_of("eE") != std::string_view::npos) {
                out += '"';
                out.append(literal);
                out += '"';
            } else {
                out.append(literal);
            }
            i = end - 1;
            continue;
        }
        out += c;
    }
    return out;
}

} // namespace

json parse_exiftool_json(std::string_view text)
{
    TextSax sax;
    json::sax_parse(quote_fragile_numbers(text), &sax);
    return sax.take();
}

std::optional<std::string> member_text(const json& object, const std::string& key)
{
    if (!object.is_object()) {
        return std::nullopt;
    }
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return std::nullopt;
    }
    if (it->is_string()) {
        return it->get<std::string>();
    }
    if (it->is_array()) {
        std::string joined;
        for (const auto& item : *it) {
            if (!joined.empty()) {
                joined += ", ";
            }
            joined += item.is_string() ? item.get<std::string>() : item.dump();
        }
        return joined;
    }
    return it->dump();
}

std::vector<std::string> member_list(const json& object, const std::string& key)
{
    std::vector<std::string> items;
    if (!object.is_object()) {
        return items;
    }
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return items;
    }
    if (it->is_array()) {
        for (const auto& item : *it) {
            items.push_back(item.is_string() ? item.get<std::string>() : item.dump());
        }
    } else {
        items.push_back(it->is_string() ? it->get<std::string>() : it->dump());
    }
    return items;
}

std::map<std::string, json> index_by_source_file(const json& answer, const std::vector<std::string>& paths,
                                                 std::vector<json>* surplus)
{
    const std::set<std::string> asked(paths.begin(), paths.end());
    std::map<std::string, json> found;
    if (!answer.is_array()) {
        throw std::runtime_error("ExifTool's answer is not a JSON list");
    }
    for (const auto& object : answer) {
        const auto source = member_text(object, "SourceFile");
        if (source && asked.contains(*source)) {
            found[*source] = object;
        } else if (surplus != nullptr) {
            surplus->push_back(object);
        }
    }
    return found;
}

} // namespace suite
