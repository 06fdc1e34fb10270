#pragma once
// Private to the GDI layer: the live bitmaps and device contexts behind
// their handles. Every use goes through the table under its lock, so a stale
// or foreign handle is refused instead of followed.

#include "platform/gdi/Bitmaps.h"
#include "platform/gdi/LogFont.h"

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

class CFontFace;

struct CFontObject {
    LOGFONTW logFont;
    std::shared_ptr<CFontFace> face; // found when the font is first selected
    bool stock { false };            // the contexts' first font: DeleteObject leaves it
};

struct CDeviceContext {
    bool memory { false };            // made by CreateCompatibleDC
    HBITMAP selected { nullptr };     // memory contexts: the bitmap drawn into
    int stretchMode { 1 };            // BLACKONWHITE
    HFONT font { nullptr };           // null: the stock font
    std::shared_ptr<CFontFace> face;  // the selected font's, kept while selected
    COLORREF textColor { 0 };
    COLORREF backColor { 0x00FFFFFF };
    int backMode { 2 };               // OPAQUE
    int mapMode { 1 };                // MM_TEXT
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
    HFONT AddFont(std::unique_ptr<CFontObject> font);
    CFontObject* FindFont(HGDIOBJ object);
    bool RemoveFont(HGDIOBJ object);
    // The font every context starts with, made on first use.
    HFONT StockFont();
    // The face a context draws with: its selected font's, else the stock
    // font's (found on first use); null when no face can be opened.
    std::shared_ptr<CFontFace> FaceOf(CDeviceContext& context);
    // The face of a font object, found on first use.
    std::shared_ptr<CFontFace> FaceOf(CFontObject& font);

private:
    std::recursive_mutex m_mutex;
    std::vector<std::unique_ptr<CDibSection>> m_bitmaps;
    std::vector<std::unique_ptr<CDeviceContext>> m_contexts;
    std::vector<std::unique_ptr<CSolidBrush>> m_brushes;
    std::vector<std::unique_ptr<CFontObject>> m_fonts;
    HFONT m_stockFont { nullptr };
};
