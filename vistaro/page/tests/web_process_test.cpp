// What the web engine's own processes inherit from the program: the main page open in a real
// window over the real server, whose sockets none of those processes may hold.
#include "vistaro/page/tests/page_fixture.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using vistaro::testing::PageTest;

// Returns the process ids descending from this process (children, their children, ...).
std::vector<pid_t> descendants()
{
    std::vector<pid_t> found{::getpid()};
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& entry : fs::directory_iterator{"/proc"}) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos)
                continue;
            std::ifstream stat{entry.path() / "stat"};
            std::string line;
            std::getline(stat, line);
            const auto close = line.rfind(')');
            if (close == std::string::npos)
                continue;
            char state = 0;
            int parent = 0;
            std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent);
            const pid_t pid = std::stoi(name);
            if (std::find(found.begin(), found.end(), parent) != found.end() &&
                std::find(found.begin(), found.end(), pid) == found.end()) {
                found.push_back(pid);
                grew = true;
            }
        }
    }
    found.erase(found.begin());
    return found;
}

// Returns the targets of the open descriptors of process `pid` that can be read.
std::set<std::string> descriptor_targets(pid_t pid)
{
    std::set<std::string> targets;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator{fs::path{"/proc"} / std::to_string(pid) / "fd", error}) {
        std::error_code unreadable;
        targets.insert(fs::read_symlink(entry.path(), unreadable).string());
    }
    return targets;
}

TEST_F(PageTest, NoWebProcessHoldsASocketOfTheServer)
{
    host->offer_value("get_startup_args", ordered_json{{"folder", ""}, {"subfolders", false}});
    open_page();
    // The page's files came over connections the server still holds.
    std::set<std::string> server_sockets;
    for (const auto& entry : fs::directory_iterator{"/proc/self/fd"}) {
        const int fd = std::stoi(entry.path().filename().string());
        struct stat info {};
        sockaddr_in local{};
        socklen_t size = sizeof local;
        if (::fstat(fd, &info) == 0 && S_ISSOCK(info.st_mode) &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) == 0 && local.sin_family == AF_INET &&
            ntohs(local.sin_port) == server->port())
            server_sockets.insert("socket:[" + std::to_string(info.st_ino) + "]");
    }
    ASSERT_GE(server_sockets.size(), 1U);
    const std::vector<pid_t> children = descendants();
    ASSERT_FALSE(children.empty()) << "the web engine runs its pages in processes of their own";
    std::size_t seen = 0;
    for (const pid_t child : children) {
        const std::set<std::string> targets = descriptor_targets(child);
        seen += targets.empty() ? 0 : 1;
        for (const std::string& socket : server_sockets)
            EXPECT_FALSE(targets.contains(socket)) << "process " << child << " holds " << socket;
    }
    EXPECT_GT(seen, 0U) << "no web process's descriptors could be read";
}

} // namespace
