// Sub-picture units: each field's run-length codes decode back to the
// 2-bit picture, whatever the run lengths; the control sequence places the
// picture from line 2 with the given colours; an oversized unit fails the build.

#include "makerlibs/calvex/CSubPictureUnit.h"
#include "makerlibs/calvex/tests/CalvexTestSupport.h"
#include "makerlibs/calvex/walk/DvdSubPicture.h"

#include "platform/base/TextConv.h"
#include "platform/testing/TempDir.h"

#include <gtest/gtest.h>

namespace {

// The codes are read from offset at up to end, and one list of pixel values is returned per line
// of the field, so index 0 is the field's first line and not the picture's second.
std::vector<std::vector<int>> DecodeField(const std::vector<BYTE>& unit, size_t at, size_t end, DWORD width)
{
    return DecodeSubPictureField(unit, at, end, width);
}

// Numbers in a unit are stored high byte first. The caller must make sure that at + 1 is still
// inside the unit.
WORD At16(const std::vector<BYTE>& unit, size_t at) { return static_cast<WORD>((unit[at] << 8) | unit[at + 1]); }

TEST(CalvexSubPictureTest, FieldsDecodeBackToThePicture)
{
    constexpr DWORD kWidth = 720;
    constexpr DWORD kLines = 6;
    // Runs of each code length: 1-3, 4-15, 16-63, 64-255, and to the end of a line.
    const std::vector<std::vector<std::pair<int, int>>> rows = {
        { { 1, 1 }, { 2, 2 }, { 3, 3 }, { 714, 0 } },
        { { 4, 1 }, { 15, 2 }, { 16, 3 }, { 63, 1 }, { 622, 0 } },
        { { 64, 2 }, { 255, 3 }, { 256, 1 }, { 145, 2 } },
        { { 720, 3 } },
        { { 719, 0 }, { 1, 3 } },
        { { 300, 1 }, { 420, 0 } },
    };
    std::vector<BYTE> pixels((kWidth / 4) * kLines, 0);
    std::vector<std::vector<int>> expected;
    for (DWORD y = 0; y < kLines; ++y) {
        std::vector<int> line;
        for (const auto& [count, value] : rows[y])
            line.insert(line.end(), count, value);
        ASSERT_EQ(line.size(), kWidth);
        for (DWORD x = 0; x < kWidth; ++x)
            pixels[y * (kWidth / 4) + x / 4] |= static_cast<BYTE>(line[x] << (6 - 2 * (x % 4)));
        expected.push_back(line);
    }
    CSubPictureImage image;
    image.pixels = pixels.data();
    image.width = kWidth;
    image.lines = kLines;
    image.bytesPerLine = kWidth / 4;
    // One byte per pixel value, the background lowest: 0x0302010F is packed into the nibbles
    // 0x321F. The contrast 0x0F0F0F00 becomes 0xFFF0 in the same way, with a fully transparent
    // background.
    image.colour = 0x03020100 | 0x0F;
    image.contrast = 0x0F0F0F00;
    const std::vector<BYTE> unit = EncodeSubPictureUnit(image);
    ASSERT_GT(unit.size(), 4u);
    EXPECT_EQ(At16(unit, 0), unit.size());
    const size_t control = At16(unit, 2);

    // The control sequence: forced start, colours, contrasts, area, field offsets, end.
    size_t at = control + 4;
    EXPECT_EQ(unit[at++], 0x00);
    ASSERT_EQ(unit[at++], 0x03);
    EXPECT_EQ(At16(unit, at), 0x321F); // emphasis 2, emphasis 1, pattern, background
    at += 2;
    ASSERT_EQ(unit[at++], 0x04);
    EXPECT_EQ(At16(unit, at), 0xFFF0);
    at += 2;
    ASSERT_EQ(unit[at++], 0x05);
    const BYTE* area = unit.data() + at;
    EXPECT_EQ(((area[0] << 4) | (area[1] >> 4)), 0);
    EXPECT_EQ((((area[1] & 0x0F) << 8) | area[2]), 719);
    EXPECT_EQ(((area[3] << 4) | (area[4] >> 4)), 2);
    EXPECT_EQ((((area[4] & 0x0F) << 8) | area[5]), 2 + 6 - 1);
    at += 6;
    ASSERT_EQ(unit[at++], 0x06);
    const size_t top = At16(unit, at);
    const size_t bottom = At16(unit, at + 2);
    EXPECT_EQ(unit[at + 4], 0xFF);

    // The top field has to end where the bottom one begins, and the bottom field where the control
    // sequence begins.
    const auto even = DecodeField(unit, top, bottom, kWidth);
    const auto odd = DecodeField(unit, bottom, control, kWidth);
    ASSERT_EQ(even.size(), 3u);
    // The bottom field's range runs up to the control sequence, so a further decoded line at its
    // end is allowed.
    ASSERT_GE(odd.size(), 3u);
    for (DWORD y = 0; y < kLines; ++y)
        EXPECT_EQ(y % 2 == 0 ? even[y / 2] : odd[y / 2], expected[y]) << "line " << y;

    // The whole unit, read as the disc's readers read it.
    const CDvdSubPicture picture = DecodeSubPictureUnit(unit);
    ASSERT_TRUE(picture.valid);
    EXPECT_EQ(picture.top, 2);
    EXPECT_EQ(picture.right, 719);
    EXPECT_EQ(picture.lines, expected);
}

TEST(CalvexSubPictureTest, AnOversizedUnitFailsTheBuild)
{
    CTempDir temp;
    CTestMedia media;
    media.folder = temp.Path();
    media.frames = 15;
    CTestStream video;
    video.units = MakeVideoUnits(media, "noise");
    // Alternating pixels need a code per pixel: far beyond what one unit may hold.
    CTestSubPicture noise;
    // 0x1B holds the values 0, 1, 2 and 3, so no two neighbouring pixels are alike, even across
    // bytes. At 4 bits for a run of one, a line takes 360 bytes instead of the 180 it has
    // unpacked.
    noise.pixels.assign(180 * noise.lines, 0x1B);

    DVDVHANDLE instance = 0, vts = 0, vob = 0, title = 0, pgc = 0;
    ASSERT_EQ(Dvdv_Initialize(&instance), DVDV_OK);
    const DvdvVtsAttributes attributes = TitleAttributes(false, false, "none", false);
    ASSERT_EQ(Dvdv_AddVts(instance, &attributes, &vts), DVDV_OK);
    ASSERT_EQ(DvdvVts_AddVob(vts, &vob), DVDV_OK);
    const DvdvVideoDescription description = VideoDescription(false, false);
    ASSERT_EQ(DvdvVob_SetVideoStream(vob, &CTestStream::Read, &video, &description), DVDV_OK);
    // Adding the stream succeeds, because the picture is read and encoded only during the build.
    // That is why the size error comes from Dvdv_Build.
    ASSERT_EQ(DvdvVob_AddSubPictureStream(vob, &CTestSubPicture::Read, &noise, nullptr), DVDV_OK);
    ASSERT_EQ(DvdvVts_AddTitle(vts, &title), DVDV_OK);
    ASSERT_EQ(DvdvTitle_AddPgc(title, &pgc), DVDV_OK);
    ASSERT_EQ(DvdvPgc_AddPrograms(pgc, vob), DVDV_OK);
    std::u16string folder;
    Utf8ToUtf16((temp.Path() / "disc").string(), folder);
    EXPECT_EQ(Dvdv_Build(instance, folder.c_str(), nullptr, nullptr), DVDV_E_TOO_LARGE);
    EXPECT_TRUE(NoVideoTsLeft(temp.Path() / "disc"));
    // The failed build must leave the instance able to end normally. It ends here, while the local
    // streams it was given still exist.
    EXPECT_EQ(Dvdv_Terminate(instance), DVDV_OK);
}

} // namespace
