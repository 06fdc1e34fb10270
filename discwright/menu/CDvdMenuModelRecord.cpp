// The whole-model snapshot: undo and redo, and the resume state the
// editor keeps for the program.

#include "discwright/menu/CDvdMenuModel.h"

#include "discwright/engine/CBlobStream.h"
#include "discwright/menu/MenuRecords.h"
#include "discwright/engine/CPinoDocModel.h"
#include "discwright/engine/EngineExceptions.h"
#include "platform/kernel/Paths.h"

namespace {

// A snapshot taken apart: every field and nested block, read and checked
// before the model changes.
struct CModelRecord {
    // The low byte of the header's version; it decides whether the fields from autoEncode to
    // masterProjectName are in the record, apart from chapterMenu and the flags before it.
    DWORD minor { 0 };
    DWORD styleKind { 0 };
    CString styleName;
    // Filled for a grid style only; a fixed style has no grid in the record.
    int rows { 0 };
    int columns { 0 };
    LONG firstPlay { 0 };
    LONG nextPlay { 0 };
    LONG lastPlay { 0 };
    BOOL subButton { TRUE };
    BOOL menu { TRUE };
    BOOL titleMenu { TRUE };
    BOOL chapterMenu { FALSE };
    // The initial values from here to autoLayout are what a record of minor version 0 ends up
    // with.
    BOOL autoEncode { TRUE };
    BOOL wide { TRUE };
    BOOL autoLayout { TRUE };
    CString masterProjectName;
    // Title blocks are only cut out here and are read one by one in LoadFromBlob, where a failure
    // costs just that title.
    std::vector<std::unique_ptr<CBlobStream>> titles;
    std::vector<std::unique_ptr<CBlobStream>> pages;
};

// Brings any non-zero word down to TRUE, so that flags can be compared with it.
BOOL Flag(DWORD value) { return value != 0 ? TRUE : FALSE; }

// Each nested record takes at least its length word.
void ReadBlocks(CBlobStream& s, DWORD count, std::vector<std::unique_ptr<CBlobStream>>& blocks)
{
    // Checked before anything is allocated, and in 64 bits: a count of 0x40000000 times 4 would
    // wrap to 0 in 32 bits and pass.
    if (ULONGLONG { count } * 4 > s.GetRemaining())
        ThrowPinoException(IDS_NOT_DVD_MENU_PROJECT);
    for (DWORD i = 0; i < count; ++i) {
        auto block = std::make_unique<CBlobStream>(TRUE);
        block->ReadBlock(s);
        blocks.push_back(std::move(block));
    }
}

// Reads the fields in exactly the order SaveToBlob writes them; a change to one needs the same
// change in the other, with a new minor version for added fields. Only the local record is filled,
// so an exception from here leaves the model alone.
CModelRecord ParseModelRecord(CBlobStream& s, IDvdMenuModelDocument* document)
{
    CModelRecord record;
    // The stream may stand anywhere after earlier use.
    s.Rewind();
    record.minor = s.ReadHeader(MENU_MODEL_RECORD_TAG) & 0xFF;
    record.styleKind = s.ReadUInt();
    // The kind written for a model without a style is refused too, as there is no style name to
    // load.
    if (record.styleKind != MENU_SNAPSHOT_GRID_STYLE && record.styleKind != MENU_SNAPSHOT_FIXED_STYLE)
        ThrowPinoException(IDS_NOT_DVD_MENU_PROJECT);
    record.styleName = s.ReadString();
    if (record.styleKind == MENU_SNAPSHOT_GRID_STYLE) {
        record.rows = s.ReadInt();
        record.columns = s.ReadInt();
    }
    record.firstPlay = s.ReadInt();
    record.nextPlay = s.ReadInt();
    record.lastPlay = s.ReadInt();
    record.subButton = Flag(s.ReadUInt());
    record.menu = Flag(s.ReadUInt());
    record.titleMenu = Flag(s.ReadUInt());
    record.chapterMenu = Flag(s.ReadUInt());
    if (record.minor >= 1) {
        record.autoEncode = Flag(s.ReadUInt());
        record.wide = Flag(s.ReadUInt());
        record.autoLayout = Flag(s.ReadUInt());
        record.masterProjectName = s.ReadString();
    }
    // Both counts stand before the first block.
    const DWORD titles = s.ReadUInt();
    const DWORD pages = s.ReadUInt();
    // Titles past the 99 a disc holds are read past, so that the pages
    // that follow them are found.
    ReadBlocks(s, titles, record.titles);
    if (record.titles.size() > static_cast<size_t>(DVD_MENU_MAX_TITLES))
        record.titles.resize(static_cast<size_t>(DVD_MENU_MAX_TITLES));
    ReadBlocks(s, pages, record.pages);
    // The pages are restored last, when the model has long changed, so a bad page record has to be
    // found here.
    for (const auto& page : record.pages)
        CDvdMenuPage::CheckRecord(*page, document);
    return record;
}

} // namespace

std::unique_ptr<CDvdMenuStyle> CDvdMenuModel::LoadStyleNamed(const CString& name)
{
    // The name comes from a file or from the editor: only a style file
    // right in the style folder is taken.
    const int dot = name.ReverseFind(u'.');
    // The dot must be past position 0, which refuses both a name without an extension (-1) and a
    // bare ".style" (0).
    if (!IsBareFileName(name) || dot <= 0 || name.Mid(dot).CompareNoCase(u".style") != 0)
        ThrowPinoException(IDS_STYLE_NOT_FOUND);
    const CString folder = PathNormalize(GetStyleFolder());
    const CString path = PathJoin(folder, name);
    // The style folder with its separator, as PathFolder gives it.
    const CString inside = PathFolder(PathJoin(folder, CString(u"x")));
    // Joining must neither leave the folder nor alter the name; a name the path functions resolve
    // to something else is refused.
    if (PathFolder(path) != inside || PathFileName(path) != name)
        ThrowPinoException(IDS_STYLE_NOT_FOUND);
    if (!IsExistingFile(path))
        ThrowPinoException(IDS_STYLE_NOT_FOUND);
    auto style = std::make_unique<CDvdMenuStyle>();
    // The file exists at this point, so a failure means unreadable contents and gets its own
    // message.
    if (!style->Load(path))
        ThrowPinoException(IDS_CANNOT_READ_STYLE);
    return style;
}

// The layout that ParseModelRecord takes apart. `write` is handed on to the nested title and page
// records.
DWORD CDvdMenuModel::SaveToBlob(CBlobStream* stream, BOOL write) const
{
    return CBlobStream::SaveRecord(stream, write, [&](CBlobStream& s) {
        s.WriteHeader(MENU_MODEL_RECORD_TAG, MENU_RECORD_VERSION);
        if (m_pStyle == nullptr) {
            s.WriteUInt(MENU_SNAPSHOT_NO_STYLE);
        } else {
            s.WriteUInt(m_pStyle->IsFixed() ? MENU_SNAPSHOT_FIXED_STYLE : MENU_SNAPSHOT_GRID_STYLE);
            // Only the file name is kept; loading looks it up in the style folder again.
            s.WriteString(GetFileNameOfPath(m_pStyle->GetPath()));
            if (!m_pStyle->IsFixed()) {
                s.WriteInt(m_pStyle->m_nRows);
                s.WriteInt(m_pStyle->m_nCols);
            }
        }
        s.WriteInt(m_nFirstPlay);
        s.WriteInt(m_nNextPlay);
        s.WriteInt(m_nLastPlay);
        // The order is part of the format: the first four flags are in every version,
        // m_bAutoEncode begins the fields that came with minor version 1.
        for (const BOOL flag : { m_bEnableSubButton, m_bEnableMenu, m_bEnableTitleMenu, m_bEnableChapterMenu,
                 m_bAutoEncode })
            s.WriteUInt(static_cast<DWORD>(flag));
        s.WriteUInt(m_pDocument != nullptr ? static_cast<DWORD>(m_pDocument->Is16x9()) : 0);
        s.WriteUInt(m_pDocument != nullptr ? static_cast<DWORD>(m_pDocument->IsAutoLayout()) : 0);
        s.WriteString(m_strMasterProjectName);
        s.WriteUInt(static_cast<DWORD>(m_titles.size()));
        s.WriteUInt(static_cast<DWORD>(m_pages.size()));
        for (const auto& title : m_titles)
            WriteChildRecord(s, *title, write);
        for (const auto& page : m_pages)
            WriteChildRecord(s, *page, write);
    });
}

void CDvdMenuModel::ReplaceItemSource(const IPinoDocModel* from, IPinoDocModel* to)
{
    // A title without a source hands in null, for which there is nothing to replace.
    if (from == nullptr)
        return;
    for (CDvdMenuPage* page : AllPages())
        page->ReplaceItemSource(from, to);
}

void CDvdMenuModel::DropTitle(size_t index, std::unique_ptr<CDvdMenuTitleInfo> replacement)
{
    // Comes first, while the source is still alive; the items would otherwise point at a model
    // deleted together with its title.
    ReplaceItemSource(m_titles[index]->GetSourceModel(), nullptr);
    // A replacement keeps the later titles at their indexes, whereas erasing moves them down by
    // one.
    if (replacement != nullptr)
        m_titles[index] = std::move(replacement);
    else
        m_titles.erase(m_titles.begin() + static_cast<std::ptrdiff_t>(index));
}

void CDvdMenuModel::RefreshChapterNavigation()
{
    for (const auto& title : m_titles) {
        for (int i = 0; i < title->GetChapterMenuPageCount(); ++i)
            title->GetChapterMenuPage(i)->UpdateItems(FALSE, FALSE, FALSE);
    }
}

BOOL CDvdMenuModel::LoadFromBlob(CBlobStream* stream, BOOL redraw, std::vector<int>* failedTitles, BOOL* failed)
{
    if (stream == nullptr)
        return FALSE;
    if (failed != nullptr)
        *failed = FALSE;
    // On a match nothing is redrawn either; `failed` has already been reset.
    if (MatchesLiveRecord(*this, *stream))
        return TRUE;
    // Everything that can refuse the snapshot comes first.
    CModelRecord record = ParseModelRecord(*stream, m_pDocument);
    std::unique_ptr<CDvdMenuStyle> style = LoadStyleNamed(record.styleName);
    // The style file may have changed its kind since the snapshot. If it is fixed now, the
    // recorded grid is ignored; if it is a grid now, the record must be a grid that the style
    // accepts.
    if (!style->IsFixed()) {
        if (record.styleKind != MENU_SNAPSHOT_GRID_STYLE || !style->SetButtonLayout(record.rows, record.columns))
            ThrowPinoException(IDS_CANNOT_READ_STYLE);
    }

    RestoreDefaults();
    // No texture reload here, since the pages change again below; it is done once at the end if
    // asked for.
    SetStyle(std::move(style), FALSE);
    m_nFirstPlay = record.firstPlay;
    m_nNextPlay = record.nextPlay;
    m_nLastPlay = record.lastPlay;
    m_bEnableSubButton = record.subButton;
    m_bEnableMenu = record.menu;
    m_bEnableTitleMenu = record.titleMenu;
    m_bEnableChapterMenu = record.chapterMenu;
    m_strMasterProjectName.Empty();
    // Records before version 2.1 knew neither flag: both were on.
    m_bAutoEncode = record.autoEncode;
    // Set before RebuildAllPages, which works out from the display mode and the sub-button flag
    // how many buttons a page holds.
    if (m_pDocument != nullptr)
        m_pDocument->Set16x9(record.wide);
    RebuildAllPages();
    if (m_pDocument != nullptr)
        m_pDocument->SetAutoLayout(record.autoLayout);
    m_strMasterProjectName = record.masterProjectName;
    m_fileNameMap.clear();

    const size_t count = record.titles.size();
    for (size_t i = 0; i < count; ++i) {
        // Titles are reused by position. With 3 titles in the model and 5 in the snapshot, 0 to 2
        // are read in place and 3 and 4 are added.
        CDvdMenuTitleInfo* existing = i < m_titles.size() ? m_titles[i].get() : nullptr;
        try {
            if (existing != nullptr) {
                existing->LoadFromBlob(record.titles[i].get());
            } else {
                auto title = std::make_unique<CDvdMenuTitleInfo>(m_pDocument, this);
                if (title->LoadFromBlob(record.titles[i].get()))
                    m_titles.push_back(std::move(title));
            }
        } catch (CException* e) {
            e->ReportError(MB_ICONERROR);
            // Exceptions are thrown as pointers here, so the handler frees them. The loop then
            // goes on with the next title.
            e->Delete();
            if (failed != nullptr)
                *failed = TRUE;
            // The place holds an empty title, so that the titles after it
            // keep their positions and the pages find them.
            if (failedTitles != nullptr) {
                auto empty = std::make_unique<CDvdMenuTitleInfo>(m_pDocument, this);
                if (existing != nullptr)
                    DropTitle(i, std::move(empty));
                else
                    m_titles.push_back(std::move(empty));
                failedTitles->push_back(static_cast<int>(i));
            }
        }
    }
    // Surplus titles go from the end, so the indexes of those kept do not change.
    while (m_titles.size() > count)
        DropTitle(m_titles.size() - 1, nullptr);

    // After the titles, because the items of the pages refer to them.
    RestorePages(m_pages, record.pages, [this] { return std::make_unique<CDvdTitleMenuPage>(this, m_pDocument); });
    RefreshChapterNavigation();

    // SetStyle and RebuildAllPages have set the flag on the way. It is cleared before the Lumen
    // switches below, so a snapshot they have to alter leaves the model modified.
    m_bModified = FALSE;
    if (m_pDocument != nullptr && m_pDocument->IsLumenMode()) {
        // Lumen mode makes chapter menus only.
        if (m_bEnableTitleMenu)
            SetTitleMenuEnabled(FALSE);
        if (!m_bEnableChapterMenu)
            SetChapterMenuEnabled(TRUE);
    }
    if (redraw && m_pCanvas != nullptr)
        m_pCanvas->ReloadPageTextures();
    return TRUE;
}
