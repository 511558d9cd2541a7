#include "suite/exiftool/iptc_charset.hpp"

#include <stdexcept>

namespace suite {

void add_iptc_utf8_conversion(ExiftoolArgs& args, const std::vector<std::string>& files)
{
    if (args.commands().size() != 1 || !args.commands().front().empty()) {
        throw std::logic_error("the IPTC conversion must be the first command of a run");
    }
    args.option("-q")
        .option("-if")
        .option(std::string{IPTC_NOT_UTF8_CONDITION})
        .option("-overwrite_original")
        .option("-tagsfromfile")
        .option("@")
        .option("-IPTC:all")
        .option("-IPTC:CodedCharacterSet=UTF8");
    for (const auto& file : files) {
        args.file(file);
    }
    args.next_command();
}

void mark_iptc_utf8(ExiftoolArgs& args)
{
    args.option("-IPTC:CodedCharacterSet=UTF8");
}

} // namespace suite
