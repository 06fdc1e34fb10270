#pragma once
// A file dialog a program derives (from CFileDialog or a class over it),
// driven by steps that run one per timer tick inside its modal loop; a
// second timer cancels a test that would hang.

#include "platform/ui/CFileDialog.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Windows.h"

#include <functional>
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
