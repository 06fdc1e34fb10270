/*
 * Collects window moves in a batch, carries them out in the order they were added, and repaints
 * once at the end. Begin allocates the batch; it is freed by End or by a failed Defer, so a caller
 * must go on with the handle that Defer returns.
 */
#include "platform/ui/DeferWindowPos.h"

#include "platform/ui/Paint.h"
#include "platform/ui/WindowPlacement.h"
#include "platform/ui/Windows.h"

#include <vector>

struct HDWP__ {
    struct Move {
        HWND hwnd;
        HWND insertAfter;
        int x, y, cx, cy;
        UINT flags;
    };
    std::vector<Move> moves;
};

HDWP BeginDeferWindowPos(int count)
{
    if (count < 0)
        return nullptr;
    auto* batch = new HDWP__;
    // Only reserves room; more moves than `count` may be added.
    batch->moves.reserve(static_cast<size_t>(count));
    return batch;
}

HDWP DeferWindowPos(HDWP batch, HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags)
{
    if (batch == nullptr)
        return nullptr;
    // The whole batch is given up, including the moves already queued. The null returned passes
    // through later calls, and End answers FALSE.
    if (!IsWindow(hwnd)) {
        delete batch;
        return nullptr;
    }
    batch->moves.push_back({ hwnd, insertAfter, x, y, cx, cy, flags });
    return batch;
}

BOOL EndDeferWindowPos(HDWP batch)
{
    if (batch == nullptr)
        return FALSE;
    BOOL ok = TRUE;
    HWND parent = nullptr;
    // Needed because null is a possible parent and can't mark "none seen yet".
    bool first = true;
    bool oneParent = true;
    for (const auto& move : batch->moves) {
        // A window may have been destroyed since it was queued; the rest are still moved.
        if (!IsWindow(move.hwnd)) {
            ok = FALSE;
            continue;
        }
        const HWND moveParent = GetParent(move.hwnd);
        if (first)
            parent = moveParent;
        else if (moveParent != parent)
            oneParent = false;
        first = false;
        if (!SetWindowPos(move.hwnd, move.insertAfter, move.x, move.y, move.cx, move.cy, move.flags | SWP_NOREDRAW))
            ok = FALSE;
    }
    constexpr UINT kRepaint = RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_FRAME;
    // Repainting the shared parent also covers the places the windows have left. With differing
    // parents or none, each window is repainted by itself.
    if (oneParent && parent != nullptr)
        RedrawWindow(parent, nullptr, nullptr, kRepaint);
    else
        for (const auto& move : batch->moves)
            if (IsWindow(move.hwnd))
                RedrawWindow(move.hwnd, nullptr, nullptr, kRepaint);
    delete batch;
    return ok;
}
