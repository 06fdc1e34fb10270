/*
 * Shifts built-in colours and bitmaps by one offset per channel, kept in the g_nTint globals.
 * SetColourScheme derives the offsets from skin colour 15, so it has to run after the skin is
 * applied and before anything is tinted. TintColor and TintPixel then read them for single values,
 * and TintBitmap walks a bitmap's rows with TintPixel. The offsets are added to whatever is passed
 * in, so tinting a result again shifts it again.
 */
#include "discwright/common/ColourScheme.h"

#include "skinlib/CVekGuiDrawSkin.h"

#include "platform/gdi/Bitmaps.h"
#include "platform/gdi/CImage.h"
#include "platform/gdi/DeviceContext.h"

#include <algorithm>

int g_nColourScheme = -1;
int g_nTintR = 0;
int g_nTintG = 0;
int g_nTintB = 0;

namespace {

BYTE Clamp(int value) { return static_cast<BYTE>(std::clamp(value, 0, 255)); }

// A copy of `bitmap` in a new 32-bit DIB section held by `image`; false
// (and `image` null) when it cannot be made.
bool CopyToSection(HBITMAP bitmap, int width, int height, CImage& image)
{
    if (!image.Create(width, height, 32))
        return false;
    const HDC source = CreateCompatibleDC(nullptr);
    if (source == nullptr) {
        image.Destroy();
        return false;
    }
    // A fresh memory context holds no bitmap: `previous` is null then.
    const HGDIOBJ previous = SelectObject(source, bitmap);
    const bool copied = previous != HGDI_ERROR && BitBlt(image.GetDC(), 0, 0, width, height, source, 0, 0, SRCCOPY);
    // The && above calls GetDC only after a successful selection, so ReleaseDC is paired with it
    // under the same condition.
    if (previous != HGDI_ERROR)
        image.ReleaseDC();
    if (previous != nullptr && previous != HGDI_ERROR)
        SelectObject(source, previous);
    // The bitmap was put out of the context first, because TintBitmap deletes it after a
    // successful copy and a bitmap still selected cannot be deleted.
    DeleteDC(source);
    if (!copied)
        image.Destroy();
    return copied;
}

void TintRows32(CImage& image)
{
    BYTE* row = static_cast<BYTE*>(image.GetBits());
    for (int y = 0; y < image.GetHeight(); ++y, row += image.GetPitch()) {
        auto* pixels = reinterpret_cast<DWORD*>(row);
        for (int x = 0; x < image.GetWidth(); ++x)
            if (pixels[x] != 0 && pixels[x] != 0x00FFFFFF)
                pixels[x] = TintPixel(pixels[x]);
    }
}

void TintRows565(CImage& image)
{
    // Rows are stepped by the pitch, not the width: it includes row padding and is negative for a
    // bottom-up bitmap.
    BYTE* row = static_cast<BYTE*>(image.GetBits());
    for (int y = 0; y < image.GetHeight(); ++y, row += image.GetPitch()) {
        auto* words = reinterpret_cast<WORD*>(row);
        for (int x = 0; x < image.GetWidth(); ++x) {
            const DWORD word = words[x];
            if (word == 0 || word == 0xFFFF)
                continue;
            // Widens 5-6-5 to TintPixel's layout with the low bits zero: 0xF800 becomes 0xF80000.
            // Narrowing drops those bits again, so a red of 0x80 moved by +5 stays 0x80, while -1
            // takes it to 0x78.
            const DWORD p = TintPixel(((word & 0xF800) << 8) | ((word & 0x07E0) << 5) | ((word & 0x001F) << 3));
            words[x] = static_cast<WORD>(((p >> 8) & 0xF800) | ((p >> 5) & 0x07E0) | ((p >> 3) & 0x001F));
        }
    }
}

} // namespace

COLORREF GetSkinColor(UINT id)
{
    CVekGuiDrawSkin skin;
    COLORREF color = 0;
    if (skin.Skin() != nullptr)
        skin.Skin()->GetColor(static_cast<LONG>(id), &color);
    return color;
}

void SetColourScheme(int scheme)
{
    g_nColourScheme = scheme;
    const COLORREF skin = GetSkinColor(15);
    COLORREF reference = skin;
    if (scheme == 0)
        reference = 0x494949;
    else if (scheme == 1)
        reference = 0xE4E5E3;
    // A skin colour of 0x505050 under scheme 0 gives 0x50 - 0x49 = 7 on each channel. The offsets
    // are signed, as a skin darker than the reference makes them negative.
    g_nTintR = static_cast<int>(GetRValue(skin)) - static_cast<int>(GetRValue(reference));
    g_nTintG = static_cast<int>(GetGValue(skin)) - static_cast<int>(GetGValue(reference));
    g_nTintB = static_cast<int>(GetBValue(skin)) - static_cast<int>(GetBValue(reference));
}

COLORREF TintColor(COLORREF color)
{
    if (color == 0)
        return 0;
    return RGB(Clamp(GetRValue(color) + g_nTintR), Clamp(GetGValue(color) + g_nTintG), Clamp(GetBValue(color) + g_nTintB));
}

DWORD TintPixel(DWORD pixel)
{
    if (pixel == 0 || pixel == 0x00FFFFFF)
        return pixel;
    const int blue = static_cast<int>(pixel & 0xFF);
    const int green = static_cast<int>((pixel >> 8) & 0xFF);
    const int red = static_cast<int>((pixel >> 16) & 0xFF);
    return static_cast<DWORD>(Clamp(blue + g_nTintB)) | (static_cast<DWORD>(Clamp(green + g_nTintG)) << 8)
        | (static_cast<DWORD>(Clamp(red + g_nTintR)) << 16);
}

HBITMAP TintBitmap(HBITMAP bitmap)
{
    CImage image;
    image.Attach(bitmap);
    if (image.IsNull())
        return bitmap;
    const int depth = image.GetBPP();
    if ((depth == 32 || depth == 16) && !image.IsDIBSection()) {
        CImage section;
        if (!CopyToSection(bitmap, image.GetWidth(), image.GetHeight(), section)) {
            // Detached so that the destructor of `image` does not delete the bitmap the caller
            // gets back.
            image.Detach();
            return bitmap;
        }
        image.Destroy(); // the given bitmap is deleted
        // Ownership moves from `section` to `image`; without the Detach both would delete the same
        // handle.
        image.Attach(section.Detach());
        TintRows32(image);
    } else if (depth == 32) {
        TintRows32(image);
    } else if (depth == 16) {
        TintRows565(image);
    }
    return image.Detach();
}
