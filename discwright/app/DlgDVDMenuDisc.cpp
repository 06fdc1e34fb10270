// The main dialog's disc commands: the DVD-Video image built by the author
// under the build dialog, written by the recorder on a thread of its own
// under the write dialog, one rebuild at a lower bitrate when the disc is
// too small, the one-movie projects of the editor's exports, and the label
// program.

#include "discwright/app/CDlgDVDMenu.h"

#include "discwright/app/IDvdMenuCommandPage.h"
#include "discwright/common/AppMessageBox.h"
#include "discwright/engine/CDVDDriveWorker.h"
#include "discwright/engine/CDVDMenuWritePage.h"
#include "discwright/engine/CDVDWriteProgress.h"
#include "discwright/engine/CDvdvAuthor.h"
#include "discwright/engine/CDvdvProgressDialog.h"
#include "discwright/engine/EngineExceptions.h"
#include "discwright/engine/FileUtils.h"
#include "discwright/engine/HostContent.h"
#include "discwright/engine/HostWorkFolder.h"
#include "discwright/menu/CDvdMenuCanvas.h"
#include "platform/kernel/Files.h"
#include "platform/kernel/Threads.h"
#include "platform/net/CFile.h"
#include "platform/ui/CWinThread.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Messages.h"

#include <cstring>
#include <exception>
#include <string>

namespace {

constexpr UINT IDS_ENCODING_FINISHED = 11350;
constexpr UINT IDS_WRITING_FINISHED = 11351;
constexpr UINT IDS_SAVE_FAILED = 11319;
constexpr UINT IDS_OTHER_ERROR = 11394;
constexpr UINT IDS_BAD_EXPORT_NAME = 11396;
constexpr UINT IDS_UNCONVERTIBLE_TEXT = 11397;

constexpr int kWindowWaitSteps = 100;
constexpr DWORD kWindowWaitMs = 100;

// The message of each recorder result that has one of its own.
struct CResultText {
    DWORD code;
    UINT text;
};
constexpr CResultText kResultTexts[] = {
    { DR_RESULT_NOT_BLANK, 11388 },
    { DR_RESULT_NO_SPACE, 11389 },
    { DR_RESULT_NO_DRIVE, 11390 },
    { DR_RESULT_NO_FILE, 11391 },
    { DR_RESULT_BAD_MEDIUM, 11392 },
    { DR_RESULT_STOPPED, 11393 },
};
// The results whose details the recorder's error record tells.
constexpr DWORD kDetailedResults[] = { DR_RESULT_FAILED, DR_RESULT_WRITE_ERROR, DR_RESULT_READ_ERROR,
    DR_RESULT_BAD_PARAMETER, DR_RESULT_BUSY };

CString LoadText(UINT id)
{
    CString text;
    text.LoadString(id);
    return text;
}

CString FormatText(UINT id, const CString& argument)
{
    CString text;
    text.Format(LoadText(id), argument.GetString());
    return text;
}

void ShowExclamation(const CString& text) { ShowAppMessageBox(text, MB_ICONEXCLAMATION); }

// The failure of a build object: its own text, the error icon.
void ReportException(CException* e)
{
    e->ReportError(MB_ICONERROR);
    e->Delete();
}

void ReportException(const std::exception& e)
{
    CString text;
    if (!CString::FromUtf8(e.what(), text))
        text = LoadText(IDS_OTHER_ERROR);
    ShowAppMessageBox(text, MB_ICONERROR);
}

// The image folder's VIDEO_TS and AUDIO_TS removed: what a build that did
// not finish left there is no disc.
void DeleteImageFolders(const CString& imageFolder)
{
    DeleteFolderFiles(imageFolder + u"/VIDEO_TS");
    DeleteFolderFiles(imageFolder + u"/AUDIO_TS");
}

int NameStart(const CString& path) { return std::max(path.ReverseFind(u'/'), path.ReverseFind(u'\\')) + 1; }

// What the recorder's error record tells, after "Other error.".
CString ErrorDetails(const CScribewellLibrary* library, DRHANDLE recorder)
{
    DrErrorRecord record;
    if (library != nullptr && library->GetLastError != nullptr)
        library->GetLastError(recorder, &record);
    if (record.recorded == 0)
        return u"\nError Success";
    CString description;
    const std::string_view text(record.description, strnlen(record.description, sizeof(record.description)));
    if (!CString::FromUtf8(text, description))
        description.Empty(); // a text the recorder cannot have meant
    CString details;
    details.Format(u"\nCode = %02x:%02x:%02x, Description = %s", record.code[0], record.code[1], record.code[2],
        description.GetString());
    return details;
}

} // namespace

void CDlgDVDMenu::MakeDisc()
{
    CWaitCursor wait;
    const BOOL wasMakingDisc = m_bMakingDisc;
    m_bMakingDisc = TRUE;
    struct CMakingDiscEnd {
        BOOL& flag;
        BOOL before;
        ~CMakingDiscEnd() { flag = before; }
    } makingDiscEnd { m_bMakingDisc, wasMakingDisc };
    CDVDMenuWritePage* page = m_pWritePage.get();
    if (page == nullptr)
        return;
    try {
        // 1.
        if (!m_Doc.IsImageOnly()) {
            if (m_Doc.GetModel().GetTitleCount() == 0)
                return;
            if (m_bBusy == 0 && !page->PrepareWrite())
                return;
            if (auto* command = dynamic_cast<IDvdMenuCommandPage*>(m_pCommandPage.get()))
                command->StoreChoices();
            if (CDvdMenuCanvas* canvas = m_Doc.GetCanvas())
                canvas->m_bPageShown = TRUE; // the build renders the menu pages
            if (!CreateDiscImage())
                return;
        }
        // 2.
        if (page->m_bOnlyImage) {
            ShowAppMessageBoxId(IDS_ENCODING_FINISHED, 0);
            return;
        }
        // 3. A medium of the plus kind cannot be test-written.
        BOOL testWrite = page->m_nTestWrite != 0 && page->m_bMediaKnown && !page->m_bPlusMedium;
        BOOL sizeRetry = TRUE;
        DWORD needed = 0;
        DWORD free = 0;
        // 4.
        for (;;) {
            m_bWriting = 1;
            BOOL ok = FALSE;
            try {
                ok = BurnVideoTsFolder(page, sizeRetry, &needed, testWrite, &free);
            } catch (...) {
                m_bWriting = 0;
                throw;
            }
            m_bWriting = 0;
            if (ok && testWrite) {
                testWrite = FALSE;
                continue;
            }
            if (ok) {
                ShowAppMessageBoxId(IDS_WRITING_FINISHED, 0);
                return;
            }
            if (!sizeRetry || (m_nWriteResult & 0xFFFF) != DR_RESULT_NO_SPACE || free == 0)
                return;
            if (ScaleEncodeBitrate(needed, free)) {
                m_bBusy = 0;
                if (!CreateDiscImage())
                    return;
            }
            sizeRetry = FALSE;
        }
    } catch (CException* e) {
        ReportException(e);
    } catch (const std::exception& e) {
        ReportException(e);
    }
}

BOOL CDlgDVDMenu::CreateDiscImage()
{
    // 1.
    if (m_bBusy)
        return TRUE;
    CDVDMenuWritePage* page = m_pWritePage.get();
    if (page == nullptr)
        return FALSE;
    // 2. In Lumen mode the work folder of "-path" stays.
    if (!m_Doc.IsLumenMode())
        SetWorkFolder(page->GetOutputFolder(), FALSE, FALSE, FALSE);
    const CString imageFolder = page->GetImageFolder();
    m_bProjectFilesFailed = FALSE;
    BOOL built = FALSE;
    try {
        // 3.
        CDvdvAuthor author;
        m_Doc.GetModel().BuildDvdVideo(author);
        // 4.
        CDvdvProgressDialog dialog(&author, this);
        dialog.m_strOutputFolder = imageFolder;
        CreateFolderTree(imageFolder);
        // 5, 6.
        if (dialog.DoModal() == IDOK) {
            m_BuiltBlob.Free();
            m_Doc.GetModel().SaveToBlob(&m_BuiltBlob, TRUE);
            m_bBusy = 1;
            // Only this image's VIDEO_TS and AUDIO_TS are for the clean-up.
            MarkImageBuilt(imageFolder);
            built = TRUE;
        }
    } catch (CException* e) {
        ReportException(e);
    } catch (const std::exception& e) {
        ReportException(e);
    }
    // 7. After the dialog and the author are gone: no build writes there.
    if (!built)
        DeleteImageFolders(imageFolder);
    return built;
}

BOOL CDlgDVDMenu::BurnVideoTsFolder(CDVDMenuWritePage* page, BOOL sizeRetry, DWORD* neededSize, BOOL testWrite,
    DWORD* freeSize)
{
    // 1.
    CDVDWriteProgress dialog;
    DiscWriteRequest request;
    BurnParams params { testWrite ? 1u : 0u, page->m_dwWriteSpeed };
    request.recorder = page->GetRecorderHandle();
    request.params = &params;
    request.folder = page->GetImageFolder();
    request.label = page->m_strVolumeLabel;
    request.progress = &dialog;
    request.owner = this;
    request.library = page->GetRecorderLibrary();
    // 2.
    if (request.folder.Right(8) != u"VIDEO_TS")
        request.folder += u"/VIDEO_TS";
    // The recorder takes UTF-8; a text that has no such form is not handed on.
    std::string folder;
    std::string label;
    for (const CString* text : { &request.folder, &request.label }) {
        if (!text->ToUtf8(text == &request.folder ? folder : label)) {
            ShowExclamation(FormatText(IDS_UNCONVERTIBLE_TEXT, *text));
            return FALSE;
        }
    }
    // 3.
    dialog.m_nMode = testWrite ? DVD_WRITE_MODE_TEST : DVD_WRITE_MODE_WRITE;
    dialog.m_nRewritable = page->m_bRewritable;
    // 4. Only once the dialog's window exists: every report then has a
    // window to answer it and the end message somewhere to go.
    m_nWriteResult = 0;
    BOOL started = FALSE;
    dialog.m_startAction = [this, &request, &dialog, &started] {
        CWinThread* thread = AfxBeginThread(&BurnThreadProc, &request, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
        started = TRUE;
        if (thread == nullptr) {
            m_nWriteResult = DR_RESULT_FAILED;
            dialog.PostMessage(WM_WRITE_END);
            return;
        }
        m_pBurnThread = thread;
        thread->m_bAutoDelete = TRUE;
        thread->ResumeThread();
    };
    // 5.
    dialog.DoModal();
    m_pBurnThread = nullptr; // it deletes itself
    if (!started)
        m_nWriteResult = DR_RESULT_FAILED; // the dialog never came up: nothing was written
    // 6.
    const DWORD code = m_nWriteResult & 0xFFFF;
    if (code == DR_RESULT_SUCCESS)
        return TRUE;
    if (code == DR_RESULT_NO_SPACE && sizeRetry && request.library != nullptr
        && request.library->CheckVideoTsFolderSize != nullptr) {
        DWORD needed = 0;
        DWORD free = 0;
        request.library->CheckVideoTsFolderSize(request.recorder, folder.c_str(), &needed, &free);
        if (needed != 0 && free != 0 && needed > free) {
            *neededSize = needed;
            *freeSize = free;
            return FALSE;
        }
    }
    CString text;
    for (const CResultText& entry : kResultTexts)
        if (entry.code == code)
            text = LoadText(entry.text);
    if (text.IsEmpty()) {
        text = LoadText(IDS_OTHER_ERROR);
        if (std::find(std::begin(kDetailedResults), std::end(kDetailedResults), code) != std::end(kDetailedResults)) {
            text += ErrorDetails(request.library, request.recorder);
        } else {
            // A result the recorder does not document: at least its number.
            CString number;
            number.Format(u"\nCode = %u", static_cast<unsigned>(code));
            text += number;
        }
    }
    ShowExclamation(text);
    // 7.
    return FALSE;
}

BOOL CDlgDVDMenu::ScaleEncodeBitrate(LONGLONG needed, LONGLONG available)
{
    if (needed < available || available == 0)
        return FALSE;
    const float percent = static_cast<float>(available * 100 / needed - 2);
    return m_Doc.SetEncodeBitrate(static_cast<double>(percent) * 0.01, 0);
}

UINT BurnThreadProc(LPVOID parameter)
{
    const auto* request = static_cast<const DiscWriteRequest*>(parameter);
    // 1. Checked before the thread started; a text that fails here anyway
    // is not handed on.
    std::string label;
    std::string folder;
    DWORD result = DR_RESULT_BAD_PARAMETER;
    const CScribewellLibrary* library = request->library;
    if (request->label.ToUtf8(label) && request->folder.ToUtf8(folder)) {
        // 2.
        if (library == nullptr || library->BurnVideoTsFolder == nullptr)
            result = DR_RESULT_NO_DRIVE;
        else
            result = library->BurnVideoTsFolder(request->recorder, request->params, folder.c_str(), label.c_str(),
                &BurnProgressCallback, request->progress);
    }
    request->owner->m_nWriteResult = result;
    // 3. The thread starts once the window exists; the wait stays for a
    // caller that starts it earlier.
    HWND window = request->progress->GetSafeHwnd();
    for (int i = 0; window == nullptr && i < kWindowWaitSteps; ++i) {
        Sleep(kWindowWaitMs);
        window = request->progress->GetSafeHwnd();
    }
    // 4. Only to the dialog's window; after this the request may be gone.
    if (window != nullptr)
        PostMessageW(window, WM_WRITE_END, 0, 0);
    return 0;
}

void DeleteFolderFiles(CString folder)
{
    WIN32_FIND_DATAW found {};
    const CString pattern = folder + u"/*.*";
    HANDLE find = FindFirstFileW(pattern, &found);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            // Subfolders and the dot entries simply fail.
            DeleteFileW(folder + u"/" + found.cFileName);
        } while (FindNextFileW(find, &found));
        FindClose(find);
    }
    RemoveDirectoryW(folder);
}

CString MovieProjectPath(const CString& exportPath)
{
    // The "." is looked for in the file name only: one in a folder's name
    // would put the project elsewhere.
    const int start = NameStart(exportPath);
    const int dot = exportPath.ReverseFind(u'.');
    if (dot < start)
        return exportPath + u".dwj";
    return exportPath.Left(dot) + u".dwj";
}

CString FormatMovieProjectText(const CString& movieName, int chapterCount, const std::vector<DWORD>& frames)
{
    CString text;
    text.Format(u"[PROJECT]\nMAJORVERSION=3\nMINORVERSION=0\nDESCRIPTION=Plattwin Project File\nMOVIECOUNT=1\n"
                u"[MOVIE0]\nPATHNAME=%s\nCHAPTERCOUNT=%d\n",
        movieName.GetString(), chapterCount);
    for (int i = 0; i < chapterCount; ++i) {
        const LONG frame = static_cast<size_t>(i) < frames.size() ? static_cast<LONG>(frames[i]) : 0;
        CString chapter;
        chapter.Format(u"[MOVIE0_CHAPTER%d]\nFRAME=%d\n", i, static_cast<int>(frame));
        text += chapter;
    }
    return text;
}

BOOL CDlgDVDMenu::WriteMovieProjectFile(BOOL beforeExport)
{
    // 1.
    std::vector<CString> sources;
    m_Doc.GetSourceFiles(sources);
    // 2. The editor renders meanwhile; the canvas gives up its device.
    CDvdMenuCanvas* canvas = m_Doc.GetCanvas();
    if (beforeExport) {
        m_bProjectFilesFailed = FALSE;
        if (canvas != nullptr)
            canvas->m_renderer.ReleaseDevice();
    }
    // 3, 4.
    const BOOL any = m_Doc.RequestTimelineExports(beforeExport);
    if (!beforeExport || !any)
        RecreateCanvas();
    if (!any)
        return FALSE;
    // 5.
    if (beforeExport)
        return TRUE;
    // 6.
    m_Doc.RefreshTitleNames();
    for (const CString& source : sources) {
        const CHostContent content(source);
        if (!content.m_bEditorContent)
            continue;
        const CString path = MakeWorkFilePath(content);
        if (path.IsEmpty()) {
            // The editor's name is not a bare file name in the work folder.
            ShowExclamation(FormatText(IDS_BAD_EXPORT_NAME, content.m_info.m_strContentName));
            m_bProjectFilesFailed = TRUE;
            return FALSE;
        }
        const CString project = MovieProjectPath(path);
        std::vector<DWORD> frames;
        GetChapterFrames(content, frames);
        const CString text = FormatMovieProjectText(path.Mid(NameStart(path)), GetChapterCount(content), frames);
        std::string bytes;
        if (!text.ToUtf8(bytes)) {
            ShowExclamation(FormatText(IDS_UNCONVERTIBLE_TEXT, project));
            m_bProjectFilesFailed = TRUE;
            return FALSE;
        }
        try {
            CFile file(project, CFile::modeCreate | CFile::modeWrite);
            file.Write(bytes.data(), static_cast<UINT>(bytes.size()));
            file.Close();
        } catch (CFileException* e) {
            e->Delete();
            ShowExclamation(FormatText(IDS_SAVE_FAILED, project));
            m_bProjectFilesFailed = TRUE;
            return FALSE;
        }
        try {
            m_Doc.ReloadChaptersForMovie(path, source);
        } catch (CException* e) {
            // An export that cannot be opened: this build cannot go on,
            // and the dialog that called must still end.
            ReportException(e);
            m_bProjectFilesFailed = TRUE;
            return FALSE;
        }
    }
    // 7.
    return TRUE;
}

void CDlgDVDMenu::OnMakeLabel()
{
    if (m_LabelLink.WriteParamXml())
        m_LabelLink.Launch();
}
