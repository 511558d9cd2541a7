#pragma once

namespace tk {

// Tells Tcl where its executable is, once per process, so its library and encodings are found;
// every interpreter and every text conversion calls it first. Safe from any thread.
void start_tcl_library();

} // namespace tk
