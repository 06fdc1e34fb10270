#pragma once
// The dialog library's numeric box: an edit that, in mode 1, also changes
// its number by dragging.
//
// Typed text is never judged: whatever the user types stays in the box as
// typed (a number out of the range, "080", "12a", nothing), each change
// with EN_CHANGE, and the owner reads and checks it. Dragging (SetMove) is
// the one way the box itself sets a value: a press and a vertical move of
// more than a few pixels start it, each `pixelsPerStep` pixels upwards add
// `step` (downwards take it away) to the number the box held at the press
// (its low end when it held none), held to the SetSelection range; the box
// then shows the number ("%d") and notifies as for typing. Moves that do
// not start a drag select text as in any edit.

#include "makerlibs/vekgui/VekGuiControls.h"

class CVekGuiEditCtrlEx : public CVekGuiEdit {
public:
    // 0: text; 1: numeric.
    void SetMode(int mode) { m_mode = mode; }
    int GetMode() const { return m_mode; }
    // Dragging on or off; the step per move and the pixels a move takes.
    void SetMove(BOOL enable, int step = 1, int pixelsPerStep = 1);
    BOOL GetMove() const { return m_moveEnabled; }
    // The range dragging keeps to (either order).
    void SetSelection(int minimum, int maximum);
    void GetSelection(int& minimum, int& maximum) const
    {
        minimum = m_minimum;
        maximum = m_maximum;
    }

    void OnLButtonDown(UINT flags, CPoint point);
    void OnMouseMove(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    DECLARE_MESSAGE_MAP()

private:
    bool DragAllowed() const { return m_mode == 1 && m_moveEnabled; }
    int ValueAtPress() const;

    int m_mode { 0 };
    BOOL m_moveEnabled { FALSE };
    int m_step { 1 };
    int m_pixelsPerStep { 1 };
    int m_minimum { 0 };
    int m_maximum { 100 };
    bool m_pressed { false };
    bool m_dragging { false };
    CPoint m_pressPoint;
    int m_pressValue { 0 };
};
