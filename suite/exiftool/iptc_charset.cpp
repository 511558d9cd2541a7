/*
 * Adds the commands and options that bring a photo's IPTC to UTF-8 and handle its Photoshop
 * digest. Order matters within a run: add_iptc_utf8_conversion on empty arguments, then
 * release_digest_without_iptc if the photo was not read first, then the write with
 * keep_iptc_digest. The first two end by starting a new command for the caller.
 */
#include "suite/exiftool/iptc_charset.hpp"

#include <algorithm>
#include <stdexcept>

namespace suite {

void add_iptc_utf8_conversion(ExiftoolArgs& args, const std::vector<std::string>& files, DigestCare digest)
{
    // Empty arguments still hold one empty command, hence the test for exactly one command with
    // nothing in it.
    if (args.commands().size() != 1 || !args.commands().front().empty()) {
        throw std::logic_error("the IPTC conversion must be the first command of a run");
    }
    args.option("-q")
        .option("-charset")
        .option("iptc=UTF8")
        .option("-if")
        .option(std::string{IPTC_NOT_UTF8_CONDITION} + " and " + std::string{IPTC_ALL_UTF8_CONDITION})
        .option("-overwrite_original");
    mark_iptc_utf8(args);
    if (digest == DigestCare::keep) {
        keep_iptc_digest(args, IptcBefore::present);  // only photos that hold IPTC pass the condition
    }
    for (const auto& file : files) {
        args.file(file);
    }
    args.next_command();
    // Photos the first command has just marked fail this condition, so only the others are
    // re-encoded; in the reverse order, text already in UTF-8 would be encoded twice.
    args.option("-q")
        .option("-m")
        .option("-if")
        .option(std::string{IPTC_NOT_UTF8_CONDITION})
        .option("-overwrite_original")
        .option("-tagsfromfile")
        .option("@")
        .option("-1IPTC:all");
    mark_iptc_utf8(args);
    if (digest == DigestCare::keep) {
        keep_iptc_digest(args, IptcBefore::present);  // only photos that hold IPTC pass the condition
    }
    for (const auto& file : files) {
        args.file(file);
    }
    args.next_command();
}

void mark_iptc_utf8(ExiftoolArgs& args)
{
    args.option("-IPTC:CodedCharacterSet=UTF8");
}

IptcBefore iptc_before(const nlohmann::json& object)
{
    if (object.is_object()) {
        for (const auto& [key, value] : object.items()) {
            // substr(1) drops the option's leading dash to give the key. The colon in "IPTC:"
            // keeps "IPTC2:" keys from matching.
            if (key == IPTC_PRESENCE_OPTION.substr(1) || key.starts_with("IPTC:")) {
                return IptcBefore::present;
            }
        }
    }
    return IptcBefore::absent;
}

void release_digest_without_iptc(ExiftoolArgs& args, const std::vector<std::string>& files)
{
    args.option("-q").option("-if").option(std::string{DIGEST_WITHOUT_IPTC_CONDITION}).option("-overwrite_original");
    args.option("-Photoshop:IPTCDigest=");
    for (const auto& file : files) {
        args.file(file);
    }
    // Closes the command so that its -if does not also filter the caller's write.
    args.next_command();
}

void keep_iptc_digest(ExiftoolArgs& args, IptcBefore before)
{
    if (before == IptcBefore::unknown) {
        const auto& commands = args.commands();
        // The last command, still being built, is left out: the release must stand in an earlier
        // one.
        const bool released = std::any_of(commands.begin(), commands.end() - 1, [](const auto& command) {
            return std::find(command.begin(), command.end(), DIGEST_WITHOUT_IPTC_CONDITION) != command.end();
        });
        if (!released) {
            throw std::logic_error("a write that did not read the photo first must release its digest without IPTC");
        }
    }
    if (before != IptcBefore::absent) {
        args.option("-Photoshop:IPTCDigest-=old");
    }
    args.option("-Photoshop:IPTCDigest=new");
}

} // namespace suite
