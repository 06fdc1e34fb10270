// BMP files: the 14-byte file header, then an information header of the
// core (12 bytes), Windows (40) or later (52 to 124) kind. Read: 1, 4, 8,
// 24 and 32 bits, uncompressed (32 bits also with bit fields), either row
// order. Written: a 40-byte header, bottom-up rows, 24 or 32 bits.

#include "platform/gdi/ImageCodecs.h"

#include "platform/gdi/Bitmaps.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// Compression values that announce channel masks; ReadLayout takes them at 32 bits only.
constexpr DWORD kBiBitFields = 3;
constexpr DWORD kBiAlphaBitFields = 6;

// Put together byte by byte, so neither the alignment of p nor the machine's byte order matters.
// The top byte is cast first because shifting it as an int could reach the sign bit.
DWORD Word32(const BYTE* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<DWORD>(p[3]) << 24); }
WORD Word16(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }

// One channel of a 32-bit pixel through its mask, scaled to 8 bits.
BYTE Channel(DWORD pixel, DWORD mask)
{
    // Without this a zero mask would give a shift by 32 and a division by zero below.
    if (mask == 0)
        return 0;
    const int shift = std::countr_zero(mask);
    const int bits = std::popcount(mask >> shift);
    // Kept in 64 bits because a mask of many bits times 255 overflows 32.
    const ULONGLONG value = (pixel & mask) >> shift;
    const ULONGLONG top = (1ULL << bits) - 1;
    // Adding half of top rounds to nearest. With mask 0x7C00 the shift is 10 and top is 31, so a
    // value of 16 gives (4080 + 15) / 31 = 132, and 31 gives 255.
    return static_cast<BYTE>((value * 255 + top / 2) / top);
}

// What ReadLayout finds for DecodeBmp to use. Offsets count from the start of the file, and the
// masks keep these defaults for 32-bit files without bit fields.
struct CBmpLayout {
    LONG width { 0 };
    LONG height { 0 }; // of the picture, always positive
    bool topDown { false };
    int bits { 0 };
    size_t pixelOffset { 0 };
    size_t pitch { 0 };
    size_t paletteOffset { 0 };
    // Stays 0 for 24 and 32 bits, which are decoded without a palette.
    int paletteEntries { 0 };
    int paletteEntrySize { 4 };
    DWORD masks[4] { 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000 }; // red, green, blue, alpha
};

// Checks every size and offset against the file, so that the pixel loops can read without checks
// of their own. On false the layout may be partly filled and must not be used.
bool ReadLayout(const BYTE* data, size_t size, CBmpLayout& layout)
{
    // These 26 bytes cover the two fields read next and a whole core header.
    if (size < 14 + 12)
        return false;
    const DWORD offBits = Word32(data + 10);
    const DWORD headerSize = Word32(data + 14);
    const BYTE* h = data + 14;
    DWORD compression = 0;
    DWORD colorsUsed = 0;
    if (headerSize == 12) {
        layout.width = Word16(h + 4);
        layout.height = static_cast<SHORT>(Word16(h + 6));
        if (Word16(h + 8) != 1)
            return false;
        layout.bits = Word16(h + 10);
        layout.paletteEntrySize = 3;
    } else if (headerSize >= 40 && headerSize <= 124) {
        // The fields below, and any masks inside the header, lie within this size.
        if (size < 14 + static_cast<size_t>(headerSize))
            return false;
        layout.width = static_cast<LONG>(Word32(h + 4));
        layout.height = static_cast<LONG>(Word32(h + 8));
        if (Word16(h + 12) != 1)
            return false;
        layout.bits = Word16(h + 14);
        compression = Word32(h + 16);
        colorsUsed = Word32(h + 32);
    } else {
        return false;
    }
    // The lowest LONG has no positive counterpart, so it must go before std::abs sees it.
    if (layout.height == std::numeric_limits<LONG>::min() || layout.width <= 0 || layout.height == 0)
        return false;
    // The sign holds the row order and is lost on the next line.
    layout.topDown = layout.height < 0;
    layout.height = std::abs(layout.height);
    if (!IsImageSizeAllowed(static_cast<ULONGLONG>(layout.width), static_cast<ULONGLONG>(layout.height)))
        return false;

    size_t afterHeader = 14 + headerSize;
    switch (layout.bits) {
    case 1:
    case 4:
    case 8:
        if (compression != BI_RGB)
            return false;
        // Zero colours used means the full palette of the depth. A larger count is cut to it: 1000
        // at 4 bits becomes 16.
        layout.paletteEntries = colorsUsed != 0 ? static_cast<int>(std::min<DWORD>(colorsUsed, 1u << layout.bits))
                                                : 1 << layout.bits;
        // Example for the limit below: a 4-bit core file has its palette at byte 26. If its pixels
        // start at byte 50, the 24 bytes between hold 8 entries of 3 bytes, not 16.
        layout.paletteOffset = afterHeader;
        // Writers may keep a shorter palette than the depth allows (core
        // headers cannot say so): the pixels' offset tells what is there.
        if (offBits >= layout.paletteOffset)
            layout.paletteEntries = std::min<int>(layout.paletteEntries,
                static_cast<int>((offBits - layout.paletteOffset) / static_cast<size_t>(layout.paletteEntrySize)));
        // DecodeBmp checks an index against the entry count alone, so the whole palette must lie
        // inside the file.
        if (layout.paletteEntries == 0
            || layout.paletteOffset + static_cast<size_t>(layout.paletteEntries) * layout.paletteEntrySize > size)
            return false;
        break;
    case 24:
        if (compression != BI_RGB)
            return false;
        break;
    case 32:
        if (compression == kBiBitFields || compression == kBiAlphaBitFields) {
            // The masks follow a 40-byte header; later headers hold them.
            const int count = compression == kBiAlphaBitFields ? 4 : 3;
            // Both cases come to byte 54: just behind a 40-byte header, or at offset 40 within a
            // longer one.
            const size_t at = headerSize == 40 ? afterHeader : 14 + 40;
            if (at + 4 * static_cast<size_t>(count) > size)
                return false;
            for (int i = 0; i < 3; ++i)
                layout.masks[i] = Word32(data + at + 4 * i);
            // A header of 56 bytes or more has room for the fourth mask, and its size was checked
            // above. Otherwise the alpha mask is 0 and the picture decodes to 24 bits.
            layout.masks[3] = count == 4 || headerSize >= 56 ? Word32(data + at + 12) : 0;
        } else if (compression != BI_RGB) {
            return false;
        }
        break;
    default:
        return false;
    }
    layout.pitch = DibRowPitch(layout.width, static_cast<WORD>(layout.bits));
    // Comparing the offset first keeps the subtraction below from wrapping, and the product is
    // taken in 64 bits.
    layout.pixelOffset = offBits;
    // Every row must be there before anything is allocated.
    return layout.pixelOffset <= size
        && static_cast<ULONGLONG>(layout.pitch) * static_cast<ULONGLONG>(layout.height) <= size - layout.pixelOffset;
}

// Turns a row counted from the top into its place in the file. In a bottom-up picture of 10 rows,
// row 0 is stored row 9. The row must be within the height.
const BYTE* StoredRow(const BYTE* data, const CBmpLayout& layout, LONG rowFromTop)
{
    const LONG stored = layout.topDown ? rowFromTop : layout.height - 1 - rowFromTop;
    return data + layout.pixelOffset + static_cast<size_t>(stored) * layout.pitch;
}

void PutLe32(std::vector<BYTE>& out, DWORD v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<BYTE>(v >> (8 * i)));
}

} // namespace

// Parses the headers, settles whether there is alpha, asks the sink for a buffer and fills it from
// the top row down in blue, green, red order. A null buffer from the sink ends the decoding with
// false.
bool DecodeBmp(const BYTE* data, size_t size, const ImageSink& sink)
{
    CBmpLayout layout;
    if (data == nullptr || size < 2 || data[0] != 'B' || data[1] != 'M' || !ReadLayout(data, size, layout))
        return false;

    // A 32-bit file has alpha when its header gives an alpha mask and some
    // pixel uses it: writers that leave the fourth byte 0 mean no alpha.
    bool alpha = false;
    // This must be settled before the sink is called, since it decides between 24 and 32 bits of
    // output. The loops stop at the first pixel with alpha.
    if (layout.bits == 32 && layout.masks[3] != 0) {
        for (LONG y = 0; y < layout.height && !alpha; ++y) {
            const BYTE* row = StoredRow(data, layout, y);
            for (LONG x = 0; x < layout.width && !alpha; ++x)
                alpha = (Word32(row + 4 * x) & layout.masks[3]) != 0;
        }
    }
    BYTE* pixels = sink(layout.width, layout.height, alpha);
    if (pixels == nullptr)
        return false;
    // The sink's buffer must have rows of exactly this pitch.
    const size_t outPitch = DibRowPitch(layout.width, alpha ? 32 : 24);
    const int outBytes = alpha ? 4 : 3;
    const BYTE* palette = data + layout.paletteOffset;
    for (LONG y = 0; y < layout.height; ++y) {
        const BYTE* row = StoredRow(data, layout, y);
        BYTE* out = pixels + static_cast<size_t>(y) * outPitch;
        for (LONG x = 0; x < layout.width; ++x, out += outBytes) {
            switch (layout.bits) {
            case 1:
            case 4:
            case 8: {
                const int perByte = 8 / layout.bits;
                // The leftmost pixel sits in the highest bits. At 4 bits, x = 3 reads byte 1 with
                // shift 8 - 4 * 2 = 0, the low half; x = 2 gets shift 4, the high half.
                const int shift = 8 - layout.bits * (1 + x % perByte);
                const int index = (row[x / perByte] >> shift) & ((1 << layout.bits) - 1);
                // An index beyond the palette is black.
                if (index < layout.paletteEntries)
                    std::memcpy(out, palette + static_cast<size_t>(index) * layout.paletteEntrySize, 3);
                else
                    std::memset(out, 0, 3);
                break;
            }
            case 24:
                // File and output share the channel order, so the bytes go over unchanged.
                std::memcpy(out, row + 3 * x, 3);
                break;
            case 32: {
                const DWORD pixel = Word32(row + 4 * x);
                // The masks are stored red first, the output blue first, hence the reversed
                // indices.
                out[0] = Channel(pixel, layout.masks[2]);
                out[1] = Channel(pixel, layout.masks[1]);
                out[2] = Channel(pixel, layout.masks[0]);
                if (alpha)
                    out[3] = Channel(pixel, layout.masks[3]);
                break;
            }
            default:
                return false;
            }
        }
    }
    return true;
}

// Writes the headers and then the rows, last one first. False for a null picture, another depth or
// a size not allowed; `out` is then left as it was.
bool EncodeBmp(const CImageView& image, std::vector<BYTE>& out)
{
    if (image.top == nullptr || (image.bitsPerPixel != 24 && image.bitsPerPixel != 32)
        || !IsImageSizeAllowed(static_cast<ULONGLONG>(image.width), static_cast<ULONGLONG>(image.height)))
        return false;
    const DWORD pitch = DibRowPitch(image.width, static_cast<WORD>(image.bitsPerPixel));
    const DWORD imageSize = pitch * static_cast<DWORD>(image.height);
    out.clear();
    out.reserve(54 + imageSize);
    out.push_back('B');
    out.push_back('M');
    PutLe32(out, 54 + imageSize);
    PutLe32(out, 0);
    // The pixels begin right after the 14 + 40 header bytes.
    PutLe32(out, 54);
    BITMAPINFOHEADER header;
    header.biWidth = image.width;
    header.biHeight = image.height;
    header.biBitCount = static_cast<WORD>(image.bitsPerPixel);
    header.biSizeImage = imageSize;
    // Copied as it lies in memory, which relies on a little-endian machine and a struct of 40
    // bytes, as the offset 54 promises.
    const BYTE* h = reinterpret_cast<const BYTE*>(&header);
    out.insert(out.end(), h, h + sizeof header);
    const size_t rowBytes = static_cast<size_t>(image.width) * (image.bitsPerPixel / 8);
    for (LONG y = image.height - 1; y >= 0; --y) {
        // The pitch is signed: negative when the picture's own rows are stored bottom-up.
        const BYTE* row = image.top + static_cast<ptrdiff_t>(y) * image.pitch;
        // Marks where this row begins, so that clearing the fourth bytes touches this row alone.
        const size_t at = out.size();
        out.insert(out.end(), row, row + rowBytes);
        // Without alpha the fourth byte is written 0, so that it reads back as no alpha.
        if (image.bitsPerPixel == 32 && !image.alpha)
            for (size_t i = at + 3; i < out.size(); i += 4)
                out[i] = 0;
        // Pads the row to its pitch: 5 pixels of 24 bits are 15 bytes and get one more.
        out.insert(out.end(), pitch - rowBytes, 0);
    }
    return true;
}
