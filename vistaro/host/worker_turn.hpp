#pragma once

#include "vistaro/server/server_host.hpp"

#include <string_view>

namespace vistaro {

// One background worker's turn in the host's worker registry: counted in when made, counted out
// by end() or, on every other way out, when it goes.
class WorkerTurn {
public:
    // Counts the calling thread's worker in with `activity` (and pushes the status).
    WorkerTurn(ServerHost& host, std::string_view activity) : host_{host} { host_._worker_start(activity); }
    WorkerTurn(const WorkerTurn&) = delete;
    WorkerTurn& operator=(const WorkerTurn&) = delete;
    // Counts the worker out unless end() did.
    ~WorkerTurn() { end(); }

    // Counts the worker out now (and pushes the status); later calls do nothing. Never throws.
    void end() noexcept
    {
        if (ended_) {
            return;
        }
        ended_ = true;
        try {
            host_._worker_end();
        } catch (...) {
            // The registry is kept even when the page misses the status.
        }
    }

private:
    ServerHost& host_;
    bool ended_ = false;
};

} // namespace vistaro
