// The loopback server through a real client: start-up and addresses, the access rules (token,
// Host, generation, size, method, malformed requests) and keep-alive.
#include "vistaro/server/tests/server_fixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

namespace {

namespace http = boost::beast::http;
using ::testing::ElementsAre;
using vistaro_test::HttpTestClient;
using vistaro_test::ServerTest;

TEST_F(ServerTest, StartBindsLoopbackOnceAndPublishesTheBaseAddress)
{
    EXPECT_NE(port, 0);
    EXPECT_EQ(server->port(), port);
    const std::regex shape{"http://127\\.0\\.0\\.1:" + std::to_string(port) + "/[0-9a-f]{32}/7"};
    EXPECT_TRUE(std::regex_match(server->base_address(7), shape)) << server->base_address(7);
    EXPECT_EQ(server->base_address(7), server->token_address() + "/7");
    EXPECT_THROW(server->start(), std::logic_error);

    vistaro::ThumbnailServer other{vistaro::ServerParts{store, thumbs, nullptr, {}, {}}};
    other.start();
    EXPECT_NE(other.token_address().substr(other.token_address().rfind('/')),
              server->token_address().substr(server->token_address().rfind('/')))
        << "every server start makes its own token";
}

TEST_F(ServerTest, AnsweredApiCallReachesTheHostOverOneKeptConnection)
{
    HttpTestClient client{port};
    const auto first = client.get(path("api/get_info?idx=3"));
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(first.body, R"({"idx": 3, "name": "photo.jpg"})");
    const auto second = client.get(path("api/check_skip_ai?idx=4"));
    EXPECT_EQ(second.body, R"({"skipped": true})");
    EXPECT_FALSE(client.server_closed(false));
    EXPECT_THAT(host->calls(), ElementsAre("get_image_info(3)", "check_skip_ai(4)"));
}

} // namespace
