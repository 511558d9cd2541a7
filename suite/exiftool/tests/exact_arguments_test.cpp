// Every value reaches ExifTool exactly and never becomes an option: proven by writing hostile
// values with the real ExifTool through both channels and reading them back.
#include "suite/exiftool/exiftool_args.hpp"
#include "suite/exiftool/exiftool_runner.hpp"
#include "suite/exiftool/iptc_charset.hpp"
#include "suite/exiftool/write_report.hpp"
#include "testing/exiftool_cli.hpp"
#include "testing/file_io.hpp"
#include "testing/photo_fixtures.hpp"
#include "testing/tag_reader.hpp"
#include "testing/temp_folder.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using suite::ArgumentChannel;
using suite::ExiftoolArgs;

// A runner for the real ExifTool with the argument head the programs use.
suite::ExiftoolRunner real_runner()
{
    suite::ExiftoolProfile profile = testing_kit::real_exiftool_profile();
    profile.command_line_head = {"-charset", "utf8"};
    return suite::ExiftoolRunner{profile};
}

// Values that a naive argument list would change or turn into options.
const std::vector<std::string>& hostile_values()
{
    static const std::vector<std::string> values{
        "first line\nsecond line",
        "\n-if\n1",
        "x\n-XMP-dc:Title=injected",
        "  leading blanks",
        "trailing blanks  ",
        "\tleading tab",
        "#not a comment",
        "-XMP-dc:Title=injected",
        "-if",
        "$HOME and ${HOME}",
        "@",
        "-@",
        "say \"hello\" and 'bye'",
        "back\\slash \\n",
        "東京",
        "café",
        "carriage\r\nreturn",
    };
    return values;
}

class ExactArguments : public ::testing::TestWithParam<ArgumentChannel> {};

TEST_P(ExactArguments, HostileValuesRoundTripExactlyAndRunNoExtraOption)
{
    const testing_kit::TempFolder folder;
    const auto runner = real_runner();
    for (std::size_t i = 0; i < hostile_values().size(); ++i) {
        const std::string& value = hostile_values()[i];
        SCOPED_TRACE("value #" + std::to_string(i));
        const auto photo = testing_kit::make_photo(folder.path(), "p" + std::to_string(i) + ".jpg");
        ExiftoolArgs args{GetParam()};
        args.option("-overwrite_original");
        suite::mark_iptc_utf8(args);
        args.assign("XMP-dc:Description", value).assign("IPTC:Caption-Abstract", value);
        args.assign("XMP-dc:Subject", value, "+=").assign("XMP-dc:Subject", "plain", "+=");
        args.file(photo.string());
        const auto run = GetParam() == ArgumentChannel::argument_file ? runner.run_argument_file(args)
                                                                      : runner.run_command_line(args);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        const auto outcome = suite::judge_write(run, 1, false);
        EXPECT_TRUE(outcome.all_written) << run.out << run.err;

        EXPECT_EQ(testing_kit::read_tag(photo, "XMP-dc:Description"), value);
        EXPECT_EQ(testing_kit::read_tag(photo, "IPTC:Caption-Abstract"), value);
        EXPECT_EQ(testing_kit::read_list(photo, "XMP-dc:Subject"), (std::vector<std::string>{value, "plain"}));
        // Nothing else was written: no injected title, no condition, the one photo only.
        EXPECT_FALSE(testing_kit::read_tag(photo, "XMP-dc:Title").has_value());
        EXPECT_EQ(suite::parse_write_report(run.out).updated, 1U) << run.out;
    }
}

INSTANTIATE_TEST_SUITE_P(BothChannels, ExactArguments,
                         ::testing::Values(ArgumentChannel::argument_file, ArgumentChannel::command_line));

TEST(ExiftoolArgs, PlainValuesStayInlineAndHostileOnesGoThroughFiles)
{
    struct Case {
        std::string value;
        bool file_line;
    };
    const std::vector<Case> cases{
        {"Zürich", false},        {"$HOME", false},       {"@", false},         {"\"q\"", false},
        {"-dash", false},         {"", false},            {"a\nb", true},       {" lead", true},
        {"trail ", true},         {"#hash", true},        {"bell\a", true},     {"\xff\xfe", true},
        {std::string("n\0ul", 4), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExiftoolArgs::needs_value_file(c.value, ArgumentChannel::argument_file), c.file_line) << c.value;
        // On the command line only NUL needs a file.
        EXPECT_EQ(ExiftoolArgs::needs_value_file(c.value, ArgumentChannel::command_line),
                  c.value.find('\0') != std::string::npos)
            << c.value;
    }
}

TEST(ExiftoolArgs, RefusesOptionsAndPathsThatWouldSpanLinesAndBadTagNames)
{
    ExiftoolArgs args;
    EXPECT_THROW(args.option("-json\n-if"), std::invalid_argument);
    EXPECT_THROW(args.file("/tmp/a\r.jpg"), std::invalid_argument);
    EXPECT_THROW(args.file(std::string("/tmp/a\0b.jpg", 12)), std::invalid_argument);
    EXPECT_THROW(args.assign("XMP-dc:Title=x -if", "v"), std::invalid_argument);
    EXPECT_THROW(args.assign("XMP-dc:Title", "v", "<="), std::invalid_argument);
    EXPECT_TRUE(args.commands().front().empty());
}

TEST(ExiftoolArgs, ValueFilesHoldExactlyTheValueAndGoWithTheList)
{
    std::filesystem::path value_file;
    {
        ExiftoolArgs args;
        args.assign("XMP-dc:Description", " two\nlines ");
        ASSERT_EQ(args.value_file_count(), 1U);
        const std::string& arg = args.commands().front().front();
        ASSERT_TRUE(arg.starts_with("-XMP-dc:Description<=")) << arg;
        value_file = arg.substr(std::string("-XMP-dc:Description<=").size());
        EXPECT_EQ(testing_kit::read_file(value_file), " two\nlines ");
        args.assign("XMP-dc:Subject", "\nk", "+=");
        EXPECT_TRUE(args.commands().front().back().starts_with("-XMP-dc:Subject+<=")) << args.commands().front().back();
    }
    EXPECT_FALSE(std::filesystem::exists(value_file));
}

} // namespace
