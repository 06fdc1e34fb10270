#pragma once
// The Write page of the main dialog (template 343): the recording drive
// and speed, what medium is in the drive, erasing and ejecting it, the
// volume label, the output folder and the write options. Every drive call
// runs on the page's drive worker. Before a disc is made the main dialog
// asks CanStartWrite, then PrepareWrite, and reads the fields below.

#include "discwright/common/CToolTipCtrlEx.h"
#include "discwright/engine/CDVDDriveWorker.h"
#include "makerlibs/vekgui/VekGuiDialog.h"
#include "platform/base/CString.h"

#include <memory>

class IDvdWritePageOwner;

constexpr UINT IDD_DVD_MENU_WRITE = 343;
constexpr UINT IDI_WRITE_BROWSE = 165;
constexpr UINT IDI_WRITE_EJECT = 208;

enum DvdMenuWriteControl : int {
    IDC_WRITE_SETTINGS_GROUP = 1203,
    IDC_WRITE_LABEL_CAPTION = 1508,
    IDC_WRITE_LABEL = 1188,
    IDC_WRITE_DRIVE_CAPTION = 1513,
    IDC_WRITE_DRIVE = 1189,
    IDC_WRITE_EJECT = 1190,
    IDC_WRITE_SPEED_CAPTION = 1516,
    IDC_WRITE_SPEED = 1192,
    IDC_WRITE_TEST = 1193,
    IDC_WRITE_MEDIA_GROUP = 1204,
    IDC_WRITE_TYPE_CAPTION = 1393,
    IDC_WRITE_TYPE = 1216,
    IDC_WRITE_WRITABLE = 1744,
    IDC_WRITE_ERASABLE = 1745,
    IDC_WRITE_ERASE = 1201,
    IDC_WRITE_STATUS = 1259,
    IDC_WRITE_DETAIL = 1480,
    IDC_WRITE_FOLDER_GROUP = 1208,
    IDC_WRITE_FOLDER_CAPTION = 1503,
    IDC_WRITE_FOLDER = 1182,
    IDC_WRITE_BROWSE = 1183,
    IDC_WRITE_ONLY_IMAGE = 1187,
    IDC_WRITE_KEEP_FILES = 1207,
    IDC_WRITE_GAUGE = 1238,
    IDC_WRITE_GAUGE_TEXT = 1226,
};

// The page's timers.
enum DvdMenuWriteTimer : UINT_PTR {
    WRITE_TIMER_TOOLTIPS = 0,
    WRITE_TIMER_DETAIL = 1,
    WRITE_TIMER_DRIVE_RETRY = 2,
    WRITE_TIMER_IMAGE_BROWSE = 3,
    WRITE_TIMER_POLL = 450,
    WRITE_TIMER_FOLDER_TYPED = 451,
};

constexpr DWORD kWriteSpeedMax = 0xFFFFFFFF; // the "Max Speed" entry
constexpr int kDefaultCapacityMB = 4700;
// The kB/s of one DVD speed unit.
constexpr double kDvdSpeedUnit = 1385.0;

class CDVDMenuWritePage : public CVekGuiDialog {
public:
    // The worker starts at once, so the recorder is ready by the time the
    // page is shown. `library` stands in for Scribewell (tests); null
    // binds the module.
    explicit CDVDMenuWritePage(IDvdWritePageOwner* owner, const CScribewellLibrary* library = nullptr);
    ~CDVDMenuWritePage() override;

    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    // Relays mouse messages to the tooltips.
    BOOL PreTranslateMessage(MSG* msg) override;
    // A page ends nothing on Enter or Esc.
    void OnOK() override { }
    void OnCancel() override { }

    // Writing may start: a blank writable DVD in a drive, or image files
    // only; and a folder either way.
    BOOL CanStartWrite();
    // The checks and folder preparation before writing; its own messages.
    BOOL PrepareWrite();
    BOOL CheckOutputFolders();
    // The output folder, "/" and "DVD_Image".
    CString GetImageFolder() const;
    CString GetOutputFolder() const { return m_strOutputFolder; }
    void SetDrivePolling(BOOL enable, BOOL refreshNow);
    BOOL RefreshDriveInfo();

    void SendDriveCommand(int command, BOOL wait) { m_worker->SendDriveCommand(command, wait); }
    void RefreshDriveList();
    void RefreshMediaInfo();
    void RefreshSpeedList();
    void RefreshStatus();
    void LoadFolderSetting();
    void SaveFolderSetting(const CString& folder);

    // Handlers.
    void OnBrowse();
    void OnKeepFiles();
    void OnTestWrite();
    void OnDriveChosen();
    void OnSpeedChosen();
    void OnEject();
    void OnErase();
    void OnFolderTyped();
    void OnOnlyImage();
    void OnDetailSetting();
    void OnTimer(UINT_PTR id);
    LRESULT OnShowWindowMessage(WPARAM show, LPARAM status);

    CDVDDriveWorker& GetDriveWorker() { return *m_worker; }
    const CToolTipCtrlEx& GetToolTip() const { return m_toolTip; }
    DRHANDLE GetRecorderHandle() const { return m_worker->GetRecorder(); }
    // The recorder's entries for a disc write; null without the library.
    const CScribewellLibrary* GetRecorderLibrary() const { return m_worker->GetLibrary(); }

    // Set by the main dialog before the page is created.
    BOOL m_bEmbedded { FALSE };
    // The estimated size of the disc, set by the main dialog.
    int m_nProjectSizeMB { 0 };

    // What the burn reads.
    DWORD m_dwWriteSpeed { kWriteSpeedMax };
    CString m_strVolumeLabel { u"DVD" };
    BOOL m_bRewritable { FALSE };        // DVD-RW, DVD+RW
    BOOL m_bPlusMedium { FALSE };        // DVD+R, DVD+RW, DVD+R DL
    BOOL m_bMediaKnown { FALSE };        // a medium is present and was read
    BOOL m_bOnlyImage { FALSE };
    BOOL m_bTestWriteUnsupported { TRUE };
    int m_nTestWrite { 0 };
    int m_nDontDeleteImageFile { 0 };
    int m_nCapacityMB { kDefaultCapacityMB };

    BOOL m_bWritableDvd { FALSE };
    BOOL m_bBlank { FALSE };
    BOOL m_bErasable { FALSE };
    BOOL m_bHasDrives { FALSE };
    BOOL m_bDriveTimerRunning { FALSE };

    DECLARE_MESSAGE_MAP()

private:
    BOOL IsLumen() const;
    BOOL IsImage() const;
    BOOL IsChecked(int id) const;
    void SetChecked(int id, BOOL checked);
    void ShowItem(int id, BOOL show);
    void EnableItem(int id, BOOL enable);
    CString ItemText(int id) const;
    void WriteSetting(LPCWSTR entry, int value) const;
    void UpdateEraseAndTestWrite();
    void UpdateKeepFiles();
    void ApplyDetailSetting();
    void ApplyOnlyImage();
    void EnableDriveControls(BOOL enable);
    void ReportCapacity();
    void CreateToolTips();
    void DoFirstRefresh();
    void StopPolling();
    // TRUE when it may go on; asks and deletes as the mode says.
    BOOL ClearOldOutput(const CString& videoTs, const CString& audioTs, const CString& workFolder, BOOL freshWork);

    IDvdWritePageOwner* m_pOwner { nullptr };
    std::unique_ptr<CDVDDriveWorker> m_worker;
    CToolTipCtrlEx m_toolTip;
    BOOL m_bFirstRefresh { TRUE };
    BOOL m_bErasing { FALSE };
    BOOL m_bMediumWasPresent { FALSE };
    int m_nHighMode { 0 };
    CString m_strOutputFolder;
    CString m_strNoMediumType; // the template's "Unknown"
    HICON m_hBrowseIcon { nullptr };
    HICON m_hEjectIcon { nullptr };

    CVekGuiGroupBox m_settingsGroup;
    CVekGuiStaticCtrl m_labelCaption;
    CVekGuiEdit m_label;
    CVekGuiStaticCtrl m_driveCaption;
    CVekGuiCombo m_drives;
    CVekGuiButton m_eject;
    CVekGuiStaticCtrl m_speedCaption;
    CVekGuiCombo m_speeds;
    CVekGuiButton m_testWrite;
    CVekGuiGroupBox m_mediaGroup;
    CVekGuiStaticCtrl m_typeCaption;
    CVekGuiStaticCtrl m_type;
    CVekGuiStaticCtrl m_writable;
    CVekGuiStaticCtrl m_erasable;
    CVekGuiButton m_erase;
    CVekGuiColorStaticCtrl m_status;
    CVekGuiButton m_detail;
    CVekGuiGroupBox m_folderGroup;
    CVekGuiStaticCtrl m_folderCaption;
    CVekGuiEdit m_folder;
    CVekGuiButton m_browse;
    CVekGuiButton m_onlyImage;
    CVekGuiButton m_keepFiles;
    CVekGuiProgressCtrl m_gauge;
    CVekGuiStaticCtrl m_gaugeText;
};
