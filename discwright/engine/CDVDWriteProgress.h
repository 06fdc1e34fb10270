#pragma once
// The modal dialog shown while a disc is written, test-written or erased
// (template 211). The operation runs on another thread that reports
// through BurnProgressCallback (WM_WRITE_PROGRESS, sent) and ends the
// dialog by posting WM_WRITE_END. The dialog answers each report TRUE to
// go on and FALSE once the user asked to abort, where aborting is safe.
//
// The operation's thread is best started through the start action: it
// runs once the dialog's window exists, so that no report goes to a
// window that is not there yet and the end is never posted to nobody.

#include "makerlibs/scribewell/Scribewell.h" // BurnParams
#include "makerlibs/vekgui/VekGuiDialog.h"

#include <functional>

constexpr UINT IDD_DVD_WRITE_PROGRESS = 211;

enum DvdWriteProgressControl : int {
    IDC_WRITE_MODE_TITLE = 1211,
    IDC_WRITE_STAGE = 1213,
    IDC_WRITE_BAR = 1210,
    IDC_WRITE_PERCENT = 1212,
    IDC_WRITE_COUNTS = 1215,
    IDC_WRITE_PASSED = 1008,
    IDC_WRITE_LEFT = 1214,
    IDC_WRITE_ABORT = 2,
};

constexpr UINT WM_WRITE_PROGRESS = 0x481; // wParam the stage, lParam a {done, total} record
constexpr UINT WM_WRITE_END = 0x482;
constexpr UINT_PTR kWriteClockTimer = 250;

constexpr int DVD_WRITE_MODE_WRITE = 0;
constexpr int DVD_WRITE_MODE_TEST = 1;
constexpr int DVD_WRITE_MODE_ERASE = 2;

// The progress record of every stage.
struct DvdWriteProgressRecord {
    DWORD done { 0 };
    DWORD total { 0 };
};

class CDVDWriteProgress : public CVekGuiDialog {
public:
    CDVDWriteProgress();
    ~CDVDWriteProgress() override;

    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    // Esc and Abort: an abort request where aborting is allowed; the
    // dialog still ends only through WM_WRITE_END.
    void OnCancel() override;
    void OnOK() override { }
    // While aborting is not allowed no key reaches the dialog.
    BOOL PreTranslateMessage(MSG* msg) override;

    LRESULT OnWriteProgress(WPARAM stage, LPARAM record);
    LRESULT OnWriteEnd(WPARAM, LPARAM);
    LRESULT OnStartAction(WPARAM, LPARAM);
    LRESULT OnCloseMessage(WPARAM, LPARAM);
    void OnTimer(UINT_PTR id);

    BOOL IsAbortAllowed() const { return m_bAbortAllowed; }
    BOOL IsAbortRequested() const { return m_bAbortRequested; }

    // Set by the owner before DoModal.
    int m_nMode { DVD_WRITE_MODE_WRITE };
    int m_nRewritable { 0 }; // 1 and 2 allow aborting a write
    // Run once on the dialog's thread after the window exists.
    std::function<void()> m_startAction;

    DECLARE_MESSAGE_MAP()

private:
    void SetText(int id, const CString& text);

    // Destroyed in reverse: the button, the bar, then the texts from the
    // last to the first.
    CVekGuiColorStaticCtrl m_modeTitle;
    CVekGuiColorStaticCtrl m_stage;
    CVekGuiColorStaticCtrl m_percent;
    CVekGuiColorStaticCtrl m_counts;
    CVekGuiColorStaticCtrl m_passed;
    CVekGuiColorStaticCtrl m_left;
    CVekGuiProgressCtrl m_bar;
    CVekGuiButton m_abort;

    BOOL m_bAbortAllowed { FALSE };
    BOOL m_bAbortRequested { FALSE };
    DWORD m_dwStartTick { 0 };
    DWORD m_dwDone { 0 };
    DWORD m_dwTotal { 0 };
    // When the counts were last shown; one for every dialog.
    static DWORD s_dwCountsShown;
};

class CDlgDVDMenu;
struct CScribewellLibrary;

// What a write or an erase hands to the recorder's thread; it lives on
// the stack of whoever starts the operation until the dialog has ended.
// The thread only reads it. The label goes before the folder.
struct DiscWriteRequest {
    DWORD recorder { 0 };
    BurnParams* params { nullptr };
    CString folder;
    CString label;
    CDVDWriteProgress* progress { nullptr };
    CDlgDVDMenu* owner { nullptr };
    // The recorder's entries the write calls (the Write page's).
    const CScribewellLibrary* library { nullptr };
};

// The recorder's progress callback (its context is the dialog): sends the
// report to the dialog and gives back its answer. While the dialog has no
// window the answer is "go on".
BOOL BurnProgressCallback(DWORD stage, void* data, void* progress);
