#pragma once
// A memory context over a zeroed top-down DIB section, and what the tests
// read back from its pixels: coverage, ink boxes and the fourth bytes.

#include "platform/gdi/CFont.h"
#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/Text.h"

#include <algorithm>
#include <string>

class CTextCanvas {
public:
    CTextCanvas(int width, int height, WORD bits = 32)
        : m_width(width)
        , m_height(height)
        , m_bytes(bits / 8)
    {
        BITMAPINFO info {};
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biBitCount = bits;
        void* pixels = nullptr;
        m_bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
        m_bits = static_cast<BYTE*>(pixels);
        m_pitch = static_cast<int>(DibRowPitch(width, bits));
        m_dc = CreateCompatibleDC(nullptr);
        SelectObject(m_dc, m_bitmap);
    }
    ~CTextCanvas()
    {
        DeleteDC(m_dc);
        DeleteObject(m_bitmap);
    }
    CTextCanvas(const CTextCanvas&) = delete;
    CTextCanvas& operator=(const CTextCanvas&) = delete;

    HDC Dc() const { return m_dc; }
    BYTE* Pixel(int x, int y) const { return m_bits + y * m_pitch + x * m_bytes; }
    void Clear() { std::fill(m_bits, m_bits + m_pitch * m_height, BYTE { 0 }); }

    // Draws white text transparently at (x, y) with the font.
    int Draw(HFONT font, const std::u16string& text, RECT rect, UINT format = DT_NOPREFIX | DT_NOCLIP)
    {
        const HGDIOBJ previous = SelectObject(m_dc, font);
        SetBkMode(m_dc, TRANSPARENT);
        SetTextColor(m_dc, RGB(255, 255, 255));
        const int height = DrawTextW(m_dc, text.c_str(), -1, &rect, format);
        SelectObject(m_dc, previous);
        return height;
    }

    // The sum of the green bytes: how much ink was put down.
    long Ink() const
    {
        long sum = 0;
        for (int y = 0; y < m_height; ++y)
            for (int x = 0; x < m_width; ++x)
                sum += Pixel(x, y)[1];
        return sum;
    }
    // The box of every pixel with some green, empty when none.
    RECT InkBox() const
    {
        RECT box { m_width, m_height, 0, 0 };
        for (int y = 0; y < m_height; ++y)
            for (int x = 0; x < m_width; ++x)
                if (Pixel(x, y)[1] != 0) {
                    box.left = std::min<LONG>(box.left, x);
                    box.top = std::min<LONG>(box.top, y);
                    box.right = std::max<LONG>(box.right, x + 1);
                    box.bottom = std::max<LONG>(box.bottom, y + 1);
                }
        return box.right == 0 ? RECT {} : box;
    }

private:
    int m_width;
    int m_height;
    int m_bytes;
    int m_pitch { 0 };
    HBITMAP m_bitmap { nullptr };
    BYTE* m_bits { nullptr };
    HDC m_dc { nullptr };
};

inline LOGFONTW MakeFont(const std::u16string& face, LONG height, BYTE charset = ANSI_CHARSET, LONG weight = FW_NORMAL)
{
    LOGFONTW font;
    font.lfHeight = height;
    font.lfWeight = weight;
    font.lfCharSet = charset;
    font.lfQuality = ANTIALIASED_QUALITY;
    std::copy(face.begin(), face.end(), font.lfFaceName);
    return font;
}
