/*
 * An edit placed over its parent for a single entry, which reports once and then removes itself.
 * Enter and loss of focus accept, Escape cancels, and all of them meet in End, which sends the
 * parent kVekGuiFloatEditEnd and then posts the edit its own destruction. The object deletes
 * itself with its window, so it must be made with new and not be used after it has ended.
 */
#include "makerlibs/vekgui/VekGuiFloatEdit.h"

#include "makerlibs/vekgui/VekGuiLook.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Edit.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Windows.h"

namespace {

// Posted to itself after the report: the window goes outside the focus
// change that ended it.
constexpr UINT kDestroySelf = WM_USER + 0x401;

} // namespace

BEGIN_MESSAGE_MAP(CVekGuiFloatEdit, CVekGuiEdit)
    ON_MESSAGE(WM_GETDLGCODE, &CVekGuiFloatEdit::OnGetDlgCode)
    ON_WM_KEYDOWN()
    ON_WM_CHAR()
    ON_WM_KILLFOCUS()
    ON_MESSAGE(kDestroySelf, &CVekGuiFloatEdit::OnDestroySelf)
END_MESSAGE_MAP()

CVekGuiFloatEdit::CVekGuiFloatEdit(CWnd* parent, LPCWSTR text, CFont* font)
    : m_pParent(parent)
    , m_text(text != nullptr ? text : u"")
    , m_pFont(font)
{
    VekGuiInstallLook();
}

CVekGuiFloatEdit::~CVekGuiFloatEdit()
{
    // Tells an End still on the stack that its object is gone.
    if (m_pDeleted != nullptr)
        *m_pDeleted = true;
}

BOOL CVekGuiFloatEdit::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    // A parent given here replaces the constructor's; one of the two is required.
    if (parent != nullptr)
        m_pParent = parent;
    if (m_pParent == nullptr)
        return FALSE;
    if (!CreateEx(0, u"Edit", m_text, style | WS_CHILD, rect.left, rect.top, rect.right - rect.left,
            rect.bottom - rect.top, m_pParent->GetSafeHwnd(), reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id))))
        return FALSE;
    if (m_pFont != nullptr)
        SetFont(m_pFont, FALSE);
    // With all the text selected, the first character typed replaces it.
    SendMessage(EM_SETSEL, 0, -1);
    // The edit needs the focus from the start, since losing it is what ends the edit.
    SetFocus();
    return TRUE;
}

LRESULT CVekGuiFloatEdit::OnGetDlgCode(WPARAM, LPARAM)
{
    // Enter and Escape are the edit's, not the dialog's OK and Cancel.
    return Default() | DLGC_WANTALLKEYS;
}

void CVekGuiFloatEdit::OnKeyDown(UINT key, UINT repeat, UINT flags)
{
    const bool multiLine = (GetStyle() & ES_MULTILINE) != 0;
    // In a multi-line edit Ctrl+Enter goes on to the edit instead of ending it.
    if (key == VK_RETURN && !(multiLine && (GetKeyState(VK_CONTROL) & 0x8000))) {
        End(TRUE);
        return;
    }
    if (key == VK_ESCAPE) {
        End(FALSE);
        return;
    }
    CVekGuiEdit::OnKeyDown(key, repeat, flags);
}

void CVekGuiFloatEdit::OnChar(UINT character, UINT repeat, UINT flags)
{
    // The characters of the keys that end the edit go nowhere.
    const bool lineBreak = (GetStyle() & ES_MULTILINE) && (GetKeyState(VK_CONTROL) & 0x8000);
    // After the end the window lives on until the posted message arrives, so characters still
    // queued are dropped.
    if (m_bEnded || character == 0x1B || (character == u'\r' && !lineBreak))
        return;
    CVekGuiEdit::OnChar(character, repeat, flags);
}

void CVekGuiFloatEdit::OnKillFocus(CWnd* newWnd)
{
    CVekGuiEdit::OnKillFocus(newWnd);
    End(TRUE);
}

void CVekGuiFloatEdit::End(BOOL accept)
{
    if (m_bEnded)
        return;
    // Set before the report, because a parent that moves the focus while handling it brings
    // OnKillFocus back into End.
    m_bEnded = true;
    // The flag lives on the stack, as members cannot be read once the parent has destroyed the
    // edit.
    bool deleted = false;
    m_pDeleted = &deleted;
    // The parent reads the text during this call, while the window still exists; the report
    // carries the object itself.
    const HWND parent = m_pParent != nullptr ? m_pParent->GetSafeHwnd() : ::GetParent(m_hWnd);
    ::SendMessageW(parent, kVekGuiFloatEditEnd, static_cast<WPARAM>(accept), reinterpret_cast<LPARAM>(this));
    if (deleted)
        return; // the parent destroyed the edit while it handled the report
    m_pDeleted = nullptr;
    PostMessage(kDestroySelf);
}

LRESULT CVekGuiFloatEdit::OnDestroySelf(WPARAM, LPARAM)
{
    DestroyWindow();
    return 0;
}

// The last call the window makes on its object, so nothing touches a member after the delete.
void CVekGuiFloatEdit::PostNcDestroy() { delete this; }
