#pragma once
// The picker of a folder that holds a copy of a card: OK is enabled only
// while the selection is a GF card folder (IsGFCard).

#include "makerlibs/vekgui/VekGuiFolderDialog.h"

#include "platform/base/CString.h"
#include "platform/base/Guid.h"

// The picker's title, "Please Select GF Folder", in the program's strings.
constexpr UINT IDS_SELECT_GF_FOLDER = 103;

// File-system folders only, their ancestors only, typed names checked, the
// new dialog style.
constexpr UINT kGFFolderPickerFlags = 0x69;
// The call site's identifier, which Packtake's picker shares.
inline constexpr GUID kGFFolderPickerId { 0x6C1A7877, 0x7BFC, 0x4A7A, { 0x80, 0x77, 0x20, 0xA3, 0xC5, 0x65, 0x8F, 0x4D } };

class CFolderDialog : public CVekGuiFolderDialog {
public:
    CFolderDialog(const CString& title, CWnd* parent);

    // Judges the folder the picker opened on and sets OK to match.
    void OnInitialized() override;
    // An empty path disallows OK; any other, with a separator added when it
    // has none, allows it only when it is a GF card folder. OK follows once
    // the picker's window exists.
    void OnSelChanged(const CString& path) override;

protected:
    int okAllowed { 1 };
    int initialized { 0 };
};
