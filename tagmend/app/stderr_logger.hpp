#pragma once

namespace tagmend {

// Makes the process-wide default logger Tagmend's logger: records of warning level and above go
// to standard error as their bare message text, lower levels are dropped, no file is written.
void use_stderr_logger();

} // namespace tagmend
