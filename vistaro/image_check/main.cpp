// The photo browser's image checker: decodes one file in the named mode and prints one JSON line
// with its verdict. The photo browser starts one per file, so a decode's warnings, errors and
// crashes belong to that file alone and never to other work of the program.
//
//   vistaro-image-check analysis|scan|preview|thumbnail PATH

#include "vistaro/image_check/image_check.hpp"

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: vistaro-image-check analysis|scan|preview|thumbnail PATH\n";
        return 2;
    }
    const auto mode = vistaro::check_mode_named(argv[1]);
    if (!mode) {
        std::cerr << "vistaro-image-check: unknown mode \"" << argv[1] << "\"\n";
        return 2;
    }
    vistaro::capture_decoder_warnings();
    const nlohmann::ordered_json answer = vistaro::check_image(argv[2], *mode);
    std::cout << answer.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace) << '\n';
    std::cout.flush();
    return std::cout ? 0 : 1;
}
