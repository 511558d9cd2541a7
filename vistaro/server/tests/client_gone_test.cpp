/*
 * Checks client_gone on real loopback socket pairs: a connected client counts as there, whether
 * silent or with unread bytes waiting, while a closed or reset one and an invalid descriptor count
 * as gone.
 */
#include "vistaro/server/client_gone.hpp"
#include "vistaro/server/tests/loopback_pair.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <sys/socket.h>

namespace {

using vistaro::client_gone;
using vistaro_test::connect_loopback;

TEST(ClientGone, AnOpenClientIsThereWhetherIdleOrSendingItsNextRequest)
{
    auto pair = connect_loopback();
    EXPECT_FALSE(client_gone(pair.server.get()));
    constexpr std::string_view next = "GET /next HTTP/1.1\r\n\r\n";
    ASSERT_EQ(::send(pair.client.get(), next.data(), next.size(), 0), static_cast<ssize_t>(next.size()));
    EXPECT_FALSE(client_gone(pair.server.get()));
    char first = 0;
    ASSERT_EQ(::recv(pair.server.get(), &first, 1, 0), 1);  // the peek left the request unread
    EXPECT_EQ(first, 'G');
}

TEST(ClientGone, AClosedClientIsGoneThoughItsAddressStillReads)
{
    auto pair = connect_loopback();
    pair.client.reset();
    // The client's close reaches the server's socket through the network stack, so the test waits
    // for the hangup to show there before asking; asking at once could still find the client
    // present.
    ASSERT_TRUE(vistaro_test::wait_for_hangup(pair));
    EXPECT_TRUE(client_gone(pair.server.get()));
}

TEST(ClientGone, AResetClientIsGone)
{
    auto pair = connect_loopback();
    vistaro_test::reset_client(pair);
    ASSERT_TRUE(vistaro_test::wait_for_hangup(pair));
    EXPECT_TRUE(client_gone(pair.server.get()));
}

TEST(ClientGone, NoSocketCountsAsGone)
{
    EXPECT_TRUE(client_gone(-1));
}

} // namespace
