#pragma once
// A timer callback for the dialog tests that open the skinned folder
// picker: it notes what the picker showed and was given, then picks the
// folder the test named (none: Cancel).

#include "makerlibs/vekgui/VekGuiFolderDialog.h"
#include "platform/shell/FolderBrowser.h"
#include "platform/ui/Windows.h"

#include <string>

inline std::u16string DialogItemText(HWND dialog, int id)
{
    char16_t text[1024] {};
    GetWindowTextW(GetDlgItem(dialog, id), text, 1024);
    return text;
}

struct CPickerVisit {
    bool seen { false };
    std::u16string caption;
    std::u16string title;
    std::u16string folder;
    UINT flags { 0 };
    GUID identifier {};
    std::u16string pick; // empty: Cancel
};
inline CPickerVisit g_visit;

// Set with SetTimer on the dialog before the click that opens the picker.
inline void VisitPicker(HWND dialog, UINT, UINT_PTR id, DWORD)
{
    const HWND picker = FindWindowW(kFolderBrowserClass, nullptr);
    if (picker == nullptr)
        return;
    KillTimer(dialog, id);
    g_visit.seen = true;
    g_visit.title = DialogItemText(picker, kFolderBrowserTitle);
    g_visit.folder = DialogItemText(picker, kFolderBrowserFolder);
    if (CVekGuiFolderDialog* object = CVekGuiFolderDialog::FromHandle(picker)) {
        g_visit.flags = object->GetFlags();
        g_visit.identifier = object->GetIdentifier();
    }
    if (g_visit.pick.empty()) {
        SendMessageW(GetDlgItem(picker, IDCANCEL), BM_CLICK, 0, 0);
        return;
    }
    SetWindowTextW(GetDlgItem(picker, kFolderBrowserName), g_visit.pick.c_str());
    SendMessageW(GetDlgItem(picker, IDOK), BM_CLICK, 0, 0);
}
