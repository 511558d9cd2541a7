// LeakSanitizer's built-in suppressions, compiled into every test program: memory that libraries
// keep for the life of the process and never free, so it is not a leak of ours.
// - libx265 (HEIC fixtures make libvips encode with it) keeps a few encoder buffers.
// - fontconfig keeps its parsed configuration, and Tk's Xft font code the font patterns it got
//   from it; fontconfig is built without frame pointers, so the fast unwinder stops inside it and
//   the library is the most precise name that matches these stacks.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libx265.so\n"
           "leak:libfontconfig.so\n";
}
