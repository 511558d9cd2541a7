#include "suite/file_type.hpp"

#include "testing/temp_folder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>

namespace {

using namespace std::string_literals;
using suite::FileType;

// Returns an "ftyp" box of the major brand and the compatible brands.
std::string ftyp(const std::string& major, const std::string& compatible)
{
    const std::string body = "ftyp" + major + "\0\0\0\0"s + compatible;
    const auto size = static_cast<char>(body.size() + 4);
    return "\0\0\0"s + size + body;
}

TEST(FileType, FirstBytesDecide)
{
    const struct {
        std::string name;
        std::string head;
        FileType expected;
    } cases[] = {
        {"JPEG", "\xFF\xD8\xFF\xE0\x00\x10JFIF"s, FileType::jpeg},
        {"PNG", "\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR"s, FileType::png},
        {"TIFF little-endian", "II\x2A\0\x08\0\0\0"s, FileType::tiff},
        {"TIFF big-endian", "MM\0\x2A\0\0\0\x08"s, FileType::tiff},
        {"BigTIFF little-endian", "II\x2B\0\x08\0\0\0"s, FileType::bigtiff},
        {"BigTIFF big-endian", "MM\0\x2B\0\x08\0\0"s, FileType::bigtiff},
        {"HEIC", ftyp("heic", "mif1heic"), FileType::heif},
        {"HEIF by a compatible brand", ftyp("msf1", "isommif1"), FileType::heif},
        {"AVIF", ftyp("avif", "mif1miaf"), FileType::heif},
        {"MP4 video", ftyp("isom", "isomiso2avc1mp41"), FileType::other},
        {"QuickTime video", ftyp("qt  ", "qt  "), FileType::other},
        {"RIFF video", "RIFF\x39\xEA\x2A\x38WAVEIDIT"s, FileType::other},
        {"SVG", "<svg xmlns=\"http://www.w3.org/2000/svg\">"s, FileType::other},
        {"PDF", "%PDF-1.4\n"s, FileType::other},
        {"two JPEG bytes", "\xFF\xD8"s, FileType::other},
        {"empty", ""s, FileType::other},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(suite::file_type_of_bytes(c.head), c.expected) << c.name;
    }
}

TEST(FileType, NamesDoNotCount)
{
    testing_kit::TempFolder folder;
    const auto heic_named_jpg = folder.path() / "photo.jpg";
    std::ofstream{heic_named_jpg, std::ios::binary} << ftyp("heic", "mif1heic");
    const auto jpeg_named_heic = folder.path() / "photo.heic";
    std::ofstream{jpeg_named_heic, std::ios::binary} << "\xFF\xD8\xFF\xE1"s;
    EXPECT_EQ(suite::file_type_of(heic_named_jpg.string()), FileType::heif);
    EXPECT_EQ(suite::file_type_of(jpeg_named_heic.string()), FileType::jpeg);
    EXPECT_EQ(suite::file_type_of((folder.path() / "missing.jpg").string()), std::nullopt);
    EXPECT_EQ(suite::file_type_of(folder.path().string()), std::nullopt) << "a folder is not a file";
}

TEST(FileType, FileHeadGivesTheFirstBytesOfARegularFile)
{
    testing_kit::TempFolder folder;
    const auto file = folder.path() / "photo.jpg";
    std::ofstream{file, std::ios::binary} << "\xFF\xD8\xFF\xE1\0\x10"s;
    EXPECT_EQ(suite::file_head(file.string(), 3), "\xFF\xD8\xFF"s);
    EXPECT_EQ(suite::file_head(file.string(), 64), "\xFF\xD8\xFF\xE1\0\x10"s) << "a shorter file comes whole";
    EXPECT_EQ(suite::file_head((folder.path() / "missing.jpg").string(), 64), std::nullopt);
    EXPECT_EQ(suite::file_head(folder.path().string(), 64), std::nullopt) << "a folder is not a file";
}

TEST(FileType, RawCameraNames)
{
    const std::pair<const char*, bool> cases[] = {
        {"/p/IMG_1.CR2", true}, {"/p/a.nef", true}, {"/p/a.Arw", true}, {"/p/a.dng", true},
        {"/p/a.raf", true},     {"/p/a.RW2", true}, {"/p/a.jpg", false}, {"/p/dng", false},
        {"/p/a.dng.jpg", false}, {"/p/a.tif", false}, {"/p/.nef", false},
    };
    for (const auto& [name, raw] : cases) {
        EXPECT_EQ(suite::is_raw_camera_file(name), raw) << name;
    }
}

} // namespace
