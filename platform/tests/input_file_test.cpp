#include "platform/input_file.hpp"

#include "testing/temp_folder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Returns the descriptor numbers of this process that a child would inherit.
std::set<int> inheritable_descriptors()
{
    std::set<int> found;
    for (const auto& entry : std::filesystem::directory_iterator{"/proc/self/fd"}) {
        const int fd = std::stoi(entry.path().filename().string());
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0 && (flags & FD_CLOEXEC) == 0)
            found.insert(fd);
    }
    return found;
}

TEST(InputFile, ReadsSeeksAndNeverLeavesADescriptorToAChild)
{
    const testing_kit::TempFolder folder;
    const auto path = folder.path() / "bytes.bin";
    const std::string bytes{"\xFF\xD8\0\r\nrest\xFF\xD9", 11};
    std::ofstream{path, std::ios::binary} << bytes;

    const std::set<int> before = inheritable_descriptors();
    platform::InputFile in{path};
    ASSERT_TRUE(in);
    EXPECT_EQ(inheritable_descriptors(), before) << "the open file is close-on-exec";
    std::string head(2, '\0');
    in.read(head.data(), 2);
    EXPECT_EQ(head, bytes.substr(0, 2));
    in.seekg(-2, std::ios::end);
    std::string tail(2, '\0');
    in.read(tail.data(), 2);
    EXPECT_EQ(tail, bytes.substr(9));
    in.clear();
    in.seekg(0);
    EXPECT_EQ((std::string{std::istreambuf_iterator<char>{in}, std::istreambuf_iterator<char>{}}), bytes);

    platform::InputFile missing{folder.path() / "none"};
    EXPECT_FALSE(missing);
    std::string nothing(4, '\0');
    EXPECT_FALSE(missing.read(nothing.data(), 4));
}

} // namespace
