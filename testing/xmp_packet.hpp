#pragma once

#include <filesystem>
#include <string_view>

namespace testing_kit {

// An XMP packet as a catalogue program wrote it: the photoshop namespace under a wrong URI (no
// final "/") and City twice. ExifTool reads it, but rewrites that XMP only with "-m": a write of
// XMP alone then ends "0 image files updated, 1 image files unchanged" with "Warning: [minor]
// Fixed incorrect URI for xmlns:photoshop".
inline constexpr std::string_view CATALOGUE_XMP_PACKET =
    "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
    "<x:xmpmeta xmlns:x='adobe:ns:meta/'>\n"
    "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>\n"
    " <rdf:Description rdf:about='' xmlns:photoshop='http://ns.adobe.com/photoshop/1.0'>\n"
    "  <photoshop:City>Oslo</photoshop:City><photoshop:City>Oslo</photoshop:City>\n"
    " </rdf:Description>\n"
    "</rdf:RDF>\n"
    "</x:xmpmeta>\n"
    "<?xpacket end='w'?>\n";

// Replaces the photo's XMP with `packet`, byte for byte, with ExifTool's "-m" (so a packet ExifTool
// would refuse to rewrite goes in). Throws std::runtime_error when ExifTool fails.
void put_xmp_packet(const std::filesystem::path& photo, std::string_view packet);

} // namespace testing_kit
