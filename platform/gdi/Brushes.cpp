#include "platform/gdi/Brushes.h"

#include "platform/base/WinError.h"
#include "platform/gdi/GdiObjects.h"
#include "platform/gdi/Raster.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace {

constexpr int kSysColorCount = 31;

// The classic scheme; 25 names no colour.
constexpr std::array<COLORREF, kSysColorCount> kSysColors {
    RGB(200, 200, 200), // scroll bar
    RGB(0, 0, 0),       // desktop
    RGB(153, 180, 209), // active caption
    RGB(191, 205, 219), // inactive caption
    RGB(240, 240, 240), // menu
    RGB(255, 255, 255), // window
    RGB(100, 100, 100), // window frame
    RGB(0, 0, 0),       // menu text
    RGB(0, 0, 0),       // window text
    RGB(0, 0, 0),       // caption text
    RGB(180, 180, 180), // active border
    RGB(244, 247, 252), // inactive border
    RGB(171, 171, 171), // application workspace
    RGB(51, 153, 255),  // highlight
    RGB(255, 255, 255), // highlight text
    RGB(240, 240, 240), // button face
    RGB(160, 160, 160), // button shadow
    RGB(109, 109, 109), // grey text
    RGB(0, 0, 0),       // button text
    RGB(67, 78, 84),    // inactive caption text
    RGB(255, 255, 255), // button highlight
    RGB(105, 105, 105), // 3D dark shadow
    RGB(227, 227, 227), // 3D light
    RGB(0, 0, 0),       // tooltip text
    RGB(255, 255, 225), // tooltip background
    0,
    RGB(0, 102, 204),   // hot-tracked item
    RGB(185, 209, 234), // active caption gradient
    RGB(215, 228, 242), // inactive caption gradient
    RGB(51, 153, 255),  // menu highlight
    RGB(240, 240, 240), // menu bar
};

bool IsSysColor(int index) { return index >= 0 && index < kSysColorCount && index != 25; }

} // namespace

// The colour a brush argument stands for: a brush of the table, or a system
// colour given as its index + 1. With the table's lock held.
bool BrushColor(CGdiObjects& objects, HBRUSH brush, COLORREF& color)
{
    if (const CSolidBrush* solid = objects.FindBrush(brush)) {
        color = solid->color;
        return true;
    }
    const auto value = reinterpret_cast<std::uintptr_t>(brush);
    if (value >= 1 && value <= kSysColorCount && IsSysColor(static_cast<int>(value) - 1)) {
        color = kSysColors[value - 1];
        return true;
    }
    return false;
}


COLORREF GetSysColor(int index) { return IsSysColor(index) ? kSysColors[static_cast<size_t>(index)] : 0; }

HBRUSH GetSysColorBrush(int index)
{
    if (!IsSysColor(index))
        return nullptr;
    CGdiObjects& objects = CGdiObjects::Instance();
    std::lock_guard lock(objects.Lock());
    // Made once each and kept for the whole run.
    static std::array<HBRUSH, kSysColorCount> brushes {};
    HBRUSH& brush = brushes[static_cast<size_t>(index)];
    if (brush == nullptr) {
        auto made = std::make_unique<CSolidBrush>();
        made->color = kSysColors[static_cast<size_t>(index)];
        made->stock = true;
        brush = objects.AddBrush(std::move(made));
    }
    return brush;
}

HBRUSH CreateSolidBrush(COLORREF color)
{
    CGdiObjects& objects = CGdiObjects::Instance();
    std::lock_guard lock(objects.Lock());
    auto brush = std::make_unique<CSolidBrush>();
    brush->color = color & 0x00FFFFFF;
    return objects.AddBrush(std::move(brush));
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush)
{
    CGdiObjects& objects = CGdiObjects::Instance();
    std::lock_guard lock(objects.Lock());
    CDeviceContext* context = objects.FindContext(dc);
    COLORREF color = 0;
    if (context == nullptr || rect == nullptr || !BrushColor(objects, brush, color)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const CSolidBrush* solid = objects.FindBrush(brush);
    CRaster raster;
    if ((solid == nullptr || !solid->hollow) && CRaster::Open(objects, *context, raster))
        raster.Fill(ToDevice(*context, *rect), color);
    return TRUE;
}
