// Titles and chapters as the menus show them.

#include "discwright/menu/CDvdMenuTitleInfo.h"

#include "discwright/engine/CBlobStream.h"
#include "discwright/menu/MenuRecords.h"
#include "discwright/engine/CIniArchive.h"
#include "discwright/engine/CPinoDocModel.h"
#include "discwright/engine/EngineExceptions.h"
#include "discwright/engine/FileUtils.h"
#include "discwright/engine/HostContent.h"
#include "discwright/menu/CDvdMenuModel.h"
#include "discwright/menu/CDvdMenuPage.h"
#include "platform/kernel/Paths.h"

#include <algorithm>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

// "Can not read "%1""
constexpr UINT IDS_CANNOT_READ_FILE = 11206;

// The format must hold exactly one integer conversion: u"DVDCHAPTER%d" with 3 gives "DVDCHAPTER3".
CString Numbered(const char16_t* format, int number)
{
    CString name;
    name.Format(format, number);
    return name;
}

// stat follows symbolic links, so a link to a regular file passes. A path that cannot be converted
// or found gives false.
bool IsPlainFile(const CString& path)
{
    std::string native;
    struct stat status {};
    return WidePathToNative(path.View(), native) && ::stat(native.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

} // namespace

// ---- the button-set info ----------------------------------------------------------

void CDvdMenuButtonSetInfo::Reset()
{
    // No label and an empty label are different states: without one, GetLabelText falls back to
    // the display name.
    m_label.reset();
    m_pFont.reset();
    m_nThumbnailType = 0;
    m_nThumbnailFrame = 0;
    m_strThumbnailFilePath.Empty();
}

void CDvdMenuButtonSetInfo::WriteIni(CIniArchive& archive) const
{
    // The flag is written apart from the text so that a label set to an empty text is still a
    // label when read back.
    archive.WriteUInt(u"HASLABEL", m_label.has_value() ? 1 : 0);
    if (m_label.has_value())
        archive.WriteLabelText(*m_label);
    archive.WriteUInt(u"HASFONT", m_pFont != nullptr ? 1 : 0);
    if (m_pFont != nullptr)
        m_pFont->Write(archive);
    archive.WriteUInt(u"THUMBNAILTYPE", static_cast<DWORD>(m_nThumbnailType));
    archive.WriteUInt(u"THUMBNAILFRAME", static_cast<DWORD>(m_nThumbnailFrame));
    // An empty path is left out; ReadIni then gets whatever GetString gives for a missing key.
    if (!m_strThumbnailFilePath.IsEmpty())
        archive.WriteString(u"THUMBNAILFILEPATH", m_strThumbnailFilePath);
}

BOOL CDvdMenuButtonSetInfo::ReadIni(CIniArchive& archive)
{
    // Clearing first means a label or font from before cannot survive when the section has none.
    Reset();
    if (archive.GetInt(u"HASLABEL", 0) != 0)
        m_label = archive.GetEscapedString(u"LABELTEXT");
    if (archive.GetInt(u"HASFONT", 0) != 0) {
        auto font = std::make_unique<CDvdMenuFontInfo>();
        font->Read(archive);
        m_pFont = std::move(font);
    }
    m_nThumbnailType = archive.GetInt(u"THUMBNAILTYPE", 0);
    m_nThumbnailFrame = archive.GetInt(u"THUMBNAILFRAME", 0);
    m_strThumbnailFilePath = archive.GetString(u"THUMBNAILFILEPATH");
    return TRUE;
}

// The record is a bare header: label, font and thumbnail settings are not in it, so they do not
// come back through LoadFromBlob, which takes nothing from the stream.
DWORD CDvdMenuButtonSetInfo::SaveToBlob(CBlobStream* stream, BOOL write) const
{
    return CBlobStream::SaveRecord(
        stream, write, [](CBlobStream& s) { s.WriteHeader(MENU_BUTTON_SET_RECORD_TAG, MENU_RECORD_VERSION); });
}

BOOL CDvdMenuButtonSetInfo::LoadFromBlob(CBlobStream* stream) { return stream != nullptr ? TRUE : FALSE; }

void CDvdMenuButtonSetInfo::GetLabelText(CString& text) const
{
    // A label set by the user wins even when its text is empty.
    text = m_label.has_value() ? *m_label : GetDisplayName();
}

// The info's own font comes first, else the label font of the style's button set for the slot this
// button has on its page. The pointer is borrowed from this info or from the style; it is null
// when there is no page, model, style, slot or button set.
const CDvdMenuFontInfo* CDvdMenuButtonSetInfo::GetFont() const
{
    if (m_pFont != nullptr)
        return m_pFont.get();
    CDvdMenuPage* page = GetMenuPage();
    CDvdMenuModel* model = GetModel();
    if (page == nullptr || model == nullptr || model->GetStyle() == nullptr)
        return nullptr;
    const int slot = page->IndexOfButtonInfo(this);
    const CDvdMenuButtonSet* set = slot >= 0 ? model->GetStyle()->GetButtonSet(slot) : nullptr;
    return set != nullptr ? &set->m_label.m_font : nullptr;
}

// ---- chapters -----------------------------------------------------------------------

CDvdMenuChapterInfo::CDvdMenuChapterInfo(CDvdMenuTitleInfo* title, DWORD frame)
    : m_dwFrame(frame)
    , m_pTitle(title)
{
    // A new chapter's thumbnail is its own first frame until another is chosen or read.
    m_nThumbnailFrame = static_cast<LONG>(frame);
}

// The chapter reaches its source, index and model through m_pTitle without a null check, so it
// must be made with a title and must not outlive it.
CPinoDocModel* CDvdMenuChapterInfo::GetSourceModel() const { return m_pTitle->GetSourceModel(); }

int CDvdMenuChapterInfo::GetIndex() const { return m_pTitle->IndexOfChapter(this); }

CDvdMenuModel* CDvdMenuChapterInfo::GetModel() const { return m_pTitle->GetModel(); }

// Chapters fill the title's pages in order: with 6 buttons a page, chapter index 13 is on page 13
// / 6 = 2. The test for 0 guards the division, and a chapter not yet in the title's list has index
// -1 and no page.
CDvdMenuPage* CDvdMenuChapterInfo::GetMenuPage() const
{
    const int perPage = GetModel()->GetChapterButtonsPerPage();
    const int index = GetIndex();
    if (perPage == 0 || index < 0)
        return nullptr;
    return m_pTitle->GetChapterMenuPage(index / perPage);
}

CString CDvdMenuChapterInfo::GetDisplayName() const
{
    const int index = GetIndex();
    CPinoDocModel* source = GetSourceModel();
    // An editor timeline may name its chapters itself. An empty name falls through to the numbered
    // default, which counts from 1: index 0 is shown as number 1.
    if (source != nullptr && source->IsHostContent() && source->GetHostContent() != nullptr) {
        const CString label = GetChapterLabel(*source->GetHostContent(), index);
        if (!label.IsEmpty())
            return label;
    }
    CString format;
    format.LoadString(IDS_DEFAULT_CHAPTER_LABEL);
    CString text;
    text.Format(format.GetString(), index + 1);
    return text;
}

void CDvdMenuChapterInfo::WriteIni(CIniArchive& archive) const
{
    CDvdMenuButtonSetInfo::WriteIni(archive);
    archive.WriteUInt(u"FRAME", m_dwFrame);
}

BOOL CDvdMenuChapterInfo::ReadIni(CIniArchive& archive)
{
    CDvdMenuButtonSetInfo::ReadIni(archive);
    // The frame is read apart from THUMBNAILFRAME, so the two may differ. ReadChapters compares
    // this one with the source to decide whether the stored chapter still holds.
    m_dwFrame = static_cast<DWORD>(archive.GetInt(u"FRAME", 0));
    return TRUE;
}

DWORD CDvdMenuChapterInfo::SaveToBlob(CBlobStream* stream, BOOL write) const
{
    return CBlobStream::SaveRecord(stream, write, [this](CBlobStream& s) {
        // A chapter record carries the same tag as a title record, and ReadChapterFrame checks for
        // it; writer and reader must be changed together.
        s.WriteHeader(MENU_TITLE_RECORD_TAG, MENU_RECORD_VERSION);
        s.WriteUInt(m_dwFrame);
    });
}

namespace {

// A chapter record's FRAME.
DWORD ReadChapterFrame(CBlobStream& stream)
{
    // Rewinding lets the caller hand over the stream at any position.
    stream.Rewind();
    stream.ReadHeader(MENU_TITLE_RECORD_TAG);
    return stream.ReadUInt();
}

} // namespace

BOOL CDvdMenuChapterInfo::LoadFromBlob(CBlobStream* stream)
{
    if (stream == nullptr)
        return FALSE;
    // The frame is assigned after the whole read, so a read that throws leaves the old value in
    // place.
    m_dwFrame = ReadChapterFrame(*stream);
    return TRUE;
}

// ---- titles -------------------------------------------------------------------------

CDvdMenuTitleInfo::CDvdMenuTitleInfo(IDvdMenuModelDocument* document, CDvdMenuModel* model)
    : m_pDocument(document)
    , m_pModel(model)
{
}

// Pages first: their items point at the source.
CDvdMenuTitleInfo::~CDvdMenuTitleInfo() { Reset(); }

// Leaves a title that can be filled again, as SetSource and ReadIni do: the document and model
// pointers are kept.
void CDvdMenuTitleInfo::Reset()
{
    CDvdMenuButtonSetInfo::Reset();
    DeleteChapterMenuPages();
    DeleteChapters();
    m_pSource.reset();
}

int CDvdMenuTitleInfo::GetIndex() const { return m_pModel->IndexOfTitle(this); }

// Titles are spread over the model's pages as chapters are over a title's: with 4 buttons a page,
// title 9 is on page 2. A title not in the model has index -1 and no page.
CDvdMenuPage* CDvdMenuTitleInfo::GetMenuPage() const
{
    const int perPage = m_pModel->GetButtonsPerPage();
    const int index = GetIndex();
    if (perPage == 0 || index < 0)
        return nullptr;
    return m_pModel->GetPage(-1, index / perPage);
}

// The project path comes before the editor timeline's name here, while SourceText asks for the
// timeline first; the two orders serve different uses and must not be merged blindly.
CString CDvdMenuTitleInfo::GetDisplayName() const
{
    if (m_pSource == nullptr)
        return CString();
    if (!m_pSource->GetProjectPath().IsEmpty())
        return GetFileTitleOfPath(m_pSource->GetProjectPath());
    if (m_pSource->IsHostContent() && m_pSource->GetHostContent() != nullptr)
        return m_pSource->GetHostContent()->m_info.m_strContentName;
    const CMovieItem* movie = m_pSource->GetFirstMovie();
    return movie != nullptr ? GetFileTitleOfPath(movie->m_strPath) : CString();
}

BOOL CDvdMenuTitleInfo::HasChapterMenu() const
{
    return m_pModel->m_bEnableChapterMenu || GetChapterCount() > 1;
}

// Takes ownership of the source and replaces everything the title held. A null source just empties
// the title, and the model is then not marked as modified.
void CDvdMenuTitleInfo::SetSource(std::unique_ptr<CPinoDocModel> source)
{
    Reset();
    if (source == nullptr)
        return;
    m_pSource = std::move(source);
    DWORD frames[kMaxChapters] {};
    // The clamp keeps the count inside the array and turns a negative result into no chapters.
    const int count = std::clamp(m_pSource->GetChapterFrames(frames), 0, kMaxChapters);
    for (int i = 0; i < count; ++i)
        m_chapters.push_back(std::make_unique<CDvdMenuChapterInfo>(this, frames[i]));
    // The chapters must be in the list by now, since the number of pages follows from their count.
    // Buttons are filled in afterwards, when the pages exist.
    RebuildChapterPages(FALSE, FALSE);
    for (int i = 0; i < count; ++i) {
        if (CDvdMenuPage* page = m_chapters[i]->GetMenuPage())
            page->UpdateButtons(i, MENU_UPDATE_ALL, FALSE);
    }
    m_pModel->SetModified();
}

CDvdMenuChapterInfo* CDvdMenuTitleInfo::GetChapter(int index) const
{
    return index >= 0 && index < GetChapterCount() ? m_chapters[index].get() : nullptr;
}

// The position is searched by address and stored nowhere, so inserting or removing a chapter needs
// no renumbering of the others.
int CDvdMenuTitleInfo::IndexOfChapter(const CDvdMenuChapterInfo* chapter) const
{
    for (size_t i = 0; i < m_chapters.size(); ++i) {
        if (m_chapters[i].get() == chapter)
            return static_cast<int>(i);
    }
    return -1;
}

CDvdChapterMenuPage* CDvdMenuTitleInfo::GetChapterMenuPage(int index) const
{
    return index >= 0 && index < GetChapterMenuPageCount() ? m_pages[index].get() : nullptr;
}

int CDvdMenuTitleInfo::IndexOfChapterMenuPage(const CDvdChapterMenuPage* page) const
{
    for (size_t i = 0; i < m_pages.size(); ++i) {
        if (m_pages[i].get() == page)
            return static_cast<int>(i);
    }
    return -1;
}

// The pointers are borrowed and the list is a snapshot: once pages are added or removed, a new one
// must be taken.
std::vector<CDvdMenuPage*> CDvdMenuTitleInfo::PageList() const
{
    std::vector<CDvdMenuPage*> pages;
    for (const auto& page : m_pages)
        pages.push_back(page.get());
    return pages;
}

void CDvdMenuTitleInfo::DeleteChapterMenuPages() { m_pages.clear(); }

CDvdMenuItem* CDvdMenuTitleInfo::FindChapterMenuItem(int index, int role, CDvdMenuPage** page, int skip) const
{
    return MenuPages::FindItem(PageList(), role, index, page, skip);
}

void CDvdMenuTitleInfo::RelocateChapterButtons()
{
    MenuPages::RelocateButtons(PageList(), GetChapterCount(), m_pModel->GetChapterButtonsPerPage());
}

// Brings the pages in line with the chapter count: missing pages are added, buttons are put in
// their places, surplus pages are dropped, and then the pages that remain are updated, old ones
// included.
void CDvdMenuTitleInfo::RebuildChapterPages(BOOL rects, BOOL looks)
{
    const int needed = MenuPages::PagesNeeded(GetChapterCount(), m_pModel->GetChapterButtonsPerPage());
    const int had = GetChapterMenuPageCount();
    // With 3 pages needed and 2 there, just page 2 is made; with enough pages the loop does
    // nothing.
    for (int i = had; i < needed; ++i) {
        m_pages.push_back(std::make_unique<CDvdChapterMenuPage>(this, m_pDocument));
        CDvdChapterMenuPage* page = m_pages.back().get();
        page->UpdateItems(rects, looks, FALSE);
        page->UpdateButtonItems(FALSE);
        // The user's edits of the first page's fixed items carry over.
        if (i == 0)
            continue;
        const CDvdChapterMenuPage* first = m_pages.front().get();
        // The second number says how many matches to skip, so the two MENU_ROLE_FREE rows mean the
        // first and the second free item. An item missing on either page is passed over.
        const std::pair<int, int> fixed[] = { { MENU_ROLE_FREE, 0 }, { MENU_ROLE_FREE, 1 }, { MENU_ROLE_PREVIOUS, 0 },
            { MENU_ROLE_NEXT, 0 }, { MENU_ROLE_TOP, 0 }, { MENU_ROLE_UP, 0 } };
        for (const auto& [role, skip] : fixed) {
            CDvdMenuItem* from = first->FindItem(role, MENU_INDEX_FIXED, skip);
            CDvdMenuItem* to = page->FindItem(role, MENU_INDEX_FIXED, skip);
            if (from == nullptr || to == nullptr)
                continue;
            to->CopyFrom(from, FALSE);
            to->SetRect(from->GetRect());
            to->SetBodyRect(from->GetBodyRect());
        }
    }
    // This runs while the surplus pages still exist; the resize after it destroys them along with
    // whatever items they still hold.
    RelocateChapterButtons();
    if (GetChapterMenuPageCount() > needed)
        m_pages.resize(static_cast<size_t>(needed));
    for (const auto& page : m_pages) {
        page->UpdateItems(rects, looks, FALSE);
        page->UpdateButtonItems(looks);
    }
}

// The list grows at `position`, but the menu grows at its end: the last index gets the new button,
// the contents from `position` on move up by one, and the freed button is refreshed for the new
// chapter. The returned pointer stays owned by the title.
CDvdMenuChapterInfo* CDvdMenuTitleInfo::InsertChapter(int position, DWORD frame)
{
    position = std::clamp(position, 0, GetChapterCount());
    m_chapters.insert(m_chapters.begin() + position, std::make_unique<CDvdMenuChapterInfo>(this, frame));
    CDvdMenuChapterInfo* chapter = m_chapters[position].get();
    m_pModel->SetModified();

    const int last = GetChapterCount() - 1;
    const int perPage = m_pModel->GetChapterButtonsPerPage();
    // Without chapter buttons there is nothing to lay out; the chapter is still in the list.
    if (perPage == 0)
        return chapter;
    CDvdMenuPage* page = m_chapters[last]->GetMenuPage();
    // No page for the last chapter means the existing pages were full: with 6 a page, a seventh
    // chapter has index 6 and needs page 1.
    if (page == nullptr) {
        RebuildChapterPages(FALSE, FALSE);
        page = m_chapters[last]->GetMenuPage();
    }
    if (page == nullptr)
        return chapter;
    page->UpdateButtons(last, MENU_UPDATE_ALL, FALSE);
    // The first chapter of a new page looks like the one in its slot a page
    // earlier.
    const int pageIndex = last / perPage;
    CDvdMenuPage* earlier = pageIndex > 0 ? GetChapterMenuPage(pageIndex - 1) : nullptr;
    if (earlier != nullptr) {
        // = GetChapterMenuPage(pageIndex - 1);
        for (const int role : MENU_BUTTON_ROLES) {
            CDvdMenuItem* item = page->FindItem(role, last + MENU_INDEX_FIRST);
            // The same slot one page earlier is perPage indexes back: with 6 a page, last = 13
            // takes its look from index 7.
            CDvdMenuItem* model = earlier->FindItem(role, last - perPage + MENU_INDEX_FIRST);
            if (item == nullptr || model == nullptr)
                continue;
            if (model->GetKind() == MENU_ITEM_TEXT) {
                // The item's own text, automatic text and index are put back after the copy, so
                // that it takes the look of the earlier button without posing as it.
                const CString text = item->GetText();
                const CString autoText = item->GetAutoText();
                item->CopyFrom(model, FALSE);
                item->SetText(text);
                item->SetAutoText(autoText);
                item->SetIndex(last + MENU_INDEX_FIRST);
            }
            item->SetRect(model->GetRect());
            item->SetBodyRect(model->GetBodyRect());
        }
    }
    // Inserting at 2 among 5 chapters gives last = 5: the contents of buttons 2 to 4 move to 3 to
    // 5, which leaves button 2 for the new chapter.
    MenuPages::ShiftContents(PageList(), position, last - 1, +1, true);
    if (CDvdMenuPage* own = chapter->GetMenuPage())
        own->UpdateButtons(position, MENU_UPDATE_BUTTON, TRUE);
    return chapter;
}

// An index out of range changes nothing and gives FALSE.
BOOL CDvdMenuTitleInfo::RemoveChapter(int position)
{
    if (position < 0 || position >= GetChapterCount())
        return FALSE;
    m_chapters.erase(m_chapters.begin() + position);
    const int count = GetChapterCount();
    // The list is taken once and used up before RebuildChapterPages, which may delete pages it
    // points to.
    const std::vector<CDvdMenuPage*> pages = PageList();
    // `count` is already the new count. Removing chapter 1 of 5 leaves 4, so the range passed is 1
    // to 3 with a step of -1, and the button left over at the end is then deleted.
    MenuPages::ShiftContents(pages, position, count - 1, -1, true);
    MenuPages::DeleteButtonItems(pages, count);
    RebuildChapterPages(FALSE, FALSE);
    m_pModel->SetModified();
    return TRUE;
}

// ---- the title in the project file and in snapshots ---------------------------------

namespace {

// The text a title's source is known by in files and records: an editor
// timeline's record, else the project's path, else its first movie's.
CString SourceText(const CPinoDocModel& source)
{
    if (source.IsHostContent() && source.GetHostContent() != nullptr)
        return source.GetHostContent()->m_strRecord;
    if (!source.GetProjectPath().IsEmpty())
        return source.GetProjectPath();
    const CMovieItem* movie = source.GetFirstMovie();
    return movie != nullptr ? movie->m_strPath : CString();
}

// The path or content-record text a title's project path names.
CString StoredPathText(const CPinoDocModel& source)
{
    // Unlike SourceText, this does not return an editor timeline's record; such a source is stored
    // by its project path or first movie.
    if (!source.GetProjectPath().IsEmpty())
        return source.GetProjectPath();
    const CMovieItem* movie = source.GetFirstMovie();
    return movie != nullptr ? movie->m_strPath : CString();
}

// The comparison is exact, letter case included.
bool IsContentRecordText(const CString& text) { return text.Left(6) == u"Dummy:"; }

// A title record taken apart; reading it changes nothing.
struct CTitleRecord {
    CString source;
    std::unique_ptr<CBlobStream> parameters; // null without a source
    std::vector<DWORD> chapterFrames;
    std::vector<std::unique_ptr<CBlobStream>> pages;
};

// Each nested record takes at least its length word, so a count can never
// be more than the words left.
void CheckCount(const CBlobStream& s, DWORD count)
{
    // The product is taken in 64 bits, so a count of 0x40000000 cannot wrap to 0 and pass. With 40
    // bytes left, at most 10 records are accepted.
    if (ULONGLONG { count } * 4 > s.GetRemaining())
        ThrowPinoException(IDS_NOT_DVD_MENU_PROJECT);
}

// Reads the fields in the order SaveToBlob writes them. Throwing is harmless to the title at this
// point, because everything goes into a separate record.
CTitleRecord ParseTitleRecord(CBlobStream& s, IDvdMenuModelDocument* document)
{
    CTitleRecord record;
    s.Rewind();
    s.ReadHeader(MENU_TITLE_RECORD_TAG);
    const DWORD chapters = s.ReadUInt();
    const DWORD pages = s.ReadUInt();
    // Both counts are checked before either one drives a loop or an allocation.
    CheckCount(s, chapters);
    CheckCount(s, pages);
    // A disc title has at most 99 chapters.
    if (chapters > static_cast<DWORD>(kMaxChapters))
        ThrowPinoException(IDS_NOT_DVD_MENU_PROJECT);
    record.source = s.ReadString();
    if (s.ReadUInt() != 0) {
        record.parameters = std::make_unique<CBlobStream>(TRUE);
        record.parameters->ReadBlock(s);
    }
    for (DWORD i = 0; i < chapters; ++i) {
        CBlobStream chapter(TRUE);
        chapter.ReadBlock(s);
        record.chapterFrames.push_back(ReadChapterFrame(chapter));
    }
    for (DWORD i = 0; i < pages; ++i) {
        auto page = std::make_unique<CBlobStream>(TRUE);
        page->ReadBlock(s);
        // Pages are checked now because RestorePages runs after the old chapters and source are
        // gone, when it is too late to refuse one.
        CDvdMenuPage::CheckRecord(*page, document);
        record.pages.push_back(std::move(page));
    }
    return record;
}

} // namespace

void CDvdMenuTitleInfo::WriteIni(CIniArchive& archive) const
{
    // Chapters and parameters are written into sections of their own, so the title's section is
    // remembered and set again, for the keys that follow and for the caller.
    const CString section = archive.GetSection();
    CDvdMenuButtonSetInfo::WriteIni(archive);
    archive.WriteUInt(u"CHAPTERCOUNT", static_cast<DWORD>(GetChapterCount()));
    archive.WriteUInt(u"MENUPAGECOUNT", static_cast<DWORD>(GetChapterMenuPageCount()));
    archive.WriteString(u"PROJECT_FILENAME", m_pSource != nullptr ? StoredPathText(*m_pSource) : CString());
    // Output parameters are written just for a modified source; ReadIni marks the source as
    // modified when it finds them, so they are kept at the next save.
    const BOOL hasOutput = m_pSource != nullptr && m_pSource->IsModified();
    archive.WriteUInt(u"HASOUTPUT", hasOutput ? 1 : 0);
    if (hasOutput) {
        m_pSource->GetWriteMovieParam().WriteIni(archive);
        archive.SetSection(section);
    }
    for (int i = 0; i < GetChapterCount(); ++i) {
        archive.SetSection(DwjSectionName(section, Numbered(u"DVDCHAPTER%d", i)));
        m_chapters[static_cast<size_t>(i)]->WriteIni(archive);
    }
    archive.SetSection(section);
}

BOOL CDvdMenuTitleInfo::ReadIni(CIniArchive& archive)
{
    const CString section = archive.GetSection();
    // The old content goes before anything is read, so a failed read does not bring it back.
    // LoadFromBlob, by contrast, parses first and replaces later.
    Reset();
    CDvdMenuButtonSetInfo::ReadIni(archive);
    CString path = archive.GetString(u"PROJECT_FILENAME");
    // A content record is no file name, so it is neither searched for nor tested on disk.
    if (!IsContentRecordText(path)) {
        if (!m_pModel->LocateSourceFile(archive, path))
            return FALSE;
        // A FIFO, device or socket found under the name is no movie.
        if (!IsPlainFile(path))
            ThrowPinoExceptionWith(IDS_CANNOT_READ_FILE, path);
    }
    m_pSource = CDvdMenuModel::CreateSourceModel(path);
    const int storedChapters = archive.GetInt(u"CHAPTERCOUNT", 1);
    const int storedPages = archive.GetInt(u"MENUPAGECOUNT", 1);
    if (archive.GetInt(u"HASOUTPUT", 0) != 0) {
        m_pSource->GetWriteMovieParam().ReadIni(archive, m_pSource.get());
        archive.SetSection(section);
        m_pSource->SetModified(TRUE);
    }
    // Chapters come before pages: the page limit below is worked out from their count.
    ReadChapters(archive, storedChapters);
    archive.SetSection(section);

    // The page sections hold no keys; the count only says how many pages
    // there were, and never more than the chapters need.
    const int perPage = m_pModel->GetChapterButtonsPerPage();
    // Without chapter buttons no chapter can have a page, and the read is reported as failed
    // although source and chapters are set.
    if (perPage == 0)
        return FALSE;
    const int pages = std::clamp(storedPages, 0, MenuPages::PagesNeeded(GetChapterCount(), perPage));
    for (int i = 0; i < pages; ++i)
        m_pages.push_back(std::make_unique<CDvdChapterMenuPage>(this, m_pDocument));
    // A stored count that is too low is made good here, since missing pages are added.
    RebuildChapterPages(FALSE, FALSE);
    for (int i = 0; i < GetChapterCount(); ++i) {
        CDvdMenuPage* page = m_chapters[static_cast<size_t>(i)]->GetMenuPage();
        if (page == nullptr)
            return FALSE;
        page->UpdateButtons(i, MENU_UPDATE_ALL, FALSE);
    }
    return TRUE;
}

// Expects m_pSource to be set and m_chapters to be empty. Stored chapters, with their labels and
// fonts, are kept if they match the source in number and in frame; otherwise plain ones are made
// from the source.
void CDvdMenuTitleInfo::ReadChapters(CIniArchive& archive, int storedCount)
{
    const CString section = archive.GetSection();
    DWORD frames[kMaxChapters] {};
    const int count = std::clamp(m_pSource->GetChapterFrames(frames), 0, kMaxChapters);
    // An editor timeline brings its own chapters; a file's are the file's
    // as long as they still stand where the source has them.
    if (!m_pSource->IsHostContent() && count == storedCount) {
        for (int i = 0; i < count; ++i) {
            archive.SetSection(DwjSectionName(section, Numbered(u"DVDCHAPTER%d", i)));
            auto chapter = std::make_unique<CDvdMenuChapterInfo>(this, 0);
            chapter->ReadIni(archive);
            // One mismatch drops them all: stored frames 0, 300, 900 against 0, 310, 900 fail at
            // index 1, and the chapters are made anew below.
            if (chapter->m_dwFrame != frames[i]) {
                m_chapters.clear();
                break;
            }
            m_chapters.push_back(std::move(chapter));
        }
        archive.SetSection(section);
    }
    if (m_chapters.empty()) {
        for (int i = 0; i < count; ++i)
            m_chapters.push_back(std::make_unique<CDvdMenuChapterInfo>(this, frames[i]));
    }
}

DWORD CDvdMenuTitleInfo::SaveToBlob(CBlobStream* stream, BOOL write) const
{
    return CBlobStream::SaveRecord(stream, write, [&](CBlobStream& s) {
        s.WriteHeader(MENU_TITLE_RECORD_TAG, MENU_RECORD_VERSION);
        s.WriteUInt(static_cast<DWORD>(GetChapterCount()));
        s.WriteUInt(static_cast<DWORD>(GetChapterMenuPageCount()));
        s.WriteString(m_pSource != nullptr ? SourceText(*m_pSource) : CString());
        // The flag tells a title without a source from one whose source text is empty, and says
        // whether a parameter record follows.
        s.WriteUInt(m_pSource != nullptr ? 1 : 0);
        if (m_pSource != nullptr)
            WriteChildRecord(s, m_pSource->GetWriteMovieParam(), write);
        // The number of child records must equal the counts written above, chapters before pages,
        // because ParseTitleRecord relies on both.
        for (const auto& chapter : m_chapters)
            WriteChildRecord(s, *chapter, write);
        for (const auto& page : m_pages)
            WriteChildRecord(s, *page, write);
    });
}

BOOL CDvdMenuTitleInfo::LoadFromBlob(CBlobStream* stream)
{
    if (stream == nullptr)
        return FALSE;
    if (MatchesLiveRecord(*this, *stream))
        return TRUE;
    // Parsing and making the new source come before any change, so an exception up to here leaves
    // the title as it was.
    CTitleRecord record = ParseTitleRecord(*stream, m_pDocument);
    std::unique_ptr<CPinoDocModel> source = CDvdMenuModel::CreateSourceModel(record.source);
    if (record.parameters != nullptr) {
        source->GetWriteMovieParam().LoadFromBlob(record.parameters.get(), source.get());
        source->SetModified(TRUE);
    }

    // Nothing can fail from here on. The items that showed the old source
    // show the new one.
    // A title still outside the model has only its own pages.
    m_pModel->ReplaceItemSource(m_pSource.get(), source.get());
    // The items must be switched while the old source still exists; the assignment below destroys
    // it. Moving the unique_ptr does not move the new source, so the pointers given out here stay
    // good.
    for (const auto& page : m_pages)
        page->ReplaceItemSource(m_pSource.get(), source.get());
    DeleteChapters();
    m_pSource = std::move(source);
    // The record holds frames alone, so the chapters start without a label or font of their own.
    for (const DWORD frame : record.chapterFrames)
        m_chapters.push_back(std::make_unique<CDvdMenuChapterInfo>(this, frame));
    // The function passed in makes a chapter page tied to this title wherever RestorePages needs a
    // new one.
    RestorePages(m_pages, record.pages, [this] { return std::make_unique<CDvdChapterMenuPage>(this, m_pDocument); });
    for (const auto& page : m_pages)
        page->UpdateItems(FALSE, FALSE, FALSE);
    return TRUE;
}
