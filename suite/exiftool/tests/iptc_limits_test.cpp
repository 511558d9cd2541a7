// IPTC values are cut to their byte limits at a character boundary, and a cut twin counts as in step.
#include "suite/exiftool/iptc_limits.hpp"

#include "platform/utf8.hpp"

#include <gtest/gtest.h>

namespace {

TEST(IptcLimits, CutsAtACharacterBoundaryWithinTheLimit)
{
    struct Case {
        const char* tag;
        std::string value;
        std::string expected;
        std::optional<std::size_t> cut_to;
    };
    const std::string state = "Province/State (Core) (ref2019.1)"; // 33 characters
    const std::string tokyo = "Ünïcödé Stadt 東京都渋谷区神南";        // 41 bytes
    const std::string keyword(70, 'k');
    const std::string description(2500, 'd');
    const std::vector<Case> cases{
        {"IPTC:Province-State", state, state.substr(0, 32), 32},
        {"IPTC:City", tokyo, "Ünïcödé Stadt 東京都渋", 32},
        {"Keywords", keyword, keyword.substr(0, 64), 64},
        {"IPTC:Caption-Abstract", description, description.substr(0, 2000), 2000},
        {"iptc:city", "Turku", "Turku", std::nullopt},
        {"IPTC:Sub-location", std::string(32, 's'), std::string(32, 's'), std::nullopt},
        {"XMP-photoshop:City", tokyo, tokyo, std::nullopt},
        {"IPTC:Headline", std::string(300, 'h'), std::string(256, 'h'), 256},
        {"IPTC:ObjectName", std::string(63, 'o') + "é", std::string(63, 'o'), 64},
    };
    for (const auto& c : cases) {
        const suite::IptcValue cut = suite::cut_for_iptc(c.tag, c.value);
        EXPECT_EQ(cut.text, c.expected) << c.tag;
        EXPECT_EQ(cut.cut_to, c.cut_to) << c.tag;
        EXPECT_TRUE(platform::is_valid_utf8(cut.text)) << c.tag;
    }
    EXPECT_EQ(suite::cut_note(suite::cut_for_iptc("IPTC:City", tokyo)), " (cut to 32 bytes for IPTC)");
    EXPECT_EQ(suite::cut_note(suite::cut_for_iptc("IPTC:City", "Turku")), "");
}

TEST(IptcLimits, ACutTwinIsInStep)
{
    const std::string tokyo = "Ünïcödé Stadt 東京都渋谷区神南";
    EXPECT_TRUE(suite::iptc_in_step("IPTC:City", "Ünïcödé Stadt 東京都渋", tokyo));
    EXPECT_TRUE(suite::iptc_in_step("IPTC:City", tokyo, tokyo));
    // ExifTool's own byte cut, with dots for the split character, is not.
    EXPECT_FALSE(suite::iptc_in_step("IPTC:City", "Ünïcödé Stadt 東京都渋..", tokyo));
    EXPECT_FALSE(suite::iptc_in_step("IPTC:City", "Ünïcödé", tokyo));
    EXPECT_TRUE(suite::exiftool_cut_of("IPTC:City", "Ünïcödé Stadt 東京都渋..", tokyo));
    EXPECT_FALSE(suite::exiftool_cut_of("IPTC:City", "Ünïcödé Stadt 東京都渋", tokyo));
    EXPECT_FALSE(suite::exiftool_cut_of("IPTC:City", "Ünïcödé Stadt 東京都渋..", "Ünïcödé Stadt 東京都渋.."));
    // A shorter start than the cut is not either.
    EXPECT_FALSE(suite::iptc_in_step("IPTC:City", "Ünïcödé Stadt 東京都", tokyo));
}

TEST(IptcLimits, AReaderTakesTheLongerXmpTwinOverItsCutIptcCopy)
{
    const std::string tokyo = "Ünïcödé Stadt 東京都渋谷区神南";
    struct Case {
        std::string iptc;
        std::string xmp;
        std::string taken;
    };
    const Case cases[] = {
        {"Ünïcödé Stadt 東京都渋", tokyo, tokyo},    // the suite's cut
        {"Ünïcödé Stadt 東京都渋..", tokyo, tokyo},  // ExifTool's own cut
        {"", tokyo, tokyo},
        {"Turku", "", "Turku"},
        {"Turku", "Åbo", "Turku"},                  // a real difference: IPTC first
        {"Ünïcödé Stadt 東京都", tokyo, "Ünïcödé Stadt 東京都"},
        {tokyo, tokyo, tokyo},
    };
    for (const auto& [iptc, xmp, taken] : cases) {
        EXPECT_EQ(suite::longer_twin("IPTC:City", iptc, xmp), taken) << iptc << " / " << xmp;
    }
    EXPECT_EQ(suite::longer_twin("IPTC:Headline", "short", "shorter"), "short") << "no cut below the limit";
}

} // namespace
