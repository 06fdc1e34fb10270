/*
 * Answers monitor queries from a list of rectangles, each query working on its own copy of that
 * list. The list is the one given to SetMonitorLayout or, while that is empty, a single entry
 * built from the screen and its work area. A handle is a fixed base plus a position in the list,
 * and position 0 counts as the primary. After a layout change an old handle therefore names
 * whatever monitor now has that position, or is refused if the list is too short.
 */
#include "platform/ui/Monitors.h"

#include "platform/base/WinError.h"
#include "platform/ui/WindowMetrics.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <mutex>

namespace {

// Monitor handles are fixed values by position in the layout, the same in
// every process: the primary is always 0x00010001.
constexpr std::uintptr_t kFirstMonitor = 0x00010001;

std::mutex& LayoutLock()
{
    static std::mutex lock;
    return lock;
}

// The shared list itself, not a setter; use it only with LayoutLock held. Empty means no layout
// has been set.
std::vector<CMonitorLayoutEntry>& SetLayout()
{
    static std::vector<CMonitorLayoutEntry> layout;
    return layout;
}

HMONITOR HandleOf(size_t index) { return reinterpret_cast<HMONITOR>(kFirstMonitor + index); }

// Leaves `index` untouched on failure. With two monitors, 0x00010001 gives 0, 0x00010002 gives 1
// and 0x00010003 is refused.
bool IndexOf(HMONITOR monitor, const std::vector<CMonitorLayoutEntry>& layout, size_t* index)
{
    const auto value = reinterpret_cast<std::uintptr_t>(monitor);
    if (value < kFirstMonitor || value - kFirstMonitor >= layout.size())
        return false;
    *index = value - kFirstMonitor;
    return true;
}

// Right and bottom edges are outside, so a point on the border of two adjoining monitors belongs
// to one only.
bool Contains(const RECT& r, LONG x, LONG y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// The overlap's area (0 for none).
std::int64_t Overlap(const RECT& a, const RECT& b)
{
    // Widened before subtracting so that far-apart coordinates do not overflow LONG. Negative when
    // the rectangles are apart on this axis.
    const std::int64_t w = std::int64_t { std::min(a.right, b.right) } - std::max(a.left, b.left);
    const std::int64_t h = std::int64_t { std::min(a.bottom, b.bottom) } - std::max(a.top, b.top);
    // Both must be positive: two negative extents would multiply to a positive area.
    return w > 0 && h > 0 ? w * h : 0;
}

// Squared distance between the two rectangles (0 when they touch or overlap).
std::int64_t Distance(const RECT& a, const RECT& b)
{
    // The space between two ranges on one axis: 0 to 10 and 30 to 40 give 20, in either order.
    const auto gap = [](LONG lo1, LONG hi1, LONG lo2, LONG hi2) -> std::int64_t {
        if (hi1 <= lo2)
            return std::int64_t { lo2 } - hi1;
        if (hi2 <= lo1)
            return std::int64_t { lo1 } - hi2;
        return 0;
    };
    const std::int64_t dx = gap(a.left, a.right, b.left, b.right);
    const std::int64_t dy = gap(a.top, a.bottom, b.top, b.bottom);
    return dx * dx + dy * dy;
}

} // namespace

// Never returns an empty list, so callers may use position 0 unchecked.
std::vector<CMonitorLayoutEntry> GetMonitorLayout()
{
    {
        std::lock_guard lock(LayoutLock());
        if (!SetLayout().empty())
            return SetLayout();
    }
    return { CMonitorLayoutEntry { ScreenRect(), WorkArea() } };
}

void SetMonitorLayout(std::vector<CMonitorLayoutEntry> monitors)
{
    std::lock_guard lock(LayoutLock());
    SetLayout() = std::move(monitors);
}

HMONITOR MonitorFromRect(const RECT* rect, DWORD flags)
{
    if (rect == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const std::vector<CMonitorLayoutEntry> layout = GetMonitorLayout();
    const bool empty = rect->left >= rect->right || rect->top >= rect->bottom;
    size_t best = 0;
    std::int64_t bestOverlap = 0;
    for (size_t i = 0; i < layout.size(); ++i) {
        // An empty rectangle has no area to compare, so its corner decides.
        if (empty) {
            if (Contains(layout[i].monitor, rect->left, rect->top))
                return HandleOf(i);
            continue;
        }
        const std::int64_t overlap = Overlap(*rect, layout[i].monitor);
        // Strictly greater, so on equal overlaps the earlier monitor wins.
        if (overlap > bestOverlap) {
            best = i;
            bestOverlap = overlap;
        }
    }
    if (bestOverlap > 0)
        return HandleOf(best);
    if (flags == MONITOR_DEFAULTTOPRIMARY)
        return HandleOf(0);
    if (flags != MONITOR_DEFAULTTONEAREST)
        return nullptr;
    // An empty rectangle may have its edges reversed, which Distance does not expect, so one pixel
    // at its corner stands in for it.
    const RECT probe = empty ? RECT { rect->left, rect->top, rect->left + 1, rect->top + 1 } : *rect;
    std::int64_t nearest = std::numeric_limits<std::int64_t>::max();
    for (size_t i = 0; i < layout.size(); ++i) {
        const std::int64_t d = Distance(probe, layout[i].monitor);
        if (d < nearest) {
            best = i;
            nearest = d;
        }
    }
    return HandleOf(best);
}

BOOL GetMonitorInfoW(HMONITOR monitor, LPMONITORINFO info)
{
    if (info == nullptr || info->cbSize != sizeof(MONITORINFO)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::vector<CMonitorLayoutEntry> layout = GetMonitorLayout();
    size_t index = 0;
    if (!IndexOf(monitor, layout, &index)) {
        SetLastError(ERROR_INVALID_MONITOR_HANDLE);
        return FALSE;
    }
    info->rcMonitor = layout[index].monitor;
    info->rcWork = layout[index].work;
    info->dwFlags = index == 0 ? MONITORINFOF_PRIMARY : 0;
    return TRUE;
}

BOOL EnumDisplayMonitors(HDC dc, const RECT* clip, MONITORENUMPROC proc, LPARAM data)
{
    if (dc != nullptr || proc == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The layout is copied first: the callback may call any monitor function.
    const std::vector<CMonitorLayoutEntry> layout = GetMonitorLayout();
    for (size_t i = 0; i < layout.size(); ++i) {
        RECT r = layout[i].monitor;
        if (clip != nullptr) {
            // Also skips every monitor when the clip is empty; the call then answers TRUE without
            // calling `proc`.
            if (Overlap(r, *clip) == 0)
                continue;
            r = RECT { std::max(r.left, clip->left), std::max(r.top, clip->top), std::min(r.right, clip->right),
                std::min(r.bottom, clip->bottom) };
        }
        if (!proc(HandleOf(i), nullptr, &r, data))
            return FALSE;
    }
    return TRUE;
}
