#include "tk/testing/test_interp.hpp"

#include <cstdlib>
#include <stdexcept>

namespace tk::testing {

void start_test_interp(std::optional<Interp>& interp, std::vector<std::string>& errors)
{
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        throw std::runtime_error("DISPLAY is not set: window tests need an X server (ctest runs each test through with_display)");
    }
    interp.emplace();
    interp->set_error_reporter([&errors](std::string_view message) { errors.emplace_back(message); });
}

} // namespace tk::testing
