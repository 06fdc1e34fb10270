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
    if (header.biSize != sizeof(BITMAPINFOHEADER) || header.biPlanes != 1 || header.biCompression != BI_RGB)
        return false;
    if (header.biBitCount != 24 && header.biBitCount != 32)
        return false;
    if (header.biWidth <= 0 || header.biHeight == 0 || header.biHeight == std::numeric_limits<LONG>::min())
        return false;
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
    const LONG stored = header.biHeight < 0 ? rowFromTop : rows - 1 - rowFromTop;
    return bits + static_cast<size_t>(stored) * DibRowPitch(header.biWidth, header.biBitCount);
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD)
{
    if (bits != nullptr)
        *bits = nullptr;
    if (info == nullptr || usage != DIB_RGB_COLORS || section != nullptr || !IsSupportedDib(info->bmiHeader)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto bitmap = std::make_unique<CDibSection>();
    bitmap->header = info->bmiHeader;
    bitmap->header.biSizeImage = DibImageSize(info->bmiHeader);
    bitmap->bits.assign(bitmap->header.biSizeImage, 0);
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
    // A font still selected somewhere goes from the table at once; the
    // context keeps drawing with its face until another font replaces it.
    if (const CFontObject* font = objects.FindFont(object))
        return font->stock || objects.RemoveFont(object) ? TRUE : FALSE;
    const CDibSection* bitmap = objects.FindBitmap(object);
    // A bitmap still selected into a context stays, as on Windows.
    if (bitmap == nullptr || bitmap->selectedInto != nullptr)
        return FALSE;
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
    description.bmHeight = std::abs(bitmap->header.biHeight);
    description.bmWidthBytes = static_cast<LONG>(DibRowPitch(bitmap->header.biWidth, bitmap->header.biBitCount));
    description.bmPlanes = 1;
    description.bmBitsPixel = bitmap->header.biBitCount;
    description.bmBits = bitmap->bits.data();
    std::memcpy(buffer, &description, sizeof(BITMAP));
    return static_cast<int>(sizeof(BITMAP));
}
