// The style cache record: a style and its items in CBlobStream's forms, so
// that a scan of the installed styles need not read every INI file again.
//
//   u32 L, then L bytes: header string (the old one for version 1.0, else
//   the newer one followed by the major and minor version), name, group,
//   thumbnail, background, [wide background: minor >= 2], width, height,
//   fixed, button-set count, 3, 3, 3 × 6 colour words, 4, four button-item
//   blocks, a text-item block, then a grid style's area, template block and
//   [maximum rows and columns: minor >= 2], or a fixed style's set blocks.
//
// Picture paths are kept relative to the style's resource folder when they
// lie in it. The file is the user's to change, so the reader takes nothing
// on trust: counts above what a style holds, sizes a style file would be
// refused for, and records cut short (11502 from the stream) refuse it.

#include "discwright/menu/CDvdMenuStyle.h"

#include "discwright/engine/CBlobStream.h"
#include "discwright/engine/EngineExceptions.h"
#include "discwright/engine/FileUtils.h"
#include "platform/shell/ShellFolders.h"

namespace {

const char16_t kOldHeader[] = u"    DVD Menu Style Temporary File    ";
const char16_t kHeader[] = u"    DVD Menu Style Temporary File11  ";

// The version tests of the record: minor at least `minor`, or a major
// above 2.
bool AtLeast(int major, int minor, int needed) { return major > 2 || minor >= needed; }

CString Relative(const CString& path, const CString& folder)
{
    if (!folder.IsEmpty() && path.GetLength() >= folder.GetLength() && path.Left(folder.GetLength()) == folder)
        return path.Mid(folder.GetLength());
    return path;
}

CString FolderOf(const CDvdMenuStyle* owner) { return owner != nullptr ? owner->GetResourceFolder() : CString(); }

// Writes `child`'s record into a stream of its own and that as a block.
template <class Item>
void WriteItemBlock(CBlobStream& s, const Item& item, int major, int minor)
{
    CBlobStream child;
    item.WriteCache(&child, major, minor, TRUE);
    s.WriteBlock(child);
}

template <class Item>
BOOL ReadItemBlock(CBlobStream& s, Item& item, int major, int minor)
{
    CBlobStream child;
    child.ReadBlock(s);
    return item.ReadCache(&child, major, minor);
}

} // namespace

CString GetStyleCacheFolder()
{
    // The settings folder may not be there yet for a new user: the whole
    // tree is made. Without one there is no cache at all.
    WCHAR appData[MAX_PATH] {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, appData)))
        return CString();
    const CString folder = JoinPath(CString(appData), u"Orvane/Kavel/5.00/Discwright/");
    CreateFolderTree(folder);
    return folder;
}

DWORD CDvdMenuStyleItem::WriteCache(CBlobStream* stream, int major, int minor, BOOL twoPasses) const
{
    return CBlobStream::SaveRecord(stream, twoPasses, [&](CBlobStream& s) {
        s.WriteRect(m_rect);
        if (AtLeast(major, minor, 1))
            s.WriteInt(m_nZoom);
    });
}

BOOL CDvdMenuStyleItem::ReadCache(CBlobStream* stream, int major, int minor)
{
    if (stream == nullptr)
        return FALSE;
    stream->Rewind();
    m_rect = stream->ReadRect();
    m_nZoom = AtLeast(major, minor, 1) ? stream->ReadInt() : 100;
    return TRUE;
}

DWORD CDvdMenuButtonItem::WriteCache(CBlobStream* stream, int major, int minor, BOOL twoPasses) const
{
    const CString folder = FolderOf(m_pOwner);
    return CBlobStream::SaveRecord(stream, twoPasses, [&](CBlobStream& s) {
        CBlobStream base;
        CDvdMenuStyleItem::WriteCache(&base, major, minor, TRUE);
        s.WriteBlock(base);
        s.WriteString(Relative(m_strPicture, folder));
        s.WriteString(Relative(m_strSubPicture, folder));
        s.WriteInt(m_nFocusIndex);
        s.WriteInt(m_bTransparent);
    });
}

BOOL CDvdMenuButtonItem::ReadCache(CBlobStream* stream, int major, int minor)
{
    if (stream == nullptr)
        return FALSE;
    stream->Rewind();
    CBlobStream base;
    base.ReadBlock(*stream);
    if (!CDvdMenuStyleItem::ReadCache(&base, major, minor))
        return FALSE;
    const CString folder = FolderOf(m_pOwner);
    m_strPicture = folder + stream->ReadString();
    m_strSubPicture = folder + stream->ReadString();
    m_nFocusIndex = stream->ReadInt();
    m_bTransparent = stream->ReadInt();
    return TRUE;
}

DWORD CDvdMenuTextItem::WriteCache(CBlobStream* stream, int major, int minor, BOOL twoPasses) const
{
    return CBlobStream::SaveRecord(stream, twoPasses, [&](CBlobStream& s) {
        CBlobStream base;
        CDvdMenuStyleItem::WriteCache(&base, major, minor, TRUE);
        s.WriteBlock(base);
        CBlobStream font;
        m_font.SaveToBlob(&font);
        s.WriteBlock(font);
        s.WriteString(m_strText);
        s.WriteInt(m_nAlign);
        s.WriteInt(m_nVAlign);
        if (AtLeast(major, minor, 1)) {
            CBlobStream effect;
            m_effect.SaveToBlob(&effect);
            s.WriteBlock(effect);
        }
    });
}

BOOL CDvdMenuTextItem::ReadCache(CBlobStream* stream, int major, int minor)
{
    if (stream == nullptr)
        return FALSE;
    stream->Rewind();
    CBlobStream base;
    base.ReadBlock(*stream);
    CDvdMenuStyleItem::ReadCache(&base, major, minor);
    CBlobStream font;
    font.ReadBlock(*stream);
    m_font.LoadFromBlob(&font);
    m_strText = stream->ReadString();
    m_nAlign = stream->ReadInt();
    m_nVAlign = stream->ReadInt();
    if (AtLeast(major, minor, 1)) {
        CBlobStream effect;
        effect.ReadBlock(*stream);
        m_effect.LoadFromBlob(&effect);
    } else {
        // Older styles have no effects: the text is filled with its colour.
        m_effect.CopyFrom(CTextEffectParam());
        m_effect.m_fill.nColorCount = 1;
        m_effect.m_fill.colors[0] = m_font.m_crTextColor;
    }
    return TRUE;
}

DWORD CDvdMenuButtonSet::WriteCache(CBlobStream* stream, int major, int minor, BOOL twoPasses) const
{
    const bool oldest = major == 1 && minor == 0;
    return CBlobStream::SaveRecord(stream, twoPasses, [&](CBlobStream& s) {
        s.WriteInt(m_nAlign);
        s.WriteInt(m_bPictureFrame);
        if (!oldest)
            s.WriteInt(m_bThumbnail);
        WriteItemBlock(s, m_mainButton, major, minor);
        WriteItemBlock(s, m_subButton, major, minor);
        WriteItemBlock(s, m_label, major, minor);
        if (m_bPictureFrame != 0)
            WriteItemBlock(s, m_pictureFrame, major, minor);
        s.WriteRect(m_rect);
        s.WriteInt(m_nBoundWidth);
        s.WriteInt(m_nBoundHeight);
    });
}

BOOL CDvdMenuButtonSet::ReadCache(CBlobStream* stream, int major, int minor)
{
    if (stream == nullptr)
        return FALSE;
    stream->Rewind();
    m_nAlign = stream->ReadInt();
    m_bPictureFrame = stream->ReadInt();
    if (!(major == 1 && minor == 0))
        m_bThumbnail = stream->ReadInt();
    if (!ReadItemBlock(*stream, m_mainButton, major, minor) || !ReadItemBlock(*stream, m_subButton, major, minor)
        || !ReadItemBlock(*stream, m_label, major, minor))
        return FALSE;
    if (m_bPictureFrame != 0 && !ReadItemBlock(*stream, m_pictureFrame, major, minor))
        return FALSE;
    m_rect = stream->ReadRect();
    m_nBoundWidth = stream->ReadInt();
    m_nBoundHeight = stream->ReadInt();
    return TRUE;
}

DWORD CDvdMenuStyle::WriteCache(CBlobStream* stream, BOOL twoPasses) const
{
    return CBlobStream::SaveRecord(stream, twoPasses, [this](CBlobStream& s) { WriteCacheRecord(s); });
}

void CDvdMenuStyle::WriteCacheRecord(CBlobStream& s) const
{
    const int major = m_nMajorVersion;
    const int minor = m_nMinorVersion;
    const CString folder = GetResourceFolder();
    if (major == 1 && minor == 0) {
        s.WriteString(kOldHeader);
    } else {
        s.WriteString(kHeader);
        s.WriteInt(major);
        s.WriteInt(minor);
    }
    s.WriteString(m_strName);
    s.WriteString(m_strGroup);
    s.WriteString(Relative(m_strThumbnail, folder));
    s.WriteString(Relative(m_strBackground, folder));
    if (AtLeastMinor(2))
        s.WriteString(Relative(m_strWideBackground, folder));
    s.WriteInt(m_nWidth);
    s.WriteInt(m_nHeight);
    s.WriteInt(m_bFixed);
    s.WriteInt(m_nButtonSetCount);
    s.WriteUInt(DVD_MENU_COLOR_SET_COUNT);
    s.WriteUInt(3);
    for (const CDvdMenuColorSet& set : m_colorSets) {
        s.WriteUInt(set.m_crNormal);
        s.WriteInt(set.m_nNormalContrast);
        s.WriteUInt(set.m_crSelected);
        s.WriteInt(set.m_nSelectedContrast);
        s.WriteUInt(set.m_crActivated);
        s.WriteInt(set.m_nActivatedContrast);
    }
    s.WriteUInt(NAV_BUTTON_COUNT);
    for (const CDvdMenuButtonItem& button : m_navButtons)
        WriteItemBlock(s, button, major, minor);
    WriteItemBlock(s, m_pageLabel, major, minor);
    if (!IsFixed()) {
        s.WriteRect(m_rcButtonSetArea);
        if (m_pTemplateSet != nullptr)
            WriteItemBlock(s, *m_pTemplateSet, major, minor);
        else
            WriteItemBlock(s, CDvdMenuButtonSet(), major, minor);
        if (AtLeastMinor(2)) {
            s.WriteInt(m_nMaxRows);
            s.WriteInt(m_nMaxCols);
        }
    } else {
        for (int i = 0; i < m_nButtonSetCount; ++i)
            WriteItemBlock(s, m_pButtonSets[i], major, minor);
    }
}

BOOL CDvdMenuStyle::ReadCache(CBlobStream* stream)
{
    if (stream == nullptr)
        return FALSE;
    CBlobStream& s = *stream;
    s.Rewind();
    const CString header = s.ReadString();
    if (header == kHeader) {
        m_nMajorVersion = s.ReadInt();
        m_nMinorVersion = s.ReadInt();
        // Versions a style file would be refused for.
        if ((m_nMajorVersion != 1 && m_nMajorVersion != 2) || m_nMinorVersion < 0)
            return FALSE;
    } else if (header != kOldHeader) {
        return FALSE;
    }
    const CString folder = GetResourceFolder();
    m_strName = s.ReadString();
    m_strGroup = s.ReadString();
    m_strThumbnail = folder + s.ReadString();
    m_strBackground = folder + s.ReadString();
    m_strWideBackground = AtLeastMinor(2) ? folder + s.ReadString() : m_strBackground;
    m_nWidth = s.ReadInt();
    m_nHeight = s.ReadInt();
    m_bFixed = s.ReadInt() != 0 ? 1 : 0;
    m_nButtonSetCount = s.ReadInt();
    if (m_nWidth <= 0 || m_nHeight <= 0)
        return FALSE;
    // A grid's count is its layout's, made again below.
    if (IsFixed() && (m_nButtonSetCount < 1 || m_nButtonSetCount > DVD_MENU_STYLE_MAX_BUTTON_SETS))
        return FALSE;

    const DWORD sets = s.ReadUInt();
    const DWORD colors = s.ReadUInt();
    if (sets > DVD_MENU_COLOR_SET_COUNT || colors > 3)
        return FALSE;
    for (DWORD n = 0; n < sets; ++n) {
        CDvdMenuColorSet& set = m_colorSets[n];
        COLORREF* const colour[] = { &set.m_crNormal, &set.m_crSelected, &set.m_crActivated };
        LONG* const contrast[] = { &set.m_nNormalContrast, &set.m_nSelectedContrast, &set.m_nActivatedContrast };
        for (DWORD c = 0; c < colors; ++c) {
            *colour[c] = s.ReadUInt();
            *contrast[c] = s.ReadInt();
        }
    }
    const DWORD buttons = s.ReadUInt();
    if (buttons > NAV_BUTTON_COUNT)
        return FALSE;
    for (DWORD i = 0; i < buttons; ++i)
        if (!ReadItemBlock(s, m_navButtons[i], m_nMajorVersion, m_nMinorVersion))
            return FALSE;
    if (!ReadItemBlock(s, m_pageLabel, m_nMajorVersion, m_nMinorVersion))
        return FALSE;

    if (!IsFixed()) {
        m_rcButtonSetArea = s.ReadRect();
        m_pTemplateSet = std::make_unique<CDvdMenuButtonSet>(this);
        if (!ReadItemBlock(s, *m_pTemplateSet, m_nMajorVersion, m_nMinorVersion))
            return FALSE;
        if (AtLeastMinor(2)) {
            m_nMaxRows = s.ReadInt();
            m_nMaxCols = s.ReadInt();
            if (m_nMaxRows < 1 || m_nMaxRows > DVD_MENU_STYLE_MAX_GRID || m_nMaxCols < 1
                || m_nMaxCols > DVD_MENU_STYLE_MAX_GRID)
                return FALSE;
        } else {
            int columns = 0, rows = 0;
            if (!FitButtonGrid(columns, rows))
                return FALSE;
            m_nMaxRows = std::min(rows, int { DVD_MENU_STYLE_MAX_GRID });
            m_nMaxCols = std::min(columns, int { DVD_MENU_STYLE_MAX_GRID });
        }
        SetButtonLayout(1, 1);
        return TRUE;
    }
    NewButtonSets(m_nButtonSetCount);
    for (int i = 0; i < m_nButtonSetCount; ++i)
        if (!ReadItemBlock(s, m_pButtonSets[i], m_nMajorVersion, m_nMinorVersion))
            return FALSE;
    return TRUE;
}
