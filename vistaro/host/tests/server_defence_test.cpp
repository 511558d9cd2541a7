// The photo browser's loopback server under hostile local clients, through the real server and the
// real host over real photos and the real ExifTool: JSON nested past any sane depth on every body
// route and on the page bridge, silent, slow and idle connections against the page's own requests,
// photos replaced by files that are not photos, and the descriptors a child process could inherit.
#include "vistaro/host/tests/host_fixture.hpp"

#include "testing/photo_fixtures.hpp"
#include "testing/tag_reader.hpp"
#include "vistaro/server/tests/http_test_client.hpp"
#include "webview/bridge_protocol.hpp"

#include <boost/beast/http/verb.hpp>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cerrno>
#include <future>
#include <set>
#include <spawn.h>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
namespace http = boost::beast::http;
using namespace std::chrono_literals;
using nlohmann::ordered_json;
using vistaro::testing::HostTest;
using vistaro_test::HttpAnswer;
using vistaro_test::HttpTestClient;
using Clock = std::chrono::steady_clock;

// Returns `depth` arrays nested inside each other.
std::string deep_arrays(std::size_t depth)
{
    return std::string(depth, '[') + std::string(depth, ']');
}

// Returns `depth` objects nested inside each other under the key "k".
std::string deep_objects(std::size_t depth)
{
    std::string text;
    for (std::size_t i = 0; i < depth; ++i)
        text += R"({"k":)";
    return text + "0" + std::string(depth, '}');
}

// A raw client socket (close-on-exec, so it never shows up in a child) that may say something
// and then hold its connection.
class RawClient {
public:
    RawClient(std::uint16_t port, std::string_view first_bytes)
        : fd_{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)}
    {
        if (fd_ < 0)
            throw std::system_error{errno, std::generic_category(), "socket"};
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            throw std::system_error{errno, std::generic_category(), "connect"};
        send(first_bytes);
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;
    ~RawClient() { ::close(fd_); }

    // Sends bytes as they are.
    void send(std::string_view bytes) const
    {
        if (!bytes.empty() && ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size()))
            throw std::system_error{errno, std::generic_category(), "send"};
    }

    // Returns whether the server has closed the connection, waiting up to `wait` for it.
    [[nodiscard]] bool closed(std::chrono::milliseconds wait) const
    {
        const Clock::time_point end = Clock::now() + wait;
        for (;;) {
            pollfd entry{fd_, POLLIN | POLLRDHUP, 0};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            if (::poll(&entry, 1, static_cast<int>(std::max<long long>(left, 0))) <= 0)
                return false;
            char bytes[4096];
            const auto got = ::recv(fd_, bytes, sizeof bytes, MSG_DONTWAIT);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
                return true;
        }
    }

private:
    int fd_;
};

// Lowers the process's soft limit on open descriptors for the life of the object.
class DescriptorLimit {
public:
    explicit DescriptorLimit(rlim_t soft)
    {
        ::getrlimit(RLIMIT_NOFILE, &before_);
        rlimit lowered = before_;
        lowered.rlim_cur = std::min(soft, before_.rlim_max);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    DescriptorLimit(const DescriptorLimit&) = delete;
    DescriptorLimit& operator=(const DescriptorLimit&) = delete;
    ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &before_); }

private:
    rlimit before_{};
};

class ServerDefenceTest : public HostTest {
protected:
    ~ServerDefenceTest() override
    {
        if (served) {
            served->shutdown();
            served->set_api(nullptr);
        }
    }

    // Starts a server over the fixture's store and thumbnails with `limits`, calling the host.
    void start(vistaro::ConnectionLimits limits = {})
    {
        auto* values = startup.get();
        served = std::make_unique<vistaro::ThumbnailServer>(
            vistaro::ServerParts{store, thumbs, cache, [values](std::string path) { values->_flag_corrupt(std::move(path)); },
                                 [values](std::string_view line) { values->_vlog(line); }},
            limits);
        // The server does not own the host here: the fixture ends the server first.
        served->set_api(std::shared_ptr<vistaro::ServerHost>(api.get(), [](vistaro::ServerHost*) {}));
        port = served->start();
        const std::string base = served->base_address(api->folder_generation());
        route_base = base.substr(base.find('/', std::string{"http://"}.size()));
    }

    // Sends a request on a connection of its own and returns the answer, or nothing when none came
    // within `limit` (the request then finishes in the background; `answers` keeps it).
    std::optional<HttpAnswer> timed(http::verb method, const std::string& route, std::chrono::milliseconds limit,
                                    const std::string& body = {})
    {
        answers.push_back(std::async(std::launch::async, [port = port, target = route_base + route, method, body] {
            HttpTestClient client{port};
            return client.request(method, target, body, std::nullopt, {{"Content-Type", "application/json"}});
        }));
        if (answers.back().wait_for(limit) != std::future_status::ready)
            return std::nullopt;
        return answers.back().get();
    }

    std::unique_ptr<vistaro::ThumbnailServer> served;
    std::uint16_t port = 0;
    std::string route_base;  // "/TOKEN/GEN"
    std::vector<std::future<HttpAnswer>> answers;
};

TEST_F(ServerDefenceTest, DeeplyNestedJsonIsRefusedOnEveryBodyRouteAndOnTheBridge)
{
    const fs::path photo = testing_kit::make_photo(photos.path(), "a.jpg");
    open_and_finish(photos.path());
    start();
    const std::string bodies[] = {
        deep_arrays(50'000),
        deep_objects(50'000),
        R"({"idx": 0, "x": )" + deep_arrays(50'000) + "}",
        R"({"idx": 0, "x": )" + deep_objects(50'000) + "}",
        R"({"idx": 0, "keywords": )" + deep_arrays(50'000) + "}",
        R"({"idx": 0, "poi": "P", "country": )" + deep_objects(50'000) + "}",
    };
    for (const std::string route : {"save_fields", "save_poi"}) {
        for (const std::string& body : bodies) {
            const auto answer = timed(http::verb::post, "/api/" + route, 60s, body);
            ASSERT_TRUE(answer.has_value()) << route << " " << body.substr(0, 30);
            EXPECT_EQ(answer->status, 400) << route << " " << body.substr(0, 30);
            EXPECT_EQ(answer->header("Content-Type").value_or(""), "application/json; charset=utf-8");
            const ordered_json reply = ordered_json::parse(answer->body, nullptr, false);
            EXPECT_EQ(reply, ordered_json({{"error", "the request is nested more than 64 deep"}})) << answer->body;
        }
    }
    EXPECT_FALSE(testing_kit::read_tag(photo, "XMP-dc:Description").has_value()) << "a refused body writes nothing";
    // The server and the host go on: 64 levels are a body like any other.
    const std::string at_limit = R"({"idx": 0, "description": "kept", "x": )" + deep_arrays(63) + "}";
    const auto saved = timed(http::verb::post, "/api/save_fields", 60s, at_limit);
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->status, 200) << saved->body;
    EXPECT_EQ(testing_kit::read_tag(photo, "XMP-dc:Description"), "kept");

    // The page's bridge: a call message nested too deep is refused by its number and never reaches
    // the host; one within the limit is called.
    const std::vector<std::string> methods = api->methods().names();
    for (const std::string& deep : {deep_arrays(50'000), deep_objects(50'000)}) {
        const std::string message = R"({"id": 5, "method": "paint_keywords", "args": [[0], )" + deep + "]}";
        const auto request = webview::read_bridge_message(message, methods);
        ASSERT_TRUE(request.has_value());
        EXPECT_EQ(request->id, 5);
        EXPECT_EQ(request->refusal.value_or(""), "the arguments for paint_keywords are nested more than 64 deep");
    }
    const auto request = webview::read_bridge_message(
        R"({"id": 6, "method": "paint_keywords", "args": [[0], ["Deep"], "append"]})", methods);
    ASSERT_TRUE(request.has_value());
    ASSERT_FALSE(request->refusal.has_value());
    const vistaro::MethodAnswer painted = api->methods().call(request->method, request->args);
    EXPECT_EQ(painted.value, ordered_json::parse(R"({"updated": 1, "errors": []})")) << painted.value.dump();
    EXPECT_EQ(testing_kit::read_list(photo, "XMP-dc:Subject"), std::vector<std::string>{"Deep"});
}

TEST_F(ServerDefenceTest, AThousandIdleConnectionsDelayNeitherTheNextThumbnailNorARating)
{
    // A deadline far above what a thumbnail takes even on a busy machine: an answer before it
    // cannot have waited for an idle connection to time out.
    constexpr auto DEADLINE = 10s;
    testing_kit::make_photo(photos.path(), "a.jpg");
    const fs::path rated = testing_kit::make_photo(photos.path(), "b.jpg");
    open_and_finish(photos.path());
    start({.request_deadline = DEADLINE});
    // The usual limit of a desktop session, with room for the test's own thousand clients.
    const DescriptorLimit limit{1536};
    // No idle connection's deadline passes before held_from + DEADLINE.
    const Clock::time_point held_from = Clock::now();
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int i = 0; i < 1000; ++i)
        idle.push_back(std::make_unique<RawClient>(port, "GET / HTTP/1.1\r\n"));
    const auto before_deadline = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(held_from + DEADLINE - 1s - Clock::now());
    };

    const auto thumbnail = timed(http::verb::get, fmt::format("/thumb/{}?w=300", index_of(rated)), before_deadline());
    ASSERT_TRUE(thumbnail.has_value()) << "the thumbnail waited for the idle connections";
    EXPECT_EQ(thumbnail->status, 200);
    EXPECT_EQ(thumbnail->header("Content-Type").value_or(""), "image/jpeg");
    const auto rating = timed(http::verb::get, fmt::format("/api/set_rating?idx={}&rating=4", index_of(rated)),
                              before_deadline());
    ASSERT_TRUE(rating.has_value()) << "the rating waited for the idle connections";
    EXPECT_EQ(rating->status, 200);
    EXPECT_EQ(ordered_json::parse(rating->body, nullptr, false), ordered_json({{"ok", true}})) << rating->body;
    EXPECT_EQ(testing_kit::read_tag(rated, "XMP-xmp:Rating"), "4");

    // The oldest idle connections went first to make room; the newest are still held (each is
    // closed at its deadline, as the next test shows).
    EXPECT_TRUE(idle.front()->closed(0ms));
    EXPECT_FALSE(idle.back()->closed(0ms));
}

TEST_F(ServerDefenceTest, SilentSlowAndIdleConnectionsAreClosedAtTheDeadline)
{
    constexpr auto DEADLINE = 1s;
    start({.request_deadline = DEADLINE});
    const std::string page_file = "/" + served->token_address().substr(served->token_address().rfind('/') + 1) +
                                  "/page/index.html";
    const std::string request = "GET " + page_file + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
    struct Case {
        const char* name;
        std::string first;  // sent at once
        bool answered;      // a whole request: the keep-alive connection then idles
    };
    const Case cases[] = {
        {"silent", "", false},
        {"part of a head", "GET / HTTP/1.1\r\n", false},
        {"a whole request, then nothing", request, true},
    };
    for (const Case& c : cases) {
        const Clock::time_point began = Clock::now();
        const RawClient client{port, c.first};
        EXPECT_TRUE(client.closed(DEADLINE + 1s)) << c.name;
        EXPECT_GE(Clock::now() - began, DEADLINE - 100ms) << c.name << ": closed before its deadline";
    }
    // A head sent a byte at a time never gets more than the deadline in all.
    const Clock::time_point began = Clock::now();
    const RawClient slow{port, ""};
    bool closed = false;
    for (std::size_t i = 0; i < request.size() && !closed; ++i) {
        slow.send(request.substr(i, 1));
        closed = slow.closed(200ms) || Clock::now() - began > DEADLINE + 1s;
    }
    EXPECT_TRUE(closed || slow.closed(DEADLINE + 1s));
    EXPECT_LT(Clock::now() - began, DEADLINE + 1s);
    // A keep-alive connection used again within the deadline is served again.
    HttpTestClient keep{port};
    EXPECT_EQ(keep.get(page_file).status, 200);
    std::this_thread::sleep_for(DEADLINE / 2);
    EXPECT_EQ(keep.get(page_file).status, 200);
}

TEST_F(ServerDefenceTest, WhenFullTheConnectionIdleLongestGoesFirst)
{
    start({.request_deadline = 60s, .max_connections = 4});
    const std::string page_file = "/" + served->token_address().substr(served->token_address().rfind('/') + 1) +
                                  "/page/index.html";
    std::vector<std::unique_ptr<HttpTestClient>> held;
    for (int i = 0; i < 4; ++i) {
        held.push_back(std::make_unique<HttpTestClient>(port));
        ASSERT_EQ(held.back()->get(page_file).status, 200);
    }
    // Used again, the first is now the one idle for the shortest time: 1, 2, 3, 0.
    ASSERT_EQ(held[0]->get(page_file).status, 200);
    HttpTestClient fifth{port};
    EXPECT_EQ(fifth.get(page_file).status, 200);
    EXPECT_TRUE(held[1]->server_closed(true));
    for (const std::size_t open : {0U, 2U, 3U})
        EXPECT_FALSE(held[open]->server_closed(false)) << open;
    HttpTestClient sixth{port};
    EXPECT_EQ(sixth.get(page_file).status, 200);
    EXPECT_TRUE(held[2]->server_closed(true));
    for (const std::size_t open : {0U, 3U})
        EXPECT_FALSE(held[open]->server_closed(false)) << open;
    EXPECT_FALSE(fifth.server_closed(false));
    // The connections kept are served as before.
    EXPECT_EQ(held[3]->get(page_file).status, 200);
}

TEST_F(ServerDefenceTest, TheFullImageRouteServesRegularFilesOnly)
{
    const fs::path kept = testing_kit::make_photo(photos.path(), "a.jpg");
    const fs::path fifo = testing_kit::make_photo(photos.path(), "b.jpg");
    const fs::path zero = testing_kit::make_photo(photos.path(), "c.jpg");
    const fs::path huge = testing_kit::make_photo(photos.path(), "d.jpg");
    open_and_finish(photos.path());
    start();
    // Replaced after the scan: a FIFO no one writes, an endless device and a photo past any size.
    fs::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::remove(zero);
    fs::create_symlink("/dev/zero", zero);
    fs::resize_file(huge, 9ULL * 1000 * 1000 * 1000);
    for (const fs::path& refused : {fifo, zero, huge}) {
        const auto answer = timed(http::verb::get, fmt::format("/full/{}", index_of(refused)), 30s);
        if (!answer && refused == fifo) {
            // The server's thread is blocked opening the FIFO: a writer that leaves sets it free.
            ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
        }
        ASSERT_TRUE(answer.has_value()) << refused;
        EXPECT_EQ(answer->status, 404) << refused;
    }
    const auto answer = timed(http::verb::get, fmt::format("/full/{}", index_of(kept)), 30s);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body.size(), fs::file_size(kept));
    EXPECT_TRUE(startup->corrupt_registry().wait_until_idle(10s));
}

// Returns the inode numbers of the sockets of this process bound to `port` on either end.
std::set<ino_t> sockets_of_port(std::uint16_t port)
{
    std::set<ino_t> found;
    for (const auto& entry : fs::directory_iterator{"/proc/self/fd"}) {
        const int fd = std::stoi(entry.path().filename().string());
        struct stat info {};
        sockaddr_in local{};
        socklen_t size = sizeof local;
        if (::fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode) ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) != 0 || local.sin_family != AF_INET)
            continue;
        if (ntohs(local.sin_port) == port)
            found.insert(info.st_ino);
    }
    return found;
}

// Returns what `argv` writes on its standard output, started as a plain child that keeps every
// descriptor not marked close-on-exec (as the web engine's own processes are started).
std::string plain_child_output(std::vector<std::string> argv)
{
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        throw std::system_error{errno, std::generic_category(), "pipe2"};
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::vector<char*> args;
    for (auto& arg : argv)
        args.push_back(arg.data());
    args.push_back(nullptr);
    pid_t child = 0;
    const int started = ::posix_spawn(&child, args[0], &actions, nullptr, args.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    if (started == 0) {
        char chunk[4096];
        for (ssize_t got = 0; (got = ::read(out[0], chunk, sizeof chunk)) != 0;) {
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                break;
            text.append(chunk, static_cast<std::size_t>(got));
        }
        int status = 0;
        ::waitpid(child, &status, 0);
    }
    ::close(out[0]);
    return text;
}

// Returns "FD TARGET" for each descriptor above the standard streams that a child would inherit.
std::set<std::string> open_without_close_on_exec()
{
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator{"/proc/self/fd"}) {
        const int fd = std::stoi(entry.path().filename().string());
        const int flags = ::fcntl(fd, F_GETFD);
        if (fd <= STDERR_FILENO || flags < 0 || (flags & FD_CLOEXEC) != 0)
            continue;
        std::error_code error;
        found.insert(std::to_string(fd) + " " + fs::read_symlink(entry.path(), error).string());
    }
    return found;
}

// What the process that started the tests left open, before any of the program's code ran.
const std::set<std::string> BEFORE_THE_PROGRAM = open_without_close_on_exec();

TEST_F(ServerDefenceTest, NoDescriptorOfTheProgramReachesAChild)
{
    const fs::path photo = testing_kit::make_photo(photos.path(), "a.jpg");
    testing_kit::make_photo(photos.path(), "b.png", {.format = testing_kit::PhotoFormat::Png});
    open_and_finish(photos.path());
    start();
    // Every kind of work the server does, on a connection that stays open.
    HttpTestClient client{port};
    EXPECT_EQ(client.get(route_base + "/thumb/0?w=300").status, 200);
    EXPECT_EQ(client.get(route_base + "/full/0").status, 200);
    EXPECT_EQ(client.get(route_base + "/full/1").status, 200);
    EXPECT_EQ(client.get(route_base + fmt::format("/api/set_rating?idx={}&rating=3", index_of(photo))).status, 200);
    const std::set<ino_t> server_sockets = sockets_of_port(port);
    ASSERT_GE(server_sockets.size(), 2U) << "the listening socket and the client's connection";

    const std::string listing = plain_child_output({"/bin/ls", "-l", "/proc/self/fd/"});
    ASSERT_NE(listing.find("/proc/"), std::string::npos) << listing;
    for (const ino_t inode : server_sockets)
        EXPECT_EQ(listing.find(fmt::format("socket:[{}]", inode)), std::string::npos) << listing;

    // Nothing else the program opened would reach a child either.
    std::set<std::string> inherited = open_without_close_on_exec();
    for (const std::string& before : BEFORE_THE_PROGRAM)
        inherited.erase(before);
    inherited.erase(std::to_string(client.socket().native_handle()) + " " +
                    fs::read_symlink(fmt::format("/proc/self/fd/{}", client.socket().native_handle())).string());
    EXPECT_TRUE(inherited.empty()) << fmt::format("{}", fmt::join(inherited, ", "));
}

} // namespace
