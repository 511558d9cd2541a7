#include <gtest/gtest.h>

#include "suite/command_options.hpp"

#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using suite::OptionsCheck;
using suite::OptionsVerdict;

// A program that knows "--known" anywhere and "--value" first, and takes the argument after a leading
// "--value" as it stands.
OptionsCheck check(const std::vector<std::string>& arguments)
{
    return suite::check_options(arguments, [&](std::size_t i, std::string_view arg) {
        return arg == "--known" || (i == 0 && arg == "--value") || (i == 1 && arguments[0] == "--value");
    });
}

TEST(CommandOptions, HelpWinsAndUnknownOptionsAreListedInOrder)
{
    struct Case {
        std::vector<std::string> arguments;
        OptionsCheck expected;
    };
    const std::vector<Case> cases{
        {{}, {}},
        {{"photo.jpg", "-", "--known"}, {}},
        {{"--value", "-h"}, {}},         // a value, not help
        {{"--value", "--bogus"}, {}},    // a value, not an option
        {{"--value"}, {}},
        {{"x", "--value", "-y"}, {OptionsVerdict::usage_error, "unrecognized arguments: --value -y"}},
        {{"-h"}, {OptionsVerdict::help, ""}},
        {{"--bogus", "--help"}, {OptionsVerdict::help, ""}},
        {{"--KNOWN", "p", "-x"}, {OptionsVerdict::usage_error, "unrecognized arguments: --KNOWN -x"}},
        {{"--help=yes"}, {OptionsVerdict::usage_error, "unrecognized arguments: --help=yes"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const OptionsCheck got = check(c.arguments);
        EXPECT_EQ(got.verdict, c.expected.verdict);
        EXPECT_EQ(got.message, c.expected.message);
    }
}

TEST(CommandOptions, HelpGoesToStandardOutputAndARefusedOptionToStandardErrorWithTheUsage)
{
    const suite::ProgramTexts texts{"prog", "usage: prog [-h]\n", "usage: prog [-h]\n\nDoes things.\n"};
    struct Case {
        OptionsCheck check;
        std::optional<int> status;
        std::string out;
        std::string err;
    };
    const std::vector<Case> cases{
        {{}, std::nullopt, "", ""},
        {{OptionsVerdict::help, ""}, 0, texts.help, ""},
        {{OptionsVerdict::usage_error, "unrecognized arguments: -x"}, 2, "",
         "usage: prog [-h]\nprog: error: unrecognized arguments: -x\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.check.verdict));
        std::ostringstream out;
        std::ostringstream err;
        EXPECT_EQ(suite::answer_options(c.check, texts, out, err), c.status);
        EXPECT_EQ(out.str(), c.out);
        EXPECT_EQ(err.str(), c.err);
    }
}

} // namespace
