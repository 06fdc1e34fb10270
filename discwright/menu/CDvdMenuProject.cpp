// The menu project file (.qmp): the style and its layout, the play options
// and menu switches, and per title its source, output parameters, chapters
// and button settings. Pages and buttons are derived again on opening.

#include "discwright/menu/CDvdMenuModel.h"
#include "discwright/menu/MenuProjectFileCheck.h"

#include "discwright/engine/CBlobStream.h"
#include "discwright/engine/CIniArchive.h"
#include "discwright/engine/CPinoDocModel.h"
#include "discwright/engine/EngineExceptions.h"
#include "platform/ui/CFileDialog.h"

#include <algorithm>
#include <memory>

namespace {

// Each value must match an entry in the string table, because it is loaded with LoadString or
// given to a CPinoException as its text.
enum ProjectText : UINT {
    IDS_SOURCE_NOT_FOUND = 11218,
    IDS_PROJECT_FILTER = 11216,
    IDS_OPEN_PROJECT = 11217,
    IDS_OPEN_MOVIE = 11215,
    IDS_MOVIE_FILES = 11373,
};

// These are written into each saved project. ReadProject accepts major 1 or 2 and does not compare
// the minor number, so a file marked 2.9 still opens.
constexpr int kProjectMajorVersion = 2;
constexpr int kProjectMinorVersion = 5;

CString Numbered(const char16_t* format, int number)
{
    CString name;
    name.Format(format, number);
    return name;
}

// A missing key gives the default, and any value other than 0 becomes TRUE, so 7 in the file is
// stored as 1.
BOOL ReadFlag(const CIniArchive& archive, LPCWSTR key, INT defaultValue)
{
    return archive.GetInt(key, defaultValue) != 0 ? TRUE : FALSE;
}

} // namespace

void CDvdMenuModel::SaveProject(const CString& path)
{
    if (!SaveIniFile(path, [this](CIniArchive& archive) { WriteProject(archive); }))
        ThrowPinoException(IDS_CANNOT_SAVE_MENU_PROJECT);
    // Path and modified flag change only once the file is written. After a failed save the model
    // still counts as modified and keeps its former path.
    m_strPath = path;
    m_bModified = FALSE;
}

void CDvdMenuModel::OpenProject(const CString& path)
{
    CPinoDocModel::CheckProjectPath(path);
    // Refused before anything is cleared: the open project stays.
    CheckMenuProjectFile(path);
    Clear();
    try {
        CIniArchive archive(path);
        ReadProject(archive);
    } catch (CException*) {
        // Titles may already have been added when the read fails, so the half-read project is
        // dropped before the exception goes on to the caller.
        Clear();
        throw;
    }
    m_strPath = path;
    m_bModified = FALSE;
}

void CDvdMenuModel::WriteProject(CIniArchive& archive) const
{
    // Section names are all built from the section current on entry, so it is kept here and set
    // again at the end.
    const CString base = archive.GetSection();
    archive.SetSection(DwjSectionName(base, u"DVD_PROJECT"));
    auto number = [&](LPCWSTR key, LONG value) { archive.WriteUInt(key, static_cast<DWORD>(value)); };
    number(u"MAJORVERSION", kProjectMajorVersion);
    number(u"MINORVERSION", kProjectMinorVersion);
    CString description;
    description.LoadString(IDS_MENU_PROJECT_DESCRIPTION);
    archive.WriteString(u"DESCRIPTION", description);
    if (m_pStyle != nullptr) {
        // Only the file name is stored, without a folder; ReadProject hands it to LoadStyleNamed.
        // Row and column are written for a grid style alone, since a fixed style has no layout to
        // choose.
        archive.WriteString(u"STYLE", GetFileNameOfPath(m_pStyle->GetPath()));
        if (!m_pStyle->IsFixed()) {
            number(u"ROW", m_pStyle->m_nRows);
            number(u"COLUMN", m_pStyle->m_nCols);
        }
    }
    if (!m_strBackground.IsEmpty())
        archive.WriteString(u"BACKGROUND", m_strBackground);
    number(u"FIRSTPLAY", m_nFirstPlay);
    number(u"NEXTPLAY", m_nNextPlay);
    number(u"LASTPLAY", m_nLastPlay);
    number(u"ENABLESUBBUTTON", m_bEnableSubButton);
    number(u"ENABLEMENU", m_bEnableMenu);
    number(u"AUTOENCODE", m_bAutoEncode);
    number(u"ENABLETITLEMENU", m_bEnableTitleMenu);
    number(u"ENABLECHAPTERMENU", m_bEnableChapterMenu);
    number(u"TITLECOUNT", GetTitleCount());
    number(u"MENUPAGECOUNT", GetTitleMenuPageCount());
    for (int i = 0; i < GetTitleCount(); ++i) {
        archive.SetSection(DwjSectionName(base, Numbered(u"DVDTITLE%d", i)));
        m_titles[static_cast<size_t>(i)]->WriteIni(archive);
    }
    // The page sections hold no keys, so they never reach the file.
    archive.SetSection(base);
}

void CDvdMenuModel::ReadProject(CIniArchive& archive)
{
    m_leftOutTitles.clear();
    const CString base = archive.GetSection();
    archive.SetSection(DwjSectionName(base, u"DVD_PROJECT"));
    // The default of -1 tells a missing key from a stored 0. A file without either number is no
    // menu project, while one with major 3 is a project of a version that is not supported.
    const int major = archive.GetInt(u"MAJORVERSION", -1);
    const int minor = archive.GetInt(u"MINORVERSION", -1);
    if (major < 0 || minor < 0)
        ThrowPinoException(IDS_NOT_DVD_MENU_PROJECT);
    if (major != 1 && major != 2)
        ThrowPinoException(IDS_DVD_MENU_PROJECT_VERSION);
    const CString styleName = archive.GetString(u"STYLE");
    if (styleName.IsEmpty())
        ThrowPinoException(IDS_NOT_DVD_MENU_PROJECT);
    // The file's background stays; the style's own is not taken over.
    m_pStyle = LoadStyleNamed(styleName);
    // The largest grid serves as the default, and SetButtonLayout limits what the file asks for.
    // With a maximum of 3 rows and 2 columns, ROW=5 and no COLUMN give 3 × 2. A fixed style skips
    // this.
    int rows = 0;
    int columns = 0;
    if (m_pStyle->GetMaxRowCol(rows, columns))
        m_pStyle->SetButtonLayout(archive.GetInt(u"ROW", rows), archive.GetInt(u"COLUMN", columns));

    m_strBackground = archive.GetString(u"BACKGROUND");
    if (m_pCanvas != nullptr)
        m_pCanvas->ReloadPageTextures();
    m_nFirstPlay = ReadFlag(archive, u"FIRSTPLAY", 0);
    m_nNextPlay = ReadFlag(archive, u"NEXTPLAY", 0);
    // Read as a number, not through ReadFlag, so that values other than 0 and 1 survive.
    m_nLastPlay = archive.GetInt(u"LASTPLAY", 0);
    m_bEnableSubButton = ReadFlag(archive, u"ENABLESUBBUTTON", 1);
    m_bEnableMenu = ReadFlag(archive, u"ENABLEMENU", 1);
    m_bAutoEncode = ReadFlag(archive, u"AUTOENCODE", 1);
    // Lumen mode keeps its own: chapter menus only.
    if (m_pDocument == nullptr || !m_pDocument->IsLumenMode()) {
        m_bEnableTitleMenu = ReadFlag(archive, u"ENABLETITLEMENU", 1);
        m_bEnableChapterMenu = ReadFlag(archive, u"ENABLECHAPTERMENU", 0);
    }
    // A damaged count cannot drive the loop: -5 becomes 0, and a huge number stops at the model's
    // limit.
    const int titles = std::clamp(archive.GetInt(u"TITLECOUNT", 0), 0, DVD_MENU_MAX_TITLES);
    SetMasterProjectName(archive.GetString(u"MASTERPROJECTNAME"));
    // LocateSourceFile fills and consults this map. Clearing it before and after the loop keeps
    // the folders the user points out to this one opening.
    m_fileNameMap.clear();

    for (int i = 0; i < titles; ++i) {
        archive.SetSection(DwjSectionName(base, Numbered(u"DVDTITLE%d", i)));
        // A title whose section is not there at all is left out unasked.
        if (!HasDwjKey(archive, u"PROJECT_FILENAME"))
            continue;
        // A title that cannot be had is left out and the others load; the
        // caller is told which and why, so that nothing goes unnoticed.
        const CString source = archive.GetString(u"PROJECT_FILENAME");
        auto title = std::make_unique<CDvdMenuTitleInfo>(m_pDocument, this);
        CString failure;
        // ReadIni can fail in two ways: FALSE becomes the text for a missing source, and an
        // exception supplies its own. The caught exception is deleted here because it goes no
        // further.
        try {
            if (!title->ReadIni(archive))
                failure = ExceptionText(std::make_unique<CPinoException>(IDS_SOURCE_NOT_FOUND, source).get());
        } catch (CException* e) {
            failure = ExceptionText(e);
            e->Delete();
        }
        if (!failure.IsEmpty()) {
            // The index is the title's number in the file, not its place in m_titles. If title 1
            // of 0, 1 and 2 fails, title 2 ends up at place 1.
            m_leftOutTitles.push_back(CLeftOutTitle { i, source, failure });
            continue;
        }
        // The title must be in the list before the pages are rebuilt, and its buttons are then
        // inserted under the last index, which is its own.
        m_titles.push_back(std::move(title));
        RebuildTitleMenuPages(FALSE, FALSE);
        InsertTitleButtons(GetTitleCount() - 1);
    }
    m_fileNameMap.clear();
    // MENUPAGECOUNT names page sections without keys: the pages are the
    // ones the titles need.
    RebuildTitleMenuPages(FALSE, FALSE);
    RefreshChapterNavigation();
    archive.SetSection(base);
}

// Tries the stored path and the folders already pointed out, then asks the user. On FALSE, path is
// left as it was.
BOOL CDvdMenuModel::LocateSourceFile(CIniArchive& archive, CString& path)
{
    CString found;
    if (FindStoredFile(path, archive.GetPath(), m_fileNameMap, found)) {
        path = found;
        return TRUE;
    }
    if (!AskToSearchForFile(path))
        return FALSE;
    const CString name = GetFileNameOfPath(path);
    // The length test keeps a bare ".qmp" from counting as a project; "a.qmp" does count, in upper
    // or lower case.
    const bool project = name.GetLength() > 4 && name.Right(4).CompareNoCase(u".qmp") == 0;
    CString filter;
    filter.LoadString(project ? IDS_PROJECT_FILTER : IDS_MOVIE_FILES);
    CString title;
    title.LoadString(project ? IDS_OPEN_PROJECT : IDS_OPEN_MOVIE);
    // A name that could reach elsewhere is not offered.
    const CString offered = IsBareFileName(name) ? name : CString();
    CFileDialog dialog(TRUE, nullptr, offered, OFN_FILEMUSTEXIST | OFN_HIDEREADONLY, filter);
    dialog.m_ofn.lpstrTitle = title;
    // The dialog structure holds only pointers to this string and the title, so both must live
    // until DoModal returns.
    const CString projectFolder = GetFolderOfPath(archive.GetPath());
    dialog.m_ofn.lpstrInitialDir = projectFolder;
    if (dialog.DoModal() != IDOK)
        return FALSE;
    const CString chosen = dialog.GetPathName();
    // Remembers where the old folder went, so that later files from the same folder can be found
    // without asking again. This must come before path is overwritten.
    if (!path.IsEmpty())
        m_fileNameMap[RelocationFolderKey(GetFolderOfPath(path))] = GetFolderOfPath(chosen);
    path = chosen;
    return TRUE;
}
