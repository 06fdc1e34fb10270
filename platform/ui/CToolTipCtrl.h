#pragma once
// MFC's tooltip control over "tooltips_class32" (ToolTip.h). A tool added
// for a window with id 0 is that window (TTF_IDISHWND, notifications to its
// parent); with an id, a rectangle of the window. Tools are not subclassed:
// the owner relays the mouse messages (RelayEvent, from PreTranslateMessage).

#include "platform/base/CString.h"
#include "platform/ui/CWnd.h"
#include "platform/ui/ToolTip.h"

class CToolTipCtrl : public CWnd {
public:
    // A popup owned by `parent`'s window.
    BOOL Create(CWnd* parent, DWORD style = 0);

    // Text by string, by LPSTR_TEXTCALLBACKW, or by a string of the
    // framework's resource module.
    BOOL AddTool(CWnd* wnd, LPCWSTR text = LPSTR_TEXTCALLBACKW, const RECT* toolRect = nullptr, UINT_PTR toolId = 0);
    BOOL AddTool(CWnd* wnd, UINT textId, const RECT* toolRect = nullptr, UINT_PTR toolId = 0);
    void DelTool(CWnd* wnd, UINT_PTR toolId = 0);
    void UpdateTipText(LPCWSTR text, CWnd* wnd, UINT_PTR toolId = 0);
    void UpdateTipText(UINT textId, CWnd* wnd, UINT_PTR toolId = 0);
    void GetText(CString& text, CWnd* wnd, UINT_PTR toolId = 0) const;
    int GetToolCount() const;
    void Activate(BOOL activate);
    int SetMaxTipWidth(int width);
    int GetMaxTipWidth() const;
    // TTDT_AUTOMATIC from one time, or one of the delays.
    void SetDelayTime(UINT delay);
    void SetDelayTime(DWORD duration, int time);
    int GetDelayTime(DWORD duration) const;
    void RelayEvent(LPMSG msg);
    void Pop();

private:
    static TTTOOLINFOW ToolInfo(CWnd* wnd, UINT_PTR toolId);
};
