/*
 * Shows the files of a local folder as list rows with text, picture and sort order. Row text comes
 * from the item's record through the search field numbers, while the picture comes from the
 * conversion task that has the item's path ID. Column numbers tie the captions, the field table
 * and the comparisons together, so the three must keep the same order. The two message handlers
 * let the base do its work first and then sort.
 */
#include "serverlink/app/LocalListCtrl.h"

#include "serverlink/app/LocalConnMan.h"
#include "serverlink/app/LocalDoc.h"
#include "serverlink/engine/TaskMan.h"

#include "platform/base/WinError.h"
#include "platform/gdi/Icons.h"
#include "platform/ui/CWinApp.h"
#include "platform/ui/ResourceHandle.h"
#include "platform/ui/Window.h"

#include <iterator>
#include <limits>

namespace {

int Sign(long long difference)
{
    return difference < 0 ? -1 : difference > 0 ? 1 : 0;
}

// Compares instead of subtracting, because sizes and write times are unsigned 64-bit values: 3 - 5
// would wrap to a huge positive number.
template <class T>
int CompareValues(T a, T b)
{
    return a < b ? -1 : a > b ? 1 : 0;
}

// The index of the first ASCII digit, or -1 for a text without one; other Unicode digits count as
// text.
int FirstDigit(const CString& text)
{
    for (int i = 0; i < text.GetLength(); ++i)
        if (text[i] >= u'0' && text[i] <= u'9')
            return i;
    return -1;
}

// The number written from `from` on, held at the largest 64-bit value.
long long NumberAt(const CString& text, int from)
{
    long long value = 0;
    constexpr long long kMax = std::numeric_limits<long long>::max();
    for (int i = from; i < text.GetLength() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        const int digit = text[i] - u'0';
        // Tests before multiplying, so the signed value never overflows. With value
        // 922337203685477580, a next digit of 7 still fits and gives exactly the maximum, while 8
        // lowers the limit to 922337203685477579 and the maximum is returned.
        if (value > (kMax - digit) / 10)
            return kMax;
        value = value * 10 + digit;
    }
    return value;
}

} // namespace

void CreateRowPictures(CImageList& images, int initial)
{
    images.Create(16, 16, ILC_COLOR24 | ILC_MASK, initial, 1);
    for (const UINT id : kLocalRowBitmaps) {
        const HBITMAP bitmap = LoadBitmapW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id));
        // A null bitmap ends the test before the list is touched. Either failure adds one blank
        // picture, so that LocalTaskImage's numbers 0 to 4 still match the order of
        // kLocalRowBitmaps.
        if (bitmap == nullptr || ImageList_AddMasked(images.GetSafeHandle(), bitmap, kLocalRowBitmapKey) < 0) {
            const HBITMAP empty = CreateBitmap(16, 16, 1, 32, nullptr);
            ImageList_AddMasked(images.GetSafeHandle(), empty, RGB(0, 0, 0));
            DeleteObject(empty);
        }
        // The image list keeps its own copy of the pixels, so the bitmap can be deleted whether or
        // not it was added.
        if (bitmap != nullptr)
            DeleteObject(bitmap);
    }
}

void FillSearchFieldTable(std::vector<SearchField>& fields, std::initializer_list<std::pair<int, UINT>> table)
{
    fields.clear();
    for (const auto& [metadataId, captionId] : table) {
        CString caption;
        caption.LoadString(captionId);
        fields.push_back(SearchField { metadataId, caption });
    }
}

int LocalTaskImage(const TASKITEM* task)
{
    if (task == nullptr)
        return 0;
    // Asked before the switch, so an active task shows picture 2 whatever its state value is.
    if (IsTaskActive(*task))
        return 2;
    switch (task->state.load()) {
    case kTaskWaiting:
        return 1;
    case kTaskComplete:
        return 3;
    case kTaskIncomplete:
    case kTaskAborted:
        return 4;
    default:
        return 0;
    }
}

int CompareLocalNames(const CString& a, const CString& b)
{
    const int digitA = FirstDigit(a);
    const int digitB = FirstDigit(b);
    // With "clip2.mov" and "clip10.mov" the first digit is at index 4 in both and "clip" matches,
    // so 2 against 10 puts clip2 first, where plain text order would put clip10 first. Text behind
    // the number takes no part. If the digits start at different places, or only one name has any,
    // the whole names are compared as text.
    if (digitA >= 0 && digitA == digitB && (digitA == 0 || a.Left(digitA).CompareNoCase(b.Left(digitB)) == 0))
        return CompareValues(NumberAt(a, digitA), NumberAt(b, digitB));
    return Sign(a.CompareNoCase(b));
}

BEGIN_MESSAGE_MAP(CLocalListCtrl, CQ7ConnListView)
    ON_MESSAGE(UM_LISTINIT, &CLocalListCtrl::OnLocalListInit)
    ON_MESSAGE(UM_LISTUPDATEITEM, &CLocalListCtrl::OnLocalUpdateItem)
END_MESSAGE_MAP()

CLocalListCtrl::CLocalListCtrl(CLocalDoc* doc)
    : CQ7ConnDocItemHelper(doc, ClassColumns(), ClassSearchFields())
{
}

CListColumnState& CLocalListCtrl::ClassColumns()
{
    static CListColumnState state(kListLayoutLocal);
    return state;
}

std::vector<SearchField>& CLocalListCtrl::ClassSearchFields()
{
    static std::vector<SearchField> fields;
    return fields;
}

HRESULT CLocalListCtrl::ShowFolder(DWORD)
{
    CQ7ConnConnMan* manager = GetManager();
    if (manager == nullptr)
        return E_FAIL;
    manager->Refresh(0, 0);
    return S_OK;
}

std::vector<CListColumn> CLocalListCtrl::Columns() const
{
    // The captions are loaded at the first call and kept, and their order here sets the column
    // numbers that GetColumnText and CompareItems use.
    if (m_captions.empty())
        for (const UINT id : { IDS_LOCAL_COL_NAME, IDS_LOCAL_COL_TIME, IDS_LOCAL_COL_SIZE }) {
            CString caption;
            caption.LoadString(id);
            m_captions.push_back(caption);
        }
    return { { m_captions[0], 50, LVCFMT_LEFT }, { m_captions[1], 35, LVCFMT_LEFT }, { m_captions[2], 35, LVCFMT_LEFT } };
}

void CLocalListCtrl::FillSearchFields(std::vector<SearchField>& fields)
{
    FillSearchFieldTable(fields,
        { { 1, IDS_LOCAL_FIELD_ALL }, { 10, IDS_LOCAL_COL_NAME }, { 12, IDS_LOCAL_COL_TIME }, { 23, IDS_LOCAL_COL_SIZE } });
}

void CLocalListCtrl::CreateImageLists()
{
    SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_HEADERDRAGDROP);
    // Pictures are made only while there is no image list, so a later call does not append a
    // second set.
    if (m_images.GetSafeHandle() == nullptr)
        CreateRowPictures(m_images, 5);
    SetImageList(&m_images, LVSIL_SMALL);
}

CString CLocalListCtrl::GetSearchText(const CQ7ConnManItem& item, int metadataId) const
{
    return LocalItemText(item, metadataId);
}

CString CLocalListCtrl::GetColumnText(const CQ7ConnManItem& item, int column) const
{
    // The columns show the texts of their search fields.
    constexpr int kColumnFields[] = { 10, 12, 23 };
    if (column < 0 || column >= static_cast<int>(std::size(kColumnFields)))
        return {};
    // Column 1, for example, asks for field 12, so the column and a search in that field use the
    // same time text.
    return LocalItemText(item, kColumnFields[column]);
}

int CLocalListCtrl::GetItemImage(const CQ7ConnManItem& item) const
{
    IServerlinkApp* app = GetServerlinkApp();
    CTaskMan* tasks = app != nullptr ? app->GetTaskMan() : nullptr;
    if (tasks == nullptr)
        return 0;
    // ProcessSelection queues each file under its path ID, which is why the item's ID finds the
    // task. The shared pointer keeps the task alive while its picture is chosen.
    const boost::shared_ptr<TASKITEM> task = tasks->FindTask(item.m_dwId);
    return LocalTaskImage(task.get());
}

int CLocalListCtrl::CompareItems(const CQ7ConnManItem& a, const CQ7ConnManItem& b, int column) const
{
    // GetData casts without a check, so the kinds must be tested before the records are read as
    // files.
    if (a.m_nKind != kConnItemFile || b.m_nKind != kConnItemFile)
        return 0;
    const auto* x = a.GetData<tagLOCALFILEITEM>();
    const auto* y = b.GetData<tagLOCALFILEITEM>();
    switch (column) {
    case 0:
        return CompareLocalNames(x->name, y->name);
    case 1:
        return CompareValues(LocalTimeValue(x->lastWrite), LocalTimeValue(y->lastWrite));
    case 2:
        return CompareValues(x->size, y->size);
    default:
        return 0;
    }
}

LRESULT CLocalListCtrl::OnLocalListInit(WPARAM wParam, LPARAM lParam)
{
    const LRESULT result = OnListInit(wParam, lParam);
    DrawSortArrows();
    Sort();
    return result;
}

LRESULT CLocalListCtrl::OnLocalUpdateItem(WPARAM wParam, LPARAM lParam)
{
    // Taken before the base handler runs, since the count afterwards is the only sign used here
    // that the rows changed.
    const int before = GetItemCount();
    const LRESULT result = OnUpdateItem(wParam, lParam);
    // A rebuild that changed the rows is sorted in the icon views only.
    if (result == 0 && wParam == 0 && GetItemCount() != before && (GetViewStyle() & 1) == 0)
        Sort();
    return result;
}
