#include "platform/write_all.hpp"

#include "platform/unique_fd.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

TEST(WriteAll, MoreThanAPipeHoldsArrivesWholeAndAClosedDescriptorFails)
{
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    platform::UniqueFd read_end{ends[0]};
    platform::UniqueFd write_end{ends[1]};
    // Four times what a pipe holds: the writes are short until the reader takes some.
    std::string bytes(256 * 1024, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(i * 7);
    }
    std::string got;
    std::thread reader{[&] {
        char chunk[4096];
        for (ssize_t n; (n = ::read(read_end.get(), chunk, sizeof chunk)) > 0;) {
            got.append(chunk, static_cast<std::size_t>(n));
        }
    }};
    EXPECT_TRUE(platform::write_all(write_end.get(), bytes));
    write_end.reset();
    reader.join();
    EXPECT_EQ(got, bytes);

    EXPECT_TRUE(platform::write_all(-1, ""));
    EXPECT_FALSE(platform::write_all(-1, "x"));
    EXPECT_EQ(errno, EBADF);
}
