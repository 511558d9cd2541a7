#pragma once

namespace vistaro {

// Returns whether the client of the connected socket `fd` has closed or reset its connection
// (or the socket is unusable), without reading anything or waiting: a closed peer on Linux still
// has an address, so the socket itself is asked for a hang-up, an error or an end of data.
[[nodiscard]] bool client_gone(int fd) noexcept;

} // namespace vistaro
