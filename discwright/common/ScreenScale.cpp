/*
 * Measures the screen by converting the point (100, 100) from 0.1 mm units to pixels.
 */
#include "discwright/common/ScreenScale.h"

#include "platform/gdi/DeviceContext.h"
#include "platform/ui/WindowDC.h"

#include <cstdlib>

int g_nScreenScaleX = 0;
int g_nScreenScaleY = 0;

void InitScreenScale()
{
    const HDC screen = GetDC(nullptr);
    if (screen == nullptr)
        return;
    const int previous = SetMapMode(screen, MM_LOMETRIC);
    POINT point { 100, 100 };
    LPtoDP(screen, &point, 1);
    SetMapMode(screen, previous);
    ReleaseDC(nullptr, screen);
    // MM_LOMETRIC's y axis points up, so the converted y is negative.
    g_nScreenScaleX = std::abs(point.x);
    g_nScreenScaleY = std::abs(point.y);
}
