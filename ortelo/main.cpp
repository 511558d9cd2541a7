// Ortelo: finds where photos were taken and writes it into them.

#include "ortelo/core/startup.hpp"

#include <cstdio>
#include <exception>

int main(int /*argc*/, char** /*argv*/)
{
    try {
        ortelo::start_up();
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ortelo: %s\n", e.what());
        return 1;
    } catch (...) {
        std::fprintf(stderr, "ortelo: unknown error\n");
        return 1;
    }
}
