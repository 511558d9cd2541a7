#include "suite/command_options.hpp"

#include <ostream>

namespace suite {

OptionsCheck check_options(const std::vector<std::string>& arguments, const ArgumentTaken& taken)
{
    OptionsCheck check;
    std::string unknown;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& arg = arguments[i];
        if (taken(i, arg)) {
            continue;
        }
        if (arg == "-h" || arg == "--help") {
            check.verdict = OptionsVerdict::help;
        } else if (arg.size() > 1 && arg.front() == '-') {
            unknown += unknown.empty() ? arg : " " + arg;
        }
    }
    if (check.verdict == OptionsVerdict::run && !unknown.empty()) {
        check.verdict = OptionsVerdict::usage_error;
        check.message = "unrecognized arguments: " + unknown;
    }
    return check;
}

std::optional<int> answer_options(const OptionsCheck& check, const ProgramTexts& texts, std::ostream& out,
                                  std::ostream& err)
{
    switch (check.verdict) {
    case OptionsVerdict::run:
        return std::nullopt;
    case OptionsVerdict::help:
        out << texts.help << std::flush;
        return 0;
    case OptionsVerdict::usage_error:
        err << texts.usage << texts.program << ": error: " << check.message << '\n' << std::flush;
        return 2;
    }
    return std::nullopt;
}

} // namespace suite
