#pragma once

#include <exception>
#include <string>

namespace ortelo {

// The text and the kind of a caught failure, as the run log writes them.
struct FailureText {
    std::string message;  // what() of a standard exception, else "unknown error"
    std::string kind;     // the failure's readable type name, else "unknown"
};

// Returns the message and the kind of a failure.
[[nodiscard]] FailureText describe(const std::exception_ptr& failure);

} // namespace ortelo
