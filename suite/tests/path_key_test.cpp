#include "suite/path_key.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

struct PathCase {
    const char* input;
    const char* expected;
};

} // namespace

TEST(NormalisePath, MakesAbsolutePathsLexicallyNormal)
{
    const PathCase cases[] = {
        {"/", "/"},
        {"//", "/"},
        {"/a/./b/../c", "/a/c"},
        {"/photos/2024/", "/photos/2024"},
        {"/photos/2024///", "/photos/2024"},
        {"//x//y", "/x/y"},
        {"/a/b/..", "/a"},
        {"/a/..", "/"},
        {"/../..", "/"},
        {"/a/../../b", "/b"},
        {"/a/b/./", "/a/b"},
        {"/Fotos/Zürich 東京/IMG 1.jpg", "/Fotos/Zürich 東京/IMG 1.jpg"},
        {"/a/.hidden/..x", "/a/.hidden/..x"},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(suite::normalise_path(input), expected) << "input: " << input;
    }
}

TEST(NormalisePath, ResolvesRelativePathsAgainstTheCurrentFolder)
{
    fs::current_path("/usr/share");
    const PathCase cases[] = {
        {"a/./b/../c", "/usr/share/a/c"},
        {"photo.jpg", "/usr/share/photo.jpg"},
        {".", "/usr/share"},
        {"", "/usr/share"},
        {"./", "/usr/share"},
        {"..", "/usr"},
        {"../../../..", "/"},
        {"x/", "/usr/share/x"},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(suite::normalise_path(input), expected) << "input: " << input;
    }
}

TEST(NormalisePath, DoesNotResolveLinks)
{
    // /proc/self is a link to the process's own folder; the key keeps the name as written.
    EXPECT_EQ(suite::normalise_path("/proc/self/../self/"), "/proc/self");
}
