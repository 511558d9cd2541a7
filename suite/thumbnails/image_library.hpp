#pragma once

namespace suite {

// Makes libvips ready for thumbnail work, once per process and safe from any thread: starts it
// (its HEIF loader comes with it), turns off its operation cache, so a photo changed on disk is
// never served from an earlier decode, and has it work one thread per image, so parallel work
// goes across photos. Throws std::runtime_error when libvips cannot start.
void ensure_image_library();

} // namespace suite
