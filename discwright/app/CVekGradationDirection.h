#pragma once
// The gradation direction picker: a small square showing a gradation of up
// to seven colours in a chosen direction, with a white arrow on it that the
// user turns with the mouse. The colour and shadow pages set its colours
// and angle and learn the direction shown through WM_NOTIFY.
//
// A direction is a vector from the centre of the client area (half its
// width and height); (0, 0) is never kept, it becomes (1, 0). Its angle is
// in degrees counter-clockwise from the right, with the screen's y axis
// pointing down: (1, 0) is 0, (0, -1) 90, (-1, 0) 180, (0, 1) 270.
//
// A press starts a drag: the arrow follows the pointer (every 100 ms), the
// release keeps the direction, and Escape, the right button or losing the
// capture put back the one kept before. Each direction shown during a drag
// is notified, and so is the one put back.

#include "makerlibs/vekgui/VekGuiControls.h"

#include <cstdint>

// WM_NOTIFY's record (code 0) for the direction shown: the vector and its
// angle. Lives only for the call.
struct GradationNotify {
    NMHDR hdr {};
    int32_t x { 0 };
    int32_t y { 0 };
    double angle { 0 };
};

// The angle of a vector, 0 <= angle < 360.
double GradationAngle(int x, int y);

class CVekGradationDirection : public CVekGuiStaticCtrl {
public:
    static constexpr int kMaxColors = 7;
    static constexpr UINT kCursorId = 1699;

    CVekGradationDirection();
    ~CVekGradationDirection() override;

    // Copies `count` colours (1 to 7); one colour paints the control flat.
    // No colours, or a count outside 1..7, answers FALSE and changes nothing.
    BOOL SetColors(const COLORREF* colors, int count);
    // Points the arrow at `degrees` (any value; 450 is 90). FALSE, changing
    // nothing, while the user drags, so that a page answering the
    // notification by setting the angle back does not disturb the drag;
    // FALSE too for an angle that is not a number.
    BOOL SetAngle(double degrees);

    // The record of a WM_NOTIFY's lParam when it is this picker's direction
    // notice; null for any other notification.
    const GradationNotify* NoticeFrom(LPARAM lParam) const;

    // The direction shown.
    CPoint GetVector() const { return m_live; }
    int GetColorCount() const { return m_colorCount; }
    COLORREF GetColor(int index) const { return index >= 0 && index < kMaxColors ? m_colors[index] : 0; }
    BOOL IsDragging() const { return m_dragging; }

    void OnPaint();
    void OnLButtonDown(UINT flags, CPoint point);
    void OnMouseMove(UINT flags, CPoint point);
    LRESULT OnMouseLeave(WPARAM wParam, LPARAM lParam);
    BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
    void OnTimer(UINT_PTR id);
    DECLARE_MESSAGE_MAP()

private:
    static constexpr UINT_PTR kTimerId = 1;

    CPoint Centre() const;
    // The point less the centre, with (0, 0) made (1, 0).
    CPoint VectorTo(CPoint point) const;
    void Notify();
    void RedrawNow();
    void Cancel();
    void PaintGradation(HDC dc, const RECT& client) const;
    void PaintArrow(HDC dc, const RECT& client) const;

    CPoint m_committed { 1, 0 };
    CPoint m_live { 1, 0 };
    BOOL m_mouseInside { FALSE };
    HCURSOR m_cursor { nullptr };
    BOOL m_dragging { FALSE };
    COLORREF m_colors[kMaxColors] {};
    int m_colorCount { 1 };
    UINT_PTR m_timer { 0 };
    BOOL m_tracking { FALSE };
};
