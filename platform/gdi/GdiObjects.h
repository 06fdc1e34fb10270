#pragma once
// Private to the GDI layer: the live bitmaps and device contexts behind
// their handles. Every use goes through the table under its lock, so a stale
// or foreign handle is refused instead of followed.

#include "platform/gdi/Bitmaps.h"

#include <memory>
#include <mutex>
#include <vector>

struct CDibSection {
    BITMAPINFOHEADER header;
    std::vector<BYTE> bits;
    HDC selectedInto { nullptr }; // a bitmap is in at most one context
};

struct CSolidBrush {
    COLORREF color { 0 };
    bool stock { false }; // a system colour brush: DeleteObject leaves it
};

struct CDeviceContext {
    bool memory { false };            // made by CreateCompatibleDC
    HBITMAP selected { nullptr };     // memory contexts: the bitmap drawn into
    int stretchMode { 1 };            // BLACKONWHITE
};

class CGdiObjects {
public:
    static CGdiObjects& Instance();
    std::recursive_mutex& Lock() { return m_mutex; }

    // With the lock held.
    HBITMAP AddBitmap(std::unique_ptr<CDibSection> bitmap);
    CDibSection* FindBitmap(HGDIOBJ object);
    bool RemoveBitmap(HGDIOBJ object);
    HDC AddContext(std::unique_ptr<CDeviceContext> context);
    CDeviceContext* FindContext(HDC dc);
    bool RemoveContext(HDC dc);
    HBRUSH AddBrush(std::unique_ptr<CSolidBrush> brush);
    CSolidBrush* FindBrush(HGDIOBJ object);
    bool RemoveBrush(HGDIOBJ object);

private:
    std::recursive_mutex m_mutex;
    std::vector<std::unique_ptr<CDibSection>> m_bitmaps;
    std::vector<std::unique_ptr<CDeviceContext>> m_contexts;
    std::vector<std::unique_ptr<CSolidBrush>> m_brushes;
};
