#pragma once

#include <span>
#include <stdexcept>
#include <string>

namespace vistaro {

// What Vistaro's command line asks for.
struct CommandLine {
    std::string folder;       // --folder, made absolute; empty: none
    bool subfolders = false;  // --subfolders
    bool help = false;        // -h or --help
};

// An argument the command line does not take; the message is the line to print after the usage.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads the arguments after the program name: "--folder PATH" (or "--folder=PATH"; the path is
// made absolute against the working folder), "--subfolders", "-h"/"--help". Throws UsageError
// for anything else, or for --folder without a value.
[[nodiscard]] CommandLine parse_command_line(std::span<const std::string> args);

// Returns the one-line usage text, with its line break.
[[nodiscard]] std::string usage_text();

// Returns the whole help text: usage, description and options.
[[nodiscard]] std::string help_text();

} // namespace vistaro
