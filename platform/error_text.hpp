#pragma once

#include <string>

namespace platform {

// Returns the message of the exception being handled, "unknown error" for one that is not a
// std::exception. Call inside a catch block only.
[[nodiscard]] std::string current_error_text();

// Returns the readable name of the type of the exception being handled ("std::invalid_argument",
// "int"), "unknown" when no exception is being handled.
[[nodiscard]] std::string current_error_kind();

// Returns the type and message of the exception being handled ("std::invalid_argument: ..."),
// "non-standard exception" for one that is not a std::exception. Call inside a catch block only.
[[nodiscard]] std::string current_error_detail();

} // namespace platform
