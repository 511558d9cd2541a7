/*
 * Reads metadata by running ExifTool once per call and parsing its JSON answer. read_object does
 * the run and checks that exactly one object came back; the public functions then turn its members
 * into text, lists or bytes. Those that take a single tag pass through single_key, which tells an
 * absent tag from an ambiguous one.
 */
#include "testing/tag_reader.hpp"

#include "platform/base64.hpp"
#include "suite/exiftool/exact_json.hpp"
#include "testing/exiftool_cli.hpp"

#include <stdexcept>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

namespace testing_kit {

namespace {

// Runs ExifTool in JSON mode on one file; returns its object, "SourceFile" removed.
nlohmann::json read_object(const std::filesystem::path& file, const std::vector<std::string>& tags,
                           const std::vector<std::string>& options)
{
    // -a keeps duplicate tags and -G1 puts the group in front of each name, so keys look like
    // Photoshop:IPTCDigest and same-named tags from different groups stay apart.
    std::vector<std::string> args{"-json", "-a", "-G1"};
    args.insert(args.end(), options.begin(), options.end());
    for (const auto& tag : tags) {
        args.push_back("-" + tag);
    }
    // An absolute path starts with a slash, so a file name beginning with a dash cannot be taken
    // for an option.
    args.push_back(std::filesystem::absolute(file).lexically_normal().string());
    const platform::ProcessResult result = run_exiftool(args);
    if (result.exit_code != 0) {
        throw std::runtime_error("exiftool could not read " + file.string() + ": " + result.err + result.out);
    }
    nlohmann::json parsed = suite::parse_exiftool_json(result.out);
    if (!parsed.is_array() || parsed.size() != 1 || !parsed[0].is_object()) {
        throw std::runtime_error("unexpected exiftool answer for " + file.string() + ": " + result.out);
    }
    nlohmann::json object = std::move(parsed[0]);
    // ExifTool adds SourceFile by itself; with it removed, an object without the asked tags is
    // empty, which is what single_key tests for.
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

// Returns the name of the object's only member, nothing when it is empty; throws
// std::logic_error when several tags answered.
std::optional<std::string> single_key(const nlohmann::json& object, const std::string& tag)
{
    if (object.empty()) {
        return std::nullopt;
    }
    // Asking for City can match both IPTC:City and XMP-photoshop:City; picking one would hide the
    // other, so the caller has to name the group.
    if (object.size() > 1) {
        std::string keys;
        for (const auto& [key, value] : object.items()) {
            keys += " " + key;
        }
        throw std::logic_error("tag " + tag + " is ambiguous, name its group:" + keys);
    }
    return object.begin().key();
}

} // namespace

std::map<std::string, std::string> read_tags(const std::filesystem::path& file, const std::vector<std::string>& tags,
                                             const ReadOptions& options)
{
    const nlohmann::json object = read_object(file, tags, option_args(options));
    std::map<std::string, std::string> values;
    for (const auto& [key, value] : object.items()) {
        // A member for which member_text gives nothing is left out of the map.
        if (auto text = suite::member_text(object, key)) {
            values.emplace(key, std::move(*text));
        }
    }
    return values;
}

std::optional<std::string> read_tag(const std::filesystem::path& file, const std::string& tag,
                                    const ReadOptions& options)
{
    const nlohmann::json object = read_object(file, {tag}, option_args(options));
    const auto key = single_key(object, tag);
    return key ? suite::member_text(object, *key) : std::nullopt;
}

std::vector<std::string> read_list(const std::filesystem::path& file, const std::string& tag,
                                   const ReadOptions& options)
{
    const nlohmann::json object = read_object(file, {tag}, option_args(options));
    const auto key = single_key(object, tag);
    return key ? suite::member_list(object, *key) : std::vector<std::string>{};
}

std::optional<std::string> read_binary(const std::filesystem::path& file, const std::string& tag)
{
    // With -b, ExifTool gives the raw value, and in JSON puts base64: in front when the bytes
    // cannot stand as text.
    const nlohmann::json object = read_object(file, {tag}, {"-b"});
    const auto key = single_key(object, tag);
    if (!key) {
        return std::nullopt;
    }
    std::string text = suite::member_text(object, *key).value_or("");
    constexpr std::string_view prefix = "base64:";
    // Text without the prefix is already the value.
    if (!text.starts_with(prefix)) {
        return text;
    }
    auto bytes = platform::decode_base64(std::string_view(text).substr(prefix.size()));
    if (!bytes) {
        throw std::runtime_error("bad base64 text from exiftool for " + tag);
    }
    return bytes;
}

std::optional<bool> iptc_digest_current(const std::filesystem::path& file)
{
    const auto tags = read_tags(file, {"Photoshop:IPTCDigest", "CurrentIPTCDigest"});
    const auto stored = tags.find("Photoshop:IPTCDigest");
    if (stored == tags.end()) {
        return std::nullopt;
    }
    const auto current = tags.find("File:CurrentIPTCDigest");
    // When a digest is stored but no current one is reported, the answer is false, not empty.
    return current != tags.end() && current->second == stored->second;
}

} // namespace testing_kit
