// The DVD-Video image on its own: laid out from a folder and read out in
// one pass, then listed by isoinfo and udfinfo.
#include "makerlibs/scribewell/CDvdVideoImage.h"
#include "makerlibs/scribewell/tests/ScribewellTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

// The offset enters twice because 2048 * 7 is a multiple of 256: with i * 7 alone every sector of
// a file would hold the same bytes. Adding i / 2048 makes sector 3 differ from sector 0 by 3 in
// each byte, so a swapped or repeated sector shows in a comparison.
std::string Pattern(size_t size, char seed)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(seed + i * 7 + i / 2048);
    return bytes;
}

// Reads the whole image in pieces of `piece` bytes into `path`.
void WriteImage(CDvdVideoImage& image, const std::filesystem::path& path, size_t piece = 2048)
{
    std::ofstream out(path, std::ios::binary);
    std::vector<unsigned char> buffer(piece);
    for (;;) {
        const long n = image.Read(buffer.data(), buffer.size());
        // The assertion leaves only this helper; the calling test goes on and then meets a short
        // file.
        ASSERT_GE(n, 0) << image.LastError().text;
        if (n == 0)
            break;
        out.write(reinterpret_cast<const char*>(buffer.data()), n);
    }
}

// Takes one folder through plan, read and listing, and holds the image against three witnesses:
// isoinfo for the ISO 9660 side, udfinfo for the UDF side, and the plan's own sector numbers for
// the raw bytes.
TEST(DvdVideoImage, ListsEveryFileInDvdOrderAndBothFileSystemsAgree)
{
    CTempDir temp;
    const auto folder = temp.Path() / "VIDEO_TS";
    std::filesystem::create_directory(folder);
    // Enough title sets that both directories take more than one sector,
    // an empty file, and sizes that end inside a sector.
    std::vector<std::string> names { "VIDEO_TS.IFO", "VIDEO_TS.BUP", "VIDEO_TS.VOB" };
    // 30 sets of 4 parts and the 3 names above make 123 files. The BUP is named before the VOBs,
    // so the order expected later has to come from the plan.
    for (int set = 1; set <= 30; ++set)
        for (const char* part : { "_0.IFO", "_0.BUP", "_1.VOB", "_0.VOB" }) {
            // The longest name, such as VTS_30_0.IFO, takes 12 characters and the final zero,
            // which fits in 16.
            char name[16];
            std::snprintf(name, sizeof name, "VTS_%02d%s", set, part);
            names.push_back(name);
        }
    std::map<std::string, std::string> contents;
    for (size_t i = 0; i < names.size(); ++i) {
        // Sizes run 1000, 3111, 5222 and so on. The step is 2048 + 63, and for these indexes no
        // size lands on a multiple of 2048, so every file but the empty one needs padding.
        contents[names[i]] = names[i] == "VTS_02_0.VOB" ? std::string() : Pattern(1000 + i * 2111, static_cast<char>(i));
        WriteWholeFile(folder / names[i], contents[names[i]]);
    }
    CDvdVideoImage image;
    CImageError error;
    ASSERT_TRUE(image.Plan(folder.string(), "MY_DISC_1", error)) << error.text;
    const auto path = temp.Path() / "disc.iso";
    // 5000 bytes are two sectors and 904 bytes, so Read has to stop and resume in the middle of
    // sectors, headers and files.
    WriteImage(image, path, 5000); // pieces that are not whole sectors
    EXPECT_EQ(std::filesystem::file_size(path), image.ByteCount());

    const CIsoListing iso = ListIso(temp.Path(), path);
    EXPECT_EQ(iso.volumeId, "MY_DISC_1");
    EXPECT_NE(std::find(iso.rootNames.begin(), iso.rootNames.end(), "AUDIO_TS"), iso.rootNames.end());
    ASSERT_EQ(iso.sizes.size(), names.size());
    for (const auto& [name, bytes] : contents)
        EXPECT_EQ(iso.sizes.at(name), bytes.size()) << name;
    // Within a set the order is IFO, VOBs by number, then BUP. The list stops at VTS_02_0.IFO
    // because the order of two names at one sector says nothing about the layout.
    std::vector<std::string> expected { "VIDEO_TS.IFO", "VIDEO_TS.VOB", "VIDEO_TS.BUP", "VTS_01_0.IFO",
        "VTS_01_0.VOB", "VTS_01_1.VOB", "VTS_01_0.BUP", "VTS_02_0.IFO" };
    // VTS_02_0.VOB is empty: it shares its sector number with the next file.
    EXPECT_EQ(std::vector<std::string>(iso.byExtent.begin(), iso.byExtent.begin() + 8), expected);

    // Each file's bytes lie contiguously at its sector.
    const std::string disc = ReadWholeFile(path);
    // The sector is widened to size_t before it is multiplied, so the byte offset is not worked
    // out in a narrower type.
    for (const CDvdVideoImage::CFile& file : image.Files())
        EXPECT_EQ(disc.substr(size_t { file.sector } * 2048, file.size), contents[file.name]) << file.name;

    const auto udf = ReadUdfInfo(temp.Path(), path);
    ASSERT_FALSE(udf.empty()) << ReadWholeFile(temp.Path() / "udfinfo.log");
    EXPECT_EQ(udf.at("label"), "MY_DISC_1");
    EXPECT_EQ(udf.at("blocksize"), "2048");
}

// Each case breaks a single rule and keeps the rest valid, so the result code can be tied to that
// rule. Every refusal also has to carry a text.
TEST(DvdVideoImage, RefusesFoldersItCannotWrite)
{
    CTempDir temp;
    struct Case {
        const char* what;
        std::vector<std::string> files;
        bool fifo;
        std::string label;
        DWORD result;
    };
    const Case cases[] = {
        { "no VIDEO_TS.IFO", { "VTS_01_0.IFO" }, false, "DVD", DR_RESULT_NO_FILE },
        { "a lower-case name", { "VIDEO_TS.IFO", "vts_01_0.ifo" }, false, "DVD", DR_RESULT_FAILED },
        { "a long name", { "VIDEO_TS.IFO", "VIDEO_TS_LONG.IFO" }, false, "DVD", DR_RESULT_FAILED },
        { "a FIFO", { "VIDEO_TS.IFO" }, true, "DVD", DR_RESULT_FAILED },
        { "a label with a space", { "VIDEO_TS.IFO" }, false, "MY DISC", DR_RESULT_BAD_PARAMETER },
        { "a label of 33 letters", { "VIDEO_TS.IFO" }, false, std::string(33, 'A'), DR_RESULT_BAD_PARAMETER },
    };
    // Numbers the folders, so that no case sees the files of the one before.
    int n = 0;
    for (const Case& c : cases) {
        const auto folder = temp.Path() / std::to_string(n++);
        std::filesystem::create_directory(folder);
        for (const std::string& name : c.files)
            WriteWholeFile(folder / name, "x");
        // The FIFO gets a name the walk would take, which leaves its kind as the only reason to
        // refuse it.
        if (c.fifo) {
            ASSERT_EQ(mkfifo((folder / "VTS_01_0.VOB").c_str(), 0600), 0);
        }
        CDvdVideoImage image;
        CImageError error;
        EXPECT_FALSE(image.Plan(folder.string(), c.label, error)) << c.what;
        EXPECT_EQ(error.result, c.result) << c.what;
        EXPECT_FALSE(error.text.empty()) << c.what;
    }
    CDvdVideoImage image;
    CImageError error;
    EXPECT_FALSE(image.Plan((temp.Path() / "missing").string(), "DVD", error));
    EXPECT_EQ(error.result, DR_RESULT_NO_FILE);
}

// Plans with two good files, then alters the second before anything is read. The plan holds sizes
// and places only, so the read has to notice the change itself.
TEST(DvdVideoImage, AFileThatChangesAfterThePlanFailsTheRead)
{
    CTempDir temp;
    const auto folder = temp.Path() / "VIDEO_TS";
    std::filesystem::create_directory(folder);
    WriteWholeFile(folder / "VIDEO_TS.IFO", Pattern(10000, 1));
    WriteWholeFile(folder / "VTS_01_1.VOB", Pattern(10000, 2));
    struct Case {
        const char* what;
        void (*change)(const std::filesystem::path&);
    };
    const Case cases[] = {
        { "shortened", [](const std::filesystem::path& f) { std::filesystem::resize_file(f, 100); } },
        { "removed", [](const std::filesystem::path& f) { std::filesystem::remove(f); } },
        { "a FIFO now", [](const std::filesystem::path& f) { std::filesystem::remove(f); mkfifo(f.c_str(), 0600); } },
    };
    for (const Case& c : cases) {
        WriteWholeFile(folder / "VTS_01_1.VOB", Pattern(10000, 2));
        CDvdVideoImage image;
        CImageError error;
        ASSERT_TRUE(image.Plan(folder.string(), "", error)) << error.text;
        c.change(folder / "VTS_01_1.VOB");
        // The buffer holds the whole image, so a single call reaches the changed file and has to
        // answer -1, not the count of the good bytes before it.
        std::vector<unsigned char> buffer(image.ByteCount());
        EXPECT_EQ(image.Read(buffer.data(), buffer.size()), -1) << c.what;
        EXPECT_EQ(image.LastError().result, DR_RESULT_READ_ERROR) << c.what;
        // Without this the next round could open a leftover FIFO for writing, which blocks until a
        // reader comes.
        std::filesystem::remove(folder / "VTS_01_1.VOB");
    }
}

} // namespace
