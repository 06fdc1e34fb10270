/*
 * Checks and measures DIB headers, finds rows in their pixels, and makes, describes and deletes
 * GDI objects. Both creation calls build a CDibSection on their own, size its zeroed pixels with
 * DibImageSize and move it into the table of CGdiObjects, which gives the handle. Creation,
 * DeleteObject and GetObjectW hold the table's lock while they use it or an object found in it.
 */
#include "platform/gdi/Bitmaps.h"

#include "platform/gdi/GdiObjects.h"

#include "platform/base/WinError.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>


bool IsSupportedDib(const BITMAPINFOHEADER& header)
{
    if (header.biSize != sizeof(BITMAPINFOHEADER) || header.biPlanes != 1)
        return false;
    const bool rgb = header.biCompression == BI_RGB && (header.biBitCount == 24 || header.biBitCount == 32);
    const bool fields = header.biCompression == BI_BITFIELDS && header.biBitCount == 16;
    if (!rgb && !fields)
        return false;
    // The lowest LONG has no positive counterpart, so std::abs could not be applied to it below.
    if (header.biWidth <= 0 || header.biHeight == 0 || header.biHeight == std::numeric_limits<LONG>::min())
        return false;
    // Multiplied in 64 bits so that a huge picture cannot wrap to a small size. The 2 GiB limit
    // then lets DibImageSize do the same product in a DWORD.
    const ULONGLONG size = static_cast<ULONGLONG>(DibRowPitch(header.biWidth, header.biBitCount))
        * static_cast<ULONGLONG>(std::abs(header.biHeight));
    return size < (1ULL << 31);
}

DWORD DibImageSize(const BITMAPINFOHEADER& header)
{
    if (!IsSupportedDib(header))
        return 0;
    return DibRowPitch(header.biWidth, header.biBitCount) * static_cast<DWORD>(std::abs(header.biHeight));
}

BYTE* PackedDibBits(BITMAPINFOHEADER* header)
{
    return reinterpret_cast<BYTE*>(header) + header->biSize;
}

const BYTE* PackedDibBits(const BITMAPINFOHEADER* header)
{
    return reinterpret_cast<const BYTE*>(header) + header->biSize;
}

const BYTE* DibScanLine(const BITMAPINFOHEADER& header, const BYTE* bits, LONG rowFromTop)
{
    const LONG rows = std::abs(header.biHeight);
    if (bits == nullptr || rowFromTop < 0 || rowFromTop >= rows)
        return nullptr;
    // Bottom-up pictures store the last row first: of 10 rows, row 0 from the top is stored row 9.
    const LONG stored = header.biHeight < 0 ? rowFromTop : rows - 1 - rowFromTop;
    return bits + static_cast<size_t>(stored) * DibRowPitch(header.biWidth, header.biBitCount);
}

namespace {

// The three colour masks follow the header; only 5-6-5 is offered.
bool HasMasks565(const BITMAPINFO* info)
{
    // Reads the twelve bytes after the header, so the caller must have them there;
    // CreateDIBSection asks only for BI_BITFIELDS headers.
    DWORD masks[3] {};
    std::memcpy(masks, reinterpret_cast<const BYTE*>(info) + info->bmiHeader.biSize, sizeof masks);
    return masks[0] == 0xF800 && masks[1] == 0x07E0 && masks[2] == 0x001F;
}

} // namespace

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD)
{
    // Cleared before the checks, so a refused call leaves null there and not an old pointer.
    if (bits != nullptr)
        *bits = nullptr;
    if (info == nullptr || usage != DIB_RGB_COLORS || section != nullptr || !IsSupportedDib(info->bmiHeader)
        || (info->bmiHeader.biCompression == BI_BITFIELDS && !HasMasks565(info))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto bitmap = std::make_unique<CDibSection>();
    bitmap->header = info->bmiHeader;
    // Computed afresh, as callers may leave biSizeImage at 0 or give another value.
    bitmap->header.biSizeImage = DibImageSize(info->bmiHeader);
    bitmap->dibSection = true;
    bitmap->bits.assign(bitmap->header.biSizeImage, 0);
    // Taken before the move below, which passes on the object's address only; the pixel memory
    // stays where it is.
    void* pixels = bitmap->bits.data();
    CGdiObjects& objects = CGdiObjects::Instance();
    std::lock_guard lock(objects.Lock());
    const HBITMAP handle = objects.AddBitmap(std::move(bitmap));
    if (bits != nullptr)
        *bits = pixels;
    return handle;
}

BOOL DeleteObject(HGDIOBJ object)
{
    CGdiObjects& objects = CGdiObjects::Instance();
    std::lock_guard lock(objects.Lock());
    if (const CSolidBrush* brush = objects.FindBrush(object))
        return brush->stock || objects.RemoveBrush(object) ? TRUE : FALSE; // the system's brushes stay
    if (const CPenObject* pen = objects.FindPen(object))
        return pen->stock || objects.RemovePen(object) ? TRUE : FALSE;
    if (objects.FindRegion(object) != nullptr)
        return objects.RemoveRegion(object) ? TRUE : FALSE;
    // A font still selected somewhere goes from the table at once; the
    // context keeps drawing with its face until another font replaces it.
    if (const CFontObject* font = objects.FindFont(object))
        return font->stock || objects.RemoveFont(object) ? TRUE : FALSE;
    // Bitmaps are looked up last. A stock one answers TRUE though it stays, a selected one answers
    // FALSE, and only the remaining ones are removed.
    const CDibSection* bitmap = objects.FindBitmap(object);
    // A bitmap still selected into a context stays, as on Windows.
    if (bitmap == nullptr || bitmap->selectedInto != nullptr || bitmap->stock)
        return bitmap != nullptr && bitmap->stock ? TRUE : FALSE;
    return objects.RemoveBitmap(object) ? TRUE : FALSE;
}

int GetObjectW(HGDIOBJ object, int size, LPVOID buffer)
{
    CGdiObjects& objects = CGdiObjects::Instance();
    std::lock_guard lock(objects.Lock());
    if (const CFontObject* font = objects.FindFont(object)) {
        if (buffer == nullptr)
            return static_cast<int>(sizeof(LOGFONTW));
        if (size < static_cast<int>(sizeof(LOGFONTW)))
            return 0;
        std::memcpy(buffer, &font->logFont, sizeof(LOGFONTW));
        return static_cast<int>(sizeof(LOGFONTW));
    }
    // Shared answer for pens and brushes: the record's size for a null buffer, whatever `size`
    // says, 0 for a short buffer, else a copy of the whole record.
    auto give = [&](const auto& record) {
        if (buffer == nullptr)
            return static_cast<int>(sizeof record);
        if (size < static_cast<int>(sizeof record))
            return 0;
        std::memcpy(buffer, &record, sizeof record);
        return static_cast<int>(sizeof record);
    };
    if (const CPenObject* pen = objects.FindPen(object)) {
        LOGPEN record;
        record.lopnStyle = pen->style;
        // The width goes into the first member of the POINT; the second stays 0.
        record.lopnWidth = POINT { pen->width, 0 };
        record.lopnColor = pen->color;
        return give(record);
    }
    if (const CSolidBrush* brush = objects.FindBrush(object)) {
        LOGBRUSH record;
        record.lbStyle = brush->hollow ? BS_NULL : BS_SOLID;
        record.lbColor = brush->hollow ? 0 : brush->color;
        return give(record);
    }
    CDibSection* bitmap = objects.FindBitmap(object);
    if (bitmap == nullptr)
        return 0;
    if (buffer == nullptr)
        return static_cast<int>(sizeof(BITMAP));
    if (size < static_cast<int>(sizeof(BITMAP)))
        return 0;
    BITMAP description;
    description.bmType = 0;
    description.bmWidth = bitmap->header.biWidth;
    // The height is reported as positive for both row orders, so it does not tell top-down from
    // bottom-up. bmBits below points at the object's own pixels, not at a copy, and is good only
    // while the bitmap exists.
    description.bmHeight = std::abs(bitmap->header.biHeight);
    description.bmWidthBytes = static_cast<LONG>(DibRowPitch(bitmap->header.biWidth, bitmap->header.biBitCount));
    description.bmPlanes = 1;
    description.bmBitsPixel = bitmap->header.biBitCount;
    description.bmBits = bitmap->bits.data();
    std::memcpy(buffer, &description, sizeof(BITMAP));
    return static_cast<int>(sizeof(BITMAP));
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits)
{
    // The limit of 16384 a side keeps the image at 16384 * 16384 * 4 = 2^30 bytes, below the size
    // at which DibImageSize would answer 0 and leave no room for the copy.
    if (width <= 0 || height <= 0 || planes != 1 || (bitsPerPixel != 1 && bitsPerPixel != 32)
        || width > 16384 || height > 16384) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto bitmap = std::make_unique<CDibSection>();
    bitmap->header.biWidth = width;
    // Top-down, so row y of the input is row y of the store and needs no flipping.
    bitmap->header.biHeight = -height;
    bitmap->header.biBitCount = 32;
    bitmap->header.biSizeImage = DibImageSize(bitmap->header);
    bitmap->bits.assign(bitmap->header.biSizeImage, 0);
    if (bits != nullptr) {
        const auto* from = static_cast<const BYTE*>(bits);
        // One-bit rows are padded to 16 bits: a width of 17 gives (32 / 16) * 2 = 4 bytes.
        const size_t pitch = bitsPerPixel == 1 ? ((static_cast<size_t>(width) + 15) / 16) * 2 : static_cast<size_t>(width) * 4;
        for (int y = 0; y < height; ++y) {
            BYTE* row = bitmap->bits.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * 4;
            const BYTE* in = from + static_cast<size_t>(y) * pitch;
            if (bitsPerPixel == 32) {
                std::memcpy(row, in, static_cast<size_t>(width) * 4);
                continue;
            }
            // The highest bit of a byte is its leftmost pixel: x = 10 tests byte 1 with mask 0x20.
            // A set bit fills blue, green and red and leaves the fourth byte 0; a clear bit keeps
            // the zeroed black.
            for (int x = 0; x < width; ++x)
                if (in[x / 8] & (0x80 >> (x % 8)))
                    std::memset(row + static_cast<size_t>(x) * 4, 0xFF, 3);
        }
    }
    CGdiObjects& objects = CGdiObjects::Instance();
    std::lock_guard lock(objects.Lock());
    return objects.AddBitmap(std::move(bitmap));
}
