/*
 * Turns member calls on a list control into LVM_ window messages, so items, columns and colours
 * live in the window and not in the object. Calls that carry several values fill a structure on
 * the stack and pass its address, and the shorter InsertItem forms funnel into the one that takes
 * an LVITEMW. The window has to exist first, through Create or through a handle set from outside,
 * as CListView does. The class's own field, m_header, is a wrapper that GetHeaderCtrl points at
 * the list's header window.
 */
#include "platform/ui/CListCtrl.h"

#include "platform/ui/Controls.h"

#include <vector>

namespace {

template <class T>
LPARAM AsParam(T* p) { return reinterpret_cast<LPARAM>(p); }

} // namespace

BOOL CListCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    // The window class must be registered before CreateEx can find it by name.
    RegisterControlClasses();
    // The rectangle's corners become a position and a size: left 10 and right 210 give x 10 and
    // width 200. For a child window the menu argument carries the control's id, hence the cast to
    // HMENU.
    return CreateEx(0, WC_LISTVIEWW, nullptr, style, rect.left, rect.top, rect.right - rect.left,
        rect.bottom - rect.top, parent != nullptr ? parent->GetSafeHwnd() : nullptr,
        reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)));
}

int CListCtrl::InsertItem(const LVITEMW* item) { return static_cast<int>(SendMessage(LVM_INSERTITEMW, 0, AsParam(item))); }
// The mask names only the text, so the zeros passed for state, image and data are ignored by the
// control.
int CListCtrl::InsertItem(int item, LPCWSTR text) { return InsertItem(LVIF_TEXT, item, text, 0, 0, 0, 0); }

int CListCtrl::InsertItem(int item, LPCWSTR text, int image)
{
    return InsertItem(LVIF_TEXT | LVIF_IMAGE, item, text, 0, 0, image, 0);
}

int CListCtrl::InsertItem(UINT mask, int item, LPCWSTR text, UINT state, UINT stateMask, int image, LPARAM data)
{
    LVITEMW info;
    info.mask = mask;
    info.iItem = item;
    // The structure's text pointer is not const because it also serves reads; an insertion only
    // reads through it.
    info.pszText = const_cast<LPWSTR>(text);
    info.state = state;
    info.stateMask = stateMask;
    info.iImage = image;
    info.lParam = data;
    // The result is the new item's index, or -1 on failure. In a sorted list the index can differ
    // from the one asked for, so later calls should use the result.
    return InsertItem(&info);
}

BOOL CListCtrl::SetItem(const LVITEMW* item) { return static_cast<BOOL>(SendMessage(LVM_SETITEMW, 0, AsParam(item))); }
BOOL CListCtrl::GetItem(LVITEMW* item) const { return static_cast<BOOL>(SendMessage(LVM_GETITEMW, 0, AsParam(item))); }

// The item index travels in WPARAM, and the message reads just the sub-item and the text from the
// structure, which is why no mask is set.
BOOL CListCtrl::SetItemText(int item, int subItem, LPCWSTR text)
{
    LVITEMW info;
    info.iSubItem = subItem;
    info.pszText = const_cast<LPWSTR>(text);
    return static_cast<BOOL>(SendMessage(LVM_SETITEMTEXTW, static_cast<WPARAM>(item), AsParam(&info)));
}

CString CListCtrl::GetItemText(int item, int subItem) const
{
    // Grown until the text fits, as MFC does.
    for (int size = 256;; size *= 2) {
        std::vector<WCHAR> buffer(static_cast<size_t>(size), 0);
        LVITEMW info;
        info.iSubItem = subItem;
        info.pszText = buffer.data();
        info.cchTextMax = size;
        const int length = static_cast<int>(SendMessage(LVM_GETITEMTEXTW, static_cast<WPARAM>(item), AsParam(&info)));
        // A copy that fills the buffer may have been cut, so it is read again at twice the size.
        // With 256 characters of room, a length of 254 is accepted, while 255 could be a whole
        // text or a truncated one and leads to a pass with 512.
        if (length < size - 1)
            return CString(buffer.data(), length);
    }
}

BOOL CListCtrl::SetItemData(int item, DWORD_PTR data)
{
    LVITEMW info;
    // LVIF_PARAM limits the change to the item's data value; its text, image and state stay as
    // they are.
    info.mask = LVIF_PARAM;
    info.iItem = item;
    info.lParam = static_cast<LPARAM>(data);
    return SetItem(&info);
}

DWORD_PTR CListCtrl::GetItemData(int item) const
{
    LVITEMW info;
    info.mask = LVIF_PARAM;
    info.iItem = item;
    // A failed read gives 0, which a caller cannot tell from a stored 0.
    return GetItem(&info) ? static_cast<DWORD_PTR>(info.lParam) : 0;
}

// Only the bits set in mask change, each to its value in state. An item of -1 applies the change
// to all items.
BOOL CListCtrl::SetItemState(int item, UINT state, UINT mask)
{
    LVITEMW info;
    info.state = state;
    info.stateMask = mask;
    return static_cast<BOOL>(SendMessage(LVM_SETITEMSTATE, static_cast<WPARAM>(item), AsParam(&info)));
}

UINT CListCtrl::GetItemState(int item, UINT mask) const
{
    return static_cast<UINT>(SendMessage(LVM_GETITEMSTATE, static_cast<WPARAM>(item), mask));
}

BOOL CListCtrl::DeleteItem(int item) { return static_cast<BOOL>(SendMessage(LVM_DELETEITEM, static_cast<WPARAM>(item))); }
BOOL CListCtrl::DeleteAllItems() { return static_cast<BOOL>(SendMessage(LVM_DELETEALLITEMS)); }
int CListCtrl::GetItemCount() const { return static_cast<int>(SendMessage(LVM_GETITEMCOUNT)); }

// Start with item -1 and pass each result back in to walk the matches; -1 as a result ends the
// walk.
int CListCtrl::GetNextItem(int item, int flags) const
{
    return static_cast<int>(SendMessage(LVM_GETNEXTITEM, static_cast<WPARAM>(item), flags));
}

UINT CListCtrl::GetSelectedCount() const { return static_cast<UINT>(SendMessage(LVM_GETSELECTEDCOUNT)); }

BOOL CListCtrl::GetItemRect(int item, RECT* rect, UINT code) const
{
    if (rect == nullptr)
        return FALSE;
    // The structure is input as well as output: the control reads the wanted part (LVIR_ code)
    // from left before it overwrites the rectangle.
    rect->left = static_cast<LONG>(code);
    return static_cast<BOOL>(SendMessage(LVM_GETITEMRECT, static_cast<WPARAM>(item), AsParam(rect)));
}

int CListCtrl::HitTest(CPoint point, UINT* flags) const
{
    LVHITTESTINFO info;
    info.pt = point;
    // The structure overload fills in the flags, which tell where the point fell even when the
    // result is -1 for no item.
    const int item = HitTest(&info);
    if (flags != nullptr)
        *flags = info.flags;
    return item;
}

int CListCtrl::HitTest(LVHITTESTINFO* info) const { return static_cast<int>(SendMessage(LVM_HITTEST, 0, AsParam(info))); }

BOOL CListCtrl::EnsureVisible(int item, BOOL partialOk)
{
    return static_cast<BOOL>(SendMessage(LVM_ENSUREVISIBLE, static_cast<WPARAM>(item), partialOk));
}

BOOL CListCtrl::Scroll(CSize size) { return static_cast<BOOL>(SendMessage(LVM_SCROLL, static_cast<WPARAM>(size.cx), size.cy)); }
int CListCtrl::GetTopIndex() const { return static_cast<int>(SendMessage(LVM_GETTOPINDEX)); }
int CListCtrl::GetCountPerPage() const { return static_cast<int>(SendMessage(LVM_GETCOUNTPERPAGE)); }

CImageList* CListCtrl::SetImageList(CImageList* list, int which)
{
    // A null list sends a null handle, which takes the current image list away. The message
    // answers with the handle that was set before, and that one is returned wrapped.
    const LRESULT previous = SendMessage(LVM_SETIMAGELIST, static_cast<WPARAM>(which), AsParam(list != nullptr ? list->GetSafeHandle() : nullptr));
    return CImageList::FromHandle(reinterpret_cast<HIMAGELIST>(previous));
}

CImageList* CListCtrl::GetImageList(int which) const
{
    return CImageList::FromHandle(reinterpret_cast<HIMAGELIST>(SendMessage(LVM_GETIMAGELIST, static_cast<WPARAM>(which))));
}

BOOL CListCtrl::SetBkColor(COLORREF color) { return static_cast<BOOL>(SendMessage(LVM_SETBKCOLOR, 0, static_cast<LPARAM>(color))); }
COLORREF CListCtrl::GetBkColor() const { return static_cast<COLORREF>(SendMessage(LVM_GETBKCOLOR)); }
BOOL CListCtrl::SetTextBkColor(COLORREF color) { return static_cast<BOOL>(SendMessage(LVM_SETTEXTBKCOLOR, 0, static_cast<LPARAM>(color))); }
COLORREF CListCtrl::GetTextBkColor() const { return static_cast<COLORREF>(SendMessage(LVM_GETTEXTBKCOLOR)); }
BOOL CListCtrl::SetTextColor(COLORREF color) { return static_cast<BOOL>(SendMessage(LVM_SETTEXTCOLOR, 0, static_cast<LPARAM>(color))); }
COLORREF CListCtrl::GetTextColor() const { return static_cast<COLORREF>(SendMessage(LVM_GETTEXTCOLOR)); }

int CListCtrl::InsertColumn(int column, LPCWSTR heading, int format, int width, int subItem)
{
    LVCOLUMNW info;
    // Width and sub-item join the mask only when given, so -1 leaves them to the control. A width
    // of 120 with sub-item -1 sends the format, text and width bits and no sub-item.
    info.mask = LVCF_FMT | LVCF_TEXT;
    info.fmt = format;
    info.pszText = const_cast<LPWSTR>(heading);
    if (width != -1) {
        info.mask |= LVCF_WIDTH;
        info.cx = width;
    }
    if (subItem != -1) {
        info.mask |= LVCF_SUBITEM;
        info.iSubItem = subItem;
    }
    return static_cast<int>(SendMessage(LVM_INSERTCOLUMNW, static_cast<WPARAM>(column), AsParam(&info)));
}

BOOL CListCtrl::DeleteColumn(int column) { return static_cast<BOOL>(SendMessage(LVM_DELETECOLUMN, static_cast<WPARAM>(column))); }
int CListCtrl::GetColumnWidth(int column) const { return static_cast<int>(SendMessage(LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column))); }

BOOL CListCtrl::SetColumnWidth(int column, int width)
{
    // The width occupies the low word alone, so the special value -1 (LVSCW_AUTOSIZE) travels as
    // 0xFFFF with a zero high word.
    return static_cast<BOOL>(SendMessage(LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(column), MAKELPARAM(static_cast<WORD>(width), 0)));
}

CListCtrl::~CListCtrl()
{
    // This body runs before m_header's own destructor, which therefore finds no window handle.
    m_header.m_hWnd = nullptr; // the list's child, never this object's to destroy
}

BOOL CListCtrl::GetColumn(int column, LVCOLUMNW* info) const
{
    return static_cast<BOOL>(SendMessage(LVM_GETCOLUMNW, static_cast<WPARAM>(column), AsParam(info)));
}

BOOL CListCtrl::SetColumn(int column, const LVCOLUMNW* info)
{
    return static_cast<BOOL>(SendMessage(LVM_SETCOLUMNW, static_cast<WPARAM>(column), AsParam(info)));
}

CHeaderCtrl* CListCtrl::GetHeaderCtrl() const
{
    const HWND header = reinterpret_cast<HWND>(SendMessage(LVM_GETHEADER));
    if (header == nullptr)
        return nullptr;
    // The handle is fetched anew on each call, and the returned pointer is to the same member
    // every time. It is valid only as long as this object.
    m_header.m_hWnd = header;
    return &m_header;
}

DWORD CListCtrl::GetExtendedStyle() const { return static_cast<DWORD>(SendMessage(LVM_GETEXTENDEDLISTVIEWSTYLE)); }

DWORD CListCtrl::SetExtendedStyle(DWORD style)
{
    return static_cast<DWORD>(SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, static_cast<LPARAM>(style)));
}

BOOL CListCtrl::GetCheck(int item) const { return ListView_GetCheckState(m_hWnd, static_cast<UINT>(item)); }

BOOL CListCtrl::SetCheck(int item, BOOL check)
{
    ListView_SetCheckState(m_hWnd, static_cast<UINT>(item), check);
    // Reading the state back shows whether the change took hold. The conditional folds a nonzero
    // check such as 4 into TRUE, since the comparison is for equality.
    return GetCheck(item) == (check ? TRUE : FALSE); // the parent may refuse the change
}

BOOL CListCtrl::GetColumnOrderArray(int* order, int count) const
{
    if (count == -1)
        count = GetHeaderCtrl()->GetItemCount();
    return static_cast<BOOL>(SendMessage(LVM_GETCOLUMNORDERARRAY, static_cast<WPARAM>(count), AsParam(order)));
}

BOOL CListCtrl::SetColumnOrderArray(int count, int* order)
{
    return static_cast<BOOL>(SendMessage(LVM_SETCOLUMNORDERARRAY, static_cast<WPARAM>(count), AsParam(order)));
}

int CListCtrl::FindItem(LVFINDINFOW* find, int start) const
{
    // The search begins after start, and -1 begins with the first item. The result is -1 when
    // nothing matches.
    return static_cast<int>(SendMessage(LVM_FINDITEMW, static_cast<WPARAM>(start), AsParam(find)));
}

BOOL CListCtrl::RedrawItems(int first, int last)
{
    return static_cast<BOOL>(SendMessage(LVM_REDRAWITEMS, static_cast<WPARAM>(first), static_cast<LPARAM>(last)));
}

BOOL CListCtrl::Update(int item) { return static_cast<BOOL>(SendMessage(LVM_UPDATE, static_cast<WPARAM>(item), 0)); }

BOOL CListCtrl::SortItems(PFNLVCOMPARE compare, DWORD_PTR value)
{
    // The comparison function receives the data values of two items, as stored by SetItemData, and
    // not their indexes; value reaches it as the third argument.
    return static_cast<BOOL>(SendMessage(LVM_SORTITEMS, static_cast<WPARAM>(value), reinterpret_cast<LPARAM>(compare)));
}

int CListCtrl::GetSelectionMark() const { return static_cast<int>(SendMessage(LVM_GETSELECTIONMARK)); }

int CListCtrl::SetSelectionMark(int item)
{
    return static_cast<int>(SendMessage(LVM_SETSELECTIONMARK, 0, static_cast<LPARAM>(item)));
}

int CListCtrl::SubItemHitTest(LVHITTESTINFO* info) const
{
    return static_cast<int>(SendMessage(LVM_SUBITEMHITTEST, 0, AsParam(info)));
}

BOOL CListCtrl::GetSubItemRect(int item, int subItem, int code, RECT& rect) const
{
    // As in GetItemRect, the rectangle carries the request in: top holds the sub-item and left the
    // code until the control replaces them.
    rect.top = subItem;
    rect.left = code;
    return static_cast<BOOL>(SendMessage(LVM_GETSUBITEMRECT, static_cast<WPARAM>(item), AsParam(&rect)));
}
