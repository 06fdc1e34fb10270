#include "ingest/cardtake/FolderDialog.h"

#include "ingest/cardtake/GFDevice.h"

CFolderDialog::CFolderDialog(const CString& title, CWnd* parent)
    : CVekGuiFolderDialog(title, nullptr, parent, kGFFolderPickerFlags, kGFFolderPickerId)
{
}

void CFolderDialog::OnInitialized()
{
    initialized = 1;
    // The folder the picker opened on was selected before its window was
    // known, so it has not been judged yet; without this OK would stay
    // enabled on a folder that is no card until the selection first moves.
    OnSelChanged(GetFolderPath());
}

void CFolderDialog::OnSelChanged(const CString& path)
{
    if (path.IsEmpty()) {
        okAllowed = 0;
    } else {
        const WCHAR last = path[path.GetLength() - 1];
        const CString folder = last == u'/' || last == u'\\' ? path : path + u"/";
        okAllowed = IsGFCard(folder) == S_OK ? 1 : 0;
    }
    if (initialized == 1)
        SetEnableOK(okAllowed);
}
