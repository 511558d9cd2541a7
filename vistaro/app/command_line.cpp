#include "vistaro/app/command_line.hpp"

#include <filesystem>

namespace vistaro {

CommandLine parse_command_line(std::span<const std::string> args)
{
    CommandLine line;
    std::string unknown;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        std::string folder;
        if (arg == "--folder") {
            if (i + 1 >= args.size() || (args[i + 1].starts_with("-") && args[i + 1].size() > 1))
                throw UsageError{"argument --folder: expected one argument"};
            folder = args[++i];
        } else if (arg.starts_with("--folder=")) {
            folder = arg.substr(9);
        } else if (arg == "--subfolders") {
            line.subfolders = true;
            continue;
        } else if (arg == "-h" || arg == "--help") {
            line.help = true;
            continue;
        } else {
            unknown += unknown.empty() ? arg : " " + arg;
            continue;
        }
        line.folder = folder.empty() ? std::string{} : std::filesystem::absolute(folder).string();
    }
    if (!unknown.empty())
        throw UsageError{"unrecognized arguments: " + unknown};
    return line;
}

std::string usage_text()
{
    return "usage: vistaro [-h] [--folder FOLDER] [--subfolders]\n";
}

std::string help_text()
{
    return usage_text() +
           "\n"
           "Vistaro \u2014 Fast photo browser\n"
           "\n"
           "options:\n"
           "  -h, --help       show this help message and exit\n"
           "  --folder FOLDER  Folder to open\n"
           "  --subfolders     Include subfolders\n";
}

} // namespace vistaro
