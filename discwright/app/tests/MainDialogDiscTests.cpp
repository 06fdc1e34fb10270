// The main dialog's disc commands on the real dialog and document: the
// one-movie projects of editor contents from the editor peer, and the
// disc write under the write progress dialog with a recorder double that
// gives every result a file drive cannot.

#include "discwright/app/CDiscwrightApp.h"
#include "discwright/app/CDlgDVDMenu.h"
#include "discwright/engine/CDVDDriveWorker.h"
#include "discwright/engine/CDVDMenuWritePage.h"
#include "discwright/engine/CPinoDocModel.h"
#include "discwright/engine/HostLink.h"
#include "discwright/engine/HostWorkFolder.h"
#include "discwright/common/KeyHookState.h"
#include "discwright/menu/tests/LabelPeerTesting.h"
#include "discwright/menu/CDvdMenuStyleManager.h"
#include "discwright/menu/tests/MenuModelFixture.h"
#include "makerlibs/scribewell/Scribewell.h"
#include "makerlibs/vekserializer/VekSerializer.h"
#include "peers/kavel/EditorPeer.h"
#include "platform/testing/TempDir.h"
#include "platform/ui/AppProfile.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Focus.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/tests/UserInput.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string Narrow(const CString& text)
{
    std::string out;
    text.ToUtf8(out);
    return out;
}

CString Wide(const std::string& text)
{
    CString out;
    CString::FromUtf8(text, out);
    return out;
}

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> BoxTexts()
{
    std::vector<std::string> texts;
    for (const CMessageBoxRecord& box : CHeadlessMessageBoxes::Take())
        texts.push_back(Narrow(box.text));
    return texts;
}

// The recorder double: what each write was handed, and the answers a test
// sets. It calls back at once and returns at once.
struct CRecorderDouble {
    struct CWrite {
        BOOL burning;
        BOOL relativeFrames;
        DWORD testWrite;
        DWORD speed;
        std::string folder;
        std::string label;
        std::vector<BOOL> answers;
    };
    std::mutex lock;
    std::vector<CWrite> writes;
    std::vector<DWORD> results; // one per write, the last repeated
    DWORD needed { 0 };
    DWORD free { 0 };
    DrErrorRecord error;
    // Set: the write waits until the UI thread has looked at the model.
    std::atomic<bool> hold { false };
    std::atomic<bool> released { false };
};
CRecorderDouble* g_recorder = nullptr;

DWORD BurnDouble(DRHANDLE, const BurnParams* params, LPCSTR folder, LPCSTR label, DrProgressCallback callback,
    void* context)
{
    for (int waited = 0; g_recorder->hold && !g_recorder->released && waited < 500; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    CRecorderDouble::CWrite write { g_bBurning, g_bRelativeFrames, params->testWrite, params->writeSpeed, folder, label, {} };
    DrProgress first { 0, 0 };
    DrProgress writing { 5, 10 };
    write.answers.push_back(callback(0, &first, context));
    write.answers.push_back(callback(4, &writing, context));
    const std::lock_guard guard(g_recorder->lock);
    g_recorder->writes.push_back(write);
    const size_t n = g_recorder->writes.size() - 1;
    return g_recorder->results.empty() ? 0 : g_recorder->results[std::min(n, g_recorder->results.size() - 1)];
}

DWORD CheckSizeDouble(DRHANDLE, LPCSTR, DWORD* needed, DWORD* free)
{
    *needed = g_recorder->needed;
    *free = g_recorder->free;
    return 0;
}

DWORD LastErrorDouble(DRHANDLE, DrErrorRecord* error)
{
    *error = g_recorder->error;
    return 0;
}

// The peer's content records: a name, chapters and the editor's file name.
CString Record(int id, const std::vector<DWORD>& chapters, const std::u16string& fileName)
{
    CString text = CString(u"Dummy: ContentName=\"") + EscapeRecordText(CString(u"Trip ") + Wide(std::to_string(id)))
        + u"\" Width=720 Height=480 fps=29.97 frame=900 inframe=0 outframe=899";
    for (DWORD frame : chapters)
        text += CString(u" Chapter=") + Wide(std::to_string(frame));
    text += CString(u" ID=\"0000000") + Wide(std::to_string(id)) + u"000000000000000000000000\" FileName=\""
        + EscapeRecordText(CString(fileName.c_str())) + u"\"";
    return text;
}

constexpr const char* kProjectHead = "[PROJECT]\nMAJORVERSION=3\nMINORVERSION=0\nDESCRIPTION=Plattwin Project "
                                     "File\nMOVIECOUNT=1\n[MOVIE0]\n";

class MainDialogDisc : public CMenuModelFixture {
protected:
    void SetUp() override
    {
        CMenuModelFixture::SetUp();
        s_environment->UseOwnProfile();
        ASSERT_TRUE(RegisterControlClasses());
        if (g_DvdMenuStyleManager.m_groups.empty())
            g_DvdMenuStyleManager.ScanStyleFolder(u"" SHIPPED_STYLE_FOLDER);
        m_output = s_environment->Folder() / "Überspielung";
        fs::create_directories(m_output);
        CAppProfile::Current().WriteProfileString(u"Profiles", u"DVDOutputFolder", WidePath(m_output));
        g_recorder = &m_recorder;
        m_dialog = std::make_unique<CDlgDVDMenu>();
        ASSERT_TRUE(m_dialog->Create(IDD_DVD_MENU, nullptr));
        ASSERT_FALSE(m_dialog->CanvasFailed());
        Doc().GetModel().SetStyle(Style(u"Ocean_Grid.style"), FALSE);
        user::PumpAsProgram();
        CHeadlessMessageBoxes::Take();
    }
    void TearDown() override
    {
        m_dialog.reset();
        user::PumpAsProgram();
        g_recorder = nullptr;
        ResetWorkFolderState();
    }

    CDvdMenuDocument& Doc() { return m_dialog->m_Doc; }
    // The model's snapshot bytes.
    std::vector<BYTE> Model()
    {
        CBlobStream blob(TRUE);
        Doc().GetModel().SaveToBlob(&blob, TRUE);
        return std::vector<BYTE>(blob.GetData(), blob.GetData() + blob.GetSize());
    }

    // The Write page on the recorder double (the drive calls are
    // Scribewell's, with no drive declared).
    CDVDMenuWritePage& UseRecorderDouble()
    {
        m_library.Initialize = &DR_Initialize;
        m_library.Terminate = &DR_Terminate;
        m_library.GetDriveCount = &DR_GetDriveCount;
        m_library.GetDriveInfo = &DR_GetDriveInfo;
        m_library.OpenRecHandle = &DR_OpenRecHandle;
        m_library.CloseRecHandle = &DR_CloseRecHandle;
        m_library.TestReady = &DR_TestReady;
        m_library.GetDiscInfo = &DR_GetDiscInfo;
        m_library.GetWriteSpeedCaps = &DR_GetWriteSpeedCaps;
        m_library.EraseDisc = &DR_EraseDisc;
        m_library.EjectMedia = &DR_EjectMedia;
        m_library.BurnVideoTsFolder = &BurnDouble;
        m_library.CheckVideoTsFolderSize = &CheckSizeDouble;
        m_library.GetLastError = &LastErrorDouble;
        m_dialog->m_pWritePage = std::make_unique<CDVDMenuWritePage>(m_dialog.get(), &m_library);
        m_dialog->m_pWritePage->m_bEmbedded = TRUE;
        EXPECT_TRUE(m_dialog->m_pWritePage->Create(IDD_DVD_MENU_WRITE, m_dialog.get()));
        user::PumpAsProgram();
        CHeadlessMessageBoxes::Take();
        return *m_dialog->m_pWritePage;
    }

    BOOL Burn(BOOL sizeRetry = FALSE, BOOL testWrite = FALSE, DWORD* needed = nullptr, DWORD* free = nullptr)
    {
        DWORD n = 0, f = 0;
        return m_dialog->BurnVideoTsFolder(m_dialog->m_pWritePage.get(), sizeRetry, needed ? needed : &n, testWrite,
            free ? free : &f);
    }

    std::unique_ptr<CDlgDVDMenu> m_dialog;
    CScribewellLibrary m_library;
    CRecorderDouble m_recorder;
    fs::path m_output;
};

// The editor's side for the one-movie projects.
class MainDialogMovieProjects : public MainDialogDisc {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_peer.Start());
        ASSERT_TRUE(m_peer.WaitReady());
        MainDialogDisc::SetUp();
        // A folder with a "." in its name holds the work folder.
        m_base = s_environment->Folder() / "a.b";
        fs::create_directories(m_base);
        SetWorkFolder(WidePath(m_base), FALSE, FALSE, FALSE);
        m_work = fs::path(Narrow(GetWorkFolder()));
    }
    void AddContent(int id, const std::vector<DWORD>& chapters, const std::u16string& fileName)
    {
        Doc().GetModel().AddTitle(Doc().AddTitleFromFile(Record(id, chapters, fileName)));
    }

    CEditorPeer m_peer;
    fs::path m_base;
    fs::path m_work;
};

TEST_F(MainDialogMovieProjects, EachExportGetsItsProjectBesideIt)
{
    AddTitles(Doc().GetModel(), 1);
    AddContent(1, { 0, 100, 200 }, u"clip1.mpg");
    AddContent(2, {}, u"clip");
    ASSERT_TRUE(m_dialog->WriteMovieProjectFile(TRUE));
    EXPECT_TRUE(m_peer.WaitRequest(2).has_value()); // the exports asked for
    // The editor's exports.
    for (const char* name : { "clip1.mpg", "clip" })
        fs::copy_file(*s_movie, m_work / name);
    ASSERT_TRUE(m_dialog->WriteMovieProjectFile(FALSE));
    EXPECT_FALSE(m_dialog->ProjectFilesFailed());
    EXPECT_EQ(BoxTexts(), std::vector<std::string> {});

    EXPECT_EQ(ReadAll(m_work / "clip1.dwj"), std::string(kProjectHead) + "PATHNAME=clip1.mpg\nCHAPTERCOUNT=3\n"
            + "[MOVIE0_CHAPTER0]\nFRAME=0\n[MOVIE0_CHAPTER1]\nFRAME=100\n[MOVIE0_CHAPTER2]\nFRAME=200\n");
    // A name without "." gains ".dwj", though the folder above has one.
    const std::string plain = ReadAll(m_work / "clip.dwj");
    EXPECT_EQ(plain, std::string(kProjectHead) + "PATHNAME=clip\nCHAPTERCOUNT=0\n");
    EXPECT_FALSE(fs::exists(s_environment->Folder() / "a.dwj"));
}

TEST_F(MainDialogMovieProjects, TheProjectPathTakesTheDotOfTheFileNameOnly)
{
    struct Case {
        const char16_t* path;
        const char16_t* project;
    };
    const Case cases[] = {
        { u"/w/clip.mpg", u"/w/clip.dwj" },
        { u"/w/clip.x.mpg", u"/w/clip.x.dwj" },
        { u"/a.b/clip", u"/a.b/clip.dwj" },
        { u"C:\\a.b\\clip", u"C:\\a.b\\clip.dwj" },
        { u"clip", u"clip.dwj" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Narrow(MovieProjectPath(c.path)), Narrow(c.project));
    // No chapters: the text ends with the count.
    EXPECT_EQ(Narrow(FormatMovieProjectText(u"m.mpg", 0, {})),
        std::string(kProjectHead) + "PATHNAME=m.mpg\nCHAPTERCOUNT=0\n");
    // A chapter without a frame in the list gets 0.
    EXPECT_EQ(Narrow(FormatMovieProjectText(u"m", 2, { 30 })), std::string(kProjectHead)
            + "PATHNAME=m\nCHAPTERCOUNT=2\n[MOVIE0_CHAPTER0]\nFRAME=30\n[MOVIE0_CHAPTER1]\nFRAME=0\n");
}

TEST_F(MainDialogMovieProjects, ANameOrAFileThatCannotBeUsedFailsTheBuild)
{
    // No timeline title: nothing to export, no project.
    AddTitles(Doc().GetModel(), 1);
    EXPECT_FALSE(m_dialog->WriteMovieProjectFile(TRUE));
    EXPECT_FALSE(m_dialog->ProjectFilesFailed());

    // A name that leaves the work folder.
    AddContent(3, { 0 }, u"../x.mpg");
    ASSERT_TRUE(m_dialog->WriteMovieProjectFile(TRUE));
    EXPECT_FALSE(m_dialog->WriteMovieProjectFile(FALSE));
    EXPECT_TRUE(m_dialog->ProjectFilesFailed());
    EXPECT_EQ(BoxTexts(), std::vector<std::string> { "The editor's output file name of \"Trip 3\" cannot be used." });
    EXPECT_FALSE(fs::exists(m_base / "x.dwj"));
    EXPECT_FALSE(fs::exists(m_work.parent_path() / "x.dwj"));

    // A project that cannot be created: the failure once, with its path.
    Doc().GetModel().RemoveTitle(1);
    AddContent(4, { 0 }, u"busy.mpg");
    fs::create_directories(m_work / "busy.dwj");
    ASSERT_TRUE(m_dialog->WriteMovieProjectFile(TRUE));
    EXPECT_FALSE(m_dialog->ProjectFilesFailed());
    EXPECT_FALSE(m_dialog->WriteMovieProjectFile(FALSE));
    EXPECT_TRUE(m_dialog->ProjectFilesFailed());
    EXPECT_EQ(BoxTexts(),
        std::vector<std::string> { "Failed to save output file.\n\nFile name : " + (m_work / "busy.dwj").string() });

    // An export that is not there: reported, and the build ends.
    fs::remove(m_work / "busy.dwj");
    ASSERT_TRUE(m_dialog->WriteMovieProjectFile(TRUE));
    EXPECT_FALSE(m_dialog->WriteMovieProjectFile(FALSE));
    EXPECT_TRUE(m_dialog->ProjectFilesFailed());
    EXPECT_EQ(BoxTexts().size(), 1u);
}

TEST_F(MainDialogDisc, EachResultShowsItsText)
{
    UseRecorderDouble();
    m_recorder.error.recorded = 1;
    m_recorder.error.code[0] = 7;
    m_recorder.error.code[2] = 5;
    std::strcpy(m_recorder.error.description, "Input/output error");
    const std::string details = "\nCode = 07:00:05, Description = Input/output error";
    const std::vector<std::pair<DWORD, std::string>> cases = {
        { 0x10000, "" },
        { 2, "This media is not blank." },
        { 3, "This media does not have enough disk space." },
        { 4, "The drive is not found." },
        { 5, "The file is not found." },
        { 6, "This media has bad disk" },
        { 10, "Process has been cancelled." },
        { 1, "Other error." + details },
        { 7, "Other error." + details },
        { 8, "Other error." + details },
        { 9, "Other error." + details },
        { 0x20000 | 13, "Other error." + details },
        { 11, "Other error.\nCode = 11" },
        { 12, "Other error.\nCode = 12" },
        { 14, "Other error.\nCode = 14" },
    };
    for (const auto& [code, text] : cases) {
        m_recorder.results = { code };
        EXPECT_EQ(Burn(), (code & 0xFFFF) == 0) << code;
        EXPECT_EQ(BoxTexts(), text.empty() ? std::vector<std::string> {} : std::vector<std::string> { text }) << code;
    }
    // No error recorded.
    m_recorder.error.recorded = 0;
    m_recorder.results = { 1 };
    EXPECT_FALSE(Burn());
    EXPECT_EQ(BoxTexts(), std::vector<std::string> { "Other error.\nError Success" });
}

TEST_F(MainDialogDisc, NotEnoughSpaceDeliversTheSizesOnlyWhenTheyTellOfIt)
{
    UseRecorderDouble();
    m_recorder.results = { DR_RESULT_NO_SPACE };
    struct Case {
        BOOL retry;
        DWORD needed, free;
        bool delivered;
    };
    const Case cases[] = {
        { TRUE, 5000, 4700, true },
        { TRUE, 0, 4700, false },
        { TRUE, 5000, 0, false },
        { TRUE, 4700, 4700, false },
        { FALSE, 5000, 4700, false },
    };
    for (const Case& c : cases) {
        m_recorder.needed = c.needed;
        m_recorder.free = c.free;
        DWORD needed = 1, free = 1;
        EXPECT_FALSE(Burn(c.retry, FALSE, &needed, &free));
        EXPECT_EQ(needed, c.delivered ? c.needed : 1u);
        EXPECT_EQ(free, c.delivered ? c.free : 1u);
        EXPECT_EQ(BoxTexts(), c.delivered ? std::vector<std::string> {}
                                          : std::vector<std::string> { "This media does not have enough disk space." });
    }
}

TEST_F(MainDialogDisc, TheRecorderGetsTheFolderAndLabelUnchangedAndIsNeverCancelled)
{
    CDVDMenuWritePage& page = UseRecorderDouble();
    page.m_strVolumeLabel = u"HOLIDAY";
    page.m_dwWriteSpeed = 5540;
    ASSERT_TRUE(Burn(FALSE, TRUE));
    ASSERT_EQ(m_recorder.writes.size(), 1u);
    const CRecorderDouble::CWrite& write = m_recorder.writes[0];
    EXPECT_EQ(write.folder, (m_output / "DVD_Image" / "VIDEO_TS").string());
    EXPECT_EQ(write.label, "HOLIDAY");
    EXPECT_EQ(write.testWrite, 1u);
    EXPECT_EQ(write.speed, 5540u);
    // The reports came while the dialog was up: each answered "go on".
    EXPECT_EQ(write.answers, (std::vector<BOOL> { TRUE, TRUE }));
    EXPECT_EQ(m_dialog->m_pBurnThread, nullptr);
}

TEST_F(MainDialogDisc, WritingTheExistingImageTestWritesFirstWhereTheMediumAllows)
{
    CDVDMenuWritePage& page = UseRecorderDouble();
    Doc().SetImageOnly(TRUE); // -dvdimage: nothing is built
    page.m_bOnlyImage = FALSE;
    page.m_nTestWrite = 1;
    page.m_bMediaKnown = TRUE;
    struct Case {
        BOOL plus;
        std::vector<DWORD> results;
        std::vector<DWORD> testFlags;
        std::string box;
    };
    const Case cases[] = {
        { FALSE, { 0 }, { 1, 0 }, "DVD writing is finished." },
        { TRUE, { 0 }, { 0 }, "DVD writing is finished." },
        { FALSE, { 2 }, { 1 }, "This media is not blank." },
        { FALSE, { 0, 10 }, { 1, 0 }, "Process has been cancelled." },
    };
    for (const Case& c : cases) {
        page.m_bPlusMedium = c.plus;
        m_recorder.writes.clear();
        m_recorder.results = c.results;
        m_dialog->MakeDisc();
        std::vector<DWORD> flags;
        for (const auto& write : m_recorder.writes)
            flags.push_back(write.testWrite);
        EXPECT_EQ(flags, c.testFlags);
        EXPECT_EQ(BoxTexts(), std::vector<std::string> { c.box });
        EXPECT_EQ(m_dialog->m_bWriting, 0);
    }
    // Only the image asked for: built or not, nothing is written.
    page.m_bOnlyImage = TRUE;
    m_recorder.writes.clear();
    m_dialog->MakeDisc();
    EXPECT_TRUE(m_recorder.writes.empty());
    EXPECT_EQ(BoxTexts(), std::vector<std::string> { "Encoding is finished." });
}

TEST_F(MainDialogDisc, TheRetryScalesTheBitrateByTheFreeShare)
{
    AddTitles(Doc().GetModel(), 1);
    CWriteMovieParam& parameters = Doc().GetModel().GetTitle(0)->GetSourceModel()->GetWriteMovieParam();
    Doc().SetEncodeBitrate(1.0, 0);
    const LONG full = parameters.m_video.bitrate;
    ASSERT_GT(full, 3000000);
    EXPECT_FALSE(m_dialog->ScaleEncodeBitrate(4000, 4700));
    EXPECT_FALSE(m_dialog->ScaleEncodeBitrate(5000, 0));
    EXPECT_EQ(parameters.m_video.bitrate, full);
    // 4700 x 100 / 5000 = 94, less 2.
    ASSERT_TRUE(m_dialog->ScaleEncodeBitrate(5000, 4700));
    EXPECT_EQ(parameters.m_video.bitrate, full / 100000 * 92000);
    // At the floor nothing can be lowered: the retry is refused rather
    // than building the same image again.
    Doc().SetEncodeBitrate(0.1, 0);
    ASSERT_EQ(parameters.m_video.bitrate, kMinEncodeBitrate);
    EXPECT_FALSE(m_dialog->ScaleEncodeBitrate(10000, 4000));
    EXPECT_EQ(parameters.m_video.bitrate, kMinEncodeBitrate);
}

// The Burn button on the Write page over the recorder double, writing an
// existing image (nothing is built).
class MainDialogBurn : public MainDialogDisc {
protected:
    void SetUp() override
    {
        MainDialogDisc::SetUp();
        AddTitles(Doc().GetModel(), 2);
        UseRecorderDouble().ShowWindow(SW_HIDE);
        Doc().SetImageOnly(TRUE);
        m_dialog->m_nPage = DVDMENU_PAGE_WRITE;
        CHeadlessMessageBoxes::Take();
    }
    // The Write page stays out of sight: shown with an image only, it would
    // ask for the image folder.
    void PressEnterOn(HWND control)
    {
        SetFocus(control);
        m_dialog->SendMessage(WM_COMMAND, IDOK, 0);
        m_dialog->m_nPage = DVDMENU_PAGE_START;
        user::PumpAsProgram();
        m_dialog->m_nPage = DVDMENU_PAGE_WRITE;
    }
};

TEST_F(MainDialogBurn, OnlyTheFocusedBurnButtonBurnsAndEverythingIsBackAfterwards)
{
    const std::vector<BYTE> before = Model();
    PressEnterOn(m_dialog->m_media);
    EXPECT_TRUE(m_recorder.writes.empty());
    EXPECT_EQ(m_dialog->m_BurnBlob.GetSize(), 0u);
    // On another page the button does nothing either.
    m_dialog->m_nPage = DVDMENU_PAGE_STYLE;
    SetFocus(m_dialog->m_burn);
    m_dialog->SendMessage(WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(m_recorder.writes.empty());

    m_dialog->m_nPage = DVDMENU_PAGE_WRITE;
    m_recorder.results = { 0 };
    PressEnterOn(m_dialog->m_burn);
    ASSERT_EQ(m_recorder.writes.size(), 1u);
    // While the disc was made: frames held synchronous and relative.
    EXPECT_TRUE(m_recorder.writes[0].burning);
    EXPECT_TRUE(m_recorder.writes[0].relativeFrames);
    EXPECT_EQ(BoxTexts(), std::vector<std::string> { "DVD writing is finished." });
    EXPECT_FALSE(g_bBurning);
    EXPECT_FALSE(g_bRelativeFrames);
    EXPECT_TRUE(g_bHookEnabled);
    EXPECT_EQ(m_dialog->m_bBusy, 0);
    EXPECT_EQ(Model(), before);
    EXPECT_GT(m_dialog->m_BurnBlob.GetSize(), 0u);
    EXPECT_TRUE(m_dialog->m_pWritePage->m_bDriveTimerRunning);
}

// Burn pressed again while the disc is written (the user's Enter under
// the progress or the finished box) starts nothing and lets none of the
// burn's holds go: a project a second start hands over meanwhile opens
// once the burn is done, and stays.
TEST_F(MainDialogBurn, ABurnPressedWhileOneRunsStartsNothing)
{
    struct CNested {
        CDlgDVDMenu* dialog { nullptr };
        std::vector<BYTE> record;
        bool pressed { false };
        bool stillBurning { false };
        int titlesAfterForwarding { -1 };
    };
    static CNested s_nested;
    s_nested = CNested {};
    s_nested.dialog = m_dialog.get();
    // A one-title project for the second start.
    CDvdMenuModel& model = Doc().GetModel();
    const fs::path one = m_output / "one.qmp";
    model.RemoveTitle(1);
    model.SaveProject(WidePath(one));
    AddTitles(model, 1);
    ASSERT_EQ(model.GetTitleCount(), 2);
    const std::u16string path = WidePath(one).GetString();
    const DWORD count = 1;
    s_nested.record.assign(reinterpret_cast<const BYTE*>(&count), reinterpret_cast<const BYTE*>(&count) + 4);
    s_nested.record.insert(s_nested.record.end(), reinterpret_cast<const BYTE*>(path.c_str()),
        reinterpret_cast<const BYTE*>(path.c_str()) + 2 * (path.size() + 1));
    s_nested.record.insert(s_nested.record.end(), { 0, 0 });
    const auto pressAgain = [](HWND, UINT, UINT_PTR, DWORD) {
        if (!g_bBurning || s_nested.dialog == nullptr || s_nested.pressed)
            return;
        s_nested.pressed = true;
        CDlgDVDMenu& dialog = *s_nested.dialog;
        const int page = dialog.m_nPage;
        dialog.m_nPage = DVDMENU_PAGE_WRITE;
        ::SetFocus(dialog.m_burn.GetSafeHwnd());
        dialog.SendMessage(WM_COMMAND, IDOK, 0);
        dialog.m_nPage = page;
        s_nested.stillBurning = g_bBurning != FALSE && !g_bHookEnabled;
        COPYDATASTRUCT data { COPYDATA_COMMAND_LINE, static_cast<DWORD>(s_nested.record.size()), s_nested.record.data() };
        dialog.SendMessage(WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
        s_nested.titlesAfterForwarding = dialog.m_Doc.GetModel().GetTitleCount();
        // The Write page stays out of sight when the dialog lays out again.
        dialog.m_nPage = DVDMENU_PAGE_START;
        g_recorder->released = true;
    };
    m_recorder.results = { 0 };
    m_recorder.hold = true;
    m_dialog->m_pWritePage->KillTimer(WRITE_TIMER_IMAGE_BROWSE);
    m_dialog->SetTimer(0x71D, 20, pressAgain);
    SetFocus(m_dialog->m_burn);
    m_dialog->SendMessage(WM_COMMAND, IDOK, 0);
    m_dialog->KillTimer(0x71D);
    m_dialog->m_nPage = DVDMENU_PAGE_START;
    user::PumpAsProgram();
    ASSERT_TRUE(s_nested.pressed);
    EXPECT_TRUE(s_nested.stillBurning);
    EXPECT_EQ(m_recorder.writes.size(), 1u);
    EXPECT_EQ(BoxTexts(), std::vector<std::string> { "DVD writing is finished." });
    EXPECT_FALSE(g_bBurning);
    EXPECT_EQ(s_nested.titlesAfterForwarding, 2) << "opened during the burn";
    EXPECT_TRUE(user::PumpUntil([&] { return model.GetTitleCount() == 1; }, 60000));
    user::PumpAsProgram();
    EXPECT_EQ(model.GetTitleCount(), 1) << "the forwarded project did not stay";
    EXPECT_EQ(m_dialog->m_Doc.GetProjectPath(), WidePath(one));
    // The next Burn runs again.
    m_dialog->m_nPage = DVDMENU_PAGE_WRITE;
    m_recorder.hold = false;
    PressEnterOn(m_dialog->m_burn);
    EXPECT_EQ(m_recorder.writes.size(), 2u);
}

TEST_F(MainDialogBurn, TheLabelProgramIsOfferedWhenItIsRegistered)
{
    CTempDir temp;
    setenv("SUITE_MACHINE_REGISTRY", (temp.Path() / "machine.db").c_str(), 1);
    setenv("LABEL_PEER_RECORD", (temp.Path() / "record.txt").c_str(), 1);
    setenv("XDG_DOCUMENTS_DIR", temp.Path().c_str(), 1);
    struct CRestore {
        ~CRestore()
        {
            s_environment->UseOwnProfile();
            unsetenv("LABEL_PEER_RECORD");
            unsetenv("XDG_DOCUMENTS_DIR");
        }
    } restore;
    // The parameter file is written through the serializer module.
    RegisterVekSerializerModule();
    // No titles: the disc command ends at once, the question still follows.
    Doc().SetImageOnly(FALSE);
    while (Doc().GetModel().GetTitleCount() > 0)
        Doc().GetModel().RemoveTitle(0);
    // Without the program no question.
    PressEnterOn(m_dialog->m_burn);
    EXPECT_EQ(BoxTexts(), std::vector<std::string> {});

    const fs::path peer = temp.Path() / "Label Program" / "LABELMINT.EXE";
    fs::create_directories(peer.parent_path());
    fs::copy_file(LABEL_PEER_PATH, peer);
    ASSERT_EQ(RunAndWait({ peer.string(), "--register", "machine", "100" }), 0);
    const std::vector<std::string> asked { "Do you make a label?" };
    CHeadlessMessageBoxes::QueueAnswer(IDNO);
    PressEnterOn(m_dialog->m_burn);
    EXPECT_EQ(BoxTexts(), asked);
    // A settle time: a label program not started leaves no event to wait
    // for (the Yes below shows the record does come when it is started).
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(fs::exists(temp.Path() / "record.txt")) << "No starts nothing";

    CHeadlessMessageBoxes::QueueAnswer(IDYES);
    PressEnterOn(m_dialog->m_burn);
    EXPECT_EQ(BoxTexts(), asked);
    const std::string param = Narrow(m_dialog->m_LabelLink.GetParamFilePath());
    ASSERT_FALSE(param.empty());
    EXPECT_TRUE(fs::exists(param));
    const std::string record = ReadWhenDone(temp.Path() / "record.txt");
    EXPECT_EQ(record.rfind("arg /KAVEL/" + param + "\n", 0), 0u) << record;
}

// What the UI thread saw while the disc was written.
struct CBurnSeen {
    bool burning { false };
    bool relative { false };
    std::vector<DWORD> chapters;
    std::vector<LONG> thumbnails;
    LONG pending { -1 };
};

// The Burn button over editor contents whose in point is not 0.
class MainDialogBurnEditor : public MainDialogMovieProjects {
protected:
    static std::string ContentRecord(const char* chapters)
    {
        return std::string("Dummy: ContentName=\"Trip\" Width=720 Height=480 fps=29.97 frame=900 inframe=300 "
                           "outframe=899 ")
            + chapters + " ID=\"" + kId + "\" FileName=\"trip.mpg\"";
    }
    static std::vector<DWORD> Chapters(const CDvdMenuModel& model)
    {
        std::vector<DWORD> frames;
        const CDvdMenuTitleInfo* title = model.GetTitleCount() > 0 ? model.GetTitle(0) : nullptr;
        for (int c = 0; title != nullptr && c < title->GetChapterCount(); ++c)
            frames.push_back(title->GetChapter(c)->m_dwFrame);
        return frames;
    }
    // The chosen thumbnail frames of the title menu's items.
    static std::vector<LONG> Thumbnails(const CDvdMenuModel& model)
    {
        std::vector<LONG> frames;
        for (int p = 0; p < model.GetTitleMenuPageCount(); ++p)
            if (const CDvdMenuPage* page = model.GetPage(-1, p))
                for (int i = 0; i < page->GetItemList().GetCount(); ++i)
                    if (const CDvdMenuItem* item = page->GetItemList().GetAt(i);
                        item != nullptr && item->GetStoredThumbnailFrame() != -1)
                        frames.push_back(item->GetStoredThumbnailFrame());
        return frames;
    }

    static constexpr const char* kId = "0000000a000000000000000000000000";
    inline static CBurnSeen s_seen;
    inline static MainDialogBurnEditor* s_test = nullptr;

    static void WatchBurn(HWND, UINT, UINT_PTR, DWORD)
    {
        if (!g_bBurning || s_test == nullptr || g_recorder->released)
            return;
        CDvdMenuModel& model = s_test->Doc().GetModel();
        s_seen.burning = true;
        s_seen.relative = g_bRelativeFrames;
        DWORD frames[32] {};
        const int count = model.GetTitle(0)->GetSourceModel()->GetChapterFrames(frames);
        s_seen.chapters.assign(frames, frames + std::max(count, 0));
        s_seen.thumbnails = Thumbnails(model);
        // The editor moves a chapter and sends a frame picture meanwhile.
        const LONG pending = HostLinkFlags().PendingData;
        s_test->m_peer.Send(std::string("chapters ") + kId + " 400 450");
        s_test->m_peer.Send("contents-clear");
        s_test->m_peer.Send("content 1 " + ContentRecord("Chapter=300 Chapter=450 Chapter=500"));
        s_test->m_peer.Send("frames picture 8 4 0");
        std::vector<BYTE> data;
        SIZE size {};
        if (const CHostContent* content = model.GetTitle(0)->GetSourceModel()->GetHostContent())
            HostGetFrame(content->m_info.m_id, 20, 300, data, size, TRUE);
        s_test->m_peer.Sync();
        // A settle time after the frame's answer and the editor's sync: a
        // picture held back while burning leaves no event to wait for.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        s_seen.pending = HostLinkFlags().PendingData - pending;
        // The Write page stays out of sight when the dialog lays out again.
        s_test->m_dialog->m_nPage = DVDMENU_PAGE_START;
        g_recorder->released = true;
    }
    // The write waits until the Write page is out of sight, as above.
    static void KeepWritePageHidden(HWND, UINT, UINT_PTR, DWORD)
    {
        if (!g_bBurning || s_test == nullptr || g_recorder->released)
            return;
        s_test->m_dialog->m_nPage = DVDMENU_PAGE_START;
        g_recorder->released = true;
    }
};

TEST_F(MainDialogBurnEditor, TheDiscSeesFramesFromTheInPointAndTheUserGetsTheModelBack)
{
    m_peer.Send("content 1 " + ContentRecord("Chapter=300 Chapter=400 Chapter=500"));
    ASSERT_TRUE(m_peer.Sync());
    Doc().GetModel().AddTitle(Doc().AddTitleFromFile(Wide(ContentRecord("Chapter=300 Chapter=400 Chapter=500"))));
    AddTitles(Doc().GetModel(), 1);
    ASSERT_EQ(Chapters(Doc().GetModel()), (std::vector<DWORD> { 300, 400, 500 }));
    CDvdMenuModel& model = Doc().GetModel();
    const IPinoDocModel* source = model.GetTitle(0)->GetSourceModel();
    for (int p = 0; p < model.GetTitleMenuPageCount(); ++p)
        if (CDvdMenuPage* page = model.GetPage(-1, p))
            for (int i = 0; i < page->GetItemList().GetCount(); ++i)
                if (CDvdMenuItem* item = page->GetItemList().GetAt(i);
                    item != nullptr && (item->GetLinkedSource() == source || item->GetTitleSource() == source))
                    item->SetThumbnailFrame(350);
    ASSERT_FALSE(Thumbnails(model).empty());
    const std::vector<BYTE> before = Model();

    UseRecorderDouble().ShowWindow(SW_HIDE);
    Doc().SetImageOnly(TRUE);
    m_dialog->m_nPage = DVDMENU_PAGE_WRITE;
    CHeadlessMessageBoxes::Take();
    s_seen = CBurnSeen {};
    s_test = this;
    m_recorder.hold = true;
    // The Write page, shown again while the disc is written, would ask
    // for the image folder.
    m_dialog->m_pWritePage->KillTimer(WRITE_TIMER_IMAGE_BROWSE);
    m_dialog->SetTimer(0x71B, 20, &WatchBurn);
    SetFocus(m_dialog->m_burn);
    m_dialog->SendMessage(WM_COMMAND, IDOK, 0);
    m_dialog->KillTimer(0x71B);
    s_test = nullptr;
    ASSERT_EQ(m_recorder.writes.size(), 1u);
    ASSERT_TRUE(s_seen.burning);
    EXPECT_TRUE(s_seen.relative);
    EXPECT_EQ(s_seen.chapters, (std::vector<DWORD> { 0, 100, 200 }));
    EXPECT_EQ(s_seen.thumbnails, std::vector<LONG>(s_seen.thumbnails.size(), 50));
    EXPECT_FALSE(s_seen.thumbnails.empty());
    EXPECT_EQ(s_seen.pending, 0) << "a frame picture was posted while burning";
    // The user's model, absolute frames and all, with the chapter the
    // editor moved meanwhile.
    m_dialog->m_nPage = DVDMENU_PAGE_START;
    user::PumpAsProgram();
    EXPECT_NE(Model(), before);
    EXPECT_EQ(Doc().GetModel().GetTitleCount(), 2);
    EXPECT_EQ(Chapters(Doc().GetModel()), (std::vector<DWORD> { 300, 450, 500 }));
    EXPECT_EQ(Thumbnails(Doc().GetModel()), std::vector<LONG>(Thumbnails(Doc().GetModel()).size(), 350));
    EXPECT_FALSE(Thumbnails(Doc().GetModel()).empty());
    // Without a change in the editor the merge gives the user's model as it was.
    const std::vector<BYTE> merged = Model();
    m_recorder.released = false;
    s_test = this;
    m_dialog->m_pWritePage->KillTimer(WRITE_TIMER_IMAGE_BROWSE);
    m_dialog->SetTimer(0x71C, 20, &KeepWritePageHidden);
    m_dialog->m_nPage = DVDMENU_PAGE_WRITE;
    SetFocus(m_dialog->m_burn);
    m_dialog->SendMessage(WM_COMMAND, IDOK, 0);
    m_dialog->KillTimer(0x71C);
    s_test = nullptr;
    m_dialog->m_nPage = DVDMENU_PAGE_START;
    user::PumpAsProgram();
    EXPECT_EQ(m_recorder.writes.size(), 2u);
    EXPECT_EQ(Model(), merged);
}

TEST(DeleteFolderFiles, RemovesTheFilesAndTheFolderOnly)
{
    CTempDir temp;
    const fs::path folder = temp.Path() / "VIDEO_TS";
    fs::create_directories(folder / "inner");
    WriteWholeFile(folder / "VIDEO_TS.IFO", "x");
    DeleteFolderFiles(WidePath(folder));
    EXPECT_FALSE(fs::exists(folder / "VIDEO_TS.IFO"));
    EXPECT_TRUE(fs::exists(folder / "inner")); // a subfolder stays, and so does its folder
    fs::remove(folder / "inner");
    WriteWholeFile(folder / "VTS_01_0.IFO", "x");
    DeleteFolderFiles(WidePath(folder));
    EXPECT_FALSE(fs::exists(folder));
    DeleteFolderFiles(WidePath(folder)); // gone already: nothing happens
}

} // namespace
