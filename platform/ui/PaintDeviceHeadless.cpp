// Headless: nothing is drawn, so a paint DC records nothing. Its value lies
// above the 32-bit window handles, so it is never taken for one.
#include "platform/ui/PaintDevice.h"

#include "platform/ui/WindowHandles.h"

HDC AcquirePaintDC(HWND hwnd)
{
    constexpr std::uintptr_t kPaintDCTag = std::uintptr_t { 1 } << 40;
    return reinterpret_cast<HDC>(kPaintDCTag | WindowHandleValue(hwnd));
}

void ReleasePaintDC(HWND, HDC) { }
