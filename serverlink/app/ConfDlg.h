#pragma once
// The settings dialog: where downloaded clips go, whether transcoded clips
// go beside their source or into a chosen folder, and whether the editor's
// project folder is taken instead while it runs. The controls show the
// settings record; OK stores them into it, Cancel leaves it. While the
// transfer queue runs the values are shown but cannot be changed.

#include "serverlink/app/common/AppSettings.h"

#include "makerlibs/vekgui/VekGuiDialog.h"
#include "platform/base/CString.h"
#include "platform/base/Guid.h"

class CVekGuiSkinSelector;

constexpr UINT IDD_CONF = 103;
constexpr UINT IDS_CONF_CHOOSE_FOLDER = 102;
constexpr int IDC_CONF_GROUP = 1030;
constexpr int IDC_CONF_DL_FOLDER = 1022;
constexpr int IDC_CONF_DL_LOCATION = 1023;
constexpr int IDC_CONF_DL_OPEN = 1024;
constexpr int IDC_CONF_SAME_DIR = 1025;
constexpr int IDC_CONF_CHOOSE_DIR = 1026;
constexpr int IDC_CONF_TC_FOLDER = 1002;
constexpr int IDC_CONF_TC_LOCATION = 405;
constexpr int IDC_CONF_TC_OPEN = 411;
constexpr int IDC_CONF_USE_PRJ_DIR = 1031;

// The folder picker's flags (file-system folders only, their ancestors,
// typed names validated, the new style) and its call site, one for both
// Location buttons: the library keys what it remembers by it.
constexpr UINT kConfFolderDialogFlags = 0x69;
inline constexpr GUID kConfFolderDialogId { 0x6C1A7877, 0x7BFC, 0x4A7A, { 0x80, 0x77, 0x20, 0xA3, 0xC5, 0x65, 0x8F, 0x4D } };

// The longest destination the dialog takes: the record's 260 units leave
// room for it, and a longer one is never cut into another folder's name.
constexpr int kConfFolderMaxLength = 258;

// The brand rule of the bin check boxes: with the editor's edition code 4
// every "Kavel" in the control's text names that edition's product.
void ApplyEditionBrand(HWND control);

class CConfDlg : public CVekGuiDialog {
public:
    // `settings` is the application's record; `skinSelector` the
    // application's selector, or none.
    CConfDlg(CWnd* parent, CSharedSettings& settings, CVekGuiSkinSelector* skinSelector = nullptr);

    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    // Stores the controls into the record and closes with IDOK.
    void OnOK() override;
    // Enables the controls for the queue's state and the radio buttons.
    void UpdateControls();

    void OnSameDir();
    void OnChooseDir();
    void OnDownloadLocation() { ChooseFolder(m_editDownload); }
    void OnTranscodeLocation() { ChooseFolder(m_editTranscode); }
    void OnDownloadOpen() { OpenFolder(m_editDownload); }
    void OnTranscodeOpen() { OpenFolder(m_editTranscode); }
    void OnSysColorChange();

    CVekGuiGroupBox m_groupDestination;
    CVekGuiEdit m_editDownload;
    CVekGuiButton m_btnDownloadLocation;
    CVekGuiButton m_btnDownloadOpen;
    CVekGuiButton m_radioSameDir;
    CVekGuiButton m_radioChooseDir;
    CVekGuiEdit m_editTranscode;
    CVekGuiButton m_btnTranscodeLocation;
    CVekGuiButton m_btnTranscodeOpen;
    CVekGuiButton m_checkUsePrjDir;
    CVekGuiButton m_btnOK;
    CVekGuiButton m_btnCancel;

    DECLARE_MESSAGE_MAP()

private:
    // The skinned folder picker on the edit's text; the chosen folder
    // replaces it when it fits.
    void ChooseFolder(CVekGuiEdit& edit);
    // The edit's folder in the desktop's file manager; a text that names
    // no folder opens nothing, and nothing is reported.
    void OpenFolder(CVekGuiEdit& edit);

    CSharedSettings& m_settings;
    CVekGuiSkinSelector* m_pSkinSelector { nullptr };
};
