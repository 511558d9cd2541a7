/*
 * Takes two independent readings from the kernel: CPU time through getrusage and the first field
 * of /proc/loadavg.
 */
#include "bench/machine_load.hpp"

#include <sys/resource.h>

#include <fstream>

namespace bench {

namespace {

// Returns the user and system seconds of `usage`.
double seconds_of(const rusage& usage) noexcept
{
    // For example, 2 s and 500000 us give 2.5.
    const auto of = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return of(usage.ru_utime) + of(usage.ru_stime);
}

} // namespace

double cpu_seconds() noexcept
{
    rusage self{};
    rusage children{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    return seconds_of(self) + seconds_of(children);
}

double load_average()
{
    std::ifstream in{"/proc/loadavg"};
    double one_minute = -1;
    if (!(in >> one_minute)) {
        // A failed parse can overwrite one_minute with 0, so -1 is returned literally; a failed
        // open also ends here.
        return -1;
    }
    return one_minute;
}

} // namespace bench
