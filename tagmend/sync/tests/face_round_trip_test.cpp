// Face regions against the real ExifTool: MWG, MP, ACDSee (through the project's config) and
// PersonInImage data written first, read in batches, merged, written back and read again.
#include "suite/exiftool/write_report.hpp"
#include "tagmend/sync/face_merge.hpp"
#include "tagmend/sync/face_reader.hpp"
#include "tagmend/sync/face_write.hpp"
#include "tagmend/sync/face_writer.hpp"
#include "testing/exiftool_cli.hpp"
#include "testing/photo_fixtures.hpp"
#include "testing/tag_reader.hpp"
#include "testing/temp_folder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

const std::string kHostile = "Da, Vinci }x]|\"q\" 東京";

// Returns the names of regions in order.
Names names_of(const std::vector<tagmend::FaceRegion>& regions)
{
    Names names;
    for (const auto& region : regions) {
        names.push_back(region.name);
    }
    return names;
}

// Writes face data of all four formats as other programs would, with ExifTool itself.
void write_foreign_faces(const fs::path& photo)
{
    const tagmend::AcdseeRegionsConfig config;
    const auto run = testing_kit::run_exiftool(
        {"-config", config.path().string(), "-overwrite_original",
         "-XMP-mwg-rs:RegionInfo={AppliedToDimensions={W=640,H=480,Unit=pixel},RegionList=["
         "{Area={X=0.3,Y=0.3,W=0.2,H=0.2,Unit=normalized},Name=Anna,Type=Face},"
         "{Area={X=0.8,Y=0.8,W=0.1,H=0.1,Unit=normalized},Type=Face}]}",
         "-XMP-MP:RegionInfoMP={Regions=[{PersonDisplayName=Bob,Rectangle=0.2|, 0.2|, 0.2|, 0.2},"
         "{PersonDisplayName=Carl,Rectangle=0.05|, 0.6|, 0.1|, 0.1}]}",
         "-XMP-acdsee-rs:RegionInfoACDSee={RegionList=[{DLYArea={X=0.6,Y=0.2,W=0.1,H=0.1},Name=Da|, Vinci |}x|]||\"q\" "
         "東京,Type=Face}]}",
         "-XMP-iptcExt:PersonInImage=Anna", "-XMP-iptcExt:PersonInImage=Zoe", "-XMP-dc:Subject=Anna",
         photo.string()});
    ASSERT_EQ(run.exit_code, 0) << run.err;
}

TEST(AcdseeRegionsConfig, TheBuiltInTextIsTheProjectFileInAPrivateFile)
{
    std::ifstream source{fs::path{SUITE_SOURCE_DIR} / "tagmend" / "sync" / "acdsee_regions.config", std::ios::binary};
    std::ostringstream text;
    text << source.rdbuf();
    EXPECT_EQ(tagmend::acdsee_regions_config_text(), text.str());
    fs::path written;
    {
        const tagmend::AcdseeRegionsConfig config;
        written = config.path();
        std::ifstream copy{written, std::ios::binary};
        std::ostringstream copied;
        copied << copy.rdbuf();
        EXPECT_EQ(copied.str(), text.str());
        EXPECT_EQ(fs::status(written).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    }
    EXPECT_FALSE(fs::exists(written));
}

TEST(FaceTags, ForeignFormatsAreReadMergedWrittenAndReadBack)
{
    const testing_kit::TempFolder folder;
    const auto photo = testing_kit::make_photo(folder.path(), "p.jpg");
    write_foreign_faces(photo);
    const std::string path = photo.string();
    const std::string gone = (folder.path() / "gone.jpg").string();
    tagmend::ExiftoolLocator locator;
    tagmend::FaceExiftool et{locator};

    for (tagmend::FaceExiftool* channel : {static_cast<tagmend::FaceExiftool*>(nullptr), &et}) {
        std::vector<std::size_t> counted;
        const auto data = tagmend::read_face_tags_batch(
            {path, gone}, 50, [&](std::size_t done, std::size_t) { counted.push_back(done); }, channel, &locator);
        EXPECT_EQ(counted, (std::vector<std::size_t>{1, 2}));
        EXPECT_TRUE(data.at(gone).read_failed);
        const auto& tags = data.at(path);
        EXPECT_EQ(tags.image_w, 640);
        EXPECT_EQ(tags.image_h, 480);
        EXPECT_EQ(names_of(tags.mwg_regions), (Names{"Anna", ""}));
        EXPECT_EQ(names_of(tags.mp_regions), (Names{"Bob", "Carl"}));
        EXPECT_DOUBLE_EQ(tags.mp_regions[0].x, 0.3);
        EXPECT_EQ(names_of(tags.acdsee_regions), Names{kHostile});
        EXPECT_EQ(tags.iptc_names, (Names{"Anna", "Zoe"}));
        EXPECT_EQ(tags.dc_subjects, Names{"Anna"});
    }

    const auto data = tagmend::read_face_tags_batch({path}, 50, {}, &et);
    auto merge = tagmend::merge_face_tags(data.at(path));
    EXPECT_EQ(names_of(merge.merged), (Names{"Anna", "", "Carl", kHostile}));
    ASSERT_EQ(merge.conflicts.size(), 1U);
    EXPECT_EQ(merge.orphan_names, Names{"Zoe"});

    const auto write = tagmend::build_face_write_args(path, merge.merged, data.at(path).image_w,
                                                      data.at(path).image_h, {true, true, true, true});
    for (int round = 0; round < 2; ++round) {
        const std::string reply = et.batch().execute(*write.args);
        EXPECT_EQ(suite::parse_write_report(reply).written(), 1U) << reply;
    }
    EXPECT_EQ(write.description,
              "MWG: 4 regions; MP: 4 regions; ACDSee: 4 regions; IPTC PersonInImage: 3 names; dc:Subject: +3 names");

    const auto back = tagmend::read_face_tags_batch({path}, 50, {}, &et).at(path);
    const Names expected{"Anna", "", "Carl", kHostile};
    EXPECT_EQ(names_of(back.mwg_regions), expected);
    EXPECT_EQ(names_of(back.mp_regions), expected);
    EXPECT_EQ(names_of(back.acdsee_regions), expected);
    EXPECT_DOUBLE_EQ(back.mp_regions[2].x, 0.1);
    EXPECT_DOUBLE_EQ(back.acdsee_regions[3].x, 0.6);
    EXPECT_EQ(back.mwg_regions[1].type, "Face");
    EXPECT_EQ(back.iptc_names, (Names{"Anna", "Carl", kHostile}));
    Names subjects = back.dc_subjects;
    std::sort(subjects.begin(), subjects.end());
    EXPECT_EQ(subjects, (Names{"Anna", "Carl", kHostile})); // each name once, after two writes
    // ExifTool's own MP and ACDSee readers agree.
    EXPECT_EQ(testing_kit::read_list(photo, "XMP-MP:RegionPersonDisplayName"), (Names{"Anna", "Carl", kHostile}));
    EXPECT_EQ(testing_kit::read_tag(photo, "XMP-mwg-rs:RegionAppliedToDimensionsW"), "640");
}

TEST(FaceTags, HeicRegionsRoundTrip)
{
    if (!testing_kit::heic_encoding_available()) {
        GTEST_SKIP() << "libvips cannot write HEIC here";
    }
    const testing_kit::TempFolder folder;
    testing_kit::PhotoSpec spec;
    spec.format = testing_kit::PhotoFormat::Heic;
    const auto photo = testing_kit::make_photo(folder.path(), "p.heic", spec);
    write_foreign_faces(photo);
    tagmend::ExiftoolLocator locator;
    tagmend::FaceExiftool et{locator};
    const auto data = tagmend::read_face_tags_batch({photo.string()}, 50, {}, &et);
    const auto merge = tagmend::merge_face_tags(data.at(photo.string()));
    const auto write = tagmend::build_face_write_args(photo.string(), merge.merged, 640, 480);
    EXPECT_EQ(suite::parse_write_report(et.batch().execute(*write.args)).updated, 1U);
    const auto back = tagmend::read_face_tags_batch({photo.string()}, 50, {}, &et).at(photo.string());
    EXPECT_EQ(names_of(back.mwg_regions), (Names{"Anna", "", "Carl", kHostile}));
    EXPECT_EQ(names_of(back.acdsee_regions), (Names{"Anna", "", "Carl", kHostile}));
}

TEST(FaceTags, WritesAreDescribedByWhatReadsBack)
{
    const testing_kit::TempFolder folder;
    const auto photo = testing_kit::make_photo(folder.path(), "p.png", [] {
        testing_kit::PhotoSpec spec;
        spec.format = testing_kit::PhotoFormat::Png;
        return spec;
    }());
    tagmend::ExiftoolLocator locator;
    tagmend::FaceExiftool et{locator};
    // A name with a line break and a leading "#" travels in a value file, structures included.
    const std::string lines = "#two\nlines";
    const std::vector<tagmend::FaceRegion> regions{{"Anna", 0.5, 0.5, 0.2, 0.2, "Face", "mwg"},
                                                   {"Anna", 0.2, 0.2, 0.1, 0.1, "Face", "mwg"},
                                                   {"", 0.8, 0.8, 0.1, 0.1, "Face", "mwg"},
                                                   {lines, 0.5, 0.9, 0.1, 0.1, "Pet", "mwg"}};
    const auto result = tagmend::write_face_tags(et, photo.string(), regions, 64, 48, {true, true, true, true});
    EXPECT_TRUE(result.written) << result.message;
    EXPECT_EQ(result.description,
              "MWG: 4 regions; MP: 4 regions; ACDSee: 4 regions; IPTC PersonInImage: 3 names; dc:Subject: +2 names");
    EXPECT_EQ(testing_kit::read_list(photo, "XMP-dc:Subject"), (Names{"Anna", lines}));
    EXPECT_EQ(testing_kit::read_list(photo, "XMP-mwg-rs:RegionType"), (Names{"Face", "Face", "Face", "Pet"}));

    fs::remove(photo);
    const auto failed = tagmend::write_face_tags(et, photo.string(), regions, 64, 48);
    EXPECT_FALSE(failed.written);
    EXPECT_TRUE(failed.message.starts_with("exiftool: ")) << failed.message;
    EXPECT_TRUE(failed.description.empty());
    EXPECT_EQ(tagmend::write_face_tags(et, photo.string(), {}, 64, 48).message, "no regions");
}

TEST(FaceTags, AFailedSliceIsLoggedAndCountedWhole)
{
    const testing_kit::TempFolder empty;
    tagmend::ExiftoolLocator nowhere{tagmend::ExiftoolSearchPlaces{empty.path(), "", {}, {}}};
    std::vector<std::string> lines;
    std::vector<std::size_t> counted;
    const auto data = tagmend::read_face_tags_batch(
        {"/x/a.jpg", "/x/b.jpg", "/x/c.jpg"}, 2, [&](std::size_t done, std::size_t) { counted.push_back(done); },
        nullptr, &nowhere, [&](suite::ExiftoolLogLevel, const std::string& line) { lines.push_back(line); });
    EXPECT_EQ(lines, (std::vector<std::string>{"read_face_tags_batch error at offset 0: exiftool not found",
                                               "read_face_tags_batch error at offset 2: exiftool not found"}));
    EXPECT_EQ(counted, (std::vector<std::size_t>{1, 2, 3}));
    ASSERT_EQ(data.size(), 3U);
    EXPECT_TRUE(data.at("/x/b.jpg").read_failed);
    EXPECT_EQ(data.at("/x/b.jpg").filepath, "/x/b.jpg");
}

} // namespace

namespace {

// Returns the photo's face structures as ExifTool reads them ("-struct"), group names dropped.
nlohmann::json face_structures(const fs::path& photo)
{
    const auto run = testing_kit::run_exiftool(
        {"-j", "-struct", "-XMP-mwg-rs:RegionInfo", "-XMP-MP:RegionInfoMP", "-XMP-iptcExt:PersonInImage", photo.string()});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    return nlohmann::json::parse(run.out).at(0);
}

// Writes face data as a phone, a catalogue and a desktop program leave it.
void write_other_programs_faces(const fs::path& photo, bool named)
{
    const std::string phone_region =
        "{Area={X=0.5,Y=0.5,W=0.2,H=0.2,Unit=normalized},Type=Face,Rotation=0.25,Extensions={"
        "XMP-apple-fi:AngleInfoYaw=0,XMP-apple-fi:AngleInfoRoll=270,XMP-apple-fi:ConfidenceLevel=812,"
        "XMP-apple-fi:FaceID=5}}";
    std::vector<std::string> args{"-q", "-overwrite_original"};
    if (named) {
        args.push_back("-XMP-mwg-rs:RegionInfo={AppliedToDimensions={W=640,H=480,Unit=pixel},RegionList=[" + phone_region +
                       ",{Area={X=0.2,Y=0.2,W=0.1,H=0.1,Unit=normalized},Name=Anna,Type=Face},"
                       "{Area={X=0.8,Y=0.2,W=0.1,H=0.1,Unit=normalized},Name=Rex,Type=Pet,"
                       "Extensions={XMP-apple-fi:FaceID=9}}]}");
        args.push_back("-XMP-MP:RegionInfoMP={Regions=[{PersonDisplayName=Anna,Rectangle=0.15|, 0.15|, 0.1|, 0.1,"
                       "PersonEmailDigest=d1g35t},{PersonDisplayName=Bob,Rectangle=0.6|, 0.6|, 0.2|, 0.2}]}");
    } else {
        args.push_back("-XMP-mwg-rs:RegionInfo={AppliedToDimensions={W=640,H=480,Unit=pixel},RegionList=[" + phone_region +
                       "]}");
    }
    args.push_back("-XMP-iptcExt:PersonInImage=Carl");
    args.push_back(photo.string());
    const auto run = testing_kit::run_exiftool(args);
    ASSERT_EQ(run.exit_code, 0) << run.err;
}

// Reads, merges and writes one photo's faces as the face run does; returns the write's result.
tagmend::FaceWriteResult sync_faces(tagmend::FaceExiftool& et, const fs::path& photo)
{
    const auto data = tagmend::read_face_tags_batch({photo.string()}, 50, {}, &et);
    const auto& tags = data.at(photo.string());
    EXPECT_FALSE(tags.read_failed);
    const auto merge = tagmend::merge_face_tags(tags);
    return tagmend::write_face_tags(et, photo.string(), merge.merged, tags.image_w, tags.image_h,
                                    {true, false, true, true}, &tags);
}

TEST(FaceTags, OtherProgramsMembersRegionsAndNamesSurviveAWriteAndASecondRunWritesNothing)
{
    const testing_kit::TempFolder folder;
    const auto photo = testing_kit::make_photo(folder.path(), "p.jpg");
    write_other_programs_faces(photo, true);
    tagmend::ExiftoolLocator locator;
    tagmend::FaceExiftool et{locator};

    const auto result = sync_faces(et, photo);
    ASSERT_TRUE(result.written) << result.message;
    const auto after = face_structures(photo);
    const auto& mwg = after.at("RegionInfo").at("RegionList");
    ASSERT_EQ(mwg.size(), 4U); // the three regions, then Bob from the MP list
    EXPECT_EQ(mwg[0].at("Extensions"),
              (nlohmann::json{{"XMP-apple-fi:AngleInfoRoll", 270}, {"XMP-apple-fi:AngleInfoYaw", 0},
                              {"XMP-apple-fi:ConfidenceLevel", 812}, {"XMP-apple-fi:FaceID", 5}}));
    EXPECT_EQ(mwg[0].at("Rotation"), 0.25);
    EXPECT_FALSE(mwg[0].contains("Name"));
    EXPECT_EQ(mwg[2].at("Type"), "Pet");
    EXPECT_EQ(mwg[2].at("Name"), "Rex");
    EXPECT_EQ(mwg[2].at("Extensions"), (nlohmann::json{{"XMP-apple-fi:FaceID", 9}}));
    EXPECT_EQ(mwg[3].at("Name"), "Bob");
    const auto& mp = after.at("RegionInfoMP").at("Regions");
    ASSERT_EQ(mp.size(), 4U);
    EXPECT_EQ(mp[1].at("PersonEmailDigest"), "d1g35t");
    EXPECT_EQ(mp[1].at("Rectangle"), "0.15, 0.15, 0.1, 0.1");
    // The region names in order, then the name no region carries.
    EXPECT_EQ(after.at("PersonInImage"), (nlohmann::json{"Anna", "Rex", "Bob", "Carl"}));

    const auto modified = fs::last_write_time(photo);
    const auto again = sync_faces(et, photo);
    EXPECT_TRUE(again.unchanged) << again.message;
    EXPECT_FALSE(again.written);
    EXPECT_EQ(fs::last_write_time(photo), modified);
}

TEST(FaceTags, UnnamedPhoneRegionsAloneNeverCauseAWriteNorEmptyPersonInImage)
{
    const testing_kit::TempFolder folder;
    const auto photo = testing_kit::make_photo(folder.path(), "phone.jpg");
    write_other_programs_faces(photo, false);
    const auto before = face_structures(photo);
    const auto modified = fs::last_write_time(photo);
    tagmend::ExiftoolLocator locator;
    tagmend::FaceExiftool et{locator};

    const auto result = sync_faces(et, photo);
    EXPECT_TRUE(result.unchanged) << result.message;
    EXPECT_EQ(fs::last_write_time(photo), modified);
    EXPECT_EQ(face_structures(photo), before);
    EXPECT_EQ(before.at("PersonInImage"), nlohmann::json::array({"Carl"}));
}

TEST(FaceWriteArgs, PersonInImageKeepsNamesNoRegionCarriesAndIsNeverEmptied)
{
    using tagmend::FaceRegion;
    const std::vector<FaceRegion> regions{FaceRegion{"Anna", 0.5, 0.5, 0.1, 0.1}, FaceRegion{"", 0.2, 0.2, 0.1, 0.1},
                                          FaceRegion{"bob", 0.8, 0.8, 0.1, 0.1}};
    EXPECT_EQ(tagmend::person_in_image_names(regions, {"Carl", "Bob", "Anna", "Dora"}),
              (Names{"Anna", "bob", "Carl", "Dora"}));
    EXPECT_EQ(tagmend::person_in_image_names({FaceRegion{"", 0.2, 0.2, 0.1, 0.1}}, {"Carl"}), Names{"Carl"});
    // Without names at all, PersonInImage is not written, so it is never emptied.
    const auto unnamed = tagmend::build_face_write_args("/p.jpg", {FaceRegion{"", 0.2, 0.2, 0.1, 0.1}}, 10, 10,
                                                        {false, false, true, false});
    ASSERT_TRUE(unnamed.args.has_value());
    for (const auto& arg : unnamed.args->commands().front()) {
        EXPECT_FALSE(arg.starts_with("-XMP-iptcExt:PersonInImage")) << arg;
    }
}

} // namespace
