#pragma once

#include <functional>

namespace suite {

// Runs `step`, the setting up of a SQLite file (its opening, its PRAGMAs, its tables), and runs it
// again, after a short pause, each time it fails because another connection holds a lock: SQLite
// does not wait out the busy time-out everywhere (the switch to write-ahead logging, a read that
// turns into a write), so a file that programs set up together may refuse one of them at once.
// Gives up once the busy time-out has passed since the first try, and throws the last failure;
// any other failure is thrown at once. `step` must leave nothing half done when it throws.
void retry_while_busy(const std::function<void()>& step);

} // namespace suite
