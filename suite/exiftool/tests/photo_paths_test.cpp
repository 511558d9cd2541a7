#include "suite/exiftool/photo_paths.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(PhotoPaths, ChecksEveryPathAndNormalisesTheUsableOnes)
{
    struct Case {
        std::string path;
        suite::PathVerdict verdict;
    };
    const std::vector<Case> cases{
        {"/p/a.jpg", suite::PathVerdict::ok},
        {"/p/東京 café.jpg", suite::PathVerdict::ok},
        {"/p/a\nb.jpg", suite::PathVerdict::line_break},
        {"/p/a\rb.jpg", suite::PathVerdict::line_break},
        {std::string("/p/a\0b.jpg", 10), suite::PathVerdict::line_break},
        {"/p/caf\xe9.jpg", suite::PathVerdict::not_utf8},
        {"", suite::PathVerdict::empty},
    };
    std::vector<std::string> paths;
    for (const auto& c : cases) {
        EXPECT_EQ(suite::check_photo_path(c.path), c.verdict) << suite::printable_path(c.path);
        paths.push_back(c.path);
    }
    paths.emplace_back("/p//sub/../b.jpg");
    paths.emplace_back("rel/c.jpg");

    std::vector<std::string> lines;
    const auto prepared = suite::prepare_photo_paths(
        paths, [&lines](suite::ExiftoolLogLevel, const std::string& line) { lines.push_back(line); });
    ASSERT_EQ(prepared.usable.size(), 4U);
    EXPECT_EQ(prepared.usable[2].given, "/p//sub/../b.jpg");
    EXPECT_EQ(prepared.usable[2].for_tool, "/p/b.jpg");
    EXPECT_EQ(prepared.usable[3].for_tool, (std::filesystem::current_path() / "rel/c.jpg").string());
    EXPECT_EQ(prepared.refused.size(), 4U);
    EXPECT_EQ(prepared.skipped, (std::vector<std::string>{"/p/caf\xe9.jpg"}));
    EXPECT_EQ(prepared.left_out(), 5U);
    ASSERT_EQ(lines.size(), 5U);
    EXPECT_EQ(lines[0], "Path refused for ExifTool (empty, or holds CR, LF or NUL): /p/a\\x0Ab.jpg");
    EXPECT_EQ(lines[3], "Path skipped for ExifTool (not UTF-8): /p/caf\\xE9.jpg");
}

} // namespace
