#pragma once

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace suite {

// What a program's command line asks before any window, folder or file is made.
enum class OptionsVerdict {
    run,          // go on with what the arguments ask for
    help,         // "-h" or "--help": the help text on standard output, status 0
    usage_error,  // an option the program does not take: usage and `message` on standard error, status 2
};

// The verdict on a command line's options, with the error line for usage_error.
struct OptionsCheck {
    OptionsVerdict verdict = OptionsVerdict::run;
    std::string message;  // "unrecognized arguments: -x --y" for usage_error, else ""

    // Compares every member.
    bool operator==(const OptionsCheck&) const = default;
};

// Tells whether a program takes the argument at `index` as it stands: a value in a place that holds
// one (whatever it begins with), or an option the program knows at that place.
using ArgumentTaken = std::function<bool(std::size_t index, std::string_view argument)>;

// Returns the verdict on `arguments` (those after the program's name): every argument `taken` does not
// take that begins with "-" (other than "-" alone) must be "-h" or "--help"; the others are listed, in
// order, in the message. Help wins over an unknown option.
[[nodiscard]] OptionsCheck check_options(const std::vector<std::string>& arguments, const ArgumentTaken& taken);

// The texts a program answers help and refused options with.
struct ProgramTexts {
    std::string_view program;  // the name error lines begin with ("ortelo")
    std::string usage;         // the one-line usage, with its line break
    std::string help;          // the whole help text
};

// Answers a verdict that ends the program before it starts: for help, writes `texts.help` to `out`
// and returns 0; for usage_error, writes the usage and "{program}: error: {message}" to `err` and
// returns 2; flushes the stream written. Returns nothing and writes nothing for run.
[[nodiscard]] std::optional<int> answer_options(const OptionsCheck& check, const ProgramTexts& texts,
                                                std::ostream& out, std::ostream& err);

} // namespace suite
