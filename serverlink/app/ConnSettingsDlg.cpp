#include "serverlink/app/ConnSettingsDlg.h"

#include "serverlink/app/LocalConfDlg.h"
#include "serverlink/app/common/ServerlinkServices.h"

#include "platform/ui/MessageBox.h"

#include <map>

namespace {

// The kinds' own dialogs, one line each.
std::map<int, ConnSettingsDialog> BuiltInDialogs()
{
    std::map<int, ConnSettingsDialog> dialogs;
    dialogs[kConnDocLocal] = &RunLocalConfDlg;
    return dialogs;
}

// User-interface thread only, as the dialogs are.
std::map<int, ConnSettingsDialog>& Dialogs()
{
    static std::map<int, ConnSettingsDialog> dialogs = BuiltInDialogs();
    return dialogs;
}

} // namespace

void SetConnSettingsDialog(int kind, ConnSettingsDialog dialog)
{
    if (dialog)
        Dialogs()[kind] = std::move(dialog);
    else
        Dialogs().erase(kind);
}

INT_PTR RunConnSettingsDialog(int kind, HWND parent, CQ7ConnProp* prop)
{
    const auto found = Dialogs().find(kind);
    if (found == Dialogs().end() || !found->second)
        return IDCANCEL;
    // A copy: the dialog may change the table while it runs.
    const ConnSettingsDialog dialog = found->second;
    return dialog(parent, prop);
}
