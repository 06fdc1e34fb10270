/*
 * Connects the common open-file dialog to a movie opener running on background threads. A changed
 * selection starts a timer; when it fires, the path is worked out, the old details are cleared and
 * a numbered load begins on a new thread. That thread leaves its movie in the shared CPreviewLoads
 * and posts a message, so the controls, m_pMovie and the picture are touched on the interface
 * thread alone. OnPreviewLoaded takes the movie over, fills in the texts and has the first frame
 * rendered; slider moves render later frames, and OnDrawItem paints whichever bitmap is held. The
 * lock in CPreviewLoads covers the hand-over, not the parsing.
 */
#include "discwright/engine/CMoviePreviewFileDialog.h"

#include "discwright/common/TextHelpers.h"
#include "discwright/engine/CImcReader.h"
#include "discwright/engine/FileUtils.h"
#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/GdiObjects.h"
#include "platform/kernel/Files.h"
#include "platform/kernel/Paths.h"
#include "platform/ui/AppProfile.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Focus.h"
#include "platform/ui/Paint.h"
#include "platform/ui/TrackBar.h"
#include "platform/ui/Windows.h"

#include <sys/stat.h>

#include <mutex>
#include <string>

namespace {

// OFN_ENABLETEMPLATE makes the dialog read lpTemplateName, which the constructor fills in.
// Multiple selection is not among these flags, but SelectedPath copes with it.
constexpr DWORD kPreviewFlags = OFN_HIDEREADONLY | OFN_FILEMUSTEXIST | OFN_EXPLORER | OFN_ENABLETEMPLATE | OFN_ENABLESIZING;

enum PreviewText : UINT {
    IDS_MPEG1_SYSTEM = 11223,
    IDS_MPEG2_PROGRAM = 11224,
    IDS_MPEG1_VIDEO = 11225,
    IDS_MPEG2_VIDEO = 11226,
    IDS_MPEG1_AUDIO = 11227,
    IDS_MPEG2_AUDIO = 11228,
    IDS_UNKNOWN = 11229,
    IDS_FIELD_FRAME = 11230,
    IDS_FIELD_TOP_FIRST = 11231,
    IDS_FIELD_BOTTOM_FIRST = 11232,
    IDS_MPEG1_LAYER1 = 11233,
    IDS_MPEG1_LAYER2 = 11234,
    IDS_MPEG1_LAYER3 = 11235,
    IDS_AC3 = 11236,
    IDS_LPCM = 11237,
    IDS_MPEG2_TRANSPORT = 11518,
};

CString Text(UINT id)
{
    CString text;
    text.LoadString(id);
    return text;
}

// Whole thousands, rounded down: 1411200 bits per second reads as 1411.
CString Kbps(LONG bitsPerSecond) { return FormatNumberGrouped(bitsPerSecond / 1000) + u" kbps"; }

// The MPEG version comes from the video when there is any, otherwise from MPEG audio, otherwise it
// is 0. A program stream holding nothing but AC-3 therefore has version 0 and reads as unknown.
// Transport streams get their one text whatever the version.
UINT StreamTypeText(const CMpegInfo& info)
{
    const LONG version = info.m_bHasVideo ? info.m_video.mpegVersion
        : info.m_audio.format == AUDIO_MPEG ? info.m_audio.mpegVersion
                                            : 0;
    switch (info.m_nStreamType) {
    case MPEG_STREAM_PROGRAM:
    case MPEG_STREAM_PROGRAM_2:
        return version == 1 ? IDS_MPEG1_SYSTEM : version == 2 ? IDS_MPEG2_PROGRAM : IDS_UNKNOWN;
    case MPEG_STREAM_VIDEO_ES:
        return version == 1 ? IDS_MPEG1_VIDEO : version == 2 ? IDS_MPEG2_VIDEO : IDS_UNKNOWN;
    case MPEG_STREAM_AUDIO_ES:
    case MPEG_STREAM_AUDIO_ES_2:
        return version == 1 ? IDS_MPEG1_AUDIO : version == 2 ? IDS_MPEG2_AUDIO : IDS_UNKNOWN;
    case MPEG_STREAM_TRANSPORT:
        return IDS_MPEG2_TRANSPORT;
    default:
        return IDS_UNKNOWN;
    }
}

// The layer is told apart for MPEG-1 alone; MPEG-2 audio has a single text for all layers. An
// MPEG-1 layer outside 1 to 3 falls back to the general MPEG-1 text.
UINT AudioFormatText(const MpegAudioInfo& audio)
{
    switch (audio.format) {
    case AUDIO_MPEG:
        if (audio.mpegVersion == 1) {
            switch (audio.layer) {
            case 1: return IDS_MPEG1_LAYER1;
            case 2: return IDS_MPEG1_LAYER2;
            case 3: return IDS_MPEG1_LAYER3;
            default: return IDS_MPEG1_AUDIO;
            }
        }
        return audio.mpegVersion == 2 ? IDS_MPEG2_AUDIO : IDS_UNKNOWN;
    case AUDIO_AC3: return IDS_AC3;
    case AUDIO_LPCM: return IDS_LPCM;
    default: return IDS_UNKNOWN;
    }
}

// The size in bytes of exactly the file named (a name pattern would match
// "A.mpg" for "a.mpg"); -1 when there is none.
LONGLONG FileSize(const CString& path)
{
    std::string native;
    struct stat status {};
    // A folder or other non-regular file counts as no file, so the size field stays empty for it.
    if (!WidePathToNative(path.View(), native) || ::stat(native.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return -1;
    return static_cast<LONGLONG>(status.st_size);
}

} // namespace

// What the dialog and its opening threads share: the window results go to
// (none once the dialog is gone), the newest load's number, and its movie.
struct CPreviewLoads {
    // Guards the members below once an opener runs; OnInitDialog can set the window without it
    // because no thread has started yet.
    std::mutex lock;
    HWND window { nullptr };
    // StartLoad raises this before use, so the first load is number 1 and 0 never names one.
    WPARAM newest { 0 };
    // The movie waits here instead of travelling in the message, so it still has an owner if the
    // message is never handled.
    std::unique_ptr<CMovieInfo> ready;
};

BEGIN_MESSAGE_MAP(CMoviePreviewFileDialog, CFileDialog)
    ON_WM_TIMER()
    ON_WM_DESTROY()
    ON_WM_DRAWITEM()
    ON_WM_HSCROLL()
    ON_BN_CLICKED(IDC_PREVIEW_CHECK, &CMoviePreviewFileDialog::OnPreviewClicked)
    ON_MESSAGE(WM_PREVIEW_LOADED, &CMoviePreviewFileDialog::OnPreviewLoaded)
END_MESSAGE_MAP()

CMoviePreviewFileDialog::CMoviePreviewFileDialog(LPCWSTR fileName, LPCWSTR filter, CWnd* parent)
    : CFileDialog(TRUE, nullptr, fileName, kPreviewFlags, filter, parent)
{
    m_ofn.lpTemplateName = MAKEINTRESOURCEW(IDD_MOVIE_PREVIEW);
}

CMoviePreviewFileDialog::~CMoviePreviewFileDialog()
{
    // Without OnInitDialog there is no shared state and no thread to wait for.
    if (m_loads) {
        const std::lock_guard<std::mutex> guard(m_loads->lock);
        m_loads->window = nullptr;
    }
    // The guard's block has to end before this loop: an opener takes the same lock after its open,
    // and joining with the lock held would deadlock. The wait lasts until every open still running
    // has returned, even one whose result will be dropped.
    for (std::thread& opener : m_openers)
        opener.join();
    DropPicture();
}

BOOL CMoviePreviewFileDialog::OnInitDialog()
{
    CFileDialog::OnInitDialog();
    m_loads = std::make_shared<CPreviewLoads>();
    m_loads->window = m_hWnd;
    // The box starts ticked when no setting has been stored.
    const UINT preview = CAppProfile::Current().GetProfileInt(u"Profiles", u"FileDialogPreview", 1);
    CheckDlgButton(m_hWnd, IDC_PREVIEW_CHECK, preview != 0 ? BST_CHECKED : BST_UNCHECKED);
    return TRUE;
}

// Setting a timer whose id is already running restarts its countdown, so changes at 0, 100 and 200
// ms give one load at about 450 ms.
void CMoviePreviewFileDialog::OnFileNameChange()
{
    // Running through a folder opens nothing until the selection rests.
    SetTimer(kPreviewLoadTimer, kPreviewLoadDelay);
}

void CMoviePreviewFileDialog::OnTimer(UINT_PTR id)
{
    if (id != kPreviewLoadTimer) {
        CFileDialog::OnTimer(id);
        return;
    }
    // Windows timers repeat, so without this the selection would be looked at again every 250 ms.
    KillTimer(kPreviewLoadTimer);
    LoadSelection();
}

void CMoviePreviewFileDialog::OnDestroy()
{
    if (m_loads) {
        const std::lock_guard<std::mutex> guard(m_loads->lock);
        m_loads->window = nullptr;
        m_loads->ready.reset();
    }
    // The tick is read from the control itself, so it must be saved here, while the child windows
    // still exist.
    CAppProfile::Current().WriteProfileInt(u"Profiles", u"FileDialogPreview", IsPreviewOn() ? 1 : 0);
    CFileDialog::OnDestroy();
}

void CMoviePreviewFileDialog::OnPreviewClicked() { RefreshPicture(); }

BOOL CMoviePreviewFileDialog::IsPreviewOn() { return IsDlgButtonChecked(m_hWnd, IDC_PREVIEW_CHECK) == BST_CHECKED; }

// Gives the path to open. With multiple selection the file name box is read instead of
// GetPathName, and its first name is used.
CString CMoviePreviewFileDialog::SelectedPath()
{
    CString path;
    if ((m_ofn.Flags & OFN_ALLOWMULTISELECT) == 0)
        path = GetPathName();
    else {
        CString names;
        // The template is a child window of the real file dialog, and the name box belongs to that
        // parent.
        if (CWnd* parent = GetParent())
            if (CWnd* box = parent->GetDlgItem(kFileDialogName))
                box->GetWindowText(names);
        if (!names.IsEmpty() && names[0] == u'"') {
            // For "a.mpg" "b.mpg" the closing quote is at 6, so five characters from 1 give a.mpg.
            // If the closing quote is absent, the rest of the text is taken.
            const int close = names.Find(u'"', 1);
            names = close < 0 ? names.Mid(1) : names.Mid(1, close - 1);
        }
        path = JoinPath(GetFolderPath(), names);
    }
    // Only the file name of the clip is kept and joined to the list's own folder; any folder
    // stored in the list is ignored. A list that cannot be loaded or names no clip leaves its own
    // path as the result.
    if (HasFileExtension(path, u"imc")) {
        CImcReader list;
        if (SUCCEEDED(list.Load(path)) && !list.m_strClipName.IsEmpty())
            path = JoinPath(GetFolderOfPath(path), GetFileNameOfPath(list.m_strClipName));
    }
    return path;
}

void CMoviePreviewFileDialog::LoadSelection()
{
    const CString path = SelectedPath();
    // Paths are compared exactly: "A.mpg" and "a.mpg" are two files here.
    if (path == m_strRequested)
        return;
    // Remembered before the open finishes, so another notification for the same file does not
    // start a second load.
    m_strRequested = path;
    const LONGLONG size = FileSize(path);
    CString sizeText;
    // Decimal megabytes, rounded down: 734003200 bytes show as 734MB, and anything under a million
    // as 0MB.
    if (size >= 0)
        sizeText.Format(u"%dMB", static_cast<int>(size / 1000 / 1000));
    SetText(IDC_PREVIEW_FILE_SIZE, sizeText);
    // Until the new movie is there nothing of the old one shows.
    ClearInformation();
    DropPicture();
    RepaintPicture();
    // An empty movie, not null: the slider and check box handlers use m_pMovie unchecked and may
    // run before the load is back.
    m_pMovie = std::make_unique<CMovieInfo>();
    StartLoad(path);
}

void CMoviePreviewFileDialog::StartLoad(const CString& path)
{
    if (!m_loads)
        return;
    WPARAM load = 0;
    {
        const std::lock_guard<std::mutex> guard(m_loads->lock);
        // Raising the number outdates earlier loads, including one whose message is already
        // queued.
        load = ++m_loads->newest;
        m_loads->ready.reset();
    }
    // The thread gets its own copies of the shared pointer, number and path, and never the dialog,
    // so it touches no member of it.
    m_openers.emplace_back([loads = m_loads, load, path] {
        auto movie = std::make_unique<CMovieInfo>();
        movie->Open(path, TRUE); // what the panel shows needs no peaks and no index build
        // Taken only after the slow open, so the interface thread does not wait for parsing. It is
        // held through the post, so the window cannot be cleared between the check and its use.
        const std::lock_guard<std::mutex> guard(loads->lock);
        if (loads->window == nullptr || load != loads->newest)
            return; // the selection moved on: this result is dropped
        loads->ready = std::move(movie);
        ::PostMessageW(loads->window, WM_PREVIEW_LOADED, load, 0);
    });
}

LRESULT CMoviePreviewFileDialog::OnPreviewLoaded(WPARAM load, LPARAM)
{
    std::unique_ptr<CMovieInfo> movie;
    {
        const std::lock_guard<std::mutex> guard(m_loads->lock);
        // If load 2 began while the message of load 1 was queued, 1 no longer equals the newest
        // number and the message is ignored.
        if (load != m_loads->newest || !m_loads->ready)
            return 0;
        movie = std::move(m_loads->ready);
    }
    m_pMovie = std::move(movie);
    m_strPreviewed = m_strRequested;
    ShowInformation();
    // Must come before RefreshPicture, which renders frame 0 only when no picture is held.
    DropPicture();
    RefreshPicture();
    if (!IsPreviewOn())
        m_pMovie->Close();
    return 0;
}

// The file size is left out on purpose: LoadSelection has just set it, and it does not depend on
// opening the movie.
void CMoviePreviewFileDialog::ClearInformation()
{
    for (int id : { IDC_PREVIEW_STREAM_TYPE, IDC_PREVIEW_DURATION, IDC_PREVIEW_VIDEO_BITRATE, IDC_PREVIEW_VIDEO_SIZE,
             IDC_PREVIEW_FIELD_ORDER, IDC_PREVIEW_AUDIO_FORMAT, IDC_PREVIEW_AUDIO_BITRATE, IDC_PREVIEW_SAMPLING_RATE,
             IDC_PREVIEW_CHANNELS })
        SetText(id, CString());
}

void CMoviePreviewFileDialog::ShowInformation()
{
    ClearInformation();
    const CMpegInfo* info = m_pMovie->m_pMpegInfo.get();
    if (m_pMovie->m_nSourceKind != kSourceMpeg || info == nullptr)
        return; // nothing opened (an AVI file is not opened at all)
    SetText(IDC_PREVIEW_STREAM_TYPE, Text(StreamTypeText(*info)));
    // A negative duration is shown as 0:00:00; 5025000 ms gives 1:23:45.
    const LONGLONG ms = std::max<LONGLONG>(m_pMovie->GetDurationMs(), 0);
    CString duration;
    duration.Format(u"%d:%02d:%02d", static_cast<int>(ms / 3600000), static_cast<int>(ms / 60000 % 60),
        static_cast<int>(ms / 1000 % 60));
    SetText(IDC_PREVIEW_DURATION, duration);
    if (info->m_bHasVideo) {
        const MpegVideoInfo& video = info->m_video;
        SetText(IDC_PREVIEW_VIDEO_BITRATE, video.bitrate == 0 ? Text(IDS_UNKNOWN) : Kbps(video.bitrate));
        CString size;
        size.Format(u"%d x %d", video.width, video.height);
        SetText(IDC_PREVIEW_VIDEO_SIZE, size);
        const UINT order = video.fieldOrder == FIELD_ORDER_FRAME ? IDS_FIELD_FRAME
            : video.fieldOrder == FIELD_ORDER_TOP_FIRST          ? IDS_FIELD_TOP_FIRST
            : video.fieldOrder == FIELD_ORDER_BOTTOM_FIRST       ? IDS_FIELD_BOTTOM_FIRST
                                                                 : IDS_UNKNOWN;
        SetText(IDC_PREVIEW_FIELD_ORDER, Text(order));
    }
    if (info->m_bHasAudio) {
        const MpegAudioInfo& audio = info->m_audio;
        SetText(IDC_PREVIEW_AUDIO_FORMAT, Text(AudioFormatText(audio)));
        // For LPCM and unknown formats the bitrate field stays blank.
        if (audio.format == AUDIO_MPEG || audio.format == AUDIO_AC3)
            SetText(IDC_PREVIEW_AUDIO_BITRATE, Kbps(audio.bitrate));
        SetText(IDC_PREVIEW_SAMPLING_RATE, FormatNumberGrouped(audio.samplingRate) + u" Hz");
        CString channels;
        channels.Format(u"%d", audio.channels);
        SetText(IDC_PREVIEW_CHANNELS, channels);
    }
}

// Brings the picture and slider into line with the check box and the current movie. Unticking
// frees the bitmap and closes the movie, while the texts already shown remain.
void CMoviePreviewFileDialog::RefreshPicture()
{
    if (!IsPreviewOn()) {
        DropPicture();
        RepaintPicture();
        m_pMovie->Close();
        return;
    }
    if (m_pMovie->m_nSourceKind == kSourceNone && !m_strPreviewed.IsEmpty()) {
        // The box ticked again after the movie was closed: opened anew, shown when it is there.
        m_strRequested = m_strPreviewed;
        StartLoad(m_strPreviewed);
        return;
    }
    const CMpegInfo* info = m_pMovie->m_pMpegInfo.get();
    const DWORD frames = m_pMovie->m_nSourceKind == kSourceMpeg && info != nullptr ? info->m_dwFrameCount : 0;
    if (CWnd* slider = GetDlgItem(IDC_PREVIEW_SLIDER)) {
        slider->SendMessage(TBM_SETRANGEMIN, FALSE, 0);
        // The maximum is the frame count itself, one past the last frame; RenderFrame draws
        // nothing there.
        slider->SendMessage(TBM_SETRANGEMAX, FALSE, static_cast<LPARAM>(frames));
        slider->SendMessage(TBM_SETPOS, TRUE, 0);
        // A page is a twentieth of the movie but at least one frame: 1500 frames give 75, 12
        // frames give 1.
        slider->SendMessage(TBM_SETPAGESIZE, 0, static_cast<LPARAM>(std::max<DWORD>(frames / 20, 1)));
    }
    // Matches the position just sent to the slider, since OnHScroll compares against it to notice
    // a move.
    m_nLastPosition = 0;
    if (m_hPicture == nullptr && info != nullptr && info->m_bHasVideo)
        RenderFrame(0);
    RepaintPicture();
}

void CMoviePreviewFileDialog::OnHScroll(UINT code, UINT position, CScrollBar* bar)
{
    CWnd* slider = GetDlgItem(IDC_PREVIEW_SLIDER);
    if (slider == nullptr) {
        CFileDialog::OnHScroll(code, position, bar);
        return;
    }
    // The position is asked of the control because the message carries it for thumb codes only.
    // One move can send several notifications, and the comparison keeps the same frame from being
    // decoded again.
    const int now = static_cast<int>(slider->SendMessage(TBM_GETPOS));
    if (now == m_nLastPosition)
        return;
    DropPicture();
    m_nLastPosition = now;
    RenderFrame(static_cast<DWORD>(now));
    RepaintPicture();
}

// The caller must have dropped the old picture: the handle is overwritten here without being
// deleted. On an early return the handle stays as it was.
void CMoviePreviewFileDialog::RenderFrame(DWORD frame)
{
    const CMpegInfo* info = m_pMovie->m_pMpegInfo.get();
    CWnd* picture = GetDlgItem(IDC_PREVIEW_PICTURE);
    // At the frame count there is no frame: the control shows its face.
    if (picture == nullptr || info == nullptr || !info->m_bHasVideo || frame >= info->m_dwFrameCount)
        return;
    RECT client {};
    picture->GetClientRect(&client);
    HDC dc = GetDC(picture->m_hWnd);
    m_hPicture = m_pMovie->GetFrameBitmap(dc, frame, client.right - client.left, client.bottom - client.top, nullptr);
    ReleaseDC(picture->m_hWnd, dc);
}

void CMoviePreviewFileDialog::OnDrawItem(int id, DRAWITEMSTRUCT* item)
{
    if (id != IDC_PREVIEW_PICTURE || item == nullptr) {
        CFileDialog::OnDrawItem(id, item);
        return;
    }
    const RECT& area = item->rcItem;
    if (m_hPicture == nullptr) {
        HBRUSH face = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
        FillRect(item->hDC, &area, face);
        DeleteObject(face);
    } else {
        BITMAP shape {};
        GetObjectW(m_hPicture, sizeof shape, &shape);
        HDC source = CreateCompatibleDC(item->hDC);
        HGDIOBJ old = SelectObject(source, m_hPicture);
        SetStretchBltMode(item->hDC, HALFTONE);
        StretchBlt(item->hDC, area.left, area.top, area.right - area.left, area.bottom - area.top, source, 0, 0,
            shape.bmWidth, shape.bmHeight, SRCCOPY);
        // The bitmap has to leave the memory DC before that is deleted, as GDI will not delete a
        // bitmap still selected into a DC and DropPicture does so later.
        SelectObject(source, old);
        DeleteDC(source);
    }
    // The picture only shows; the keyboard belongs to the slider.
    if ((item->itemAction & ODA_FOCUS) != 0 && (item->itemState & ODS_FOCUS) != 0)
        if (CWnd* slider = GetDlgItem(IDC_PREVIEW_SLIDER))
            SetFocus(slider->m_hWnd);
}

// The dialog owns the bitmap, so a handle obtained through GetPicture is no longer valid after
// this. Repainting is left to the caller.
void CMoviePreviewFileDialog::DropPicture()
{
    if (m_hPicture != nullptr)
        DeleteObject(m_hPicture);
    m_hPicture = nullptr;
}

void CMoviePreviewFileDialog::RepaintPicture()
{
    if (CWnd* picture = GetDlgItem(IDC_PREVIEW_PICTURE))
        InvalidateRect(picture->m_hWnd, nullptr, TRUE);
}

void CMoviePreviewFileDialog::SetText(int id, const CString& text)
{
    if (m_hWnd != nullptr)
        SetDlgItemTextW(m_hWnd, id, text);
}
