#pragma once

#include "tk/obj.hpp"

namespace tk {

// Returns a Tk padding pair: `first` left or above, `second` right or below (as -padx or -pady).
inline Obj pad(int first, int second)
{
    return Obj::list({Obj(first), Obj(second)});
}

} // namespace tk
