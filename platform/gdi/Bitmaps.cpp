#include "platform/gdi/Bitmaps.h"

#include "platform/base/WinError.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

struct CDibSection {
    BITMAPINFOHEADER header;
    std::vector<BYTE> bits;
};

// Handles are the objects' addresses, but every use goes through the table,
// so that a stale or foreign handle is refused instead of followed.
class CGdiObjectTable {
public:
    HBITMAP Add(std::unique_ptr<CDibSection> bitmap)
    {
        std::lock_guard lock(m_mutex);
        const auto handle = reinterpret_cast<HBITMAP>(bitmap.get());
        m_bitmaps.emplace(handle, std::move(bitmap));
        return handle;
    }

    bool Remove(HGDIOBJ object)
    {
        std::lock_guard lock(m_mutex);
        return m_bitmaps.erase(static_cast<HBITMAP>(object)) != 0;
    }

    bool Describe(HGDIOBJ object, BITMAP& out)
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_bitmaps.find(static_cast<HBITMAP>(object));
        if (found == m_bitmaps.end())
            return false;
        CDibSection& bitmap = *found->second;
        out.bmType = 0;
        out.bmWidth = bitmap.header.biWidth;
        out.bmHeight = std::abs(bitmap.header.biHeight);
        out.bmWidthBytes = static_cast<LONG>(DibRowPitch(bitmap.header.biWidth, bitmap.header.biBitCount));
        out.bmPlanes = 1;
        out.bmBitsPixel = bitmap.header.biBitCount;
        out.bmBits = bitmap.bits.data();
        return true;
    }

private:
    std::mutex m_mutex;
    std::unordered_map<HBITMAP, std::unique_ptr<CDibSection>> m_bitmaps;
};

CGdiObjectTable& Objects()
{
    static CGdiObjectTable table;
    return table;
}

} // namespace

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
    const HBITMAP handle = Objects().Add(std::move(bitmap));
    if (bits != nullptr)
        *bits = pixels;
    return handle;
}

BOOL DeleteObject(HGDIOBJ object)
{
    return object != nullptr && Objects().Remove(object) ? TRUE : FALSE;
}

int GetObjectW(HGDIOBJ object, int size, LPVOID buffer)
{
    BITMAP description;
    if (object == nullptr || !Objects().Describe(object, description))
        return 0;
    if (buffer == nullptr)
        return static_cast<int>(sizeof(BITMAP));
    if (size < static_cast<int>(sizeof(BITMAP)))
        return 0;
    std::memcpy(buffer, &description, sizeof(BITMAP));
    return static_cast<int>(sizeof(BITMAP));
}
