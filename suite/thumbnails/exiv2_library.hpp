#pragma once

namespace suite {

// Makes exiv2 ready, once per process and safe from any thread; every reader of the suite starts
// it here before its first exiv2 call: sets up its XMP parser (which is not safe to set up from
// several threads) and turns on its ISO base media (HEIF) support. Does not touch exiv2's message
// handler, which a program may set after this. Throws what exiv2 throws when it cannot start.
void ensure_exiv2();

} // namespace suite
