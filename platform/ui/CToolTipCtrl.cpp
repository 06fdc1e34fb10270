/*
 * Describes tools to the tooltip control through a TTTOOLINFOW and sends it with the TTM_
 * messages. ToolInfo builds the identifying part of that structure for adding, deleting, updating
 * and reading alike, so a tool is found again only by the same window and id it was added with.
 * Text given by resource id travels as an integer in the text pointer, together with the module to
 * load it from.
 */
#include "platform/ui/CToolTipCtrl.h"

#include "platform/ui/Controls.h"
#include "platform/ui/WindowTree.h"
#include "platform/ui/ResourceHandle.h"

BOOL CToolTipCtrl::Create(CWnd* parent, DWORD style)
{
    RegisterControlClasses();
    return CreateEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, TOOLTIPS_CLASSW, nullptr, WS_POPUP | style, CW_USEDEFAULT,
        CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, parent != nullptr ? parent->GetSafeHwnd() : nullptr, nullptr);
}

// Id 0 means the whole window: its parent becomes the tool's hwnd and its own handle the id, with
// TTF_IDISHWND saying so. With id 5, the window itself is the hwnd and 5 the id.
TTTOOLINFOW CToolTipCtrl::ToolInfo(CWnd* wnd, UINT_PTR toolId)
{
    TTTOOLINFOW info;
    const HWND hwnd = wnd != nullptr ? wnd->GetSafeHwnd() : nullptr;
    if (toolId == 0) {
        // The parent is looked up on each call, so a window moved to another parent after AddTool
        // no longer matches the tool it was added as.
        info.hwnd = ::GetParent(hwnd);
        info.uFlags = TTF_IDISHWND;
        info.uId = reinterpret_cast<UINT_PTR>(hwnd);
    } else {
        info.hwnd = hwnd;
        info.uId = toolId;
    }
    return info;
}

BOOL CToolTipCtrl::AddTool(CWnd* wnd, LPCWSTR text, const RECT* toolRect, UINT_PTR toolId)
{
    TTTOOLINFOW info = ToolInfo(wnd, toolId);
    if (toolRect != nullptr)
        info.rect = *toolRect;
    info.lpszText = const_cast<LPWSTR>(text);
    return static_cast<BOOL>(SendMessage(TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info)));
}

BOOL CToolTipCtrl::AddTool(CWnd* wnd, UINT textId, const RECT* toolRect, UINT_PTR toolId)
{
    TTTOOLINFOW info = ToolInfo(wnd, toolId);
    if (toolRect != nullptr)
        info.rect = *toolRect;
    // MAKEINTRESOURCEW puts the string's number where a pointer is expected; hinst tells the
    // control which module's strings to search for it.
    info.hinst = AfxGetResourceHandle();
    info.lpszText = const_cast<LPWSTR>(MAKEINTRESOURCEW(textId));
    return static_cast<BOOL>(SendMessage(TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info)));
}

void CToolTipCtrl::DelTool(CWnd* wnd, UINT_PTR toolId)
{
    TTTOOLINFOW info = ToolInfo(wnd, toolId);
    SendMessage(TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&info));
}

void CToolTipCtrl::UpdateTipText(LPCWSTR text, CWnd* wnd, UINT_PTR toolId)
{
    TTTOOLINFOW info = ToolInfo(wnd, toolId);
    info.lpszText = const_cast<LPWSTR>(text);
    SendMessage(TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&info));
}

void CToolTipCtrl::UpdateTipText(UINT textId, CWnd* wnd, UINT_PTR toolId)
{
    TTTOOLINFOW info = ToolInfo(wnd, toolId);
    info.hinst = AfxGetResourceHandle();
    info.lpszText = const_cast<LPWSTR>(MAKEINTRESOURCEW(textId));
    SendMessage(TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&info));
}

void CToolTipCtrl::GetText(CString& text, CWnd* wnd, UINT_PTR toolId) const
{
    // Zero-filled, so a tool that yields no text gives an empty string.
    WCHAR buffer[1024] {};
    TTTOOLINFOW info = ToolInfo(wnd, toolId);
    info.lpszText = buffer;
    SendMessage(TTM_GETTEXTW, static_cast<WPARAM>(std::size(buffer)), reinterpret_cast<LPARAM>(&info));
    text = CString(buffer);
}

int CToolTipCtrl::GetToolCount() const { return static_cast<int>(SendMessage(TTM_GETTOOLCOUNT)); }
void CToolTipCtrl::Activate(BOOL activate) { SendMessage(TTM_ACTIVATE, static_cast<WPARAM>(activate)); }
int CToolTipCtrl::SetMaxTipWidth(int width) { return static_cast<int>(SendMessage(TTM_SETMAXTIPWIDTH, 0, width)); }
int CToolTipCtrl::GetMaxTipWidth() const { return static_cast<int>(SendMessage(TTM_GETMAXTIPWIDTH)); }
void CToolTipCtrl::SetDelayTime(UINT delay) { SendMessage(TTM_SETDELAYTIME, TTDT_AUTOMATIC, static_cast<LPARAM>(delay)); }
// The time travels in the low word with the high word zero, so just its low 16 bits reach the
// control.
void CToolTipCtrl::SetDelayTime(DWORD duration, int time) { SendMessage(TTM_SETDELAYTIME, duration, MAKELPARAM(static_cast<WORD>(time), 0)); }
int CToolTipCtrl::GetDelayTime(DWORD duration) const { return static_cast<int>(SendMessage(TTM_GETDELAYTIME, duration)); }
void CToolTipCtrl::RelayEvent(LPMSG msg) { SendMessage(TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(msg)); }
void CToolTipCtrl::Pop() { SendMessage(TTM_POP); }
