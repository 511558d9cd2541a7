#pragma once

#include "platform/temp_file.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace suite {

// How the arguments travel to ExifTool: lines of an argument file (or of a -stay_open
// process's standard input), or elements of the command line.
enum class ArgumentChannel { argument_file, command_line };

// An ExifTool argument list in which every tag value arrives exactly as given.
//
// Options, tag names and paths are fixed texts of the program and must fit on one line.
// Values are free text: a value that one argument-file line would not carry exactly (a line
// break or other control character, white space at either end, a leading "#", bytes that are
// not UTF-8, a NUL) is written to a private file of the program's scratch folder and passed as
// "-TAG<=FILE", so it can never turn into an extra option. The files live as long as the object.
// A list may hold several commands ("-execute" between them); the runner puts the program's
// argument head before each command.
class ExiftoolArgs {
public:
    // Starts an empty list for the given channel.
    explicit ExiftoolArgs(ArgumentChannel channel = ArgumentChannel::argument_file);

    // Adds an option or an option's value (e.g. "-json", "-charset", "utf8"). Throws
    // std::invalid_argument for a text holding CR, LF or NUL.
    ExiftoolArgs& option(std::string text);

    // Adds the assignment "-" + tag + op + value, op being "=", "+=" or "-=", so that the
    // value reaches ExifTool byte for byte (see the class comment). Throws std::invalid_argument
    // for a bad tag or operator, std::system_error when a value file cannot be written.
    ExiftoolArgs& assign(std::string_view tag, std::string_view value, std::string_view op = "=");

    // Adds a photo path; it must already be checked (absolute, one line; see photo_paths.hpp).
    // Throws std::invalid_argument for a text holding CR, LF or NUL.
    ExiftoolArgs& file(std::string path);

    // Ends the current command; what follows is run as the next command of the same process.
    ExiftoolArgs& next_command();

    // Returns the commands, each a list of arguments in order.
    [[nodiscard]] const std::vector<std::vector<std::string>>& commands() const noexcept { return commands_; }

    // Returns every photo path added with file(), in order, repeats kept.
    [[nodiscard]] const std::vector<std::string>& files() const noexcept { return files_; }

    // Returns the channel the list was built for.
    [[nodiscard]] ArgumentChannel channel() const noexcept { return channel_; }

    // Returns the number of values that went through temporary files.
    [[nodiscard]] std::size_t value_file_count() const noexcept { return value_files_.size(); }

    // Returns whether a value must travel in a file on this channel.
    [[nodiscard]] static bool needs_value_file(std::string_view value, ArgumentChannel channel) noexcept;

private:
    ArgumentChannel channel_;
    std::vector<std::vector<std::string>> commands_;
    std::vector<std::string> files_;
    std::vector<platform::TempFile> value_files_;
};

// Returns whether a fixed argument text fits on one argument-file line (no CR, LF or NUL).
[[nodiscard]] bool fits_one_line(std::string_view text) noexcept;

} // namespace suite
