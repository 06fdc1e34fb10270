#pragma once
// The local-folder document's settings dialog: the folder, typed or picked
// with the skinned folder picker. OK takes only an existing folder that no
// other local document shows.

#include "makerlibs/vekgui/VekGuiControls.h"
#include "makerlibs/vekgui/VekGuiDialog.h"
#include "platform/base/Guid.h"

class CLocalProp;
class CQ7ConnProp;

constexpr UINT IDD_LOCAL_CONF = 155;
constexpr int IDC_LOCAL_CONF_FOLDER = 1042;
constexpr int IDC_LOCAL_CONF_LOCATION = 423;
constexpr UINT IDS_LOCAL_CONF_SAME = 154;
constexpr UINT IDS_LOCAL_CONF_CHOOSE = 158;
constexpr UINT IDS_LOCAL_CONF_NOT_FOUND = 169;

// The picker's flags (file-system folders, their ancestors, typed names
// validated, the new style) and this call site's identifier.
constexpr UINT kLocalConfFolderDialogFlags = 0x69;
inline constexpr GUID kLocalConfFolderDialogId { 0x3F0B2D6E, 0x58C1, 0x4E27, { 0x9A, 0x4D, 0x71, 0x0E, 0x2B, 0xC8, 0x36, 0x95 } };
// The longest folder the properties hold with their terminator.
constexpr int kLocalConfFolderMaxLength = 259;

class CLocalConfDlg : public CVekGuiDialog {
public:
    explicit CLocalConfDlg(CWnd* parent = nullptr);

    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnLocation();

    // The properties edited; set before the dialog runs.
    CLocalProp* m_pProp { nullptr };

    CVekGuiEdit m_editFolder;
    CVekGuiButton m_btnLocation;
    CVekGuiButton m_btnOK;
    CVekGuiButton m_btnCancel;

    DECLARE_MESSAGE_MAP()
};

// The settings dialog runner of the local kind (the connection tree's
// table): modal over `prop`, IDOK when it was changed.
INT_PTR RunLocalConfDlg(HWND parent, CQ7ConnProp* prop);
