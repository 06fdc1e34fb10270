#pragma once
// A button drawn from prepared pictures instead of the system's look. Its
// frame comes from a state sheet, a bitmap with one cell per state (column)
// and check state (row), scaled to the button by nine slices; the text,
// the button's bitmap or nothing goes on top. One picture per state is
// kept, one pixel larger than the client area on each side (the ring the
// frame paint draws), and rebuilt only when the size, the text, the image
// or the style changed. State changes run with redrawing switched off, so
// the system never paints its own button face in between.

#include "platform/ui/CButton.h"

// The index of a state picture and of a sheet column.
enum ButtonImageState : int {
    BIS_NORMAL = 0,
    BIS_PRESSED = 1,
    BIS_FOCUSED = 2,
    BIS_DISABLED = 3,
    BIS_HOVER = 4,
    BIS_FOCUSED_HOVER = 5,
};
constexpr int kButtonImageStates = 6;

class CBmpButton : public CButton {
public:
    CBmpButton();
    ~CBmpButton() override;

    // Loads bitmap `id` from the resource module that holds it, tints it
    // and makes it this button's frame sheet; a cell or corner given
    // replaces the button's. Id 0 changes nothing. The pictures follow at
    // their next rebuild.
    void SetFrameBitmap(UINT id, SIZE* cell, SIZE* corner);

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    int OnCreate(LPCREATESTRUCT create);
    void OnPaint();
    void OnNcPaint();
    HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
    LRESULT OnSetState(WPARAM wParam, LPARAM lParam);
    LRESULT OnSetCheck(WPARAM wParam, LPARAM lParam);
    LRESULT OnSetStyle(WPARAM wParam, LPARAM lParam);
    void OnMouseMove(UINT flags, CPoint point);
    void OnMouseLeave();
    DECLARE_MESSAGE_MAP()

    int m_nState { 0 };         // the last BM_SETSTATE value
    int m_bDirty { 1 };         // the pictures must be rebuilt
    int m_bHover { 0 };         // the pointer is over the button
    int m_nImageWidth { 0 };
    int m_nImageHeight { 0 };
    CBitmap m_bmState[2][kButtonImageStates]; // [checked][ButtonImageState]
    CBitmap* m_pFrameSheet;
    CBitmap* m_pCheckSheet;
    CBitmap* m_pRadioSheet;
    CBitmap m_bmOwnFrame;
    SIZE m_szCell { 120, 40 };
    SIZE m_szCorner { 7, 7 };
    int m_nCheckGlyph { 16 };   // the side of a check-box glyph cell
    int m_nRadioGlyph { 16 };
    int m_bDarkText { 0 };      // 1: black text with a white halo

    // The sheets every button starts with; the program fills none of them.
    static CBitmap& DefaultFrameSheet();
    static CBitmap& DefaultCheckSheet();
    static CBitmap& DefaultRadioSheet();

private:
    // The message's default handling with redrawing off while it runs
    // (when the button shows), then the whole window invalidated, and
    // painted at once when `update`.
    LRESULT QuietDefault(UINT message, WPARAM wParam, LPARAM lParam, bool update);
    void Paint(CDC* dc, const RECT* target);
    void RebuildImages(CDC* dc);
    void DrawPushContent(CDC& dc, int state, int checked);
    void DrawGlyphContent(CDC& dc, int state, int checked, CBitmap& sheet, int glyph);
    void DrawButtonBitmap(CDC& dc, const RECT& area, int state);
    void DrawLabel(CDC& dc, RECT area, bool centred, int state, bool focusFrame, bool underline);
    COLORREF TextColour(int state) const;
};
