/*
 * Fits a rectangle by looking up one work area and then treating the two axes separately, so the
 * horizontal result has no effect on the vertical one.
 */
#include "ingest/cardtake/WorkArea.h"

#include "platform/ui/Monitors.h"
#include "platform/ui/SystemParameters.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowPlacement.h"

#include <algorithm>

namespace {

RECT WorkAreaNear(const RECT& rect)
{
    RECT area {};
    MONITORINFO info {};
    if (const HMONITOR monitor = MonitorFromRect(&rect, MONITOR_DEFAULTTONEAREST);
        monitor != nullptr && GetMonitorInfoW(monitor, &info))
        area = info.rcWork;
    else
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    if (area.right <= area.left || area.bottom <= area.top)
        GetWindowRect(GetDesktopWindow(), &area);
    return area;
}

// One axis: the length cut to the area's, then moved inside it.
void FitAxis(LONG& low, LONG& high, LONG areaLow, LONG areaHigh)
{
    // Example: 1800 to 2600 in an area of 0 to 1920 keeps its length of 800 and ends at 1120 to
    // 1920.
    const LONG length = std::min(high - low, areaHigh - areaLow);
    high = low + length;
    if (high > areaHigh) {
        low -= high - areaHigh;
        high = areaHigh;
    }
    // The length already fits the area, so moving to the low edge cannot push the high edge out.
    if (low < areaLow) {
        high += areaLow - low;
        low = areaLow;
    }
}

} // namespace

void FitRectToWorkArea(RECT& rect)
{
    const RECT area = WorkAreaNear(rect);
    FitAxis(rect.left, rect.right, area.left, area.right);
    FitAxis(rect.top, rect.bottom, area.top, area.bottom);
}
