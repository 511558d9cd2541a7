// The face write arguments as built, before any ExifTool run: structures, escapes, options and
// the description.
#include "tagmend/sync/face_write.hpp"

#include <gtest/gtest.h>

namespace {

using tagmend::FaceRegion;

// Returns a region.
FaceRegion region(std::string name, double x, double y, double w, double h, std::string type = "Face")
{
    return FaceRegion{std::move(name), x, y, w, h, std::move(type), "mwg"};
}

TEST(FaceWriteArgs, NoRegionsWriteNothing)
{
    const auto result = tagmend::build_face_write_args("/photos/a.jpg", {}, 10, 10);
    EXPECT_FALSE(result.args.has_value());
    EXPECT_EQ(result.description, "no regions");
}

TEST(FaceWriteArgs, OneRegionWithEveryOptionOffWritesMwgOnly)
{
    const auto result = tagmend::build_face_write_args("/photos/a.jpg", {region("Anna", 0.5, 0.4, 0.2, 0.3, "")}, 0,
                                                       0, {false, false, false, false});
    ASSERT_TRUE(result.args.has_value());
    ASSERT_EQ(result.args->commands().size(), 1U);
    EXPECT_EQ(result.args->commands()[0],
              (std::vector<std::string>{"-overwrite_original", "-charset", "utf8",
                                        "-XMP-mwg-rs:RegionInfo={AppliedToDimensions={W=0,H=0,Unit=pixel},RegionList=[{"
                                        "Area={X=0.5,Y=0.4,W=0.2,H=0.3,Unit=normalized},Name=Anna,Type=Face}]}",
                                        "/photos/a.jpg"}));
    EXPECT_EQ(result.description, "MWG: 1 regions");
}

TEST(FaceWriteArgs, EveryOptionOnWritesEachTargetInOrder)
{
    const std::vector<FaceRegion> regions{region("Anna", 0.5, 0.5, 0.1, 0.1), region("Anna", 0.2, 0.2, 0.1, 0.1),
                                          region("", 0.8, 0.8, 0.1, 0.1)};
    const auto result = tagmend::build_face_write_args("/photos/./a.jpg", regions, 4000, 3000, {true, false, false, false});
    ASSERT_TRUE(result.args.has_value());
    const auto& args = result.args->commands()[0];
    ASSERT_EQ(args.size(), 6U);
    EXPECT_TRUE(args[3].starts_with("-XMP-mwg-rs:RegionInfo={AppliedToDimensions={W=4000,H=3000,Unit=pixel}"));
    EXPECT_TRUE(args[4].starts_with("-XMP-MP:RegionInfoMP={Regions=[{PersonDisplayName=Anna,"));
    // The unnamed region keeps its place without a name.
    EXPECT_NE(args[4].find(",{Rectangle=0.750000|, 0.750000|, 0.100000|, 0.100000}]}"), std::string::npos);
    EXPECT_NE(args[3].find(",{Area={X=0.8,Y=0.8,W=0.1,H=0.1,Unit=normalized},Type=Face}]}"), std::string::npos);
    EXPECT_EQ(args[5], "/photos/a.jpg");

    const auto all = tagmend::build_face_write_args("/photos/a.jpg", regions, 4000, 3000, {true, true, true, true});
    const auto& full = all.args->commands()[0];
    const std::vector<std::string> tail(full.begin() + 6, full.end());
    EXPECT_TRUE(full[5].starts_with("-XMP-acdsee-rs:RegionInfoACDSee={AppliedToDimensions={W=4000,H=3000,Unit=pixel},"
                                    "RegionList=[{DLYArea={X=0.5,Y=0.5,W=0.1,H=0.1},Name=Anna,Type=Face}"));
    EXPECT_EQ(tail, (std::vector<std::string>{"-XMP-iptcExt:PersonInImage=", "-XMP-iptcExt:PersonInImage=Anna",
                                              "-XMP-iptcExt:PersonInImage=Anna", "-XMP-dc:Subject-=Anna",
                                              "-XMP-dc:Subject+=Anna", "/photos/a.jpg"}));
    EXPECT_EQ(all.description,
              "MWG: 3 regions; MP: 3 regions; ACDSee: 3 regions; IPTC PersonInImage: 2 names; dc:Subject: +1 names");
}

TEST(FaceWriteArgs, NumbersAndNamesAreWrittenExactly)
{
    EXPECT_EQ(tagmend::mp_region_structure({region("A", 0.5, 0.4, 0.2, 0.3)}),
              "{Regions=[{PersonDisplayName=A,Rectangle=0.400000|, 0.250000|, 0.200000|, 0.300000}]}");
    EXPECT_EQ(tagmend::mp_region_structure({region("A", 0.05, 0.5, 0.2, 0.2)}),
              "{Regions=[{PersonDisplayName=A,Rectangle=-0.050000|, 0.400000|, 0.200000|, 0.200000}]}");
    EXPECT_NE(tagmend::mwg_region_structure({region("A", 1.0 / 3.0, 0.00001, 1.0, 0.2)}, 1, 1)
                  .find("Area={X=0.333333,Y=1e-05,W=1.0,H=0.2,"),
              std::string::npos);
}

} // namespace
