// Vistaro: a fast photo browser in a web-view window, served by a loopback server.

#include "suite/thumbnails/image_library.hpp"
#include "vistaro/app/program.hpp"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    suite::prepare_image_library();
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return vistaro::run_vistaro(args, std::cout, std::cerr);
}
