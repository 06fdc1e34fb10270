/*
 * Tests CImage and the picture readers and writers beneath it. Pictures come from ffmpeg, from
 * libjpeg or from bytes laid out by hand, and results are compared with ffmpeg's own decode, with
 * the known source pixels or with a second copy. Damaged input goes both straight to a decoder,
 * with a sink that shows whether pixels were asked for, and through CImage::Load, which must fail
 * and leave a null image. The last tests cover ownership, row order and drawing of attached and
 * created bitmaps.
 */
#include "platform/gdi/CImage.h"

#include "platform/gdi/ImageCodecs.h"
#include "platform/gdi/tests/Sections.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestMedia.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <jpeglib.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 37; // odd, so that 24-bit rows carry padding
constexpr int kHeight = 21;

// A picture with colour gradients and, with `alpha`, a left-to-right alpha ramp.
std::filesystem::path MakeImage(const CTempDir& dir, const std::string& name, const std::string& pixelFormat,
    bool alpha, const std::string& filterTail = {})
{
    // Over 37 columns the ramp runs from 0 to 36 * 7 = 252 without wrapping. Column 0 is fully
    // transparent, which gives LargestDifference its pixels whose colour does not count.
    const std::string a = alpha ? "X*7" : "255";
    std::vector<std::string> command { "ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
        "color=black:s=" + std::to_string(kWidth) + "x" + std::to_string(kHeight) + ":r=1:d=1,format=rgba", "-vf",
        "geq=r='X*6':g='Y*12':b='128+X-Y':a='" + a + "'" + filterTail };
    command.insert(command.end(), { "-frames:v", "1", "-pix_fmt", pixelFormat, (dir.Path() / name).string() });
    RunTestProgram(command, dir.Path() / (name + ".log"));
    return dir.Path() / name;
}

// Widens byte by byte, which gives the right path for ASCII names such as the tests use.
std::u16string Wide(const std::filesystem::path& path)
{
    const std::string s = path.string();
    return std::u16string(s.begin(), s.end());
}

// The largest difference of a colour byte between the image and ffmpeg's
// decode (bgr24 or bgra), alpha included; a fully transparent pixel's colour
// does not count.
int LargestDifference(const CImage& image, const std::string& reference)
{
    const int bytes = image.GetBPP() / 8;
    EXPECT_EQ(reference.size(), static_cast<size_t>(image.GetWidth() * image.GetHeight() * bytes));
    // The check above records the failure but does not stop, so this return keeps the loop from
    // reading past a short reference. 999 exceeds any difference of two bytes and so any
    // tolerance.
    if (reference.size() != static_cast<size_t>(image.GetWidth() * image.GetHeight() * bytes))
        return 999;
    int largest = 0;
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x) {
            // The image steps by its pitch, which includes padding and may be negative; the
            // reference is packed, with rows of exactly width * bytes.
            const BYTE* p = static_cast<const BYTE*>(image.GetBits()) + y * image.GetPitch() + x * bytes;
            const auto* q = reinterpret_cast<const BYTE*>(reference.data()) + (y * image.GetWidth() + x) * bytes;
            if (bytes == 4) {
                // Alpha is compared before the transparent pixel is skipped, so a wrong alpha
                // still counts there.
                largest = std::max(largest, std::abs(p[3] - q[3]));
                if (q[3] == 0)
                    continue;
            }
            for (int c = 0; c < 3; ++c)
                largest = std::max(largest, std::abs(p[c] - q[c]));
        }
    return largest;
}

// The file with its rows turned over and its height negated: the same
// picture stored top-down.
void WriteTopDownCopy(const std::filesystem::path& from, const std::filesystem::path& to)
{
    std::string file = ReadWholeFile(from);
    // Copies the four bytes out because the header fields are not aligned: the file header is 14
    // bytes long, which puts the width at 18 and the height at 22.
    auto word = [&](size_t at) {
        DWORD v;
        std::memcpy(&v, file.data() + at, 4);
        return v;
    };
    const DWORD offset = word(10);
    const LONG width = static_cast<LONG>(word(18));
    const LONG height = static_cast<LONG>(word(22));
    // The casts to BYTE stop a negative char from spreading its sign bits into the result.
    const WORD bits = static_cast<WORD>(static_cast<BYTE>(file[28]) | static_cast<BYTE>(file[29]) << 8);
    const size_t pitch = DibRowPitch(width, bits);
    std::string flipped = file;
    // Whole rows move, padding included: with 21 rows, new row 0 comes from stored row 20. The
    // source must be bottom-up, with a positive height.
    for (LONG y = 0; y < height; ++y)
        std::memcpy(flipped.data() + offset + y * pitch, file.data() + offset + (height - 1 - y) * pitch, pitch);
    const LONG negative = -height;
    std::memcpy(flipped.data() + 22, &negative, 4);
    WriteWholeFile(to, flipped);
}

} // namespace

TEST(CImageFiles, LoadGivesTheDepthByAlphaAndFfmpegsPixels)
{
    CTempDir dir;
    struct CCase {
        const char* name;
        const char* pixelFormat;
        bool alphaSource;
        int bpp;
        int tolerance;
        std::string filterTail;
    } cases[] = {
        { "rgb.png", "rgb24", false, 24, 0, {} },
        { "rgba.png", "rgba", true, 32, 0, {} },
        { "palette.png", "pal8", false, 24, 0, {} },
        { "grey.png", "gray", false, 24, 0, {} },
        // 16 bits narrow to 8 by scaling; ffmpeg rounds a little differently.
        { "deep.png", "rgb48be", false, 24, 1, {} },
        { "deepalpha.png", "rgba64be", true, 32, 1, {} },
        { "greyalpha.png", "ya8", true, 32, 0, {} },
        { "b24.bmp", "bgr24", false, 24, 0, {} },
        { "b32.bmp", "bgra", true, 32, 0, {} },
        { "b8.bmp", "pal8", false, 24, 0, {} },
        { "b1.bmp", "monob", false, 24, 0, {} },
        // The two decoders' inverse transforms and colour conversions differ
        // a little; full-resolution chroma keeps upsampling out of it.
        { "photo.jpg", "yuvj444p", false, 24, 3, {} },
        { "gif.gif", "pal8", true, 32, 0,
            ",split[a][b];[a]palettegen=reserve_transparent=1[p];[b][p]paletteuse=alpha_threshold=128" },
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = MakeImage(dir, c.name, c.pixelFormat, c.alphaSource, c.filterTail);
        CImage image;
        ASSERT_EQ(image.Load(Wide(file).c_str()), S_OK);
        EXPECT_EQ(image.GetBPP(), c.bpp);
        EXPECT_EQ(image.HasAlphaChannel(), c.bpp == 32);
        EXPECT_EQ(image.GetWidth(), kWidth);
        EXPECT_EQ(image.GetHeight(), kHeight);
        EXPECT_EQ(image.GetPitch(), static_cast<int>(DibRowPitch(kWidth, static_cast<WORD>(c.bpp))));
        // The reference is asked for in the byte order of the loaded image, BGR or BGRA, so that
        // the bytes compare one to one.
        const std::string reference = DecodeReferenceFrames(dir.Path(), file, c.bpp == 32 ? "bgra" : "bgr24");
        EXPECT_LE(LargestDifference(image, reference), c.tolerance);
    }
}

TEST(CImageFiles, ATopDownBmpReadsAsItsBottomUpOriginal)
{
    CTempDir dir;
    for (const char* format : { "bgr24", "pal8" }) {
        const auto original = MakeImage(dir, std::string(format) + ".bmp", format, false);
        const auto topDown = dir.Path() / (std::string(format) + "-topdown.bmp");
        WriteTopDownCopy(original, topDown);
        CImage a, b;
        ASSERT_EQ(a.Load(Wide(original).c_str()), S_OK);
        ASSERT_EQ(b.Load(Wide(topDown).c_str()), S_OK);
        ASSERT_EQ(b.GetHeight(), kHeight);
        // Only the 111 colour bytes of each row are compared; the padding byte that fills it to
        // 112 is not part of the picture.
        for (int y = 0; y < kHeight; ++y)
            EXPECT_EQ(std::memcmp(static_cast<const BYTE*>(a.GetBits()) + y * a.GetPitch(),
                          static_cast<const BYTE*>(b.GetBits()) + y * b.GetPitch(), kWidth * 3),
                0)
                << format << " row " << y;
    }
}

namespace {

// A BMP of `bits` per pixel, `width` × 2, whose rows hold the palette
// indexes given (top row first); a 12-byte core header with 3-byte palette
// entries, or the 40-byte one with 4-byte entries.
std::string HandMadeBmp(int bits, int width, bool core, const std::vector<std::vector<int>>& rows,
    const std::vector<std::array<BYTE, 3>>& palette)
{
    const size_t headerSize = core ? 12 : 40;
    const size_t entry = core ? 3 : 4;
    const size_t pitch = DibRowPitch(width, static_cast<WORD>(bits));
    // Pixels follow the 14-byte file header, the info header and the palette. With four colours
    // that is 14 + 40 + 16 = 70, or 14 + 12 + 12 = 38 for the core header.
    const size_t offset = 14 + headerSize + entry * palette.size();
    std::string file(offset + pitch * rows.size(), '\0');
    // Writes the low n bytes of v, lowest first, as BMP fields are stored.
    auto put = [&](size_t at, DWORD v, int n) {
        for (int i = 0; i < n; ++i)
            file[at + i] = static_cast<char>(v >> (8 * i));
    };
    file[0] = 'B';
    file[1] = 'M';
    put(2, static_cast<DWORD>(file.size()), 4);
    put(10, static_cast<DWORD>(offset), 4);
    put(14, static_cast<DWORD>(headerSize), 4);
    // The core header holds width and height in 16 bits each, which moves the later fields
    // forward.
    if (core) {
        put(18, width, 2);
        put(20, static_cast<DWORD>(rows.size()), 2);
        put(22, 1, 2);
        put(24, bits, 2);
    } else {
        put(18, width, 4);
        put(22, static_cast<DWORD>(rows.size()), 4);
        put(26, 1, 2);
        put(28, bits, 2);
        // The colour count tells a reader that the palette is shorter than the depth allows;
        // without it, 4 bits would imply 16 entries. The core header has no such field.
        put(46, static_cast<DWORD>(palette.size()), 4);
    }
    for (size_t i = 0; i < palette.size(); ++i)
        for (int c = 0; c < 3; ++c)
            file[14 + headerSize + entry * i + c] = static_cast<char>(palette[i][c]);
    for (size_t r = 0; r < rows.size(); ++r) {
        const size_t stored = offset + (rows.size() - 1 - r) * pitch; // bottom-up
        for (size_t x = 0; x < rows[r].size(); ++x) {
            // Pixels fill a byte from its high bits down. At 4 bits, x = 0 shifts by 4 and x = 1
            // by 0; at 1 bit, x = 8 opens the second byte with a shift of 7. The OR relies on the
            // file starting out as zeros.
            const size_t bit = x * bits;
            file[stored + bit / 8] = static_cast<char>(file[stored + bit / 8] | rows[r][x] << (8 - bits - bit % 8));
        }
    }
    return file;
}

} // namespace

TEST(CImageFiles, BmpsOfOneAndFourBitsAndTheOldHeaderRead)
{
    const std::vector<std::array<BYTE, 3>> palette = { { 0, 0, 0 }, { 255, 0, 0 }, { 0, 255, 0 }, { 10, 20, 30 } };
    struct CCase {
        int bits;
        bool core;
        std::vector<std::vector<int>> rows;
    } cases[] = {
        { 4, false, { { 0, 1, 2, 3, 2 }, { 3, 3, 1, 0, 9 } } }, // 9: beyond the palette, black
        { 4, true, { { 3, 2, 1 }, { 1, 2, 3 } } },
        { 1, true, { { 1, 0, 1, 1, 0, 0, 1, 0, 1 }, { 0, 1, 0, 0, 1, 1, 0, 1, 0 } } },
        { 1, false, { { 0, 1 }, { 1, 0 } } },
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + (c.core ? " core" : ""));
        // The widths 5, 3, 9 and 2 make rows end inside a byte: nine 1-bit pixels use one bit of a
        // second byte, five 4-bit ones half of a third.
        const int width = static_cast<int>(c.rows[0].size());
        const std::string file = HandMadeBmp(c.bits, width, c.core, c.rows, palette);
        CDecodedImage image;
        ASSERT_TRUE(DecodeBmp(reinterpret_cast<const BYTE*>(file.data()), file.size(), SinkInto(image)));
        ASSERT_EQ(image.width, width);
        ASSERT_EQ(image.height, 2);
        EXPECT_FALSE(image.alpha);
        const CImageView view = image.View();
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < width; ++x) {
                const int index = c.rows[static_cast<size_t>(y)][static_cast<size_t>(x)];
                const std::array<BYTE, 3> expected = index < 4 ? palette[static_cast<size_t>(index)] : std::array<BYTE, 3> {};
                const BYTE* p = view.top + y * view.pitch + x * 3;
                EXPECT_EQ((std::array<BYTE, 3> { p[0], p[1], p[2] }), expected) << x << "," << y;
            }
    }
}

namespace {

// The CRC-32 that PNG chunks carry, computed bit by bit. In the inner loop 0u - (crc & 1) is all
// ones when the low bit is set and 0 otherwise, so the polynomial is applied without a branch.
DWORD Crc32(const BYTE* data, size_t size)
{
    DWORD crc = 0xFFFFFFFF;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320 & (0u - (crc & 1)));
    }
    return ~crc;
}

// Highest byte first, as PNG and JPEG store numbers: 65535 in 4 bytes becomes 00 00 FF FF. The
// bytes must already exist, as nothing is appended.
void PutBe(std::string& s, size_t at, DWORD v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        s[at + i] = static_cast<char>(v >> (8 * (bytes - 1 - i)));
}

void PutLe(std::string& s, size_t at, DWORD v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        s[at + i] = static_cast<char>(v >> (8 * i));
}

// Files whose headers claim a picture far above the bound.
std::string HugePng(std::string file)
{
    PutBe(file, 16, 65535, 4); // IHDR width and height
    PutBe(file, 20, 65535, 4);
    // The checksum covers the chunk's type and its 13 data bytes, 17 from offset 12. It is made to
    // match again so that the refusal comes from the size and not from a bad checksum.
    PutBe(file, 29, Crc32(reinterpret_cast<const BYTE*>(file.data()) + 12, 17), 4);
    return file;
}

std::string HugeJpeg(std::string file)
{
    // Looks for the frame header, whose marker lies in C0 to CF; C4, C8 and CC in that range are
    // no frame headers. After the marker come two length bytes and one for precision, so height is
    // at i + 5 and width at i + 7. The bound keeps those writes inside the file.
    for (size_t i = 2; i + 9 < file.size(); ++i)
        if (static_cast<BYTE>(file[i]) == 0xFF && (static_cast<BYTE>(file[i + 1]) & 0xF0) == 0xC0
            && file[i + 1] != '\xC4' && file[i + 1] != '\xC8' && file[i + 1] != '\xCC') {
            PutBe(file, i + 5, 65535, 2); // frame height and width
            PutBe(file, i + 7, 65535, 2);
            break;
        }
    return file;
}

std::string HugeGif(std::string file)
{
    // Just the logical screen grows; the frame inside keeps its size, so the claim to refuse is
    // the screen's.
    PutLe(file, 6, 65535, 2); // the screen
    PutLe(file, 8, 65535, 2);
    return file;
}

std::string HugeBmp(std::string file)
{
    // Width and height of the 40-byte header; the pixel data stays as short as it was.
    PutLe(file, 18, 65535, 4);
    PutLe(file, 22, 65535, 4);
    return file;
}

} // namespace

TEST(CImageFiles, DamagedTruncatedAndHugeFilesAreRefusedBeforeAnyPixelsAreAsked)
{
    CTempDir dir;
    struct CCase {
        const char* name;
        const char* pixelFormat;
        bool (*decode)(const BYTE*, size_t, const ImageSink&);
        std::string (*huge)(std::string);
    } cases[] = {
        { "t.png", "rgb24", DecodePng, HugePng },
        { "t.jpg", "yuvj420p", DecodeJpeg, HugeJpeg },
        { "t.gif", "pal8", DecodeGif, HugeGif },
        { "t.bmp", "bgr24", DecodeBmp, HugeBmp },
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string whole = ReadWholeFile(MakeImage(dir, c.name, c.pixelFormat, false));
        auto bytes = [](const std::string& s) { return reinterpret_cast<const BYTE*>(s.data()); };
        CDecodedImage decoded;
        // The untouched file must decode first, otherwise the refusals below would prove nothing
        // about the damage.
        ASSERT_TRUE(c.decode(bytes(whole), whole.size(), SinkInto(decoded)));

        bool asked = false;
        // Returning null declines the picture, so the flag is what tells a decoder that refused
        // the header from one that asked for memory and was turned down.
        const ImageSink recording = [&](LONG, LONG, bool) -> BYTE* {
            asked = true;
            return nullptr;
        };
        // A huge header never reaches the sink, and is refused at once.
        const std::string huge = c.huge(whole);
        // The time limit spans the direct decode and the load through CImage, so that work in
        // proportion to the claimed 65535 x 65535 pixels would show.
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(c.decode(bytes(huge), huge.size(), recording));
        EXPECT_FALSE(asked);
        WriteWholeFile(dir.Path() / "huge", huge);
        CImage hugeImage;
        EXPECT_EQ(hugeImage.Load(Wide(dir.Path() / "huge").c_str()), E_FAIL);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));

        // Cut anywhere, the file fails; through CImage it leaves a null image.
        for (size_t cut : { size_t { 10 }, whole.size() / 2, whole.size() - 3 }) {
            // The cuts fall in the header, in the middle and just before the end. The last is the
            // strictest: for the JPEG it takes the two-byte end marker and one byte more.
            const std::string part = whole.substr(0, cut);
            CDecodedImage ignored;
            EXPECT_FALSE(c.decode(bytes(part), part.size(), SinkInto(ignored))) << "cut at " << cut;
            WriteWholeFile(dir.Path() / "cut", part);
            CImage image;
            EXPECT_EQ(image.Load(Wide(dir.Path() / "cut").c_str()), E_FAIL);
            EXPECT_TRUE(image.IsNull());
        }
    }
}

namespace {

// A progressive JPEG of libjpeg's own scan script: a gradient, so that the
// file stays small while every scan walks the whole picture.
std::string ProgressiveJpeg(int width, int height)
{
    jpeg_compress_struct cinfo {};
    jpeg_error_mgr error {};
    // The standard handler ends the process on a fatal error, which is enough for a picture the
    // test makes itself.
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // The defaults depend on the input colour space, so that is set first; the progressive script
    // replaces the default scans and must be in place before compression starts.
    jpeg_set_defaults(&cinfo);
    jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row(static_cast<size_t>(width) * 3);
    while (cinfo.next_scanline < cinfo.image_height) {
        // Each channel climbs with the row at its own rate: in row 8, column 0 the three samples
        // are 1, 2 and 3. Values above 255 wrap in the cast, so row 0 starts again from 0 at
        // column 2048.
        for (size_t i = 0; i < row.size(); ++i)
            row[i] = static_cast<JSAMPLE>((i / 3 + cinfo.next_scanline * (i % 3 + 1)) / 8);
        JSAMPROW pointer = row.data();
        // Writing a line advances next_scanline, which is what ends the loop.
        jpeg_write_scanlines(&cinfo, &pointer, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // The bytes are copied before the free. jpeg_mem_dest allocated the buffer with malloc and
    // leaves it to the caller, also after the compressor is destroyed.
    std::string file(reinterpret_cast<const char*>(buffer), size);
    std::free(buffer);
    return file;
}

// The file with its smallest scan (marker, header and data) repeated.
std::string WithSmallestScanRepeated(const std::string& file, int times)
{
    // The chosen scan is [first, end); end == 0 means that none has been found yet.
    size_t first = 0, end = 0;
    for (size_t at = file.find("\xFF\xDA"); at != std::string::npos; at = file.find("\xFF\xDA", at + 2)) {
        // A scan runs up to the next real marker. Within its data FF 00 stands for a plain FF byte
        // and FF D0 to FF D7 are restart markers, so the mask F8 and the zero test step over both.
        size_t stop = at + 2;
        while (stop + 1 < file.size()
            && !(file[stop] == '\xFF' && file[stop + 1] != '\0' && (static_cast<BYTE>(file[stop + 1]) & 0xF8) != 0xD0))
            ++stop;
        // The smallest scan adds the fewest bytes per repeat, which keeps the file small for the
        // number of scans it holds.
        if (end == 0 || stop - at < end - first) {
            first = at;
            end = stop;
        }
    }
    // This part already ends with one copy, so the loop starts at 1 and adds times - 1 more. If no
    // scan was found, end is 0 and the file comes back unchanged.
    std::string repeated = file.substr(0, end);
    for (int i = 1; i < times; ++i)
        repeated += file.substr(first, end - first);
    return repeated + file.substr(end);
}

} // namespace

// A progressive JPEG that repeats one scan thousands of times is refused at
// once; the progressive files encoders write still read.
TEST(CImageFiles, AJpegOfMoreScansThanEncodersWriteIsRefusedAtOnce)
{
    CTempDir dir;
    // A large picture makes each scan costly: 4096 * 2048 is 8,388,608 pixels, so walking them for
    // 3000 scans would far outlast the limit of a second.
    const std::string progressive = ProgressiveJpeg(4096, 2048);
    auto bytes = [](const std::string& s) { return reinterpret_cast<const BYTE*>(s.data()); };
    CDecodedImage decoded;
    ASSERT_TRUE(DecodeJpeg(bytes(progressive), progressive.size(), SinkInto(decoded)));
    EXPECT_EQ(decoded.width, 4096);
    // Nineteen extra scans must still read, which keeps the bound on scans from being set too
    // tight.
    const std::string some = WithSmallestScanRepeated(progressive, 20);
    EXPECT_TRUE(DecodeJpeg(bytes(some), some.size(), SinkInto(decoded)));

    const std::string hostile = WithSmallestScanRepeated(progressive, 3000);
    WriteWholeFile(dir.Path() / "scans.jpg", hostile);
    const auto start = std::chrono::steady_clock::now();
    CImage image;
    EXPECT_EQ(image.Load(Wide(dir.Path() / "scans.jpg").c_str()), E_FAIL);
    EXPECT_TRUE(image.IsNull());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << hostile.size();
}

TEST(CImageFiles, WhatIsNoPictureFileFailsWithoutWaiting)
{
    CTempDir dir;
    const auto fifo = dir.Path() / "fifo.png";
    // Opening a pipe for reading normally blocks until a writer comes, and none does here; a Load
    // that simply opened the path would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    WriteWholeFile(dir.Path() / "text.png", "not a picture at all");
    CImage image;
    for (const auto& path : { fifo, dir.Path() / "missing.png", dir.Path() / "text.png", dir.Path() }) {
        EXPECT_EQ(image.Load(Wide(path).c_str()), E_FAIL) << path;
        EXPECT_TRUE(image.IsNull());
    }
}

TEST(CImageFiles, SavedPicturesReadBackAndTheExtensionChoosesTheEncoder)
{
    CTempDir dir;
    for (int bpp : { 24, 32 }) {
        CImage image;
        ASSERT_TRUE(image.Create(19, 7, bpp, bpp == 32 ? CImage::createAlphaChannel : 0));
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 19; ++x) {
                auto* p = static_cast<BYTE*>(image.GetPixelAddress(x, y));
                // No channel wraps at 19x7: the largest values are 234, 210, 108 and 252. Column 0
                // gets alpha 0 but keeps its green, so a writer that drops the colour under
                // transparent pixels fails the byte comparison below.
                p[0] = static_cast<BYTE>(x * 13);
                p[1] = static_cast<BYTE>(y * 35);
                p[2] = static_cast<BYTE>(x * y);
                if (bpp == 32)
                    p[3] = static_cast<BYTE>(x * 14);
            }
        // The upper-case name checks that the extension is matched without regard to case.
        for (const char* name : { "out.png", "out.BMP" }) {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(bpp));
            const auto path = dir.Path() / name;
            ASSERT_EQ(image.Save(Wide(path).c_str()), S_OK);
            CImage back;
            ASSERT_EQ(back.Load(Wide(path).c_str()), S_OK);
            ASSERT_EQ(back.GetBPP(), bpp);
            for (int y = 0; y < 7; ++y)
                EXPECT_EQ(std::memcmp(static_cast<const BYTE*>(back.GetBits()) + y * back.GetPitch(),
                              static_cast<const BYTE*>(image.GetBits()) + y * image.GetPitch(), 19 * (bpp / 8)),
                    0);
        }
        // ffmpeg reads our PNG as we wrote it.
        const std::string reference = DecodeReferenceFrames(dir.Path(), dir.Path() / "out.png", bpp == 32 ? "bgra" : "bgr24");
        EXPECT_EQ(LargestDifference(image, reference), 0);

        // JPEG holds no alpha, so the 32-bit picture also comes back with 24 bits.
        const auto jpeg = dir.Path() / "out.jpg";
        ASSERT_EQ(image.Save(Wide(jpeg).c_str()), S_OK);
        CImage photo;
        ASSERT_EQ(photo.Load(Wide(jpeg).c_str()), S_OK);
        EXPECT_EQ(photo.GetBPP(), 24);
        EXPECT_EQ(photo.GetWidth(), 19);

        const auto tiff = dir.Path() / "out.tif";
        EXPECT_EQ(image.Save(Wide(tiff).c_str()), E_FAIL);
        // An extension with no encoder has to be refused before the file is created, or an empty
        // file would be left behind.
        EXPECT_FALSE(std::filesystem::exists(tiff));
    }
    CImage empty;
    EXPECT_EQ(empty.Save(Wide(dir.Path() / "empty.png").c_str()), E_FAIL);
    EXPECT_EQ(empty.Save(Wide(dir.Path() / "no-folder" / "x.png").c_str()), E_FAIL);
}

TEST(CImageBitmaps, CreatedPicturesAreTopDownAndAttachedBottomUpOnesStepBackwards)
{
    CImage image;
    ASSERT_TRUE(image.Create(5, -3, 32, CImage::createAlphaChannel));
    EXPECT_EQ(image.GetHeight(), 3);
    EXPECT_EQ(image.GetPitch(), 20);
    // An alpha channel needs 32 bits. The refused call also drops the picture that the image held
    // before, so it is null afterwards.
    EXPECT_FALSE(image.Create(5, 3, 24, CImage::createAlphaChannel));
    EXPECT_TRUE(image.IsNull());

    // A bottom-up section: its last stored row is the picture's top.
    BITMAPINFO info {};
    info.bmiHeader.biWidth = 3;
    info.bmiHeader.biHeight = 2;
    info.bmiHeader.biBitCount = 24;
    void* bits = nullptr;
    const HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bitmap, nullptr);
    // Three 24-bit pixels take 9 bytes, padded to 12, so offset 12 is the start of the second
    // stored row.
    static_cast<BYTE*>(bits)[DibRowPitch(3, 24)] = 0xAB; // first pixel of the top row
    image.Attach(bitmap);
    // GetBits gives the top row, here the last one stored, and the negative pitch steps back from
    // it; address arithmetic with y * pitch thus works for both row orders.
    EXPECT_EQ(image.GetPitch(), -static_cast<int>(DibRowPitch(3, 24)));
    EXPECT_EQ(*static_cast<const BYTE*>(image.GetBits()), 0xAB);
    EXPECT_EQ(static_cast<HBITMAP>(image), bitmap);
    // Detach gives the bitmap back to the caller, who must then delete it; the last check shows
    // that the image had not freed it.
    EXPECT_EQ(image.Detach(), bitmap);
    EXPECT_TRUE(image.IsNull());
    EXPECT_TRUE(DeleteObject(bitmap));
}

// Attach takes compatible bitmaps and 16-bit sections too, and tells the
// sections apart.
TEST(CImageBitmaps, AttachTakesAnyBitmapAndTellsSectionsApart)
{
    CImage image;
    EXPECT_FALSE(image.IsDIBSection());
    ASSERT_TRUE(image.Create(2, 2, 32));
    EXPECT_TRUE(image.IsDIBSection());

    const HDC memory = CreateCompatibleDC(nullptr);
    ASSERT_NE(memory, nullptr);
    const HBITMAP compatible = CreateCompatibleBitmap(memory, 3, 2);
    DeleteDC(memory);
    ASSERT_NE(compatible, nullptr);
    image.Attach(compatible);
    EXPECT_FALSE(image.IsDIBSection());
    EXPECT_EQ(image.GetBPP(), 32);
    EXPECT_EQ(image.GetWidth(), 3);
    EXPECT_NE(image.GetBits(), nullptr);

    void* bits = nullptr;
    const HBITMAP section = CreateTestSection(3, 2, 16, &bits);
    ASSERT_NE(section, nullptr);
    image.Attach(section); // the compatible bitmap is freed
    // The delete fails because attaching the section has already freed the bitmap held before.
    EXPECT_FALSE(DeleteObject(compatible));
    EXPECT_TRUE(image.IsDIBSection());
    EXPECT_EQ(image.GetBPP(), 16);
    // Three 16-bit pixels take 6 bytes, padded to 8.
    EXPECT_EQ(image.GetPitch(), static_cast<int>(DibRowPitch(3, 16)));
    EXPECT_EQ(image.GetBits(), bits);
}

TEST(CImageBitmaps, DrawsOntoAContextThroughItsOwnMemoryContext)
{
    CImage source;
    ASSERT_TRUE(source.Create(4, 4, 24));
    // Byte 2 of a BGR pixel is red: the left two columns get 200 and the right two 40.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            static_cast<BYTE*>(source.GetPixelAddress(x, y))[2] = static_cast<BYTE>(x < 2 ? 200 : 40);
    CImage target;
    ASSERT_TRUE(target.Create(8, 4, 32));
    const HDC dc = target.GetDC();
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(target.GetDC(), dc); // nested calls share it
    // One release for two GetDC calls leaves the context in use, so the drawing below still works;
    // the second release gives it up.
    target.ReleaseDC();
    EXPECT_TRUE(source.BitBlt(dc, 0, 0));
    SetStretchBltMode(dc, HALFTONE);
    // Shrinking 4x4 to 2x2 puts each 2x2 block wholly within one colour, so the averages are
    // exactly 200 and 40.
    EXPECT_TRUE(source.StretchBlt(dc, 4, 0, 2, 2));
    target.ReleaseDC();
    auto red = [&](int x, int y) { return static_cast<const BYTE*>(target.GetPixelAddress(x, y))[2]; };
    EXPECT_EQ(red(1, 3), 200);
    EXPECT_EQ(red(3, 0), 40);
    EXPECT_EQ(red(4, 0), 200); // halftone averages each 2x2 block
    EXPECT_EQ(red(5, 1), 40);
    EXPECT_EQ(red(6, 0), 0);  // outside the stretched area
}
