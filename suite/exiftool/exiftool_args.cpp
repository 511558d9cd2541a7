#include "suite/exiftool/exiftool_args.hpp"

#include "platform/scratch_folder.hpp"
#include "platform/utf8.hpp"

#include <stdexcept>

namespace suite {

namespace {

// Returns whether c is a blank ExifTool would strip from the ends of an argument-file line.
bool is_ascii_space(char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Returns whether the tag name is made of the characters ExifTool tag names use.
bool is_tag_name(std::string_view tag) noexcept
{
    if (tag.empty()) {
        return false;
    }
    for (const char c : tag) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ':' ||
                        c == '-' || c == '_' || c == '#';
        if (!ok) {
            return false;
        }
    }
    return true;
}

} // namespace

bool fits_one_line(std::string_view text) noexcept
{
    return text.find_first_of(std::string_view{"\r\n\0", 3}) == std::string_view::npos;
}

ExiftoolArgs::ExiftoolArgs(ArgumentChannel channel) : channel_{channel}, commands_(1) {}

ExiftoolArgs& ExiftoolArgs::option(std::string text)
{
    if (!fits_one_line(text)) {
        throw std::invalid_argument("an ExifTool option must not hold a line break or NUL");
    }
    commands_.back().push_back(std::move(text));
    return *this;
}

bool ExiftoolArgs::needs_value_file(std::string_view value, ArgumentChannel channel) noexcept
{
    if (value.find('\0') != std::string_view::npos) {
        return true;
    }
    if (channel == ArgumentChannel::command_line) {
        // One argv element carries every other byte exactly.
        return false;
    }
    if (value.empty()) {
        return false;
    }
    if (is_ascii_space(value.front()) || is_ascii_space(value.back()) || value.front() == '#') {
        return true;
    }
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            return true;
        }
    }
    return !platform::is_valid_utf8(value);
}

ExiftoolArgs& ExiftoolArgs::assign(std::string_view tag, std::string_view value, std::string_view op)
{
    if (!is_tag_name(tag)) {
        throw std::invalid_argument("not an ExifTool tag name: " + std::string{tag});
    }
    if (op != "=" && op != "+=" && op != "-=") {
        throw std::invalid_argument("not an ExifTool assignment: " + std::string{op});
    }
    std::string arg = "-";
    arg += tag;
    if (needs_value_file(value, channel_)) {
        platform::TempFile value_file = platform::scratch_file("et_value_", ".txt");
        value_file.write(value);
        arg += op.substr(0, op.size() - 1); // "", "+" or "-"
        arg += "<=";
        arg += value_file.path().string();
        value_files_.push_back(std::move(value_file));
    } else {
        arg += op;
        arg += value;
    }
    commands_.back().push_back(std::move(arg));
    return *this;
}

ExiftoolArgs& ExiftoolArgs::file(std::string path)
{
    if (!fits_one_line(path)) {
        throw std::invalid_argument("a photo path must not hold a line break or NUL");
    }
    files_.push_back(path);
    commands_.back().push_back(std::move(path));
    return *this;
}

ExiftoolArgs& ExiftoolArgs::next_command()
{
    commands_.emplace_back();
    return *this;
}

} // namespace suite
