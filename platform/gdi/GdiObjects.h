#pragma once
// Private to the GDI layer: the live bitmaps and device contexts behind
// their handles. Every use goes through the table under its lock, so a stale
// or foreign handle is refused instead of followed.

#include "platform/gdi/Bitmaps.h"
#include "platform/gdi/Drawing.h"
#include "platform/gdi/LogFont.h"
#include "platform/gdi/Region.h"

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

struct CDibSection {
    BITMAPINFOHEADER header; // 16-bit ones are 5-6-5 (BI_BITFIELDS)
    std::vector<BYTE> bits;
    HDC selectedInto { nullptr }; // a bitmap is in at most one context
    bool stock { false };         // the memory contexts' first bitmap
    bool dibSection { false };    // made by CreateDIBSection (its pixels are the caller's to address)
};

struct CSolidBrush {
    COLORREF color { 0 };
    bool hollow { false }; // NULL_BRUSH: draws nothing
    bool stock { false };  // a system colour or stock brush: DeleteObject leaves it
};

struct CPenObject {
    UINT style { 0 }; // PS_SOLID
    LONG width { 0 }; // logical units; 0 is one pixel
    COLORREF color { 0 };
    bool stock { false };
};

struct CRegionObject {
    CRegion area;
};

// An icon or cursor: its picture in 32-bit blue-green-red-alpha, and which
// pixels it covers (alpha icons: the alpha; masked ones: the mask).
struct CIconObject {
    LONG width { 0 };
    LONG height { 0 };
    std::vector<BYTE> pixels; // top-down, 4 bytes a pixel
    std::vector<BYTE> mask;   // 1: transparent; empty for an alpha icon
    bool alpha { false };
    bool icon { true };
    DWORD hotX { 0 };
    DWORD hotY { 0 };
    bool shared { false }; // the system's pictures: DestroyIcon leaves them
};

class CWindowSurface;

class CFontFace;

struct CFontObject {
    LOGFONTW logFont;
    std::shared_ptr<CFontFace> face; // found when the font is first selected
    bool stock { false };            // the contexts' first font: DeleteObject leaves it
};

// What SaveDC keeps and RestoreDC gives back.
struct CDcState {
    int stretchMode { 1 };            // BLACKONWHITE
    HFONT font { nullptr };           // null: the stock font
    std::shared_ptr<CFontFace> face;  // the selected font's, kept while selected
    HPEN pen { nullptr };             // null: BLACK_PEN
    HBRUSH brush { nullptr };         // null: WHITE_BRUSH
    COLORREF textColor { 0 };
    COLORREF backColor { 0x00FFFFFF };
    int backMode { 2 };               // OPAQUE
    int mapMode { 1 };                // MM_TEXT
    UINT textAlign { 0 };             // TA_LEFT | TA_TOP
    POINT position {};                // the current position, logical
    POINT viewportOrigin {};          // device units
    POINT windowOrigin {};            // logical units
    std::optional<CRegion> clip;      // the caller's clipping, device units
};

struct CDeviceContext : CDcState {
    bool memory { false };            // made by CreateCompatibleDC
    bool window { false };            // made by the window layer (GetDC, BeginPaint), or the screen
    HBITMAP selected { nullptr };     // memory contexts: the bitmap drawn into
    // Window contexts: the top-level window's surface (null for the screen
    // and for windows that draw nowhere), where the context's device point
    // (0, 0) lies on it, and the part of it the window may draw into.
    std::shared_ptr<CWindowSurface> surface;
    POINT origin {};
    CRegion visible;
    std::vector<CDcState> saved;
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

    HPEN AddPen(std::unique_ptr<CPenObject> pen);
    CPenObject* FindPen(HGDIOBJ object);
    bool RemovePen(HGDIOBJ object);
    HRGN AddRegion(std::unique_ptr<CRegionObject> region);
    CRegionObject* FindRegion(HGDIOBJ object);
    bool RemoveRegion(HGDIOBJ object);
    HICON AddIcon(std::unique_ptr<CIconObject> icon);
    CIconObject* FindIcon(HICON icon);
    bool RemoveIcon(HICON icon);
    // GetStockObject's objects, made on first use; null for an index
    // without one.
    HGDIOBJ Stock(int index);
    // What a context draws with: its selected pen and brush, else (none
    // selected, or deleted since) the stock black pen and white brush.
    CPenObject& PenOf(const CDcState& state);
    CSolidBrush& BrushOf(const CDcState& state);
    // The pixels a context draws into: its selected bitmap, its window's
    // surface, or null.
    CDibSection* TargetOf(const CDeviceContext& context);

private:
    std::recursive_mutex m_mutex;
    std::vector<std::unique_ptr<CDibSection>> m_bitmaps;
    std::vector<std::unique_ptr<CDeviceContext>> m_contexts;
    std::vector<std::unique_ptr<CSolidBrush>> m_brushes;
    std::vector<std::unique_ptr<CFontObject>> m_fonts;
    std::vector<std::unique_ptr<CPenObject>> m_pens;
    std::vector<std::unique_ptr<CRegionObject>> m_regions;
    std::vector<std::unique_ptr<CIconObject>> m_icons;
    HFONT m_stockFont { nullptr };
    std::vector<HGDIOBJ> m_stock;
};

// A zeroed 32-bit top-down section; null for an empty or too large size.
std::unique_ptr<CDibSection> NewTopDownSection(int width, int height);

// The colour a brush argument stands for: a solid brush of the table, or a
// system colour given as its index + 1. With the table's lock held.
bool BrushColor(CGdiObjects& objects, HBRUSH brush, COLORREF& color);
