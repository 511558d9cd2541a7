#pragma once

#include <string>

namespace platform {

// What starting a program for the user, or opening a file or address with its default
// application, came to. Failure is normal here (a program removed, no application for a type):
// the caller shows `error` to the user.
struct LaunchResult {
    bool started = false;  // true: the program runs, or the default application was started
    std::string error;     // what failed, ending in the system's own text; empty when started
};

} // namespace platform
