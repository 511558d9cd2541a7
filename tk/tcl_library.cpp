#include "tk/tcl_library.hpp"

#include <mutex>

#include <tcl.h>

namespace tk {

void start_tcl_library()
{
    static std::once_flag once;
    std::call_once(once, [] { Tcl_FindExecutable(nullptr); });
}

} // namespace tk
