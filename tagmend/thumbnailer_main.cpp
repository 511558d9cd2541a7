// Tagmend's thumbnail worker: the cache build's thumbnail pool starts one per pool thread and
// hands it one photo at a time through its standard input; it makes the photo's thumbnails into
// the thumbnail folder with the suite's generator and answers on its standard output. Each worker
// has a libvips of its own, so the pool's threads never wait for one another inside it, and a
// photo that crashes the decoder ends only its worker.
//
//   tagmend-thumbnailer FOLDER

#include "suite/thumbnails/image_library.hpp"
#include "tagmend/engine/thumb_worker.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv)
{
    suite::prepare_image_library();
    if (argc != 2) {
        std::fputs("usage: tagmend-thumbnailer FOLDER (requests on standard input)\n", stderr);
        return 2;
    }
    // The replies keep the standard output as it is now; whatever else would be written there (a
    // library's message) goes to the standard error, so it never mixes with them.
    const int replies = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (replies < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        std::perror("tagmend-thumbnailer");
        return 1;
    }
    try {
        // The image library starts now, while the pool may still be busy elsewhere, not with the
        // first photo; should it fail, each photo tells so in its answer. Photos are made one
        // after another on this thread alone, so the library's vector code is safe here.
        suite::ensure_image_library_for_one_thread();
    } catch (...) {
    }
    return tagmend::serve_thumbnail_requests(STDIN_FILENO, replies, argv[1]);
}
