#include "bench/machine_load.hpp"

#include <fstream>

namespace bench {

std::string load_average()
{
    std::ifstream in{"/proc/loadavg"};
    std::string one_minute;
    if (!(in >> one_minute)) {
        return "?";
    }
    return one_minute;
}

} // namespace bench
