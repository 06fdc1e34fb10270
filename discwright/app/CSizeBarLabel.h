#pragma once
// The status band's percentage (control 1226), laid over the size bar.
// Where its dialog answers WM_CTLCOLORSTATIC with the hollow brush and a
// transparent background, it draws only its text, on the bar's own drawing
// beneath it: the bar clips its siblings, so the label draws that part of
// it and the bar shows round the digits. Otherwise (another answer, no bar
// or no skin) it is the coloured static it derives from.

#include "makerlibs/vekgui/VekGuiControls.h"

class CSizeBarLabel : public CVekGuiColorStaticCtrl {
public:
    // The bar the label lies on; nullptr for none.
    void SetBar(HWND bar) { m_bar = bar; }
    void OnPaint();
    DECLARE_MESSAGE_MAP()

private:
    HWND m_bar { nullptr };
};
