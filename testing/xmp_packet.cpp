#include "testing/xmp_packet.hpp"

#include "platform/temp_file.hpp"
#include "testing/exiftool_cli.hpp"

#include <stdexcept>

namespace testing_kit {

void put_xmp_packet(const std::filesystem::path& photo, std::string_view packet)
{
    platform::TempFile file{"xmp_packet_", ".xmp"};
    file.write(packet);
    const auto run = run_exiftool({"-q", "-m", "-overwrite_original", "-XMP<=" + file.path().string(), photo.string()});
    if (run.exit_code != 0) {
        throw std::runtime_error("the XMP packet was not written: " + run.err);
    }
}

} // namespace testing_kit
