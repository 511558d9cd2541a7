#include "testing/tag_reader.hpp"

#include <stdexcept>
#include <string_view>

#include <nlohmann/json.hpp>

#include "testing/exiftool_cli.hpp"

namespace testing_kit {

namespace {

// Returns whether c ends a bare JSON literal (structure, white space or a string start).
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

// Returns the JSON text with every bare literal (number, true, false, null) put in quotes,
// so ExifTool's number-like values come back as the very text it printed.
std::string quote_literals(std::string_view json)
{
    std::string out;
    out.reserve(json.size() + json.size() / 8);
    bool in_string = false;
    for (std::size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (in_string) {
            out += c;
            if (c == '\\' && i + 1 < json.size()) {
                out += json[++i];
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
            out += c;
        } else if (ends_literal(c)) {
            out += c;
        } else {
            std::size_t end = i;
            while (end < json.size() && !ends_literal(json[end])) {
                ++end;
            }
            out += '"';
            out.append(json.substr(i, end - i));
            out += '"';
            i = end - 1;
        }
    }
    return out;
}

// Returns a value of the quoted JSON as text: strings as they are, lists joined with ", ",
// anything else as compact JSON.
std::string to_text(const nlohmann::json& value)
{
    if (value.is_string()) {
        return value.get<std::string>();
    }
    if (value.is_array()) {
        std::string joined;
        for (const auto& item : value) {
            if (!joined.empty()) {
                joined += ", ";
            }
            joined += to_text(item);
        }
        return joined;
    }
    return value.dump();
}

// Runs ExifTool in JSON mode on one file; returns its object, "SourceFile" removed.
nlohmann::json read_object(const std::filesystem::path& file, const std::vector<std::string>& tags,
                           const std::vector<std::string>& options)
{
    std::vector<std::string> args{"-json", "-a", "-G1"};
    args.insert(args.end(), options.begin(), options.end());
    for (const auto& tag : tags) {
        args.push_back("-" + tag);
    }
    args.push_back(std::filesystem::absolute(file).lexically_normal().string());
    const platform::ProcessResult result = run_exiftool(args);
    if (result.exit_code != 0) {
        throw std::runtime_error("exiftool could not read " + file.string() + ": " + result.err + result.out);
    }
    nlohmann::json parsed = nlohmann::json::parse(quote_literals(result.out));
    if (!parsed.is_array() || parsed.size() != 1 || !parsed[0].is_object()) {
        throw std::runtime_error("unexpected exiftool answer for " + file.string() + ": " + result.out);
    }
    nlohmann::json object = std::move(parsed[0]);
    object.erase("SourceFile");
    return object;
}

// Returns the options a ReadOptions stands for.
std::vector<std::string> option_args(const ReadOptions& options)
{
    std::vector<std::string> args = options.extra_args;
    if (options.numeric) {
        args.emplace_back("-n");
    }
    return args;
}

// Returns the only value of the object, nothing when empty; throws std::logic_error when
// several tags answered.
std::optional<nlohmann::json> single_value(const nlohmann::json& object, const std::string& tag)
{
    if (object.empty()) {
        return std::nullopt;
    }
    if (object.size() > 1) {
        std::string keys;
        for (const auto& [key, value] : object.items()) {
            keys += " " + key;
        }
        throw std::logic_error("tag " + tag + " is ambiguous, name its group:" + keys);
    }
    return object.begin().value();
}

// Returns the bytes a base64 text stands for; throws std::runtime_error on a bad character.
std::string decode_base64(std::string_view text)
{
    constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned int buffer = 0;
    int bits = 0;
    for (const char c : text) {
        if (c == '=') {
            break;
        }
        const std::size_t index = alphabet.find(c);
        if (index == std::string_view::npos) {
            throw std::runtime_error("bad base64 text from exiftool");
        }
        buffer = (buffer << 6U) | static_cast<unsigned int>(index);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((buffer >> static_cast<unsigned int>(bits)) & 0xFFU);
        }
    }
    return out;
}

} // namespace

std::map<std::string, std::string> read_tags(const std::filesystem::path& file, const std::vector<std::string>& tags,
                                             const ReadOptions& options)
{
    const nlohmann::json object = read_object(file, tags, option_args(options));
    std::map<std::string, std::string> values;
    for (const auto& [key, value] : object.items()) {
        values.emplace(key, to_text(value));
    }
    return values;
}

std::optional<std::string> read_tag(const std::filesystem::path& file, const std::string& tag,
                                    const ReadOptions& options)
{
    const auto value = single_value(read_object(file, {tag}, option_args(options)), tag);
    if (!value) {
        return std::nullopt;
    }
    return to_text(*value);
}

std::vector<std::string> read_list(const std::filesystem::path& file, const std::string& tag,
                                   const ReadOptions& options)
{
    const auto value = single_value(read_object(file, {tag}, option_args(options)), tag);
    std::vector<std::string> items;
    if (!value) {
        return items;
    }
    if (value->is_array()) {
        for (const auto& item : *value) {
            items.push_back(to_text(item));
        }
    } else {
        items.push_back(to_text(*value));
    }
    return items;
}

std::optional<std::string> read_binary(const std::filesystem::path& file, const std::string& tag)
{
    const auto value = single_value(read_object(file, {tag}, {"-b"}), tag);
    if (!value) {
        return std::nullopt;
    }
    const std::string text = to_text(*value);
    constexpr std::string_view prefix = "base64:";
    if (text.starts_with(prefix)) {
        return decode_base64(std::string_view(text).substr(prefix.size()));
    }
    return text;
}

} // namespace testing_kit
