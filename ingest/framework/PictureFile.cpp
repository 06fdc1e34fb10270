/*
 * Loads a picture file and scales it through a memory device context into a bitmap whose handle
 * passes to the caller; each failure checked here returns null and leaves no handle behind.
 */
#include "ingest/framework/PictureFile.h"

#include "platform/base/WinError.h"
#include "platform/gdi/Bitmaps.h"
#include "platform/gdi/CImage.h"
#include "platform/gdi/DeviceContext.h"

HBITMAP CreateStretchedPicture(const CString& path, int width, int height)
{
    if (width <= 0 || height <= 0)
        return nullptr;
    CImage picture;
    if (FAILED(picture.Load(path)))
        return nullptr;
    BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // A negative height makes the first row in memory the top one.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = static_cast<WORD>(picture.GetBPP());
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    const HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap == nullptr)
        return nullptr;
    const HDC dc = CreateCompatibleDC(nullptr);
    if (dc == nullptr) {
        DeleteObject(bitmap);
        return nullptr;
    }
    const HGDIOBJ old = SelectObject(dc, bitmap);
    SetStretchBltMode(dc, COLORONCOLOR);
    picture.StretchBlt(dc, 0, 0, width, height, 0, 0, picture.GetWidth(), picture.GetHeight(), SRCCOPY);
    // The bitmap must leave the device context before it is returned, because DeleteObject fails
    // on a bitmap that is still selected.
    SelectObject(dc, old);
    DeleteDC(dc);
    return bitmap;
}
