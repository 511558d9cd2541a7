#pragma once

#include <string>

#include "tk/interp.hpp"

namespace tk {

// Makes the label `label` wrap its text at the width its geometry manager gives it (less its
// border, padding and highlight on both sides) and follow every later change of that width, so
// no line runs past its edge. Give it that width (fill, or a grid cell); the binding lives as long
// as the label. Throws TclError when there is no such window.
void wrap_to_width(Interp& interp, const std::string& label);

} // namespace tk
