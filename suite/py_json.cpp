#include "suite/py_json.hpp"

#include "suite/py_format.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace suite {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// One character read from UTF-8 bytes: its code point and the number of bytes it took.
// An ill-formed sequence reads as U+FFFD covering its longest well-formed prefix (at least
// one byte), the replacement Python's "replace" error handler makes.
struct Decoded {
    char32_t code_point;
    std::size_t length;
};

// Reads the character that starts at bytes[at] (at < bytes.size()).
Decoded decode_at(std::string_view bytes, std::size_t at) noexcept
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) {
        return {lead, 1};
    }
    std::size_t trail_count = 0;
    char32_t code_point = 0;
    unsigned char low = 0x80;   // allowed range of the first trailing byte
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        trail_count = 1;
        code_point = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        trail_count = 2;
        code_point = lead & 0x0Fu;
        low = lead == 0xE0 ? 0xA0 : 0x80;   // no overlong forms
        high = lead == 0xED ? 0x9F : 0xBF;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        trail_count = 3;
        code_point = lead & 0x07u;
        low = lead == 0xF0 ? 0x90 : 0x80;   // no overlong forms
        high = lead == 0xF4 ? 0x8F : 0xBF;  // nothing past U+10FFFF
    } else {
        return {kReplacement, 1};
    }
    for (std::size_t i = 1; i <= trail_count; ++i) {
        if (at + i >= bytes.size()) {
            return {kReplacement, i};
        }
        const unsigned char trail = byte(at + i);
        if (trail < low || trail > high) {
            return {kReplacement, i};
        }
        code_point = (code_point << 6) | (trail & 0x3Fu);
        low = 0x80;
        high = 0xBF;
    }
    return {code_point, trail_count + 1};
}

// Appends `code_point` as UTF-8.
void append_utf8(std::string& out, char32_t code_point)
{
    if (code_point < 0x80) {
        out.push_back(static_cast<char>(code_point));
    } else if (code_point < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else if (code_point < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    }
}

// Appends "\uXXXX" with lowercase hex digits.
void append_u_escape(std::string& out, char32_t unit)
{
    constexpr std::string_view kHex = "0123456789abcdef";
    out += "\\u";
    out.push_back(kHex[(unit >> 12) & 0xF]);
    out.push_back(kHex[(unit >> 8) & 0xF]);
    out.push_back(kHex[(unit >> 4) & 0xF]);
    out.push_back(kHex[unit & 0xF]);
}

// Returns the escape Python's json module writes for an ASCII character, or empty when the
// character stands for itself (only control characters, '"' and '\\' have one).
std::string_view named_escape(char c) noexcept
{
    switch (c) {
    case '"': return "\\\"";
    case '\\': return "\\\\";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    case '\b': return "\\b";
    case '\f': return "\\f";
    default: return {};
    }
}

// Appends `text` as a quoted JSON string; ill-formed UTF-8 becomes U+FFFD.
void append_string(std::string& out, std::string_view text, bool ensure_ascii)
{
    out.reserve(out.size() + text.size() + 2);
    out.push_back('"');
    std::size_t at = 0;
    while (at < text.size()) {
        const char c = text[at];
        const auto unit = static_cast<unsigned char>(c);
        if (unit < 0x80) {
            if (const auto escape = named_escape(c); !escape.empty()) {
                out += escape;
            } else if (unit < 0x20 || (ensure_ascii && unit == 0x7F)) {
                append_u_escape(out, unit);
            } else {
                out.push_back(c);
            }
            ++at;
            continue;
        }
        const Decoded decoded = decode_at(text, at);
        if (!ensure_ascii) {
            if (decoded.code_point == kReplacement) {
                append_utf8(out, kReplacement);
            } else {
                out.append(text, at, decoded.length);
            }
        } else if (decoded.code_point < 0x10000) {
            append_u_escape(out, decoded.code_point);
        } else {
            const char32_t offset = decoded.code_point - 0x10000;
            append_u_escape(out, 0xD800 + (offset >> 10));
            append_u_escape(out, 0xDC00 + (offset & 0x3FF));
        }
        at += decoded.length;
    }
    out.push_back('"');
}

// Appends a whole number in decimal.
template <typename Integer>
void append_integer(std::string& out, Integer value)
{
    std::array<char, 24> text{};
    const auto printed = std::to_chars(text.data(), text.data() + text.size(), value);
    out.append(text.data(), printed.ptr);
}

// Writes one value with Python's json.dumps layout into a growing text.
class PyJsonWriter {
public:
    explicit PyJsonWriter(const PyJsonStyle& style) : style_(style) {}

    // Appends `value`, nested `depth` levels deep, to the text.
    void write(const nlohmann::ordered_json& value, int depth)
    {
        using Type = nlohmann::ordered_json::value_t;
        switch (value.type()) {
        case Type::null: out_ += "null"; return;
        case Type::boolean: out_ += value.get<bool>() ? "true" : "false"; return;
        case Type::number_integer: append_integer(out_, value.get<std::int64_t>()); return;
        case Type::number_unsigned: append_integer(out_, value.get<std::uint64_t>()); return;
        case Type::number_float: {
            const double number = value.get<double>();
            if (!std::isfinite(number)) {
                throw std::domain_error{"JSON text cannot hold " + float_repr(number)};
            }
            out_ += float_repr(number);
            return;
        }
        case Type::string: append_string(out_, value.get_ref<const std::string&>(), style_.ensure_ascii); return;
        case Type::array: write_array(value, depth); return;
        case Type::object: write_object(value, depth); return;
        case Type::binary: throw std::domain_error{"JSON text cannot hold binary data"};
        case Type::discarded: throw std::domain_error{"JSON text cannot hold a discarded value"};
        }
    }

    // Returns the text written so far, leaving the writer empty.
    std::string take() noexcept { return std::move(out_); }

private:
    // Appends what goes before an item: ", " or "," plus a new indented line.
    void begin_item(bool first, int depth)
    {
        if (style_.indent < 0) {
            if (!first) {
                out_ += ", ";
            }
            return;
        }
        if (!first) {
            out_.push_back(',');
        }
        new_line(depth);
    }

    // Appends a line break and the indentation of `depth` levels.
    void new_line(int depth)
    {
        out_ += style_.newline;
        out_.append(static_cast<std::size_t>(style_.indent) * static_cast<std::size_t>(depth), ' ');
    }

    // Appends an array, one item per line when indenting.
    void write_array(const nlohmann::ordered_json& value, int depth)
    {
        if (value.empty()) {
            out_ += "[]";
            return;
        }
        out_.push_back('[');
        bool first = true;
        for (const auto& item : value) {
            begin_item(first, depth + 1);
            write(item, depth + 1);
            first = false;
        }
        if (style_.indent >= 0) {
            new_line(depth);
        }
        out_.push_back(']');
    }

    // Appends an object, members in their stored order, one per line when indenting.
    void write_object(const nlohmann::ordered_json& value, int depth)
    {
        if (value.empty()) {
            out_ += "{}";
            return;
        }
        out_.push_back('{');
        bool first = true;
        for (const auto& [key, item] : value.items()) {
            begin_item(first, depth + 1);
            append_string(out_, key, style_.ensure_ascii);
            out_ += ": ";
            write(item, depth + 1);
            first = false;
        }
        if (style_.indent >= 0) {
            new_line(depth);
        }
        out_.push_back('}');
    }

    const PyJsonStyle& style_;
    std::string out_;
};

} // namespace

std::string py_json_dumps(const nlohmann::ordered_json& value, const PyJsonStyle& style)
{
    PyJsonWriter writer{style};
    writer.write(value, 0);
    return writer.take();
}

} // namespace suite
