/*
 * Runs one row of a list of disc titles: it shows the bound source's name, status line and a frame
 * picked with a slider, or offers two buttons that add titles. BindSource and ClearSource set the
 * state, Refresh fills the controls and UpdateButtons shows the set that fits. Methods reach the
 * bound model through Source(), which gives null once that model has left the document, so its
 * result has to be tested. The picture is a cached bitmap, dropped on a change and made again
 * while the row is visible. Adding, deleting and moving titles is not done here but posted to the
 * main dialog.
 */
#include "discwright/app/CDlgDVDMenuFileItem.h"

#include "discwright/app/CDlgDVDMenu.h"
#include "discwright/app/CDlgDVDMenuFile.h"
#include "discwright/common/ColourScheme.h"
#include "discwright/common/KeyHookState.h"
#include "discwright/common/WindowHelpers.h"
#include "discwright/app/item/ItemDialogPages.h"
#include "discwright/app/sequence/CDvdDlgSelectSequence.h"
#include "discwright/engine/CPinoDocModel.h"
#include "discwright/engine/DvdCompliance.h"
#include "discwright/engine/FileUtils.h"
#include "discwright/engine/HostContent.h"
#include "discwright/engine/HostLink.h"
#include "discwright/menu/CDvdMenuModel.h"
#include "discwright/menu/CDvdMenuTitleInfo.h"
#include "makerlibs/vekgui/VekGuiFileDialog.h"
#include "platform/gdi/Bitmaps.h"
#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/Drawing.h"
#include "platform/gdi/GdiObjects.h"
#include "platform/gdi/Regions.h"
#include "platform/kernel/Files.h"
#include "platform/ui/AppProfile.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Focus.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowPlacement.h"
#include "platform/ui/Windows.h"
#include "skinlib/KavelEdition.h"

#include <algorithm>
#include <memory>

// OnShowWindow only reads this; the tooltip timer clears it, so the focus given on showing can be
// given once more after the delay.
BOOL g_bFirstSourceFocus = TRUE;

namespace {

constexpr LPCWSTR kProfiles = u"Profiles";
constexpr LPCWSTR kLastTitleFileEntry = u"LastDvdTitleFile";
constexpr LPCWSTR kLastProjectFileEntry = u"LastProjectFile";
// A shell namespace name, not a file system path, so it is used as the last fallback and never
// passes through FolderExists.
constexpr LPCWSTR kDocumentsShellName = u"::{450d8fba-ad25-11d0-98a8-0800361b1103}";
constexpr DWORD kAddFileFlags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_ALLOWMULTISELECT | OFN_HIDEREADONLY;
// Counted in characters. With multiple selection the folder and each file name with its terminator
// share this one buffer.
constexpr size_t kAddFileBuffer = 1024;
// {5C1E7A93-2B64-4D0F-9A31-E8F07D42B6C5}
constexpr GUID kAddFileCallSite { 0x5C1E7A93, 0x2B64, 0x4D0F, { 0x9A, 0x31, 0xE8, 0xF0, 0x7D, 0x42, 0xB6, 0xC5 } };

constexpr UINT kSkinFace = 15;
// The picture's sunken frame.
constexpr COLORREF kFrameShadow = 0x99A8AC;
constexpr COLORREF kFrameLight = 0xFFFFFF;

// Shown and enabled without a source, and with one.
constexpr int kAddControls[] = { IDC_FILEITEM_ADD_FILE, IDC_FILEITEM_ADD_SEQUENCE };
// The Edit button is in neither list: OnInitDialog hides it and UpdateButtons never shows it
// again.
constexpr int kTitleControls[] = { IDC_FILEITEM_NAME, IDC_FILEITEM_DURATION, IDC_FILEITEM_STATUS, IDC_FILEITEM_SETTING,
    IDC_FILEITEM_DELETE, IDC_FILEITEM_UP, IDC_FILEITEM_DOWN, IDC_FILEITEM_PICTURE, IDC_FILEITEM_SLIDER };
// The buttons a relayed command may click.
constexpr int kClickable[] = { IDC_FILEITEM_DOWN, IDC_FILEITEM_UP, IDC_FILEITEM_DELETE, IDC_FILEITEM_SETTING,
    IDC_FILEITEM_ADD_FILE, IDC_FILEITEM_ADD_SEQUENCE };

// The picture, the slider and the Setting button are not listed, so the mover gets no rule for
// them. The zero entry ends the table.
const DLGITEMANCHOR kAnchors[] = {
    { IDC_FILEITEM_ADD_FILE, MOVE_RIGHT_HALF | MOVE_LEFT_HALF },
    { IDC_FILEITEM_ADD_SEQUENCE, MOVE_RIGHT_HALF | MOVE_LEFT_HALF },
    { IDC_FILEITEM_NAME, MOVE_RIGHT_HALF },
    { IDC_FILEITEM_DURATION, MOVE_RIGHT | MOVE_LEFT_HALF },
    { IDC_FILEITEM_STATUS, MOVE_RIGHT },
    { IDC_FILEITEM_EDIT, MOVE_RIGHT | MOVE_LEFT },
    { IDC_FILEITEM_DELETE, MOVE_RIGHT | MOVE_LEFT },
    { IDC_FILEITEM_UP, MOVE_RIGHT | MOVE_LEFT },
    { IDC_FILEITEM_DOWN, MOVE_RIGHT | MOVE_LEFT },
    { IDC_FILEITEM_TABS, MOVE_RIGHT },
    { 0, 0 },
};

CString LoadText(UINT id)
{
    CString text;
    text.LoadString(id);
    return text;
}

BOOL FolderExists(const CString& folder)
{
    const DWORD attributes = GetFileAttributesW(folder);
    // The failure value has all bits set, the directory bit included, so without the first test a
    // missing path would count as a folder.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

void FillArea(HDC dc, const RECT& area, COLORREF colour)
{
    const HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &area, brush);
    DeleteObject(brush);
}

} // namespace

CString FormatEstimatedSize(LONGLONG bytes)
{
    CString text;
    if (bytes >= 1000000000LL) {
        const LONGLONG q = (bytes + 50000000) / 100000000;
        text.Format(u"    %2d.%d%s", static_cast<int>(q / 10), static_cast<int>(q % 10),
            LoadText(IDS_FILEITEM_GB).GetString());
    } else if (bytes >= 500000) {
        const LONGLONG q = (bytes + 50000) / 100000;
        text.Format(u"    %2d.%d%s", static_cast<int>(q / 10), static_cast<int>(q % 10),
            LoadText(IDS_FILEITEM_MB).GetString());
    } else {
        text.Format(u"    %2d%s", static_cast<int>((bytes + 500) / 1000), LoadText(IDS_FILEITEM_KB).GetString());
    }
    return text;
}

BEGIN_MESSAGE_MAP(CDlgDVDMenuFileItem, CVekGuiDialog)
    ON_WM_SIZE()
    ON_WM_DRAWITEM()
    ON_WM_SHOWWINDOW()
    ON_WM_TIMER()
    ON_WM_HSCROLL()
    ON_WM_VSCROLL()
    ON_BN_CLICKED(IDC_FILEITEM_ADD_FILE, &CDlgDVDMenuFileItem::OnAddFile)
    ON_BN_CLICKED(IDC_FILEITEM_ADD_SEQUENCE, &CDlgDVDMenuFileItem::OnAddSequence)
    ON_BN_CLICKED(IDC_FILEITEM_SETTING, &CDlgDVDMenuFileItem::OnSetting)
    ON_BN_CLICKED(IDC_FILEITEM_DELETE, &CDlgDVDMenuFileItem::OnDelete)
    ON_BN_CLICKED(IDC_FILEITEM_UP, &CDlgDVDMenuFileItem::OnUp)
    ON_BN_CLICKED(IDC_FILEITEM_DOWN, &CDlgDVDMenuFileItem::OnDown)
END_MESSAGE_MAP()

CDlgDVDMenuFileItem::CDlgDVDMenuFileItem(CDlgDVDMenu* mainDialog, int rowNumber)
    : CVekGuiDialog(IDD_DVD_MENU_FILE_ITEM, mainDialog)
    , m_pMain(mainDialog)
    , m_nRowNumber(rowNumber)
{
}

CDlgDVDMenuFileItem::~CDlgDVDMenuFileItem()
{
    // The window goes while this object is still whole: the messages sent during destruction reach
    // handlers that use the members.
    if (m_hWnd != nullptr)
        DestroyWindow();
    DropThumbnail();
}

BOOL CDlgDVDMenuFileItem::Create(CWnd* parent)
{
    // Replaces the main dialog, which the constructor passed as parent; commands still go there
    // through m_pMain.
    m_pParentWnd = parent;
    return CDialog::Create(IDD_DVD_MENU_FILE_ITEM, parent);
}

std::vector<CString>& CDlgDVDMenuFileItem::AddedFiles()
{
    static std::vector<CString> files;
    return files;
}

std::vector<CString>& CDlgDVDMenuFileItem::AddedContents()
{
    static std::vector<CString> contents;
    return contents;
}

void CDlgDVDMenuFileItem::DoDataExchange(CDataExchange* dx)
{
    DDX_Control(dx, IDC_FILEITEM_ADD_FILE, m_addFile);
    DDX_Control(dx, IDC_FILEITEM_ADD_SEQUENCE, m_addSequence);
    DDX_Control(dx, IDC_FILEITEM_SETTING, m_setting);
    DDX_Control(dx, IDC_FILEITEM_EDIT, m_edit);
    DDX_Control(dx, IDC_FILEITEM_DELETE, m_delete);
    DDX_Control(dx, IDC_FILEITEM_UP, m_up);
    DDX_Control(dx, IDC_FILEITEM_DOWN, m_down);
    DDX_Control(dx, IDC_FILEITEM_TABS, m_tabs);
    DDX_Control(dx, IDC_FILEITEM_SLIDER, m_slider);
    DDX_Control(dx, IDC_FILEITEM_PICTURE, m_picture);
    DDX_Control(dx, IDC_FILEITEM_NAME, m_name);
    DDX_Control(dx, IDC_FILEITEM_DURATION, m_duration);
    DDX_Control(dx, IDC_FILEITEM_STATUS, m_status);
}

BOOL CDlgDVDMenuFileItem::OnInitDialog()
{
    // Has to come first: through it DoDataExchange attaches the control members that the lines
    // below use.
    CVekGuiDialog::OnInitDialog();
    for (CVekGuiColorStaticCtrl* text : { &m_name, &m_duration, &m_status })
        text->SetBackColor(GetSkinColor(kSkinFace));
    // The skinned strip draws a pixel short outside the Lumen look.
    if (!m_pMain->m_Doc.IsLumenMode()) {
        RECT strip = RectInParent(m_tabs.GetSafeHwnd());
        ::SetWindowPos(m_tabs.GetSafeHwnd(), nullptr, 0, 0, strip.right - strip.left, strip.bottom - strip.top + 1,
            SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // Comes after the strip's height is corrected, so that the mover is set up from the final
    // layout.
    m_mover.Record(this, kAnchors);
    UpdateButtons();
    SetRowNumber(m_nRowNumber);
    m_edit.ShowWindow(SW_HIDE);
    return TRUE;
}

// Sources.

CPinoDocModel* CDlgDVDMenuFileItem::Source() const
{
    // The main dialog reacts to a replaced model before the page: until the
    // page has found the rows' titles again a row may point at a source
    // that is gone, and must not read it.
    if (m_pSource == nullptr)
        return nullptr;
    // Only addresses are compared in this loop, and m_pSource is read only after a match, so a
    // model that has been deleted is not touched. The document number then catches a new model at
    // the old address: a row bound to number 7 gets null if that address now holds number 8.
    const CDvdMenuModel& model = m_pMain->m_Doc.GetModel();
    for (int i = 0; i < model.GetTitleCount(); ++i) {
        const CDvdMenuTitleInfo* title = model.GetTitle(i);
        if (title != nullptr && title->GetSourceModel() == m_pSource)
            return m_pSource->GetDocumentNumber() == m_nSerial ? m_pSource : nullptr;
    }
    return nullptr;
}

void CDlgDVDMenuFileItem::BindSource(CPinoDocModel* document)
{
    if (document == nullptr) {
        ClearSource();
        return;
    }
    CString candidate = document->GetProjectPath();
    if (candidate.IsEmpty() && document->GetFirstMovie() != nullptr)
        candidate = document->GetFirstMovie()->m_strPath;
    // Skipping an unchanged binding keeps the frame and thumbnail the user has chosen; going on
    // would put the row back to frame 0.
    if (m_pSource == document && Source() != nullptr && m_nSerial == document->GetDocumentNumber()
        && GetDisplayName() == candidate)
        return;
    m_pSource = document;
    m_nSerial = document->GetDocumentNumber();
    // While the frame is -1 MakeThumbnail refuses to work, so a paint caused by Refresh cannot
    // fetch a picture too early. Frame 0 is set once the controls are filled.
    m_nDisplayedFrame = -1;
    DropThumbnail();
    Refresh();
    m_nDisplayedFrame = 0;
    MakeThumbnail();
    RepaintPicture();
}

void CDlgDVDMenuFileItem::ClearSource()
{
    m_pSource = nullptr;
    m_nSerial = -1;
    m_nDisplayedFrame = -1;
    // A frame still waiting from a slider drag belongs to the source just dropped and must not be
    // applied to the row later.
    KillTimer(kFileItemFrameTimer);
    DropThumbnail();
    UpdateButtons();
}

CString CDlgDVDMenuFileItem::GetDisplayName() const
{
    if (Source() == nullptr)
        return CString();
    // For a host content its name replaces the project path, even when that name is empty. The
    // first movie's path is the fallback when the name chosen so far is empty.
    CString name = Source()->GetProjectPath();
    if (const CHostContent* content = Source()->GetHostContent())
        name = content->m_info.m_strContentName;
    if (name.IsEmpty() && Source()->GetFirstMovie() != nullptr)
        name = Source()->GetFirstMovie()->m_strPath;
    return name;
}

CString CDlgDVDMenuFileItem::FormatStatus() const
{
    if (Source() == nullptr)
        return CString();
    CString status;
    status.Format(LoadText(IDS_FILEITEM_CHAPTERS).GetString(), Source()->GetChapterCount());
    MpegVideoInfo video {};
    Source()->GetVideoInfo(video);
    CString part;
    // The aspect is left out for MPEG-1 and when either number is zero, so that no 0:0 appears.
    if (video.mpegVersion != 1 && video.aspectX != 0 && video.aspectY != 0) {
        part.Format(u"    %d:%d", static_cast<int>(video.aspectX), static_cast<int>(video.aspectY));
        status += part;
    }
    part.Format(u"    %dx%d", static_cast<int>(video.width), static_cast<int>(video.height));
    status += part;
    // The output's bitrate when it is set for re-encoding, else the stream's.
    CWriteMovieParam& parameters = Source()->GetWriteMovieParam();
    LONG rate = parameters.m_video.bitrate;
    if (parameters.m_nMode != 1 || rate == 0) {
        const CMovieItem* movie = Source()->GetMovie(parameters.m_nParamMovieIndex);
        // The parameters may point at an index without a movie; the first movie then supplies the
        // rate, and with no movie at all the rate is 0.
        if (movie == nullptr)
            movie = Source()->GetFirstMovie();
        rate = movie != nullptr ? movie->m_video.bitrate : 0;
    }
    rate = std::max<LONG>(rate, 0);
    // The tenth is cut off, not rounded: 5,980,000 bits per second show as 5.9Mbps.
    part.Format(u"    %2d.%dMbps", static_cast<int>(rate / 1000000), static_cast<int>((rate / 100000) % 10));
    status += part;
    AudioEncodeParams audio {};
    Source()->GetOutputAudioInfo(audio, &parameters);
    const DWORD muxRate = CalcDvdMuxRate(static_cast<DWORD>(rate), audio, parameters.m_bConvertLpcm);
    const double bytesPerSecond = muxRate / 8.0;
    // The mux rate is in bits per second and the duration in units of 100 nanoseconds, hence the 8
    // and the 1e-7. At 8,000,000 bits per second, 600 seconds are 6,000,000,000 units and give
    // 600,000,000 bytes, shown as 600.0 MB.
    const auto size = static_cast<LONGLONG>(bytesPerSecond * static_cast<double>(Source()->GetTotalDuration()) * 1e-7);
    status += FormatEstimatedSize(size);
    return status;
}

// Without a source the old texts stay, which does no harm to the display because UpdateButtons
// hides those controls. The slider runs over frame indexes, so 250 frames give 0 to 249, and a
// source without frames gives 0 to 0 rather than a negative end.
void CDlgDVDMenuFileItem::Refresh()
{
    if (Source() == nullptr)
        return;
    // 1, 2.
    SetWindowTextIfChanged(m_name.GetSafeHwnd(), GetDisplayName());
    SetWindowTextIfChanged(m_status.GetSafeHwnd(), FormatStatus());
    // 3. The time without its frames.
    if (const CMovieItem* movie = Source()->GetFirstMovie()) {
        CString time = movie->FormatTime(Source()->GetTotalDuration());
        // Cuts the last three characters, the separator and the two frame digits; the lower bound
        // keeps a shorter text from giving a negative length.
        time = time.Left(std::max(0, time.GetLength() - 3));
        SetWindowTextIfChanged(m_duration.GetSafeHwnd(), time);
    }
    // 4, 5.
    m_slider.SetRange(0, std::max<LONG>(Source()->GetTotalFrames() - 1, 0), TRUE);
    UpdateButtons();
}

// Numbers and buttons.

void CDlgDVDMenuFileItem::SetRowNumber(int number)
{
    // Kept even before the window exists, because OnInitDialog calls this again with the stored
    // number. The strip's text is written only here and depends on Source(), so after binding or
    // clearing a row this must be called for the strip to follow. An empty row gets a blank tab.
    m_nRowNumber = number;
    if (m_tabs.GetSafeHwnd() != nullptr) {
        CString text;
        if (Source() != nullptr)
            text.Format(LoadText(IDS_FILEITEM_TITLE).GetString(), number);
        m_tabs.DeleteAllItems();
        m_tabs.InsertItem(0, text);
    }
    UpdateButtons();
}

// Only stores the count. The Down button depends on it but follows at the next UpdateButtons, so a
// caller that gets TRUE has to see to that.
BOOL CDlgDVDMenuFileItem::SetTotal(int total)
{
    if (total == m_nTotal)
        return FALSE;
    m_nTotal = total;
    return TRUE;
}

// Sent, not posted, so the focus has moved before the caller disables the button that held it.
void CDlgDVDMenuFileItem::MoveFocus(BOOL previous) { SendMessage(WM_NEXTDLGCTL, previous ? 1 : 0, 0); }

void CDlgDVDMenuFileItem::UpdateButtons()
{
    // The row can be numbered before its window is created; there is nothing to update then.
    if (m_hWnd == nullptr)
        return;
    const BOOL source = Source() != nullptr;
    const auto apply = [this](int id, BOOL on) {
        const HWND control = ::GetDlgItem(m_hWnd, id);
        if (control == nullptr)
            return;
        ::ShowWindow(control, on ? SW_SHOW : SW_HIDE);
        ::EnableWindow(control, on);
    };
    for (int id : kAddControls)
        apply(id, !source);
    for (int id : kTitleControls)
        apply(id, source);
    const HWND focus = GetFocus();
    const BOOL up = m_nRowNumber != 1;
    // A disabled button that keeps the focus would leave the keyboard dead. The neighbour is
    // enabled first so that the focus has somewhere to go, and the rule for it is applied further
    // down.
    if (!up && focus == m_up.GetSafeHwnd()) {
        m_down.EnableWindow(TRUE);
        MoveFocus(FALSE);
    }
    m_up.EnableWindow(up);
    // The total includes the last row with the add buttons, which no title may pass. With 4 rows,
    // three of them titles, row 2 may go down since 4 <= 4, and row 3 may not since 5 > 4.
    const BOOL down = m_nRowNumber + 2 <= m_nTotal;
    // The focus is read again because the step for the Up button may just have moved it here.
    if (!down && GetFocus() == m_down.GetSafeHwnd()) {
        m_up.EnableWindow(TRUE);
        MoveFocus(TRUE);
    }
    m_down.EnableWindow(down);
}

void CDlgDVDMenuFileItem::ClickFocusedButton(int id)
{
    // Ids outside the list are ignored, so a relayed command cannot click the slider or the hidden
    // Edit button.
    if (std::find(std::begin(kClickable), std::end(kClickable), id) == std::end(kClickable))
        return;
    const HWND control = ::GetDlgItem(m_hWnd, id);
    // The focus test limits a relayed command to the one row whose button holds the keyboard
    // focus. The click is posted in the form a real button uses and so runs through the message
    // map.
    if (control != nullptr && GetFocus() == control)
        PostMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(control));
}

void CDlgDVDMenuFileItem::PostCommand(int command)
{
    // Posted, so the main dialog acts after this row's click handler has returned; the command may
    // renumber the rows or delete this one.
    if (IsWindowVisible())
        m_pMain->PostMessage(WM_DVDMENU_FILEITEMCMD, static_cast<WPARAM>(command), m_nRowNumber);
}

// The picture.

LONG CDlgDVDMenuFileItem::InPoint() const
{
    const CHostContent* content = Source() != nullptr ? Source()->GetHostContent() : nullptr;
    return content != nullptr ? content->m_info.m_nInFrame : 0;
}

// m_nDisplayedFrame counts from the start of the content, like the slider: position 10 in a
// content whose in point is 100 gives 110.
LONG CDlgDVDMenuFileItem::GetDisplayedFrame() const { return m_nDisplayedFrame + InPoint(); }

void CDlgDVDMenuFileItem::DropThumbnail()
{
    if (m_hThumbnail != nullptr)
        DeleteObject(m_hThumbnail);
    // Cleared because MakeThumbnail takes a non-null handle for a finished picture, and so that a
    // second drop does nothing.
    m_hThumbnail = nullptr;
}

void CDlgDVDMenuFileItem::MakeThumbnail()
{
    // An existing bitmap is kept, so callers drop it first when the frame changes. The test uses
    // m_nDisplayedFrame itself: with an in point added, the -1 for no frame could look valid. A
    // hidden row fetches nothing here and gets its picture from DrawPicture when it is first
    // painted.
    if (m_hThumbnail != nullptr || Source() == nullptr || m_nDisplayedFrame < 0 || m_hWnd == nullptr
        || !IsWindowVisible())
        return;
    // One block holding the header, any colour table and the bits. CreateDIBitmap copies the bits
    // into the new bitmap, so the block may be freed on return.
    const std::unique_ptr<BYTE[]> dib = Source()->GetFrameDib(GetDisplayedFrame());
    if (dib == nullptr)
        return;
    const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(dib.get());
    const HDC dc = ::GetDC(m_picture.GetSafeHwnd());
    m_hThumbnail = CreateDIBitmap(dc, header, CBM_INIT, PackedDibBits(header), reinterpret_cast<const BITMAPINFO*>(header),
        DIB_RGB_COLORS);
    ::ReleaseDC(m_picture.GetSafeHwnd(), dc);
}

void CDlgDVDMenuFileItem::RepaintPicture()
{
    if (m_picture.GetSafeHwnd() == nullptr)
        return;
    // No erasing is needed, since DrawPicture fills the whole rectangle, and erasing would
    // flicker. UpdateWindow paints at once, so the picture keeps up with a slider drag.
    m_picture.Invalidate(FALSE);
    m_picture.UpdateWindow();
}

void CDlgDVDMenuFileItem::SetFrame(LONG frame, BOOL force)
{
    // With force the same frame is fetched again, for when its content may have changed though its
    // number has not.
    if (!force && frame == m_nDisplayedFrame)
        return;
    m_nDisplayedFrame = frame;
    DropThumbnail();
    MakeThumbnail();
    RepaintPicture();
}

void CDlgDVDMenuFileItem::RefreshThumbnail()
{
    // The frame number stays; dropping first is what makes MakeThumbnail fetch it again.
    DropThumbnail();
    MakeThumbnail();
    RepaintPicture();
}

void CDlgDVDMenuFileItem::OnDrawItem(int id, DRAWITEMSTRUCT* item)
{
    if (id != IDC_FILEITEM_PICTURE || item == nullptr) {
        Default();
        return;
    }
    DrawPicture(*item);
    // The picture takes no keys: the slider beside it does.
    if ((item->itemAction & ODA_FOCUS) != 0 && (item->itemState & ODS_FOCUS) != 0)
        m_slider.SetFocus();
}

void CDlgDVDMenuFileItem::DrawPicture(const DRAWITEMSTRUCT& item)
{
    const HDC dc = item.hDC;
    RECT r = item.rcItem;
    const COLORREF shadow = TintColor(kFrameShadow);
    const COLORREF light = TintColor(kFrameLight);
    // The shadow lines stop one pixel short, so the top right and bottom left corners belong to
    // the light lines drawn after them.
    FillArea(dc, RECT { r.left, r.top, r.right - 1, r.top + 1 }, shadow);
    FillArea(dc, RECT { r.left, r.top, r.left + 1, r.bottom - 1 }, shadow);
    FillArea(dc, RECT { r.left, r.bottom - 1, r.right, r.bottom }, light);
    FillArea(dc, RECT { r.right - 1, r.top, r.right, r.bottom }, light);
    InflateRect(&r, -1, -1);
    // A row that was hidden when its source was bound has no bitmap yet and gets it here.
    MakeThumbnail();
    const COLORREF back = GetSkinColor(kSkinFace);
    if (m_hThumbnail == nullptr || r.right <= r.left || r.bottom <= r.top) {
        FillArea(dc, r, back);
        return;
    }
    // Letterboxed by the source's display aspect.
    MpegVideoInfo video {};
    if (Source() != nullptr)
        Source()->GetVideoInfo(video);
    LONG ax = video.aspectX;
    LONG ay = video.aspectY;
    // Covers a missing source and a stream without an aspect, and keeps the divisions below from
    // dividing by zero.
    if (ax <= 0 || ay <= 0) {
        ax = 4;
        ay = 3;
    }
    const LONG width = r.right - r.left;
    const LONG height = r.bottom - r.top;
    RECT image = r;
    // Picks the side that limits the size. A 160x100 area at 16:9 needs a height of 90, so the
    // image has bars of 5 above and below. A 160x80 area is too low for that, so the width becomes
    // 142 with 9 on each side.
    if (height > width * ay / ax) {
        const LONG h = width * ay / ax;
        image.top = r.top + (height - h) / 2;
        image.bottom = image.top + h;
    } else {
        const LONG w = height * ax / ay;
        image.left = r.left + (width - w) / 2;
        image.right = image.left + w;
    }
    const int saved = SaveDC(dc);
    // The image area is kept out of the background fill so that it does not flash on each repaint.
    // RestoreDC lifts the clipping again, without which the StretchBlt would draw nothing.
    ExcludeClipRect(dc, image.left, image.top, image.right, image.bottom);
    FillArea(dc, r, back);
    RestoreDC(dc, saved);
    BITMAP shape {};
    GetObjectW(m_hThumbnail, sizeof shape, &shape);
    const HDC memory = CreateCompatibleDC(dc);
    const HGDIOBJ old = SelectObject(memory, m_hThumbnail);
    const int mode = SetStretchBltMode(dc, HALFTONE);
    StretchBlt(dc, image.left, image.top, image.right - image.left, image.bottom - image.top, memory, 0, 0,
        shape.bmWidth, std::abs(shape.bmHeight), SRCCOPY);
    SetStretchBltMode(dc, mode);
    // A bitmap cannot be deleted while it is selected into a device context, so it is released
    // here before DropThumbnail may need to delete it.
    SelectObject(memory, old);
    DeleteDC(memory);
}

void CDlgDVDMenuFileItem::OnHScroll(UINT code, UINT position, CScrollBar* bar)
{
    if (bar != nullptr && bar->GetSafeHwnd() == m_slider.GetSafeHwnd() && Source() != nullptr) {
        // Read from the control, because the message's position is filled in only for thumb
        // movements, not for keys or page clicks.
        const LONG frame = m_slider.GetPos();
        if (frame != m_nDisplayedFrame) {
            if (Source()->IsHostContent()) {
                // Only where a drag rests is the editor asked.
                m_nPendingFrame = frame;
                // Setting a running timer again restarts its period, so while moves follow within
                // 100 ms of each other no frame is fetched, and the last one wins.
                SetTimer(kFileItemFrameTimer, kFileItemFrameDelay);
            } else {
                SetFrame(frame, FALSE);
            }
        }
    }
    CVekGuiDialog::OnHScroll(code, position, bar);
}

void CDlgDVDMenuFileItem::OnVScroll(UINT code, UINT position, CScrollBar* bar)
{
    if (IsWindowVisible())
        CVekGuiDialog::OnVScroll(code, position, bar);
}

// The buttons.

void CDlgDVDMenuFileItem::OnAddFile()
{
    if (!IsWindowVisible())
        return;
    // 1.
    const CString filter = LoadText(IDS_FILEITEM_FILTER);
    const CString title = LoadText(IDS_FILEITEM_OPEN_TITLE);
    const CAppProfile& profile = CAppProfile::Current();
    CString last = profile.GetProfileString(kProfiles, kLastTitleFileEntry, u"");
    if (last.IsEmpty())
        last = profile.GetProfileString(kProfiles, kLastProjectFileEntry, u"");
    // The folder of the last title file comes first, then that of the last project; one that no
    // longer exists is discarded in favour of the documents folder.
    CString folder = last.IsEmpty() ? CString() : GetFolderOfPath(last);
    if (!folder.IsEmpty() && !FolderExists(folder))
        folder.Empty();
    if (folder.IsEmpty())
        folder = kDocumentsShellName;
    // 2.
    std::vector<char16_t> buffer(kAddFileBuffer, u'\0');
    CVekGuiFileDialog dialog(TRUE, nullptr, nullptr, kAddFileFlags, filter, nullptr, kAddFileCallSite);
    dialog.m_ofn.Flags = kAddFileFlags;
    dialog.m_ofn.lpstrTitle = title;
    dialog.m_ofn.lpstrInitialDir = folder;
    dialog.m_ofn.lpstrFile = buffer.data();
    dialog.m_ofn.nMaxFile = static_cast<DWORD>(buffer.size());
    g_bHookEnabled = FALSE;
    const INT_PTR answer = dialog.DoModal();
    // Set back before the answer is tested, or a cancelled dialog would leave the hook off.
    g_bHookEnabled = TRUE;
    if (answer != IDOK)
        return;
    // 3.
    CWaitCursor wait;
    // Lets the windows that the dialog covered repaint before the sources are added.
    PumpWaitingMessages();
    std::vector<CString>& files = AddedFiles();
    files.clear();
    for (POSITION position = dialog.GetStartPosition(); position != nullptr;)
        files.push_back(dialog.GetNextPathName(position));
    if (files.empty())
        return;
    profile.WriteProfileString(kProfiles, kLastTitleFileEntry, files.back());
    // wParam 0 says that the strings are file paths; OnAddSequence posts the same message with 1
    // for content records. The vector must outlive this call because the message is handled later.
    m_pMain->PostMessage(WM_DVDMENU_ADDSOURCES, 0, reinterpret_cast<LPARAM>(&files));
}

void CDlgDVDMenuFileItem::OnAddSequence()
{
    if (!IsWindowVisible() || !IsHostLinkConnected())
        return;
    // 1.
    std::vector<DWORD> numbers;
    int count = 0;
    std::vector<CString> records;
    CString heading;
    if (!HostGetContentList(numbers, count, records, heading))
        return;
    // 2. The contents go with the dialog.
    std::vector<std::unique_ptr<CHostContent>> contents;
    // Declared after the contents and so destroyed before them: the dialog holds only plain
    // pointers to them.
    CDvdDlgSelectSequence dialog;
    for (const CString& record : records) {
        contents.push_back(std::make_unique<CHostContent>(record));
        dialog.m_listItems.push_back(contents.back().get());
    }
    // 3. What the project holds already.
    std::vector<CString> sources;
    m_pMain->m_Doc.GetSourceFiles(sources);
    for (const CString& source : sources) {
        // Each source string is parsed as a content record; those that are not editor contents,
        // such as plain files, are passed over.
        const CHostContent used(source);
        if (!used.m_bEditorContent)
            continue;
        for (CHostContent* content : dialog.m_listItems)
            if (content->m_info.m_id == used.m_info.m_id)
                content->m_info.m_dwSelection |= HOST_SELECTION_IN_PROJECT;
    }
    // 4.
    g_bHookEnabled = FALSE;
    const INT_PTR answer = dialog.DoModal();
    g_bHookEnabled = TRUE;
    if (answer != IDOK)
        return;
    std::vector<CString>& chosen = AddedContents();
    chosen.clear();
    for (const CHostContent* content : dialog.m_listItems) {
        // A content already in the project is left out even when it is marked as chosen, so it is
        // not added twice.
        const DWORD selection = content->m_info.m_dwSelection;
        if ((selection & HOST_SELECTION_CHOSEN) != 0 && (selection & HOST_SELECTION_IN_PROJECT) == 0)
            chosen.push_back(content->m_strRecord);
    }
    if (!chosen.empty())
        m_pMain->PostMessage(WM_DVDMENU_ADDSOURCES, 1, reinterpret_cast<LPARAM>(&chosen));
}

void CDlgDVDMenuFileItem::OnSetting()
{
    if (!IsWindowVisible() || Source() == nullptr)
        return;
    // A false result means there is nothing to announce, so neither the size notice nor the undo
    // snapshot follows.
    if (!m_pMain->m_Doc.EditEncodeParameters(Source(), m_pMain->GetSafeHwnd()))
        return;
    // The size notice is handled at once, while the snapshot is only posted and so is taken after
    // it.
    m_pMain->NotifyChange(DVDMENU_CHANGE_TITLE_SIZE, m_nRowNumber, static_cast<CWnd*>(nullptr));
    m_pMain->PostMessage(WM_DVDMENU_SNAPSHOT, UNDO_TITLES_CHANGED);
}

// Keys, timers, showing.

BOOL CDlgDVDMenuFileItem::PreTranslateMessage(MSG* msg)
{
    if (m_toolTip.GetSafeHwnd() != nullptr)
        m_toolTip.RelayEvent(msg);
    // The key is not consumed: the neighbouring row is first brought into view, then the base
    // class moves the focus there. Leaving forwards happens from Down, or from Up when Down is
    // disabled; leaving backwards from Add File or the slider. ShowRow counts from 0, so row 3
    // asks for 3 to reach the next row and 1 for the previous, and row 1 backwards gives -1 and
    // asks for nothing.
    if (msg->message == WM_KEYDOWN && msg->wParam == VK_TAB) {
        const BOOL shift = GetKeyState(VK_SHIFT) < 0;
        const HWND focus = GetFocus();
        int target = -1;
        if (!shift
            && (focus == m_down.GetSafeHwnd() || (focus == m_up.GetSafeHwnd() && !m_down.IsWindowEnabled())))
            target = m_nRowNumber;
        else if (shift && (focus == m_addFile.GetSafeHwnd() || focus == m_slider.GetSafeHwnd()))
            target = m_nRowNumber - 2;
        if (target >= 0)
            if (CDlgDVDMenuFile* page = m_pMain->GetFilePage())
                page->ShowRow(target);
    }
    return CVekGuiDialog::PreTranslateMessage(msg);
}

void CDlgDVDMenuFileItem::FocusAddSequence()
{
    if (m_addSequence.GetSafeHwnd() != nullptr)
        m_addSequence.SetFocus();
}

void CDlgDVDMenuFileItem::OnShowWindow(BOOL show, UINT status)
{
    CVekGuiDialog::OnShowWindow(show, status);
    if (!show)
        return;
    // Started on each showing; CreateToolTips ignores the repeats.
    SetTimer(kFileItemToolTipTimer, kFileItemToolTipDelay);
    if (Source() == nullptr && g_bFirstSourceFocus)
        FocusAddSequence();
}

void CDlgDVDMenuFileItem::OnTimer(UINT_PTR id)
{
    if (id == kFileItemToolTipTimer) {
        KillTimer(id);
        CreateToolTips();
        // The first empty row of the run takes the focus once.
        if (Source() == nullptr) {
            const BOOL first = g_bFirstSourceFocus;
            // Cleared even if this row has been hidden meanwhile, so no later empty row takes the
            // focus away from the user.
            g_bFirstSourceFocus = FALSE;
            if (first && IsWindowVisible())
                FocusAddSequence();
        }
    } else if (id == kFileItemFrameTimer) {
        // A window timer repeats until it is killed, and one frame per rest of the slider is
        // wanted.
        KillTimer(id);
        SetFrame(m_nPendingFrame, FALSE);
    }
    CVekGuiDialog::OnTimer(id);
}

CString CDlgDVDMenuFileItem::EditionText(UINT id)
{
    CString text = LoadText(id);
    // Starts at 0 so that the comparison has a defined value whatever the call writes; only the
    // low four bits tell the edition.
    BYTE edition = 0;
    GetKavelEdition(&edition);
    if ((edition & 0x0F) == KAVEL_EDITION_BRELLIN)
        text.Replace(u"Kavel", HostProductName(KAVEL_EDITION_BRELLIN));
    return text;
}

void CDlgDVDMenuFileItem::CreateToolTips()
{
    // Tooltips already made are kept, and a failed creation leaves the row working without them.
    if (m_toolTip.GetSafeHwnd() != nullptr || !m_toolTip.Create(this))
        return;
    m_toolTip.SetTimes();
    m_toolTip.Activate(TRUE);
    // The string ids run on from the first in exactly this order, so Edit has 12603 and the slider
    // 12607; a new entry in the middle would shift the texts after it.
    const std::pair<CWnd*, UINT> tools[] = {
        { &m_addFile, IDS_FILEITEM_TIP_FIRST },
        { &m_addSequence, IDS_FILEITEM_TIP_FIRST + 1 },
        { &m_setting, IDS_FILEITEM_TIP_FIRST + 2 },
        { &m_edit, IDS_FILEITEM_TIP_FIRST + 3 },
        { &m_delete, IDS_FILEITEM_TIP_FIRST + 4 },
        { &m_up, IDS_FILEITEM_TIP_FIRST + 5 },
        { &m_down, IDS_FILEITEM_TIP_FIRST + 6 },
        { &m_slider, IDS_FILEITEM_TIP_FIRST + 7 },
    };
    for (const auto& [tool, text] : tools)
        m_toolTip.AddToolText(tool, EditionText(text));
}

void CDlgDVDMenuFileItem::OnSize(UINT, int, int)
{
    // Passes on the size message with its own parameters, which this handler does not name, before
    // the controls are moved.
    Default();
    m_mover.Move(FALSE);
}
