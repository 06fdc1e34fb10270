#pragma once
// The main dialog of the frame's tests (dialog 300 of the test's script):
// it answers WM_GET_LIST_FRAME with `frame` and counts WM_UPDATE_CONTROLS.

#include "ingest/listframe/ListFrame.h"
#include "platform/ui/CDialog.h"

class CMainStandIn : public CDialog {
public:
    CMainStandIn()
        : CDialog(300)
    {
    }
    LRESULT OnUpdateControls(WPARAM, LPARAM)
    {
        ++updates;
        return 1;
    }
    LRESULT OnGetListFrame(WPARAM, LPARAM) { return reinterpret_cast<LRESULT>(frame); }
    int updates { 0 };
    HWND frame { nullptr };
    DECLARE_MESSAGE_MAP()
};
