#pragma once

#include "platform/unique_fd.hpp"

namespace vistaro_test {

// Two ends of one real TCP connection over 127.0.0.1: what the client holds and what the
// server accepted.
struct LoopbackPair {
    platform::UniqueFd client;
    platform::UniqueFd server;
};

// Connects a client to a fresh listener on 127.0.0.1 and accepts it; throws std::system_error.
[[nodiscard]] LoopbackPair connect_loopback();

// Closes the client end with a reset (no orderly close) instead of a FIN.
void reset_client(LoopbackPair& pair);

// Waits (up to ten seconds, an event wait and not a timing assumption) until the server end
// sees the client's close or reset; returns whether it did.
bool wait_for_hangup(const LoopbackPair& pair);

} // namespace vistaro_test
