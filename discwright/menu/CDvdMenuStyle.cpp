/*
 * Builds a menu style from its INI file and works out where the parts of a menu page lie. The path
 * must be set before reading, because picture names are resolved against a folder derived from it.
 * Reading takes the common values first and then either the fixed button sets or a single template
 * set. A grid style copies that template into new cells whenever its layout changes, whereas a
 * fixed style keeps the sets as read. Lookups rely on the set count agreeing with the allocated
 * array, so code that replaces the array must update the count too.
 */
#include "discwright/menu/CDvdMenuStyle.h"

#include "discwright/engine/CIniArchive.h"
#include "discwright/engine/FileUtils.h"
#include "platform/gdi/CImage.h"
#include "platform/kernel/Modules.h"

#include <algorithm>
#include <new>
#include <utility>

namespace {

// In the order of DvdMenuNavButton, since one index serves both this table and m_navButtons.
const char16_t* const kNavSections[NAV_BUTTON_COUNT] = { u"PREV_BUTTON", u"NEXT_BUTTON", u"TOP_BUTTON", u"UP_BUTTON" };

// Sizes and offsets of rectangles from a file, in 64 bits.
LONGLONG Extent(LONG from, LONG to) { return LONGLONG { to } - from; }

// A file may give the edges in reverse: LEFT=600 and RIGHT=40 become 40 and 600. Otherwise the
// rectangle would count as empty and FitButtonGrid would refuse the style.
void Order(LONG& low, LONG& high)
{
    if (low > high)
        std::swap(low, high);
}

} // namespace

CString GetStyleFolder()
{
    WCHAR module[MAX_PATH] {};
    // The string is built from the returned length, limited to the buffer, and so does not depend
    // on a terminator when the path is cut off.
    const DWORD length = GetModuleFileNameW(nullptr, module, MAX_PATH);
    CString folder = GetFolderOfPath(CString(module, static_cast<int>(std::min<DWORD>(length, MAX_PATH))));
    if (folder.IsEmpty() || (folder.Right(1) != u"/" && folder.Right(1) != u"\\"))
        folder += u"/";
    return folder + u"DVDMenuStyle/";
}

CDvdMenuStyle::CDvdMenuStyle()
{
    // The items go to their owner for the resource folder when their picture paths are cached, so
    // they are tied to this style from the start.
    for (CDvdMenuButtonItem& button : m_navButtons)
        button.SetOwner(this);
    m_pageLabel.SetOwner(this);
}

CDvdMenuStyle::CDvdMenuStyle(const CDvdMenuStyle& source)
    : CDvdMenuStyle()
{
    CopyFrom(source);
}

CDvdMenuStyle::~CDvdMenuStyle() = default;

CString CDvdMenuStyle::GetResourceFolder() const
{
    return GetFolderOfPath(m_strPath) + GetFileTitleOfPath(m_strPath) + u"/";
}

BOOL CDvdMenuStyle::Load(const CString& path)
{
    m_strPath = path;
    CIniArchive archive(path);
    return ReadStyleFile(archive);
}

// Returns FALSE at the first value or item that is refused. Fields read up to then stay changed,
// so a refused style should be discarded.
BOOL CDvdMenuStyle::ReadStyleFile(CIniArchive& archive)
{
    const CString folder = GetResourceFolder();
    archive.SetSection(u"STYLE");
    m_nMajorVersion = archive.GetInt(u"MAJORVERSION", -1);
    m_nMinorVersion = archive.GetInt(u"MINORVERSION", -1);
    if (m_nMajorVersion < 0 || m_nMinorVersion < 0 || (m_nMajorVersion != 1 && m_nMajorVersion != 2))
        return FALSE;

    m_strName = archive.GetString(u"NAME", GetFileNameOfPath(m_strPath));
    // The order matters: underscores must be spaces before the suffix is looked for.
    // "Blue_(no_thumb)" first becomes "Blue (no thumb)" and then "Blue" with "(no thumbnail)" on a
    // second line.
    m_strName.Replace(u'_', u' ');
    m_strName.Replace(u" (no thumb)", u"\n(no thumbnail)");
    m_strGroup = archive.GetString(u"GROUP", u"Normal");
    m_strThumbnail = folder + archive.GetString(u"THUMBNAIL");
    m_strBackground = folder + archive.GetString(u"BACKGROUND");
    m_strWideBackground.Empty();
    // The test looks at the minor number for majors 1 and 2: version 1.2 reads the wide picture,
    // version 2.1 does not. Without one, the normal background stands in, so the field is filled
    // either way.
    if (AtLeastMinor(2)) {
        const CString wide = archive.GetString(u"BACKGROUND_WIDE");
        if (!wide.IsEmpty())
            m_strWideBackground = folder + wide;
    }
    if (m_strWideBackground.IsEmpty())
        m_strWideBackground = m_strBackground;

    // Later sums divide by the page's size.
    m_nWidth = archive.GetInt(u"WIDTH", 640);
    m_nHeight = archive.GetInt(u"HEIGHT", 480);
    if (m_nWidth <= 0 || m_nHeight <= 0)
        return FALSE;

    m_bFixed = archive.GetInt(u"BUTTON_SET_FIXED", 0) != 0 ? 1 : 0;
    if (IsFixed()) {
        // The count sizes the set array, and every title needs a set.
        m_nButtonSetCount = archive.GetInt(u"BUTTON_SET_COUNT", 1);
        if (m_nButtonSetCount < 1 || m_nButtonSetCount > DVD_MENU_STYLE_MAX_BUTTON_SETS)
            return FALSE;
        m_nMaxRows = m_nButtonSetCount;
        m_nMaxCols = 1;
    } else {
        m_nButtonSetCount = 1;
        // Only the upper bound is applied here: 150 becomes 99, while 0 or less is left for
        // ReadGridSets to replace with what fits the area.
        m_nMaxRows = std::min(archive.GetInt(u"BUTTON_SET_MAX_ROW", 0), DVD_MENU_STYLE_MAX_GRID);
        m_nMaxCols = std::min(archive.GetInt(u"BUTTON_SET_MAX_COL", 0), DVD_MENU_STYLE_MAX_GRID);
    }

    // Sections count from 1, the array from 0. The present value is passed as the default, so a
    // missing key leaves it alone; contrasts are held to 0..15, so 20 becomes 15.
    for (int n = 0; n < DVD_MENU_COLOR_SET_COUNT; ++n) {
        CString section;
        section.Format(u"COLOR_SET%d", n + 1);
        archive.SetSection(section);
        CDvdMenuColorSet& set = m_colorSets[n];
        auto contrast = [&](LPCWSTR key, LONG current) { return std::clamp<LONG>(archive.GetInt(key, current), 0, 15); };
        set.m_crNormal = archive.GetHex(u"NORMAL_COLOR", set.m_crNormal);
        set.m_crSelected = archive.GetHex(u"SELECT_COLOR", set.m_crSelected);
        set.m_crActivated = archive.GetHex(u"ACTION_COLOR", set.m_crActivated);
        set.m_nNormalContrast = contrast(u"NORMAL_CONTRAST", set.m_nNormalContrast);
        set.m_nSelectedContrast = contrast(u"SELECT_CONTRAST", set.m_nSelectedContrast);
        set.m_nActivatedContrast = contrast(u"ACTION_CONTRAST", set.m_nActivatedContrast);
    }

    for (int i = 0; i < NAV_BUTTON_COUNT; ++i) {
        archive.SetSection(kNavSections[i]);
        if (!m_navButtons[i].ReadIni(archive))
            return FALSE;
    }
    archive.SetSection(u"PAGE_LABEL");
    if (!m_pageLabel.ReadIni(archive))
        return FALSE;
    return IsFixed() ? ReadFixedSets(archive) : ReadGridSets(archive);
}

BOOL CDvdMenuStyle::ReadGridSets(CIniArchive& archive)
{
    archive.SetSection(u"BUTTON_SET_AREA");
    m_rcButtonSetArea.left = archive.GetInt(u"LEFT", 0);
    m_rcButtonSetArea.top = archive.GetInt(u"TOP", 0);
    m_rcButtonSetArea.right = archive.GetInt(u"RIGHT", 0);
    m_rcButtonSetArea.bottom = archive.GetInt(u"BOTTOM", 0);
    Order(m_rcButtonSetArea.left, m_rcButtonSetArea.right);
    Order(m_rcButtonSetArea.top, m_rcButtonSetArea.bottom);

    archive.SetSection(u"BUTTON_SET1");
    m_pTemplateSet = std::make_unique<CDvdMenuButtonSet>(this);
    if (!m_pTemplateSet->ReadIni(archive))
        return FALSE;
    // The template has to fit at least once even when the file names its own maxima. The fitted
    // numbers are used only for a maximum that is missing or not positive.
    int columns = 0, rows = 0;
    if (!FitButtonGrid(columns, rows))
        return FALSE;
    if (m_nMaxRows <= 0)
        m_nMaxRows = std::min(rows, int { DVD_MENU_STYLE_MAX_GRID });
    if (m_nMaxCols <= 0)
        m_nMaxCols = std::min(columns, int { DVD_MENU_STYLE_MAX_GRID });
    // The row and column counts of a new style are 0, so this call really builds the first cell
    // instead of returning early.
    SetButtonLayout(1, 1);
    return TRUE;
}

BOOL CDvdMenuStyle::ReadFixedSets(CIniArchive& archive)
{
    // ReadStyleFile has already held the count to 1..99, so the allocation is bounded.
    NewButtonSets(m_nButtonSetCount);
    for (int i = 0; i < m_nButtonSetCount; ++i) {
        CString section;
        section.Format(u"BUTTON_SET%d", i + 1);
        archive.SetSection(section);
        if (!m_pButtonSets[i].ReadIni(archive))
            return FALSE;
    }
    return TRUE;
}

// Frees the old sets, so pointers obtained from GetButtonSet are no longer valid afterwards. The
// count member is left to the caller.
void CDvdMenuStyle::NewButtonSets(int count)
{
    m_pButtonSets.reset();
    m_pButtonSets = std::make_unique<CDvdMenuButtonSet[]>(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        m_pButtonSets[i].SetOwner(this);
}

void CDvdMenuStyle::CopyFrom(const CDvdMenuStyle& source)
{
    // Copying onto itself would free the template and the sets before they were read.
    if (&source == this)
        return;
    m_nMajorVersion = source.m_nMajorVersion;
    m_nMinorVersion = source.m_nMinorVersion;
    m_strPath = source.m_strPath;
    m_strGroup = source.m_strGroup;
    m_strName = source.m_strName;
    m_nWidth = source.m_nWidth;
    m_nHeight = source.m_nHeight;
    std::copy(std::begin(source.m_colorSets), std::end(source.m_colorSets), std::begin(m_colorSets));
    m_strBackground = source.m_strBackground;
    m_strWideBackground = source.m_strWideBackground;
    m_strThumbnail = source.m_strThumbnail;
    m_rcButtonSetArea = source.m_rcButtonSetArea;
    for (int i = 0; i < NAV_BUTTON_COUNT; ++i)
        m_navButtons[i].CopyFrom(source.m_navButtons[i]);
    m_pageLabel.CopyFrom(source.m_pageLabel);
    m_bFixed = source.m_bFixed;
    m_pTemplateSet.reset();
    // The copy is made with this style as owner, so it does not refer back to the source, which
    // may be destroyed first.
    if (source.m_pTemplateSet != nullptr)
        m_pTemplateSet = std::make_unique<CDvdMenuButtonSet>(*source.m_pTemplateSet, this);
    m_pButtonSets.reset();
    // Stays 0 until all sets are copied. If an allocation throws, GetButtonSet returns null
    // instead of reaching into an incomplete array.
    m_nButtonSetCount = 0;
    if (source.m_pButtonSets != nullptr && source.m_nButtonSetCount > 0) {
        NewButtonSets(source.m_nButtonSetCount);
        for (int i = 0; i < source.m_nButtonSetCount; ++i)
            m_pButtonSets[i].CopyFrom(source.m_pButtonSets[i]);
        m_nButtonSetCount = source.m_nButtonSetCount;
    }
    m_nMaxRows = source.m_nMaxRows;
    m_nMaxCols = source.m_nMaxCols;
    m_nRows = source.m_nRows;
    m_nCols = source.m_nCols;
}

HBITMAP CDvdMenuStyle::CreateThumbnail(HDC dc) const
{
    CImage picture;
    try {
        if (FAILED(picture.Load(m_strThumbnail)))
            return nullptr;
    } catch (const std::bad_alloc&) {
        // Running out of memory while loading is treated like a picture that does not load: there
        // is no thumbnail.
        return nullptr;
    }
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 80, 60);
    if (bitmap == nullptr)
        return nullptr;
    HDC target = CreateCompatibleDC(dc);
    if (target == nullptr) {
        DeleteObject(bitmap);
        return nullptr;
    }
    HGDIOBJ old = SelectObject(target, bitmap);
    SetStretchBltMode(target, HALFTONE);
    picture.StretchBlt(target, 0, 0, 80, 60, 0, 0, picture.GetWidth(), picture.GetHeight());
    // The bitmap must be out of the device context before that is deleted, because the caller goes
    // on to use it and finally deletes it.
    SelectObject(target, old);
    DeleteDC(target);
    return bitmap;
}

int CDvdMenuStyle::GetButtonSetCount() const
{
    return IsFixed() ? m_nButtonSetCount : m_nRows * m_nCols;
}

const CDvdMenuButtonSet* CDvdMenuStyle::GetButtonSet(int index) const
{
    // A grid's count comes from rows × columns, the array's length from m_nButtonSetCount. Both
    // are checked because they can differ if a new layout was broken off by an exception.
    if (m_pButtonSets == nullptr || index < 0 || index >= GetButtonSetCount() || index >= m_nButtonSetCount)
        return nullptr;
    return &m_pButtonSets[index];
}

CDvdMenuButtonSet* CDvdMenuStyle::GetButtonSet(int index)
{
    // The const view selects the other overload; without it this method would call itself.
    return const_cast<CDvdMenuButtonSet*>(std::as_const(*this).GetButtonSet(index));
}

BOOL CDvdMenuStyle::GetMaxRowCol(int& rows, int& columns) const
{
    if (IsFixed())
        return FALSE;
    rows = m_nMaxRows;
    columns = m_nMaxCols;
    return TRUE;
}

BOOL CDvdMenuStyle::FitButtonGrid(int& columns, int& rows) const
{
    columns = 0;
    rows = 0;
    if (IsFixed() || m_pTemplateSet == nullptr || m_rcButtonSetArea.IsRectEmpty())
        return FALSE;
    // A template without extent fits nowhere (and must not divide).
    const LONGLONG templateWidth = m_pTemplateSet->m_nBoundWidth;
    const LONGLONG templateHeight = m_pTemplateSet->m_nBoundHeight;
    if (templateWidth <= 0 || templateHeight <= 0)
        return FALSE;
    // Whole templates only: an area of 600 × 400 with a template of 180 × 120 gives 3 columns and
    // 3 rows. The 64-bit difference cannot overflow even for extreme edges.
    columns = static_cast<int>(Extent(m_rcButtonSetArea.left, m_rcButtonSetArea.right) / templateWidth);
    rows = static_cast<int>(Extent(m_rcButtonSetArea.top, m_rcButtonSetArea.bottom) / templateHeight);
    return columns >= 1 && rows >= 1;
}

BOOL CDvdMenuStyle::SetButtonLayout(int rows, int columns)
{
    if (IsFixed())
        return FALSE;
    // An unchanged layout keeps its sets and any pointers to them. The comparison comes before
    // clamping, so a request above the maximum rebuilds the cells even if the result is the same.
    if (rows == m_nRows && columns == m_nCols)
        return TRUE;
    // The lower bound is applied last, so the result is at least 1 even with a maximum of 0, and
    // the divisions below never meet a zero.
    auto clamp = [](int value, LONG maximum) {
        if (value > maximum)
            value = maximum;
        return value <= 0 ? 1 : value;
    };
    columns = clamp(columns, m_nMaxCols);
    rows = clamp(rows, m_nMaxRows);

    m_pButtonSets.reset();
    m_nButtonSetCount = 0;
    NewButtonSets(rows * columns);
    const LONGLONG width = Extent(m_rcButtonSetArea.left, m_rcButtonSetArea.right);
    const LONGLONG height = Extent(m_rcButtonSetArea.top, m_rcButtonSetArea.bottom);
    // Pixels left over by the division are split between both sides. For a left edge of 20, a
    // width of 603 and 4 columns, each cell is 150 wide, 3 pixels remain, and the first cell
    // starts at 21.
    const LONGLONG cellWidth = width / columns;
    const LONGLONG cellHeight = height / rows;
    const LONGLONG x0 = m_rcButtonSetArea.left + (width % columns) / 2;
    const LONGLONG y0 = m_rcButtonSetArea.top + (height % rows) / 2;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            // Cells are numbered along each row: with 3 columns, row 1, column 2 is set 5.
            CDvdMenuButtonSet& set = m_pButtonSets[r * columns + c];
            if (m_pTemplateSet != nullptr)
                set.CopyFrom(*m_pTemplateSet);
            const LONGLONG left = x0 + c * cellWidth;
            const LONGLONG top = y0 + r * cellHeight;
            // Must follow the copy, which brings the template's own position with it; this puts
            // the set into its cell.
            set.SetRect(CRect(static_cast<int>(left), static_cast<int>(top), static_cast<int>(left + cellWidth),
                static_cast<int>(top + cellHeight)));
        }
    }
    m_nRows = rows;
    m_nCols = columns;
    m_nButtonSetCount = rows * columns;
    return TRUE;
}

RECT CDvdMenuStyle::GetPartRect(int slot, int part, int fixedPart) const
{
    RECT none {};
    if (slot == 2) {
        if (part == 0 && fixedPart == 0)
            return CRect(0, 0, m_nWidth, m_nHeight);
        if (part == 0 && fixedPart == 1)
            return m_pageLabel.m_rect;
        if (part >= 3 && part <= 6)
            return m_navButtons[part - 3].m_rect;
        return none;
    }
    if (slot < 3)
        return none;
    const int count = GetButtonSetCount();
    if (count <= 0)
        return none;
    // Slots beyond the last set wrap round: with 6 sets, slot 10 gives 7 modulo 6, which is set 1.
    const CDvdMenuButtonSet* set = GetButtonSet((slot - 3) % count);
    if (set == nullptr)
        return none;
    // Trades label and button face: 1 - 0 is 1 and 1 - 1 is 0. The sub button keeps its index.
    if (set->m_bThumbnail == 0 && (part == 0 || part == 1))
        part = 1 - part;
    switch (part) {
    case 0: return set->m_label.m_rect;
    case 1: return set->HasPictureFrame() ? set->m_pictureFrame.m_rect : set->m_mainButton.m_rect;
    case 2: return set->m_subButton.m_rect;
    default: return none;
    }
}
