#pragma once
// A file dialog a program derives (from CFileDialog or a class over it),
// driven by steps that run one per timer tick inside its modal loop; a
// second timer cancels a test that would hang.

#include "platform/ui/CFileDialog.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Windows.h"
#include "platform/ui/tests/UserInput.h"

#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

template <class TBase>
class CDrivenFileDialog : public TBase {
public:
    using Step = std::function<void(CDrivenFileDialog&, HWND dialog)>;

    template <class... TArgs>
    explicit CDrivenFileDialog(TArgs&&... args)
        : TBase(std::forward<TArgs>(args)...)
    {
    }

    static const CMessageMap* GetThisMessageMap()
    {
        using ThisClass = CDrivenFileDialog;
        static const CMessageMap map { TBase::GetThisMessageMap(), { ON_WM_TIMER() } };
        return &map;
    }
    const CMessageMap* GetMessageMap() const override { return GetThisMessageMap(); }

    BOOL OnInitDialog() override
    {
        TBase::OnInitDialog();
        initialised = true;
        folderAtInit = this->GetFolderPath();
        this->SetTimer(1, 10);
        this->SetTimer(2, 5000);
        return TRUE;
    }
    void OnFileNameChange() override { changes.push_back(this->GetPathName()); }
    void OnTimer(UINT_PTR id)
    {
        if (id == 2) {
            ::PostMessageW(Window(), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
            return;
        }
        if (next < steps.size())
            steps[next++](*this, Window());
    }
    // The dialog window: a template child's parent, or this object's own.
    HWND Window() const
    {
        return (this->m_ofn.Flags & OFN_ENABLETEMPLATE) != 0 ? ::GetParent(this->m_hWnd) : this->m_hWnd;
    }

    std::vector<Step> steps;
    size_t next { 0 };
    bool initialised { false };
    CString folderAtInit;
    std::vector<CString> changes;
};

inline void TypeFileName(HWND dialog, LPCWSTR text) { SetWindowTextW(GetDlgItem(dialog, kFileDialogName), text); }
inline void PressFileDialogButton(HWND dialog, int id) { SendMessageW(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

// A user's click on an entry of the dialog's list through SendInput, with
// modifier keys (VK_CONTROL, VK_SHIFT) held. The dialog becomes the
// foreground window first, so that the keys reach it. Distinct times keep
// clicks from pairing into double clicks.
inline void ClickFileDialogEntry(HWND dialog, LPCWSTR name, std::initializer_list<WORD> modifiers, DWORD time)
{
    SetForegroundWindow(dialog);
    HWND list = GetDlgItem(dialog, kFileDialogList);
    const LRESULT at = SendMessageW(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(name));
    RECT row {};
    if (at == LB_ERR || SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&row)) == LB_ERR)
        return;
    INPUT key {};
    key.type = INPUT_KEYBOARD;
    for (WORD vk : modifiers) {
        key.ki.wVk = vk;
        key.ki.dwFlags = 0;
        user::Send(key);
    }
    user::Click(user::OnScreen(list, POINT { 10, (row.top + row.bottom) / 2 }), time);
    for (WORD vk : modifiers) {
        key.ki.wVk = vk;
        key.ki.dwFlags = KEYEVENTF_KEYUP;
        user::Send(key);
    }
}
