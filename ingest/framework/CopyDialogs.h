#pragma once
// The copy worker's two modeless dialogs, owned by the desktop window and
// hidden until needed: the progress dialog (what is being copied, how far,
// the waiting commands, Stop, Stop All, Pause, Resume) and the finish
// dialog (the clips copied since it was last shown, hidden again after a
// while). Both sit at the bottom-right corner of the work area and delete
// themselves when their windows go.

#include "ingest/framework/CopyWorker.h"

#include "makerlibs/vekgui/VekGuiDialog.h"
#include "platform/ui/CImageList.h"

#include <vector>

// Dialog templates and strings, in the program's resources.
constexpr UINT IDD_COPY_CONTROLER = 151;
constexpr UINT IDD_COPY_FINISH = 153;
constexpr UINT IDS_COPY_IDLE = 184;      // "Copy is not being done now. "
constexpr UINT IDS_COPY_RUNNING = 185;   // "Now copying %s(%s) ..."
constexpr UINT IDS_FINISH_CLIP = 190;    // "ClipName"
constexpr UINT IDS_FINISH_NAME = 191;    // "Registered Name"
constexpr UINT IDS_FINISH_FOLDER = 192;  // "Destination"
constexpr UINT IDS_COPY_PAUSED = 195;    // "Now Paused."

// Controls of the progress dialog.
constexpr int IDC_COPY_STATUS = 1089;
constexpr int IDC_COPY_PROGRESS = 1025;
constexpr int IDC_COPY_PERCENT = 1092;
constexpr int IDC_COPY_WAITING = 1093;
constexpr int IDC_COPY_STOP = 1096;
constexpr int IDC_COPY_STOP_ALL = 1095;
constexpr int IDC_COPY_PAUSE = 1108;
constexpr int IDC_COPY_RESUME = 1109;
// Controls of the finish dialog.
constexpr int IDC_FINISH_ICON = 1038;
constexpr int IDC_FINISH_COUNT = 1039;
constexpr int IDC_FINISH_LIST = 1024;

// The dialogs' timers.
constexpr UINT_PTR kWaitingListTimer = 11;
constexpr UINT kWaitingListIntervalMs = 1000;
constexpr UINT_PTR kFinishHideTimer = 1;

// Moves the window so that its bottom-right corner is the work area's,
// its size kept.
void PlaceAtWorkAreaCorner(HWND window);

class CCopyControler : public CVekGuiDialog {
public:
    explicit CCopyControler(CCopyWorker& worker);
    ~CCopyControler() override;

    BOOL OnInitDialog() override;
    // The waiting list's images (20 x 15).
    CImageList& WaitingImages() { return m_images; }

protected:
    void PostNcDestroy() override;
    LRESULT OnCopyStatus(WPARAM status, LPARAM value);
    void OnTimer(UINT_PTR id);
    void OnDestroy();
    void OnStop();
    void OnStopAll();
    void OnPause();
    void OnResume();
    void OnDeleteAllItems(NMHDR* header, LRESULT* result);
    void OnDeleteItem(NMHDR* header, LRESULT* result);
    DECLARE_MESSAGE_MAP()

private:
    void SetStatusLine(bool running);
    void SetProgress(int percent);
    void UpdatePauseButtons();
    void RebuildWaitingList();
    void FillWaitingList(const std::vector<CCopyWorker::Command>& commands);
    void AppendWaitingRow(const CCopyWorker::Command& command);
    HWND List() const;
    CCopyWorker::CCommand* RowCommand(int row) const;

    CCopyWorker& m_worker;
    CImageList m_images;
    HBITMAP m_black { nullptr };
    bool m_dirty { false };
};

class CCopyFinishDlg : public CVekGuiDialog {
public:
    explicit CCopyFinishDlg(CCopyWorker& worker);

    // Lists the commands that copied a clip; shows the dialog without
    // taking the activation and (re)starts its hide timer.
    void AddCommands(const std::vector<CCopyWorker::Command>& commands);
    std::size_t CommandCount() const { return m_commands.size(); }

    BOOL OnInitDialog() override;

    // How long the dialog stays up after the last drain (10 s); tests
    // shorten it.
    static UINT ShowMilliseconds();
    static void SetShowMilliseconds(UINT milliseconds);
    static constexpr UINT kDefaultShowMs = 10000;

protected:
    void PostNcDestroy() override;
    void OnTimer(UINT_PTR id);
    DECLARE_MESSAGE_MAP()

private:
    CCopyWorker& m_worker;
    CString m_format;
    std::vector<CCopyWorker::Command> m_commands;
};
