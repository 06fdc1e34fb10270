#pragma once
// The open-file dialog with a preview panel (template 134): while the user
// moves from file to file it shows the selected movie's stream type,
// duration, size, video and audio properties and, with the preview box
// ticked, a frame chosen with a slider. A skip-point list is previewed
// through the movie it names. Opening waits until the selection has been
// still for 250 ms, and then runs on a thread of its own: the interface
// stays live while a large file is parsed, and a result that arrives after
// the selection moved on is dropped.

#include "discwright/engine/CMovieInfo.h"
#include "platform/ui/Button.h"
#include "platform/ui/CFileDialog.h"

#include <memory>
#include <thread>
#include <vector>

constexpr UINT IDD_MOVIE_PREVIEW = 134;

enum MoviePreviewControl : int {
    IDC_PREVIEW_CHECK = 1001,
    IDC_PREVIEW_PICTURE = 1002,
    IDC_PREVIEW_SLIDER = 1024,
    IDC_PREVIEW_STREAM_TYPE = 1734,
    IDC_PREVIEW_DURATION = 1005,
    IDC_PREVIEW_FILE_SIZE = 1220,
    IDC_PREVIEW_VIDEO_BITRATE = 1006,
    IDC_PREVIEW_VIDEO_SIZE = 1007,
    IDC_PREVIEW_FIELD_ORDER = 1009,
    IDC_PREVIEW_AUDIO_FORMAT = 1010,
    IDC_PREVIEW_AUDIO_BITRATE = 1012,
    IDC_PREVIEW_SAMPLING_RATE = 1014,
    IDC_PREVIEW_CHANNELS = 1016,
};

constexpr UINT_PTR kPreviewLoadTimer = 100;
constexpr UINT kPreviewLoadDelay = 250;
// Posted by the opening thread; WPARAM is the load's number.
constexpr UINT WM_PREVIEW_LOADED = WM_USER + 134;

struct CPreviewLoads;

class CMoviePreviewFileDialog : public CFileDialog {
public:
    CMoviePreviewFileDialog(LPCWSTR fileName, LPCWSTR filter, CWnd* parent = nullptr);
    ~CMoviePreviewFileDialog() override;

    BOOL OnInitDialog() override;
    void OnFileNameChange() override;

    // The path whose information is shown, and the picture shown.
    const CString& GetPreviewedPath() const { return m_strPreviewed; }
    HBITMAP GetPicture() const { return m_hPicture; }
    CMovieInfo& GetMovie() { return *m_pMovie; }

    void OnTimer(UINT_PTR id);
    void OnDestroy();
    void OnDrawItem(int id, DRAWITEMSTRUCT* item);
    void OnHScroll(UINT code, UINT position, CScrollBar* bar);
    void OnPreviewClicked();
    LRESULT OnPreviewLoaded(WPARAM load, LPARAM);

    DECLARE_MESSAGE_MAP()

private:
    CString SelectedPath();
    void LoadSelection();
    // Opens `path` on a thread of its own; the newest load wins.
    void StartLoad(const CString& path);
    void ShowInformation();
    void ClearInformation();
    void RefreshPicture();
    void RenderFrame(DWORD frame);
    void DropPicture();
    void RepaintPicture();
    void SetText(int id, const CString& text);
    BOOL IsPreviewOn();

    CString m_strPreviewed;
    CString m_strRequested;               // the selection last sent to be opened
    std::unique_ptr<CMovieInfo> m_pMovie { std::make_unique<CMovieInfo>() };
    HBITMAP m_hPicture { nullptr };
    int m_nLastPosition { 0 };
    std::shared_ptr<CPreviewLoads> m_loads;
    std::vector<std::thread> m_openers;   // joined when the dialog goes
};
