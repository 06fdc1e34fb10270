#pragma once
// The dialog library's floating edit: an edit laid over a cell of its
// parent (a list) for editing in place. It ends once, reporting to its
// parent with kVekGuiFloatEditEnd (0x800): wParam TRUE to accept the text,
// FALSE to discard it, lParam the edit object. Enter accepts (in a
// multi-line edit Ctrl+Enter makes a line break), losing the focus accepts
// (a click elsewhere), Escape discards. The edit's text is there to read
// while the parent handles the message; then the window goes and the object
// deletes itself (make it with new and keep no pointer past the message).
//
//     auto* edit = new CVekGuiFloatEdit(&list, text, &font);
//     edit->Create(WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, cell, &list, 0);

#include "makerlibs/vekgui/VekGuiControls.h"
#include "platform/base/CString.h"

constexpr UINT kVekGuiFloatEditEnd = 0x800;

class CVekGuiFloatEdit : public CVekGuiEdit {
public:
    CVekGuiFloatEdit(CWnd* parent, LPCWSTR text, CFont* font);
    ~CVekGuiFloatEdit() override;

    // The edit window over `rect` of `parent` (the constructor's parent when
    // null), with the text and font, the text selected and the focus taken.
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent = nullptr, UINT id = 0);
    // Whether it has reported (it does so once).
    bool HasEnded() const { return m_bEnded; }

    LRESULT OnGetDlgCode(WPARAM wParam, LPARAM lParam);
    void OnKeyDown(UINT key, UINT repeat, UINT flags);
    void OnChar(UINT character, UINT repeat, UINT flags);
    void OnKillFocus(CWnd* newWnd);
    LRESULT OnDestroySelf(WPARAM, LPARAM);
    void PostNcDestroy() override;
    DECLARE_MESSAGE_MAP()

private:
    void End(BOOL accept);

    CWnd* m_pParent;
    CString m_text;
    CFont* m_pFont;
    bool m_bEnded { false };
    bool* m_pDeleted { nullptr };
};
