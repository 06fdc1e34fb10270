/*
 * Shows the clips of one bin in four view styles, with sorting, filtering, pictures, in-place
 * editing and dragging. Rows carry an item id, by which the clip is looked up in the manager when
 * its row is drawn; a clip whose properties or picture are absent is queued with the parser or the
 * background task at that moment. ShowFolder picks the bin, and UM_LISTUPDATEITEM then brings the
 * rows in line with the manager's items. An edit runs from a click through a timer to StartEdit
 * and ends in OnFloatEditEnd.
 */
#include "serverlink/app/SanListCtrl.h"

#include "serverlink/app/LocalListCtrl.h"
#include "serverlink/app/RegValues.h"
#include "serverlink/app/SanConnMan.h"
#include "serverlink/app/SanDoc.h"
#include "serverlink/app/ServerlinkDlg.h"
#include "serverlink/engine/TextFormats.h"
#include "serverlink/engine/Timecode.h"

#include "makerlibs/vekgui/VekGuiFloatEdit.h"
#include "skinlib/CVekGuiDrawSkin.h"

#include "platform/base/WinError.h"
#include "platform/gdi/CFont.h"
#include "platform/gdi/CImage.h"
#include "platform/shell/OleDrop.h"
#include "platform/shell/SharedFile.h"
#include "platform/gdi/DeviceContext.h"
#include "platform/ui/CDC.h"
#include "platform/ui/Window.h"
#include "platform/ui/Windows.h"

#include <set>

#include <array>
#include <iterator>

namespace {

constexpr std::array<int, kSanColumnCount> kColumnPercents { 35, 25, 40, 25, 25, 25, 25, 25, 25, 25, 25, 25, 25 };
// The clip texts of Part of the record: column i shows metadata ID 10 + i.
constexpr int kFirstColumnField = kSanColumnName;
constexpr DWORD kDefaultSmallWidth = 54;
constexpr DWORD kDefaultSmallHeight = 30;

bool IsReportStyle(int style) { return style == kSanStyleReport || style == kSanStyleReportPictures; }

template <class T>
int CompareValues(T a, T b)
{
    return a < b ? -1 : a > b ? 1 : 0;
}

int Sign(int difference) { return difference < 0 ? -1 : difference > 0 ? 1 : 0; }

unsigned long long TimeValue(const FILETIME& time)
{
    return static_cast<unsigned long long>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
}

// The sort keys of the frame rate and the aspect ratio; 0 where the
// server's denominator is 0.
long long RateKey(const tagSANCLIPDATA& r)
{
    // Widened before the multiplication, since an int would overflow above a numerator of 214748.
    // The factor keeps four decimals: 30000/1001 gives 299700 and 30/1 gives 300000, so 29.97
    // sorts before 30.
    return r.RateDenominator == 0 ? 0 : static_cast<long long>(r.RateNumerator) * 10000 / r.RateDenominator;
}

long long AspectKey(const tagSANCLIPDATA& r)
{
    return r.AspectY == 0 ? 0 : static_cast<long long>(r.AspectX) * 1000 / r.AspectY;
}

long long FramesOf(DWORD timecode, const tagSANCLIPDATA& r)
{
    // Turned into frames at the clip's own rate, so the time columns sort by frame count and not
    // by the BCD word.
    return BcdTimecodeToFrames(timecode, static_cast<DWORD>(r.RateNumerator), static_cast<DWORD>(r.RateDenominator));
}

CString LoadText(UINT id)
{
    CString text;
    text.LoadString(id);
    return text;
}

} // namespace

int NextSanViewStyle(int style)
{
    switch (style) {
    case kSanStyleIcons: return kSanStyleSmallIcons;
    case kSanStyleSmallIcons: return kSanStyleReport;
    case kSanStyleReport: return kSanStyleReportPictures;
    default: return kSanStyleIcons;
    }
}

BEGIN_MESSAGE_MAP(CSanListCtrl, CQ7ConnListView)
    ON_MESSAGE(UM_LISTINIT, &CSanListCtrl::OnSanListInit)
    ON_MESSAGE(UM_LISTUPDATEITEM, &CSanListCtrl::OnSanUpdateItem)
    ON_MESSAGE(UM_LISTHEADERCHANGED, &CSanListCtrl::OnSanHeaderChanged)
    ON_NOTIFY_REFLECT(LVN_GETDISPINFOW, &CSanListCtrl::OnSanGetDispInfo)
    ON_WM_SHOWWINDOW()
    ON_WM_DESTROY()
    ON_WM_LBUTTONDOWN()
    ON_WM_TIMER()
    ON_MESSAGE(kVekGuiFloatEditEnd, &CSanListCtrl::OnFloatEditEnd)
    ON_WM_SIZE()
    ON_NOTIFY_REFLECT(LVN_BEGINSCROLL, &CSanListCtrl::OnBeginScroll)
    ON_NOTIFY_REFLECT(LVN_ENDSCROLL, &CSanListCtrl::OnEndScroll)
    ON_NOTIFY(HDN_ITEMCLICKW, 0, &CSanListCtrl::OnSanHeaderItemClick)
    ON_NOTIFY(HDN_ITEMCLICKA, 0, &CSanListCtrl::OnSanHeaderItemClick)
    ON_WM_SETFOCUS()
    ON_WM_KILLFOCUS()
    ON_NOTIFY_REFLECT(LVN_BEGINDRAG, &CSanListCtrl::OnBeginDrag)
END_MESSAGE_MAP()

CSanListCtrl::CSanListCtrl(CSanDoc* doc)
    : CQ7ConnDocItemHelper(doc, ClassColumns(), ClassSearchFields())
{
}

CSanListCtrl::~CSanListCtrl() = default;

CListColumnState& CSanListCtrl::ClassColumns()
{
    // One state for all SAN lists of the program, built at the first call; a changed sort column
    // or direction therefore holds for each of them.
    static CListColumnState state(kListLayoutSan);
    return state;
}

std::vector<SearchField>& CSanListCtrl::ClassSearchFields()
{
    static std::vector<SearchField> fields;
    return fields;
}

CSanConnMan* CSanListCtrl::SanManager() const
{
    return GetDocument() != nullptr ? GetDocument()->GetTypedConnMan() : nullptr;
}

std::vector<CListColumn> CSanListCtrl::Columns() const
{
    if (m_captions.empty())
        for (const UINT id : kSanColumnCaptions)
            m_captions.push_back(LoadText(id));
    std::vector<CListColumn> columns;
    for (int i = 0; i < kSanColumnCount; ++i) {
        const int format = i == 3 || i == 4 ? LVCFMT_RIGHT : LVCFMT_LEFT;
        columns.push_back({ m_captions[static_cast<size_t>(i)], kColumnPercents[static_cast<size_t>(i)], format });
    }
    return columns;
}

void CSanListCtrl::FillSearchFields(std::vector<SearchField>& fields)
{
    fields.clear();
    // The summary comes first, as the field that stands for all. Its text holds columns 10 to 20,
    // so the two audio columns are found only through their own fields.
    fields.push_back(SearchField { kSanColumnSummary, LoadText(IDS_SAN_FIELD_ALL) });
    for (int i = 0; i < kSanColumnCount; ++i)
        fields.push_back(SearchField { kFirstColumnField + i, LoadText(kSanColumnCaptions[i]) });
}

void CSanListCtrl::CreateImageLists()
{
    SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_HEADERDRAGDROP);
    // A report row is at least as tall as its small images, so an empty list of 1 x 16 pictures
    // sets the row height without showing anything. It is made once and kept.
    if (m_rowHeight.GetSafeHandle() == nullptr)
        m_rowHeight.Create(1, 16, ILC_COLOR24, 1, 1);
    SetImageList(&m_rowHeight, LVSIL_SMALL);
}

BOOL CSanListCtrl::ShowsItem(const CQ7ConnManItem& item) const
{
    return IsSanClip(item.m_nKind) ? TRUE : FALSE;
}

CString CSanListCtrl::GetSearchText(const CQ7ConnManItem& item, int metadataId) const
{
    if (!IsSanClip(item.m_nKind))
        return {};
    CString text;
    // For the summary this may write the record's cache, const item or not, so the caller needs
    // the manager's lock here.
    return item.GetData<tagSANCLIPDATA>()->GetColumnText(text, metadataId);
}

CString CSanListCtrl::GetColumnText(const CQ7ConnManItem& item, int column) const
{
    if (!IsSanClip(item.m_nKind) || column < 0 || column >= kSanColumnCount)
        return {};
    tagSANCLIPDATA& r = *item.GetData<tagSANCLIPDATA>();
    CString text;
    // The cases that return settle what the record cannot answer: "-" while the description, date
    // and keywords are unread, and nothing for the picture or sound columns of a clip without
    // them. The rest goes to the record as field 10 + column, so column 6 asks for 16, the frame
    // size.
    switch (column) {
    case 0:
        text = r.Name;
        if (r.Properties.UnderConstruction)
            text += u" " + LoadText(IDS_SAN_RECORDING);
        return text;
    case 1:
    case 2:
    case 10:
        if (!r.PropertiesRead)
            return u"-";
        break;
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
        if (!r.HasVideo || (column == 9 && r.AspectY == 0))
            return {};
        break;
    case 11:
    case 12:
        if (!r.HasAudio)
            return {};
        break;
    default:
        break;
    }
    return r.BuildColumnText(text, kFirstColumnField + column, FALSE);
}

int CSanListCtrl::CompareItems(const CQ7ConnManItem& a, const CQ7ConnManItem& b, int column) const
{
    if (!IsSanClip(a.m_nKind) || !IsSanClip(b.m_nKind))
        return 0;
    const tagSANCLIPDATA& x = *a.GetData<tagSANCLIPDATA>();
    const tagSANCLIPDATA& y = *b.GetData<tagSANCLIPDATA>();
    // Without the data on both sides the order is the first clip's flag
    // ascending and the second's descending; the caller turns the sign of
    // what this gives for a descending sort.
    const bool up = ClassColumns().ascending != FALSE;
    const auto byFlag = [up](BOOL first, BOOL second) { return up ? (first ? 1 : 0) : -(second ? 1 : 0); };
    if (column >= 5 && column <= 9 && !(x.HasVideo && y.HasVideo))
        return byFlag(x.HasVideo, y.HasVideo);
    if ((column == 11 || column == 12) && !(x.HasAudio && y.HasAudio))
        return byFlag(x.HasAudio, y.HasAudio);
    switch (column) {
    case 0: return CompareLocalNames(x.Name, y.Name);
    case 1: return Sign(x.Properties.Description.Compare(y.Properties.Description));
    case 2: return CompareValues(TimeValue(x.Modified), TimeValue(y.Modified));
    case 3: return CompareValues(FramesOf(x.Duration, x), FramesOf(y.Duration, y));
    case 4: return CompareValues(FramesOf(x.StartTimecode, x), FramesOf(y.StartTimecode, y));
    case 5: return Sign(x.VideoFormat.Compare(y.VideoFormat));
    case 6:
        // Height fills the upper half of the key and width the lower, so height decides first:
        // 1280 x 720 comes before 1440 x 1080, and that before 1920 x 1080. The step through
        // unsigned keeps a negative width from spreading its sign over the height.
        return CompareValues(static_cast<unsigned long long>(static_cast<unsigned>(x.Height)) << 32 | static_cast<unsigned>(x.Width),
            static_cast<unsigned long long>(static_cast<unsigned>(y.Height)) << 32 | static_cast<unsigned>(y.Width));
    case 7: return CompareValues(RateKey(x), RateKey(y));
    case 8: return CompareValues(x.FieldOrder, y.FieldOrder);
    case 9: return CompareValues(AspectKey(x), AspectKey(y));
    case 10: return Sign(x.Properties.Keywords.Compare(y.Properties.Keywords));
    case 11: return CompareValues(x.AudioRate, y.AudioRate);
    case 12: return CompareValues(x.AudioChannels, y.AudioChannels);
    default: return 0;
    }
}

int CSanListCtrl::CompareRows(DWORD a, DWORD b) const
{
    CSanConnMan* manager = SanManager();
    if (manager == nullptr)
        return 0;
    CQ7ConnManItem::Ptr first;
    CQ7ConnManItem::Ptr second;
    manager->GetItem(a, first);
    manager->GetItem(b, second);
    if (!first || !second)
        return 0;
    const CQ7ConnConnMan::Lock lock = manager->LockItems();
    const int order = CompareItems(*first, *second, ClassColumns().sortColumn);
    return ClassColumns().ascending ? order : -order;
}

void CSanListCtrl::OnDblClkEmpty()
{
    IServerlinkApp* app = GetServerlinkApp();
    if (app != nullptr && app->GetMainWindow() != nullptr)
        PostMessageW(app->GetMainWindow(), UM_FTPITEMOPEN, 0, 0);
}

SIZE CSanListCtrl::StyleImageSize(int style) const
{
    IServerlinkApp* app = GetServerlinkApp();
    const AppSettings settings = app != nullptr ? app->Settings() : DefaultAppSettings();
    switch (style) {
    case kSanStyleIcons:
        return SIZE { static_cast<LONG>(settings.ThmnlWidth), static_cast<LONG>(settings.ThmnlHeight) };
    case kSanStyleReport: return SIZE { 1, 16 };
    default:
        // A setting of 0 stands for the built-in size, 54 wide or 30 high, and each side is
        // replaced on its own.
        return SIZE { static_cast<LONG>(settings.ThmnlWidthSmall != 0 ? settings.ThmnlWidthSmall : kDefaultSmallWidth),
            static_cast<LONG>(settings.ThmnlHeightSmall != 0 ? settings.ThmnlHeightSmall : kDefaultSmallHeight) };
    }
}

HRESULT CSanListCtrl::SetViewStyle(DWORD requested)
{
    int style = static_cast<int>(requested);
    // 0xFFFFFFFF asks for the next style in the circle. It has to be tested before the range
    // check, which would turn it away with S_FALSE along with any other value above the last
    // style.
    if (requested == 0xFFFFFFFF)
        style = NextSanViewStyle(SanListViewStyle.load());
    else if (requested > static_cast<DWORD>(kSanStyleReportPictures))
        return S_FALSE;
    SendMessage(WM_SETREDRAW, FALSE, 0);
    // An image list has one fixed picture size, so a change of style replaces it; the pictures
    // come back as rows are painted again.
    m_thumbnails.DeleteImageList();
    m_imageSize = StyleImageSize(style);
    m_thumbnails.Create(m_imageSize.cx, m_imageSize.cy, ILC_COLOR24, 96, 96);
    SetImageList(&m_thumbnails, IsReportStyle(style) ? LVSIL_SMALL : LVSIL_NORMAL);
    SendMessage(WM_SETREDRAW, TRUE, 0);
    if (IsReportStyle(style)) {
        SendMessage(WM_SETREDRAW, FALSE, 0);
        CQ7ConnListView::SetViewStyle(LVS_REPORT);
        SanListViewStyle = style;
        ApplyLayout();
        SendMessage(WM_SETREDRAW, TRUE, 0);
    } else {
        // The report's layout is kept across the icon view.
        if (IsReportStyle(SanListViewStyle.load()) && GetViewStyle() == LVS_REPORT)
            OnHeaderChanged(0, 0);
        CQ7ConnListView::SetViewStyle(LVS_ICON);
        SanListViewStyle = style;
        PostMessage(UM_LISTITEMSREADY, 0, 0);
    }
    Invalidate();
    return S_OK;
}

HRESULT CSanListCtrl::ShowFolder(DWORD id)
{
    CSanConnMan* manager = SanManager();
    if (manager == nullptr || !manager->IsConnected())
        return E_FAIL;
    // Choosing the shown folder again changes nothing; 0 is let through because it means that no
    // folder is shown.
    if (id == m_currentFolder && id != 0)
        return S_FALSE;
    CQ7ConnManItem::Ptr folder;
    manager->GetItem(id, folder);
    if (!folder) {
        // An id the manager does not know is replaced by the document's fallback. m_currentFolder
        // and the rows are still untouched here, so a failure leaves the old view in place.
        id = GetDoc()->GetPathId(u"", TRUE);
        manager->GetItem(id, folder);
        if (!folder)
            return E_FAIL;
    }
    m_currentFolder = id;
    DeleteAllItems();
    manager->Parser().ClearItems();
    BOOL listed = FALSE;
    {
        const CQ7ConnConnMan::Lock lock = manager->LockItems();
        if (const auto* bin = dynamic_cast<const CSanItem*>(folder.get()))
            listed = bin->m_bListed;
    }
    // A bin not yet listed is put to the parser; one already listed can fill its rows at once from
    // the children it has, since wParam 0 rebuilds the folder.
    if (!listed)
        manager->Parser().AddItem(id, TRUE, kAddMove);
    else
        SendMessage(UM_LISTUPDATEITEM, 0, 0);
    SetCanTransfer(true);
    return S_OK;
}

LRESULT CSanListCtrl::OnSanListInit(WPARAM wParam, LPARAM lParam)
{
    // Both are read before the shared initialisation runs, so that nothing it does to them decides
    // which style is shown below.
    const int style = SanListViewStyle.load();
    const BOOL first = ClassColumns().firstInit;
    m_imageSize = StyleImageSize(kSanStyleIcons);
    // The shared initialisation shows the report; the class's style
    // follows.
    const LRESULT result = OnListInit(wParam, lParam);
    SanListViewStyle = style;
    if (first) {
        if (const HKEY key = OpenAppKey()) {
            DWORD stored = 0;
            if (TryQueryRegDword(key, kSanStyleValue, stored) && stored <= static_cast<DWORD>(kSanStyleReportPictures))
                SanListViewStyle = static_cast<int>(stored);
            RegCloseKey(key);
        }
    }
    SetViewStyle(static_cast<DWORD>(SanListViewStyle.load()));
    CreateSortArrows();
    DrawSortArrows();
    Sort();
    return result;
}

LRESULT CSanListCtrl::OnSanHeaderChanged(WPARAM wParam, LPARAM lParam)
{
    // The icon views have no header to read.
    if (!IsReportStyle(SanListViewStyle.load()))
        return 0;
    return OnHeaderChanged(wParam, lParam);
}

void CSanListCtrl::CreateSortArrows()
{
    m_sortArrows.DeleteImageList();
    m_sortArrows.Create(kSanSortArrowSize, kSanSortArrowSize, ILC_COLOR24, 2, 2);
    CVekGuiDrawSkin drawer;
    for (const LONG part : kSanSortArrowParts) {
        CBitmap bitmap;
        BITMAP info {};
        if (FAILED(drawer.CreatePartBitmap(bitmap, part)) || bitmap.GetBitmap(&info) == 0)
            continue;
        CImage arrow;
        if (!arrow.Create(kSanSortArrowSize, kSanSortArrowSize, 24))
            continue;
        const HDC from = CreateCompatibleDC(nullptr);
        const HGDIOBJ old = SelectObject(from, bitmap.GetSafeHandle());
        const HDC to = arrow.GetDC();
        const int oldMode = SetStretchBltMode(to, HALFTONE);
        StretchBlt(to, 0, 0, kSanSortArrowSize, kSanSortArrowSize, from, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
        SetStretchBltMode(to, oldMode);
        // The picture must be out of its device context before ImageList_Add reads it, and the
        // skin's bitmap out of the other one before that is deleted and the CBitmap goes away.
        arrow.ReleaseDC();
        SelectObject(from, old);
        DeleteDC(from);
        ImageList_Add(m_sortArrows.GetSafeHandle(), arrow, nullptr);
    }
}

LRESULT CSanListCtrl::OnSanUpdateItem(WPARAM wParam, LPARAM lParam)
{
    if (SanManager() == nullptr)
        return -1;
    // wParam 0 means the whole folder; anything else is a clip's id. Both helpers use the manager
    // without testing it, so the test above is theirs too.
    if (wParam == 0)
        RebuildFolder(static_cast<int>(lParam));
    else
        UpdateClip(static_cast<DWORD>(wParam), static_cast<int>(lParam));
    return 0;
}

void CSanListCtrl::RebuildFolder(int reason)
{
    CSanConnMan* manager = SanManager();
    // A changed filter keeps the rows that still match, and the passes below add and remove only
    // the difference; for any other reason the list is built from nothing.
    if (reason != kFilterTextChanged)
        DeleteAllItems();
    SendMessage(WM_SETREDRAW, FALSE, 0);
    CQ7ConnManItem::Ptr folder;
    manager->GetItem(m_currentFolder, folder);
    // The bin itself has gone. Redrawing is turned back on in this branch as well, or the list
    // would stay frozen.
    if (!folder) {
        DeleteAllItems();
        m_currentFolder = 0;
        SendMessage(WM_SETREDRAW, TRUE, 0);
        Invalidate();
        return;
    }
    // A snapshot is taken under the lock, and the rows are then inserted without it. The pointers
    // keep the clips alive meanwhile, and the set of ids serves the clean-up pass.
    std::vector<CQ7ConnManItem::Ptr> clips;
    std::set<DWORD> children;
    {
        const CQ7ConnConnMan::Lock lock = manager->LockItems();
        for (const auto& [id, child] : folder->m_children) {
            if (child && IsSanClip(child->m_nKind)) {
                clips.push_back(child);
                children.insert(id);
            }
        }
    }
    std::vector<unsigned long> unread;
    for (const CQ7ConnManItem::Ptr& clip : clips) {
        if (FindRow(clip->m_dwId) == -1 && PassesFilter(*clip))
            InsertRow(clip->m_dwId);
        const CQ7ConnConnMan::Lock lock = manager->LockItems();
        if (!clip->GetData<tagSANCLIPDATA>()->PropertiesRead)
            unread.push_back(clip->m_dwId);
    }
    manager->Parser().AddItems(unread, FALSE, kAddOnce);
    // A deletion moves the next row into the same index, so row advances only past a row that
    // stays: with row 2 deleted, the old row 3 is looked at as row 2.
    for (int row = 0; row < GetItemCount();) {
        const auto id = static_cast<DWORD>(GetItemData(row));
        CQ7ConnManItem::Ptr item;
        manager->GetItem(id, item);
        if (!children.contains(id) || !item || !PassesFilter(*item))
            DeleteItem(row);
        else
            ++row;
    }
    Sort();
    SendMessage(WM_SETREDRAW, TRUE, 0);
    Invalidate();
}

void CSanListCtrl::UpdateClip(DWORD id, int reason)
{
    CSanConnMan* manager = SanManager();
    CQ7ConnManItem::Ptr folder;
    manager->GetItem(m_currentFolder, folder);
    if (!folder)
        return;
    CQ7ConnManItem::Ptr child;
    {
        const CQ7ConnConnMan::Lock lock = manager->LockItems();
        const auto found = folder->m_children.find(id);
        if (found != folder->m_children.end() && found->second && IsSanClip(found->second->m_nKind))
            child = found->second;
    }
    // Row and child are matched four ways: a child without a row is inserted if the filter lets it
    // through, a row without a child is deleted, neither means nothing to do, and both leaves only
    // repainting.
    const int row = FindRow(id);
    if (row == -1) {
        if (child && PassesFilter(*child))
            InsertRow(id);
        return;
    }
    if (!child) {
        DeleteItem(row);
        return;
    }
    RECT r {};
    if (reason == kItemChanged) {
        const int top = GetTopIndex();
        // GetCountPerPage counts the rows that fit whole, so the <= takes in one cut off at the
        // bottom: with row 10 on top and 20 to a page, rows 10 to 30 are repainted.
        if (row >= top && row <= top + GetCountPerPage() && GetItemRect(row, &r, LVIR_BOUNDS))
            ::InvalidateRect(m_hWnd, &r, TRUE);
    } else if (reason == kItemPictureChanged && SanListViewStyle.load() != kSanStyleReport) {
        if (GetItemRect(row, &r, LVIR_ICON))
            ::InvalidateRect(m_hWnd, &r, TRUE);
    }
}

void CSanListCtrl::OnSanGetDispInfo(NMHDR* header, LRESULT* result)
{
    *result = 0;
    auto* info = reinterpret_cast<NMLVDISPINFOW*>(header);
    CSanConnMan* manager = SanManager();
    if (manager == nullptr)
        return;
    CQ7ConnManItem::Ptr item;
    // The row's lParam is the item's id; the item may have been removed since the row was entered,
    // and then nothing is filled in.
    manager->GetItem(static_cast<DWORD>(info->item.lParam), item);
    if (!item || !IsSanClip(item->m_nKind))
        return;
    BOOL read = FALSE;
    {
        const CQ7ConnConnMan::Lock lock = manager->LockItems();
        read = item->GetData<tagSANCLIPDATA>()->PropertiesRead;
    }
    // Drawn now: its properties come next.
    if (!read)
        manager->Parser().AddItem(item->m_dwId, TRUE, kAddMove);
    OnGetDispInfo(header, result);
}

int CSanListCtrl::GetItemImage(const CQ7ConnManItem& item) const
{
    if (SanListViewStyle.load() == kSanStyleReport || !IsSanClip(item.m_nKind) || m_thumbnails.GetSafeHandle() == nullptr)
        return -1;
    // Bounded: rows ask for their picture at each paint, so an emptied
    // list fills again with what is in view.
    if (m_thumbnails.GetImageCount() > kSanMaxListImages)
        ImageList_SetImageCount(m_thumbnails.GetSafeHandle(), 0);
    return const_cast<CSanListCtrl*>(this)->AddThumbnail(*item.GetData<tagSANCLIPDATA>(), item.m_dwId);
}

// Adds one picture to the image list and returns its index. A kept thumbnail of the right size
// goes in as it is, one of another size is scaled, and without one an empty picture holds the
// place while the background task is asked; for a clip still being recorded it is not asked. Each
// call appends, so a repainted row gets a new index, which is why GetItemImage bounds the list.
int CSanListCtrl::AddThumbnail(const tagSANCLIPDATA& record, DWORD id)
{
    CSanConnMan* manager = SanManager();
    const HIMAGELIST list = m_thumbnails.GetSafeHandle();
    const auto cached = manager->m_thumbnails.find(id);
    // The size has to match exactly, because ImageList_Add cuts a bitmap into pictures of the
    // list's width: one 108 wide would count as two in a list 54 wide.
    if (cached != manager->m_thumbnails.end() && cached->second && cached->second->GetWidth() == m_imageSize.cx
        && cached->second->GetHeight() == m_imageSize.cy)
        return ImageList_Add(list, *cached->second, nullptr);
    CImage picture;
    if (!picture.Create(m_imageSize.cx, m_imageSize.cy, 24))
        return -1;
    if (cached != manager->m_thumbnails.end() && cached->second)
        StretchSanPicture(*cached->second, picture, HALFTONE);
    else if (!record.Properties.UnderConstruction)
        manager->BGTask().AddItem(id, TRUE, kAddMove);
    return ImageList_Add(list, picture, nullptr);
}

void CSanListCtrl::OnShowWindow(BOOL show, UINT status)
{
    // Showing the list applies the current style again, which also builds the image list afresh
    // for sizes changed in the settings.
    if (show && m_hWnd != nullptr)
        SetViewStyle(static_cast<DWORD>(SanListViewStyle.load()));
    CQ7ConnListView::OnShowWindow(show, status);
}

void CSanListCtrl::OnDestroy()
{
    DeleteAllItems();
    // The base class is handed a report list at the end. The style bits are changed directly, as
    // SetViewStyle would build image lists and repaint a window about to go.
    if (GetViewStyle() != LVS_REPORT) {
        const auto now = static_cast<DWORD>(GetWindowLongPtrW(m_hWnd, GWL_STYLE));
        SetWindowLongPtrW(m_hWnd, GWL_STYLE, static_cast<LONG_PTR>((now & ~LVS_TYPEMASK) | LVS_REPORT));
    }
    // Nothing is written unless the columns were loaded, so a window destroyed before that leaves
    // the stored style alone.
    if (ClassColumns().loaded) {
        if (const HKEY key = OpenAppKey()) {
            SetRegDword(key, kSanStyleValue, static_cast<DWORD>(SanListViewStyle.load()));
            RegCloseKey(key);
        }
    }
    CQ7ConnListView::OnDestroy();
}

// In-place editing.

int CSanListCtrl::RowOfClip(DWORD id) const
{
    // 0 marks that no clip is being edited, so it finds no row. The search goes by id because
    // sorting, filtering and deleting change row numbers.
    if (id == 0)
        return -1;
    for (int row = 0; row < GetItemCount(); ++row)
        if (static_cast<DWORD>(GetItemData(row)) == id)
            return row;
    return -1;
}

void CSanListCtrl::EndEditThroughFocus()
{
    // The flag is not cleared here: the edit is expected to finish when it loses the focus, and
    // OnFloatEditEnd clears the state when the edit reports its end.
    if (m_bEditActive)
        SetFocus();
}

void CSanListCtrl::OnLButtonDown(UINT flags, CPoint point)
{
    // Read first, because ending the edit may clear the flag, and the click that closes an edit
    // must not start another.
    const BOOL wasOpen = m_bEditActive;
    EndEditThroughFocus();
    KillTimer(kSanEditTimer);
    m_nEditRow = -1;
    m_nEditColumn = -1;
    m_editClip = 0;

    LVHITTESTINFO hit;
    hit.pt = point;
    const int row = SubItemHitTest(&hit);
    constexpr UINT kFocusedSelected = LVIS_FOCUSED | LVIS_SELECTED;
    // The state must be read before the base class handles the click, which selects the row; read
    // later, a first click would look like one on a row already selected.
    const UINT before = row >= 0 ? GetItemState(row, kFocusedSelected) : 0;
    const DWORD clip = row >= 0 ? static_cast<DWORD>(GetItemData(row)) : 0;
    CQ7ConnListView::OnLButtonDown(flags, point);

    const bool shift = (flags & MK_SHIFT) != 0 || GetKeyState(VK_SHIFT) < 0;
    if (wasOpen || (before & kFocusedSelected) != kFocusedSelected || shift || row < 0 || (hit.flags & LVHT_ONITEM) == 0)
        return;
    LVCOLUMNW column;
    column.mask = LVCF_SUBITEM;
    if (!GetColumn(hit.iSubItem, &column))
        return;
    if (column.iSubItem == 0) {
        RECT icon {};
        if (GetItemRect(row, &icon, LVIR_ICON) && point.x < icon.right)
            return;
    }
    // The cell is only noted here, and StartEdit checks it again when the timer fires. The id is
    // kept beside the row, as the row may show another clip by then.
    m_nEditRow = row;
    m_nEditColumn = column.iSubItem;
    m_editClip = clip;
    SetTimer(kSanEditTimer, kSanEditTimerMs, nullptr);
}

void CSanListCtrl::OnTimer(UINT_PTR id)
{
    if (id == kSanEditTimer)
        StartEdit();
    else if (id == kSanPropertiesTimer) {
        KillTimer(kSanPropertiesTimer);
        PostMessage(UM_LISTITEMSREADY, 0, 0);
    }
    CQ7ConnListView::OnTimer(id);
}

void CSanListCtrl::StartEdit()
{
    KillTimer(kSanEditTimer);
    if (m_bEditActive || m_nEditRow < 0 || m_nEditColumn < 0)
        return;
    const int row = m_nEditRow;
    const int sub = m_nEditColumn;
    const DWORD clip = m_editClip;
    // Whatever follows, the pending cell is used up.
    m_nEditRow = -1;
    m_nEditColumn = -1;
    m_editClip = 0;
    CSanConnMan* manager = SanManager();
    // A sort or rebuild since the click may have moved the clip: if row 3 held clip 17 and now
    // holds clip 42, no edit starts.
    if (manager == nullptr || row >= GetItemCount() || static_cast<DWORD>(GetItemData(row)) != clip)
        return;
    constexpr UINT kFocusedSelected = LVIS_FOCUSED | LVIS_SELECTED;
    if (::GetFocus() != m_hWnd || GetItemState(row, kFocusedSelected) != kFocusedSelected)
        return;
    if (sub != kSanDescriptionColumn && sub != kSanKeywordsColumn)
        return;
    CQ7ConnManItem::Ptr item;
    manager->GetItem(clip, item);
    if (!item || !IsSanClip(item->m_nKind))
        return;
    CString text;
    {
        const CQ7ConnConnMan::Lock lock = manager->LockItems();
        const SanClipProperties& properties = item->GetData<tagSANCLIPDATA>()->Properties;
        text = sub == kSanDescriptionColumn ? properties.Description : properties.Keywords;
    }
    // The column that shows the sub-item, in the header's numbering.
    int column = -1;
    LVCOLUMNW info;
    info.mask = LVCF_SUBITEM;
    for (int i = 0; column == -1 && GetColumn(i, &info); ++i)
        if (info.iSubItem == sub)
            column = i;
    if (column == -1)
        return;

    RECT cell {};
    if (!GetSubItemRect(row, column, LVIR_LABEL, cell))
        return;
    RECT client {};
    GetClientRect(&client);
    if (cell.left < client.left || cell.right > client.right) {
        // Moves a cell reaching past the right edge by its overrun, but no further than its left
        // edge allows. In a client area 0 to 400, a cell from 350 to 500 moves by min(100, 350) =
        // 100; one from 100 to 700 moves by min(300, 100) = 100, which puts its start at 0.
        const LONG by = cell.left < client.left ? cell.left - client.left : std::min(cell.right - client.right, cell.left - client.left);
        Scroll(CSize(by, 0));
    }
    EnsureVisible(row, FALSE);
    // Read again, as both scrolls may have moved the cell. They come before m_bEditActive is set,
    // so OnBeginScroll finds no edit to end.
    GetSubItemRect(row, column, LVIR_LABEL, cell);

    CFont font;
    // The font belongs to the list and is only borrowed: the Detach after Create keeps the CFont
    // destructor from deleting it.
    if (GetFontHandle() != nullptr)
        font.Attach(GetFontHandle());
    auto* edit = new CVekGuiFloatEdit(this, text, font.GetSafeHandle() != nullptr ? &font : nullptr);
    DWORD style = WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL;
    if (sub == kSanDescriptionColumn)
        style |= ES_MULTILINE | ES_AUTOVSCROLL;
    // Set before Create, so that a message arriving during it already finds the edit and its cell;
    // the failure branch takes it all back and deletes the object.
    m_bEditActive = TRUE;
    m_nEditRow = row;
    m_nEditColumn = sub;
    m_editClip = clip;
    m_pEdit = edit;
    const BOOL made = edit->Create(style, cell, this, 0);
    font.Detach();
    if (!made) {
        m_bEditActive = FALSE;
        m_nEditRow = -1;
        m_nEditColumn = -1;
        m_editClip = 0;
        m_pEdit = nullptr;
        delete edit;
    }
}

LRESULT CSanListCtrl::OnFloatEditEnd(WPARAM wParam, LPARAM lParam)
{
    if (!m_bEditActive || lParam == 0)
        return 0;
    auto* edit = reinterpret_cast<CVekGuiFloatEdit*>(lParam);
    CSanConnMan* manager = SanManager();
    CQ7ConnManItem::Ptr item;
    if (manager != nullptr)
        manager->GetItem(m_editClip, item);
    // With wParam 0 the typed text is given up; the clean-up at the end runs either way.
    if (wParam != 0 && item && IsSanClip(item->m_nKind)
        && (m_nEditColumn == kSanDescriptionColumn || m_nEditColumn == kSanKeywordsColumn)) {
        CString text;
        edit->GetWindowText(text);
        const bool description = m_nEditColumn == kSanDescriptionColumn;
        CString old;
        CString path;
        {
            // The new text goes into the record before the server has agreed. The old one is kept
            // for a refusal, and the path is copied because the lock is not held during the
            // request.
            const CQ7ConnConnMan::Lock lock = manager->LockItems();
            tagSANCLIPDATA& record = *item->GetData<tagSANCLIPDATA>();
            CString& field = description ? record.Properties.Description : record.Properties.Keywords;
            old = field;
            field = text;
            // Description and keywords are both lines of the summary, so its cached text is out of
            // date.
            record.CachedColumn = kSanColumnNone;
            path = record.Path;
        }
        // The server is asked with the lock let go; what it refuses is not
        // kept, unless a property read has brought another value meanwhile.
        if (FAILED(manager->SetClipProperty(description ? u"Description" : u"Keywords", path, text))) {
            const CQ7ConnConnMan::Lock lock = manager->LockItems();
            tagSANCLIPDATA& record = *item->GetData<tagSANCLIPDATA>();
            CString& field = description ? record.Properties.Description : record.Properties.Keywords;
            // With "A" changed to "B" and refused, the field goes back to "A" if it still holds
            // "B"; a "C" read in the meantime stays.
            if (field == text)
                field = old;
            record.CachedColumn = kSanColumnNone;
        }
    }
    // Found by id before m_editClip is cleared; the row noted at the start may have moved during
    // the edit.
    const int row = RowOfClip(m_editClip);
    if (row >= 0)
        Update(row);
    m_bEditActive = FALSE;
    m_nEditRow = -1;
    m_nEditColumn = -1;
    m_editClip = 0;
    m_pEdit = nullptr;
    return 0;
}

void CSanListCtrl::OnSize(UINT type, int cx, int cy)
{
    EndEditThroughFocus();
    CQ7ConnListView::OnSize(type, cx, cy);
}

void CSanListCtrl::OnBeginScroll(NMHDR*, LRESULT* result)
{
    EndEditThroughFocus();
    *result = 0;
}

void CSanListCtrl::OnEndScroll(NMHDR*, LRESULT* result) { *result = 0; }

void CSanListCtrl::OnSanHeaderItemClick(NMHDR* header, LRESULT* result)
{
    EndEditThroughFocus();
    OnHeaderItemClick(header, result);
}

void CSanListCtrl::OnSetFocus(CWnd* oldWnd)
{
    CQ7ConnListView::OnSetFocus(oldWnd);
    // There is no repaint when the focus comes from one of the list's own child windows, such as
    // the in-place edit.
    if (oldWnd == nullptr || !::IsChild(m_hWnd, oldWnd->GetSafeHwnd()))
        RepaintFocusRows();
}

void CSanListCtrl::OnKillFocus(CWnd* newWnd)
{
    CQ7ConnListView::OnKillFocus(newWnd);
    if (newWnd == nullptr || !::IsChild(m_hWnd, newWnd->GetSafeHwnd()))
        RepaintFocusRows();
}

void CSanListCtrl::RepaintFocusRows()
{
    RECT r {};
    const int focused = GetNextItem(-1, LVNI_FOCUSED);
    if (focused != -1) {
        if (GetItemRect(focused, &r, LVIR_BOUNDS))
            ::InvalidateRect(m_hWnd, &r, FALSE);
        if (GetItemRect(focused, &r, LVIR_LABEL))
            ::InvalidateRect(m_hWnd, &r, FALSE);
    }
    // Without LVS_SHOWSELALWAYS the list draws the selection only while it has the focus, so each
    // selected row changes and has to be repainted.
    if ((static_cast<DWORD>(GetWindowLongPtrW(m_hWnd, GWL_STYLE)) & LVS_SHOWSELALWAYS) == 0)
        for (int row = GetNextItem(-1, LVNI_SELECTED); row != -1; row = GetNextItem(row, LVNI_SELECTED))
            if (GetItemRect(row, &r, LVIR_BOUNDS))
                ::InvalidateRect(m_hWnd, &r, FALSE);
    UpdateWindow();
}

// The drag of the selected clips to whatever window takes them.
void CSanListCtrl::OnBeginDrag(NMHDR*, LRESULT* result)
{
    *result = 0;
    if (GetDocument() == nullptr)
        return;
    const std::vector<BYTE> record = BuildBinAddClipRecord(GetDocument()->SelectedEditorClips());
    // 8 bytes is the bare header: nothing selected could be given, so no drag begins.
    if (record.size() <= 8)
        return;
    const CLIPFORMAT format = RegisterClipboardFormatW(kBinAddClipFormat);
    CSharedFile file(GMEM_MOVEABLE, 4096);
    if (format == 0 || !file.Write(record.data(), static_cast<UINT>(record.size())))
        return;
    COleDataSource source;
    // Detach hands the memory block on to the data source, and file no longer owns it. source can
    // be a local because DoDragDrop returns only when the drag has ended.
    source.CacheGlobalData(format, file.Detach());
    source.DoDragDrop(DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK);
}
