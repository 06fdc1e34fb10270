#pragma once
// The dialog library's skinned controls. Each is the MFC class of its
// kind, bound to a dialog's control by DDX_Control, and answers every MFC
// call as that class does. With a skin applied (VekGuiSelector) each draws
// itself in the skin's colours (VekGuiLook.h); without one the window
// layer's classic drawing stays.

#include "platform/ui/CButton.h"
#include "platform/ui/CComboBox.h"
#include "platform/ui/CEdit.h"
#include "platform/ui/CListCtrl.h"
#include "platform/ui/CProgressCtrl.h"
#include "platform/ui/CScrollBar.h"
#include "platform/ui/CSliderCtrl.h"
#include "platform/ui/CStatic.h"
#include "platform/ui/CTabCtrl.h"

class CVekGuiButton : public CButton {
public:
    void OnPaint();
    DECLARE_MESSAGE_MAP()
};

class CVekGuiEdit : public CEdit {
public:
    void OnNcPaint();
    DECLARE_MESSAGE_MAP()
};

// Drawn by the window layer with the colours its skinned dialog answers
// for WM_CTLCOLORSTATIC.
class CVekGuiStaticCtrl : public CStatic { };

// A static with its own text and background colours, skin or not.
class CVekGuiColorStaticCtrl : public CVekGuiStaticCtrl {
public:
    void SetTextColor(COLORREF colour);
    void SetBackColor(COLORREF colour);
    COLORREF GetTextColor() const { return m_textColour; }
    COLORREF GetBackColor() const { return m_backColour; }
    void OnPaint();
    DECLARE_MESSAGE_MAP()

private:
    COLORREF m_textColour { 0 };
    COLORREF m_backColour { 0xFFFFFF };
};

class CVekGuiGroupBox : public CButton {
public:
    void OnPaint();
    DECLARE_MESSAGE_MAP()
};

class CVekGuiCombo : public CComboBox {
public:
    void OnPaint();
    DECLARE_MESSAGE_MAP()
};

// The list view in the skin's field colours.
class CVekGuiListCtrl : public CListCtrl {
public:
    // The skinned list's own initialisation (the colours of the skin); a
    // derived list's initialisation message hands it here first.
    LRESULT OnInitControl(WPARAM wParam, LPARAM lParam);
    void OnPaint();
    DECLARE_MESSAGE_MAP()
};

class CVekGuiProgressCtrl : public CProgressCtrl {
public:
    void OnPaint();
    DECLARE_MESSAGE_MAP()
};

class CVekGuiTabCtrl : public CTabCtrl {
public:
    void OnPaint();
    DECLARE_MESSAGE_MAP()
};

class CVekGuiSlider : public CSliderCtrl {
public:
    void OnPaint();
    DECLARE_MESSAGE_MAP()
};

class CVekGuiScrollBar : public CScrollBar {
public:
    void OnPaint();
    DECLARE_MESSAGE_MAP()
};

// The light tab control: a tab strip without a page, drawn flat in the
// skin (VekGuiPaintLightTab); the classic tab control's look without one.
class CVekGuiLightTabCtrl : public CTabCtrl {
public:
    void OnPaint();
    DECLARE_MESSAGE_MAP()
};
