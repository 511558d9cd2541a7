#pragma once

#include <stdexcept>
#include <string>

namespace tk {

// A failed Tcl or Tk call; what() holds the interpreter's error text.
class TclError : public std::runtime_error {
public:
    // Makes the error from the interpreter's message.
    explicit TclError(const std::string& message) : std::runtime_error(message) {}
};

} // namespace tk
