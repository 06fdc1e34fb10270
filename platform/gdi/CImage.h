#pragma once
// ATL's CImage: a picture held in a DIB section, loaded from and saved to
// image files, drawn onto device contexts through its own memory context.
//
// The pictures it makes (Create, Load) are top-down DIB sections: GetBits
// points to the top row and GetPitch is the signed step to the next row
// below it, positive for them and negative for a bottom-up DIB section
// attached from elsewhere. Loaded pictures are 32 bits with straight
// (not premultiplied) alpha when the file has alpha, else 24 bits.

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"
#include "platform/gdi/DeviceContext.h"

class CImage {
public:
    static constexpr DWORD createAlphaChannel = 0x01;

    CImage() = default;
    ~CImage();
    CImage(const CImage&) = delete;
    CImage& operator=(const CImage&) = delete;

    // A zeroed 24- or 32-bit picture (the alpha flag only with 32 bits); a
    // picture held before is destroyed first. The height's sign is ignored.
    BOOL Create(int width, int height, int bitsPerPixel, DWORD flags = 0);
    void Destroy();
    bool IsNull() const { return m_bitmap == nullptr; }

    // BMP, PNG, JPEG or GIF, told by the file's content. E_FAIL for a file
    // that is missing, not a regular file, damaged, truncated, of another
    // format or above the size bound (docs/platform-gdi.md); the image is
    // then null.
    HRESULT Load(LPCWSTR path);
    // The encoder by the name's extension: .png, .bmp or .dib, .jpg, .jpeg,
    // .jpe or .jfif; E_FAIL for another one or when the file cannot be
    // written. The file is replaced whole or not at all.
    HRESULT Save(LPCWSTR path) const;

    // The picture's memory context; nested calls share it, and the last
    // ReleaseDC frees it.
    HDC GetDC() const;
    void ReleaseDC() const;

    void* GetBits();
    const void* GetBits() const;
    int GetPitch() const { return m_nPitch; }
    int GetBPP() const { return m_nBPP; }
    int GetWidth() const { return m_nWidth; }
    int GetHeight() const { return m_nHeight; }
    bool HasAlphaChannel() const { return m_bHasAlpha; }
    void* GetPixelAddress(int x, int y);

    // Takes any bitmap as it is: a DIB section of either row order, or a
    // compatible or device-dependent bitmap (its pixels are reachable as
    // well); the image frees it from then on. A picture held before is
    // destroyed.
    void Attach(HBITMAP bitmap);
    // True when the bitmap held was made as a DIB section (CreateDIBSection,
    // Create, Load), false for a compatible or device-dependent one.
    bool IsDIBSection() const;
    // Hands the bitmap back; the image is null.
    HBITMAP Detach();
    operator HBITMAP() const { return m_bitmap; }

    BOOL BitBlt(HDC target, int x, int y, DWORD rop = SRCCOPY) const;
    BOOL BitBlt(HDC target, int x, int y, int width, int height, int srcX, int srcY, DWORD rop = SRCCOPY) const;
    BOOL StretchBlt(HDC target, int x, int y, int width, int height, DWORD rop = SRCCOPY) const;
    BOOL StretchBlt(HDC target, int x, int y, int width, int height, int srcX, int srcY, int srcWidth, int srcHeight,
        DWORD rop = SRCCOPY) const;

private:
    bool Adopt(HBITMAP bitmap, bool alpha);

    HBITMAP m_bitmap { nullptr };
    BYTE* m_pTop { nullptr };
    int m_nPitch { 0 };
    int m_nBPP { 0 };
    int m_nWidth { 0 };
    int m_nHeight { 0 };
    bool m_bHasAlpha { false };
    mutable HDC m_dc { nullptr };
    mutable int m_nDCRefs { 0 };
};
