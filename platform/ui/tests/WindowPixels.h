#pragma once
// How tests read a window: PrintWindow into a memory bitmap of the window's
// size, then pixel by pixel in window (or client) coordinates.

#include "platform/ui/Windows.h"

class CWindowPixels {
public:
    explicit CWindowPixels(HWND hwnd, UINT flags = 0)
    {
        RECT r {};
        if (flags & PW_CLIENTONLY)
            GetClientRect(hwnd, &r);
        else
            GetWindowRect(hwnd, &r);
        m_dc = CreateCompatibleDC(nullptr);
        m_bitmap = CreateCompatibleBitmap(m_dc, std::max<LONG>(r.right - r.left, 1), std::max<LONG>(r.bottom - r.top, 1));
        SelectObject(m_dc, m_bitmap);
        m_ok = PrintWindow(hwnd, m_dc, flags) != FALSE;
    }
    ~CWindowPixels()
    {
        DeleteDC(m_dc);
        DeleteObject(m_bitmap);
    }
    CWindowPixels(const CWindowPixels&) = delete;
    CWindowPixels& operator=(const CWindowPixels&) = delete;

    bool Ok() const { return m_ok; }
    COLORREF At(int x, int y) const { return GetPixel(m_dc, x, y); }
    // How many pixels of the rectangle have the colour.
    int Count(const RECT& r, COLORREF color) const
    {
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                n += At(x, y) == color ? 1 : 0;
        return n;
    }
    // How many pixels of the rectangle differ from the colour.
    int CountOther(const RECT& r, COLORREF color) const
    {
        return (r.right - r.left) * (r.bottom - r.top) - Count(r, color);
    }

private:
    HDC m_dc { nullptr };
    HBITMAP m_bitmap { nullptr };
    bool m_ok { false };
};
