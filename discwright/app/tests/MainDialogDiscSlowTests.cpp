// The main dialog makes discs end to end: movies made by ffmpeg become
// titles with a shipped style, the real author builds VIDEO_TS under the
// build dialog, and Scribewell writes it to a file drive under the write
// dialog. libdvdread and libdvdnav read what came out.

#include "discwright/app/CDlgDVDMenu.h"
#include "discwright/engine/CDVDDriveWorker.h"
#include "discwright/engine/CDVDMenuWritePage.h"
#include "discwright/engine/CPinoDocModel.h"
#include "discwright/engine/HostWorkFolder.h"
#include "discwright/menu/CDvdMenuStyleManager.h"
#include "discwright/menu/tests/MenuModelFixture.h"
#include "makerlibs/calvex/Calvex.h"
#include "makerlibs/calvex/walk/DvdWalk.h"
#include "makerlibs/flowkit/Flowkit.h"
#include "makerlibs/pressa3/Pressa3.h"
#include "makerlibs/scribewell/Scribewell.h"
#include "makerlibs/scribewell/tests/ScribewellTestSupport.h"
#include "makerlibs/splicewell/Splicewell.h"
#include "makerlibs/trimwell/Trimwell.h"
#include "peers/kavel/EditorPeer.h"
#include "platform/ui/AppProfile.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Focus.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/tests/UserInput.h"

#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/mount.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::vector<std::string> BoxTexts()
{
    std::vector<std::string> texts;
    for (const CMessageBoxRecord& box : CHeadlessMessageBoxes::Take()) {
        std::string text;
        box.text.ToUtf8(text);
        texts.push_back(text);
    }
    return texts;
}

class MainDialogDiscBuild : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_environment = new CHostTestEnvironment();
        TestMediaOptions options = NtscDvdMedia();
        options.container = TestContainer::DvdProgram;
        options.audio = TestAudio::MpegLayer2;
        options.frames = 30;
        options.gopSize = 15;
        s_movie = new fs::path(MakeTestMedia(s_environment->Folder(), "Holiday.mpg", options));
    }
    static void TearDownTestSuite()
    {
        delete s_movie;
        delete s_environment;
    }

    void SetUp() override
    {
        s_environment->UseOwnProfile();
        m_store = std::make_unique<CScribewellStore>(s_environment->Folder());
        m_disc = s_environment->Folder() / (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".img");
        // A medium of 400 sectors is too small for any image.
        const bool small = std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()).find("TooSmall")
            != std::string::npos;
        m_store->Declare(0, { m_disc.string(), DR_MEDIUM_DVD_R, small ? 400ULL * 2048 : 0ULL, "", "" });
        ASSERT_TRUE(RegisterDiscwrightResources());
        ASSERT_TRUE(RegisterControlClasses());
        RegisterMovieLibraries();
        RegisterFlowkitModule();
        RegisterSplicewellModule();
        RegisterTrimwellModule();
        RegisterCalvexModule();
        RegisterPressa3Module();
        RegisterScribewellModule();
        CHeadlessMessageBoxes::Take();
        if (g_DvdMenuStyleManager.m_groups.empty())
            g_DvdMenuStyleManager.ScanStyleFolder(u"" SHIPPED_STYLE_FOLDER);
        m_output = s_environment->Folder() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(m_output);
        CAppProfile::Current().WriteProfileString(u"Profiles", u"DVDOutputFolder", WidePath(m_output));

        m_dialog = std::make_unique<CDlgDVDMenu>();
        ASSERT_TRUE(m_dialog->Create(IDD_DVD_MENU, nullptr));
        ASSERT_FALSE(m_dialog->CanvasFailed());
        CDvdMenuModel& model = m_dialog->m_Doc.GetModel();
        auto style = std::make_unique<CDvdMenuStyle>();
        ASSERT_TRUE(style->Load(GetStyleFolder() + u"Ocean_Grid.style"));
        model.SetStyle(std::move(style), FALSE);
        ASSERT_TRUE(model.SetButtonLayout(2, 3));
        m_copy = m_output / "Holiday.mpg";
        fs::copy_file(*s_movie, m_copy);
        model.AddTitle(m_dialog->m_Doc.AddTitleFromFile(WidePath(m_copy)));
        ASSERT_EQ(model.GetTitleCount(), 1);

        // The page once its worker has found the file drive and its medium.
        CDVDMenuWritePage& page = Page();
        CDVDDriveWorker& worker = page.GetDriveWorker();
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!(worker.IsLibraryInitialized() && !worker.IsFirstEnumerationPending() && worker.GetPendingCommand() == 0)
            && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        page.RefreshDriveList();
        user::PumpAsProgram();
        ASSERT_TRUE(page.m_bMediaKnown);
        SetWindowTextW(::GetDlgItem(page, IDC_WRITE_LABEL), u"HOLIDAY");
        CHeadlessMessageBoxes::Take();
    }
    void TearDown() override
    {
        m_dialog.reset();
        user::PumpAsProgram();
        CHeadlessMessageBoxes::Take();
        m_store.reset();
        ResetWorkFolderState();
    }

    CDVDMenuWritePage& Page() { return *m_dialog->m_pWritePage; }
    fs::path Image() const { return m_output / "DVD_Image"; }
    void OnlyImage(bool on)
    {
        CheckDlgButton(Page(), IDC_WRITE_ONLY_IMAGE, on ? BST_CHECKED : BST_UNCHECKED);
        Page().m_bOnlyImage = on;
    }

    inline static CHostTestEnvironment* s_environment = nullptr;
    inline static fs::path* s_movie = nullptr;
    std::unique_ptr<CScribewellStore> m_store;
    std::unique_ptr<CDlgDVDMenu> m_dialog;
    fs::path m_output;
    fs::path m_disc;
    fs::path m_copy;
};

TEST_F(MainDialogDiscBuild, TheOnlyImageBoxBuildsTheImageAndWritesNothing)
{
    OnlyImage(true);
    m_dialog->MakeDisc();
    EXPECT_EQ(BoxTexts(), std::vector<std::string> { "Encoding is finished." });
    EXPECT_TRUE(fs::exists(Image() / "VIDEO_TS" / "VIDEO_TS.IFO"));
    EXPECT_FALSE(fs::exists(m_disc) && fs::file_size(m_disc) > 0);
    EXPECT_EQ(m_dialog->m_bBusy, 1);
    EXPECT_GT(m_dialog->m_BuiltBlob.GetSize(), 0u);
    EXPECT_TRUE(g_bImageBuilt);
    // libdvdnav plays the title from first play.
    const CNavOutcome walk = NavigateDisc(Image(), { 1 });
    EXPECT_FALSE(walk.error) << walk.message;
    std::string log;
    for (const std::string& line : walk.log)
        log += line + "\n";
    EXPECT_EQ(walk.title, 1) << log;
}

TEST_F(MainDialogDiscBuild, TheImageIsWrittenToTheDriveAfterATestWrite)
{
    OnlyImage(false);
    Page().m_nTestWrite = 1;
    m_dialog->MakeDisc();
    EXPECT_EQ(BoxTexts(), std::vector<std::string> { "DVD writing is finished." });
    const std::map<std::string, std::string> files = ReadFolder(Image() / "VIDEO_TS");
    ASSERT_FALSE(files.empty());
    dvd_reader_t* dvd = DVDOpen(m_disc.c_str());
    ASSERT_NE(dvd, nullptr);
    for (const auto& [name, bytes] : files) {
        if (name.find(".IFO") == std::string::npos)
            continue;
        const int title = name.rfind("VIDEO_TS", 0) == 0 ? 0 : std::stoi(name.substr(4, 2));
        dvd_file_t* file = DVDOpenFile(dvd, title, DVD_READ_INFO_FILE);
        ASSERT_NE(file, nullptr) << name;
        std::string read(bytes.size(), '\0');
        EXPECT_EQ(DVDReadBytes(file, read.data(), read.size()), static_cast<ssize_t>(read.size())) << name;
        EXPECT_TRUE(read == bytes) << name;
        DVDCloseFile(file);
    }
    char volume[33] = {};
    EXPECT_EQ(DVDUDFVolumeInfo(dvd, volume, sizeof volume, nullptr, 0), 0);
    EXPECT_STREQ(volume, "HOLIDAY");
    DVDClose(dvd);
    const CNavOutcome walk = NavigateDisc(m_disc, { 1 });
    EXPECT_FALSE(walk.error) << walk.message;
    EXPECT_EQ(walk.title, 1);

    // "-dvdimage": the existing image is written again without a build.
    fs::remove(m_disc);
    fs::remove(Image() / "VIDEO_TS" / "VIDEO_TS.BUP");
    m_dialog->m_bBusy = 0;
    m_dialog->m_Doc.SetImageOnly(TRUE);
    Page().m_nTestWrite = 0;
    m_dialog->MakeDisc();
    EXPECT_EQ(BoxTexts(), std::vector<std::string> { "DVD writing is finished." });
    EXPECT_FALSE(fs::exists(Image() / "VIDEO_TS" / "VIDEO_TS.BUP")) << "nothing was built";
    EXPECT_TRUE(fs::exists(m_disc));
}

TEST_F(MainDialogDiscBuild, AFailedBuildLeavesNoImageFolders)
{
    OnlyImage(true);
    // The title's movie is gone bad by the time the build reads it.
    fs::resize_file(m_copy, 0);
    m_dialog->MakeDisc();
    const std::vector<std::string> boxes = BoxTexts();
    ASSERT_EQ(boxes.size(), 1u) << "the build's own error";
    EXPECT_NE(boxes[0], "Encoding is finished.");
    EXPECT_FALSE(fs::exists(Image() / "VIDEO_TS"));
    EXPECT_FALSE(fs::exists(Image() / "AUDIO_TS"));
    EXPECT_EQ(m_dialog->m_bBusy, 0);
    EXPECT_FALSE(g_bImageBuilt);
}

TEST_F(MainDialogDiscBuild, ADiscTooSmallGetsOneRebuildAtALowerRate)
{
    OnlyImage(false);
    CWriteMovieParam& parameters = m_dialog->m_Doc.GetModel().GetTitle(0)->GetSourceModel()->GetWriteMovieParam();
    const LONG before = parameters.m_video.bitrate;
    m_dialog->MakeDisc();
    // The second lack of space is the only message.
    EXPECT_EQ(BoxTexts(), std::vector<std::string> { "This media does not have enough disk space." });
    EXPECT_EQ(parameters.m_nMode, 1) << "the title was encoded again";
    EXPECT_LT(parameters.m_video.bitrate, before);
    EXPECT_TRUE(fs::exists(Image() / "VIDEO_TS" / "VIDEO_TS.IFO"));
    EXPECT_TRUE(!fs::exists(m_disc) || fs::file_size(m_disc) == 0);
}

// A write the drive refuses says why: the box shows Scribewell's record,
// here of the file drive's file under a read-only bind mount (as root,
// permission bits would not stop the write). The image is written as it
// stands (-dvdimage), so no build runs.
TEST_F(MainDialogDiscBuild, AWriteTheDriveRefusesShowsTheReason)
{
    WriteWholeFile(m_disc, "");
    if (mount(m_disc.c_str(), m_disc.c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "no bind mount can be made here";
    const struct CUnmount {
        const fs::path& path;
        ~CUnmount() { umount2(path.c_str(), MNT_DETACH); }
    } unmount { m_disc };
    ASSERT_EQ(mount(nullptr, m_disc.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0);
    fs::create_directories(Image() / "VIDEO_TS");
    WriteWholeFile(Image() / "VIDEO_TS" / "VIDEO_TS.IFO", std::string(2048, '\0'));
    OnlyImage(false);
    m_dialog->m_Doc.SetImageOnly(TRUE);
    m_dialog->MakeDisc();
    EXPECT_EQ(BoxTexts(), std::vector<std::string> { "Other error.\nCode = 07:00:1e, Description = The file "
        + m_disc.string() + " cannot be written: " + std::strerror(EROFS) });
    EXPECT_EQ(m_dialog->m_nWriteResult & 0xFFFF, DR_RESULT_WRITE_ERROR);
}

// The Burn button reuses an image only while it stands for the model, the
// output folder and the label; a rebuild writes VIDEO_TS.BUP again.
TEST_F(MainDialogDiscBuild, BurnReusesTheImageOnlyWhileFolderLabelAndFilesStand)
{
    OnlyImage(true);
    m_dialog->m_nPage = DVDMENU_PAGE_WRITE;
    const auto burn = [this] {
        SetFocus(m_dialog->m_burn);
        m_dialog->SendMessage(WM_COMMAND, IDOK, 0);
        user::PumpAsProgram();
        const std::vector<std::string> boxes = BoxTexts();
        return !boxes.empty() && boxes.back() == "Encoding is finished.";
    };
    const auto built = [](const fs::path& image) {
        const bool there = fs::exists(image / "VIDEO_TS" / "VIDEO_TS.BUP");
        fs::remove(image / "VIDEO_TS" / "VIDEO_TS.BUP");
        return there;
    };
    ASSERT_TRUE(burn());
    EXPECT_TRUE(built(Image()));
    // Nothing changed: the image is written as it stands.
    ASSERT_TRUE(burn());
    EXPECT_FALSE(built(Image()));
    // Another label.
    SetWindowTextW(::GetDlgItem(Page(), IDC_WRITE_LABEL), u"OTHER");
    ASSERT_TRUE(burn());
    EXPECT_TRUE(built(Image()));
    ASSERT_TRUE(burn());
    EXPECT_FALSE(built(Image()));
    // The image folder removed.
    fs::remove_all(Image() / "VIDEO_TS");
    ASSERT_TRUE(burn());
    EXPECT_TRUE(built(Image()));
    // Another output folder: the image goes there.
    const fs::path other = m_output / "elsewhere";
    fs::create_directories(other);
    SetWindowTextW(::GetDlgItem(Page(), IDC_WRITE_FOLDER), WidePath(other));
    ASSERT_TRUE(burn());
    EXPECT_TRUE(built(other / "DVD_Image"));
    // The model changed.
    ASSERT_TRUE(m_dialog->m_Doc.GetModel().SetButtonLayout(3, 3));
    ASSERT_TRUE(burn());
    EXPECT_TRUE(built(other / "DVD_Image"));
    EXPECT_EQ(m_dialog->m_bBusy, 0);
}

// An editor content whose in point is not 0: the disc and the export's
// project see the chapters from the in point, the user keeps the editor's.
class MainDialogDiscBuildEditor : public MainDialogDiscBuild {
protected:
    void SetUp() override
    {
        // The editor link is up before the dialog comes.
        ASSERT_TRUE(m_peer.Start());
        ASSERT_TRUE(m_peer.WaitReady());
        MainDialogDiscBuild::SetUp();
        m_dialog->m_Doc.GetModel().RemoveTitle(0);
    }
    void TearDown() override
    {
        if (m_editor.joinable())
            m_editor.join();
        MainDialogDiscBuild::TearDown();
    }

    // The editor's side of the next run, as the peer writes no file: the
    // export lands where the export request names, and only then does
    // the run end well.
    void RenderExportAs(fs::path movie)
    {
        m_peer.Send("mute 3");
        m_editor = std::thread([this, movie] {
            // The export request: its path in UTF-16 from byte 100 on.
            constexpr size_t kPath = 100, kEnd = 612;
            const std::optional<CPeerRequest> request = m_peer.WaitRequest(2, 20000);
            if (!request || request->payload.size() < kEnd || !m_peer.WaitLine("muted 3", 20000))
                return;
            const std::vector<BYTE>& bytes = request->payload;
            std::u16string text;
            for (size_t at = kPath; at + 1 < kEnd && (bytes[at] | bytes[at + 1]) != 0; at += 2)
                text += static_cast<char16_t>(bytes[at] | (bytes[at + 1] << 8));
            std::string path;
            CString(text.c_str()).ToUtf8(path);
            std::error_code error;
            fs::copy_file(movie, path, fs::copy_options::overwrite_existing, error);
            m_exported = path;
            m_peer.Send("event 3 0 0 0");
        });
    }

    CEditorPeer m_peer;
    std::thread m_editor;
    fs::path m_exported; // where the editor was asked to export, once it did
};

// The frames a disc time counts, at the rate its two top bits name.
int DiscFrames(const dvd_time_t& time)
{
    const auto bcd = [](uint8_t v) { return (v >> 4) * 10 + (v & 0x0F); };
    const int fps = (time.frame_u >> 6) == 1 ? 25 : 30;
    return ((bcd(time.hour) * 60 + bcd(time.minute)) * 60 + bcd(time.second)) * fps + bcd(time.frame_u & 0x3F);
}

// Where each chapter of the disc's first title starts, in frames from the
// title's start.
std::vector<int> ChapterStarts(const fs::path& image)
{
    std::vector<int> starts;
    dvd_reader_t* dvd = DVDOpen(image.c_str());
    if (dvd == nullptr)
        return starts;
    if (ifo_handle_t* vmg = ifoOpen(dvd, 0)) {
        if (vmg->tt_srpt != nullptr && vmg->tt_srpt->nr_of_srpts > 0) {
            const title_info_t& title = vmg->tt_srpt->title[0];
            if (ifo_handle_t* vts = ifoOpen(dvd, title.title_set_nr)) {
                const ttu_t& ptts = vts->vts_ptt_srpt->title[title.vts_ttn - 1];
                for (int p = 0; p < ptts.nr_of_ptts; ++p) {
                    const pgc_t* pgc = vts->vts_pgcit->pgci_srp[ptts.ptt[p].pgcn - 1].pgc;
                    const int cell = pgc->program_map[ptts.ptt[p].pgn - 1];
                    int frames = 0;
                    for (int c = 1; c < cell; ++c)
                        frames += DiscFrames(pgc->cell_playback[c - 1].playback_time);
                    starts.push_back(frames);
                }
                ifoClose(vts);
            }
        }
        ifoClose(vmg);
    }
    DVDClose(dvd);
    return starts;
}

TEST_F(MainDialogDiscBuildEditor, ABurnBuildsTheEditorContentWithChaptersFromItsInPoint)
{
    // In point 15: the chapters at 15 and 45 are 0 and 30 in the export.
    // Chapters less than a second apart become one, so the second lies on
    // the first GOP boundary past a second.
    const std::string record = "Dummy: ContentName=\"Trip\" Width=720 Height=480 fps=29.97 frame=90 inframe=15 "
                               "outframe=74 Chapter=15 Chapter=45 ID=\"0000000b000000000000000000000000\" "
                               "FileName=\"trip.mpg\"";
    m_peer.Send("content 1 " + record);
    ASSERT_TRUE(m_peer.Sync());
    CDvdMenuModel& model = m_dialog->m_Doc.GetModel();
    CString wide;
    ASSERT_TRUE(CString::FromUtf8(record, wide));
    model.AddTitle(m_dialog->m_Doc.AddTitleFromFile(wide));
    ASSERT_EQ(model.GetTitleCount(), 1);
    // The export: as long as the content from its in to its out point.
    TestMediaOptions options = NtscDvdMedia();
    options.frames = 60;
    // GOPs of 15 pictures: B pictures would shorten closed GOPs.
    options.gopSize = 15;
    options.bFrames = 0;
    const fs::path rendered = s_environment->Folder() / "export";
    fs::create_directories(rendered);
    RenderExportAs(MakeTestMedia(rendered, "trip.mpg", options));

    OnlyImage(true);
    m_dialog->m_nPage = DVDMENU_PAGE_WRITE;
    SetFocus(m_dialog->m_burn);
    m_dialog->SendMessage(WM_COMMAND, IDOK, 0);
    user::PumpAsProgram();
    m_editor.join();
    const std::vector<std::string> boxes = BoxTexts();
    ASSERT_FALSE(boxes.empty());
    ASSERT_EQ(boxes.back(), "Encoding is finished.") << m_peer.Transcript();

    std::string work;
    GetWorkFolder().ToUtf8(work);
    ASSERT_EQ(m_exported, fs::path(work) / "trip.mpg");
    std::ifstream project(fs::path(work) / "trip.dwj", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(project), {}),
        "[PROJECT]\nMAJORVERSION=3\nMINORVERSION=0\nDESCRIPTION=Plattwin Project File\nMOVIECOUNT=1\n[MOVIE0]\n"
        "PATHNAME=trip.mpg\nCHAPTERCOUNT=2\n[MOVIE0_CHAPTER0]\nFRAME=0\n[MOVIE0_CHAPTER1]\nFRAME=30\n");
    // From the absolute frames the title would have one chapter only.
    EXPECT_EQ(ChapterStarts(Image()), (std::vector<int> { 0, 30 }));

    // The user's title again: the editor's content, not its export, and
    // the chapters where the editor has them.
    ASSERT_EQ(model.GetTitleCount(), 1);
    EXPECT_TRUE(model.GetTitle(0)->GetSourceModel()->IsHostContent());
    DWORD frames[32] {};
    const int count = model.GetTitle(0)->GetSourceModel()->GetChapterFrames(frames);
    EXPECT_EQ(std::vector<DWORD>(frames, frames + std::max(count, 0)), (std::vector<DWORD> { 15, 45 }));
    std::vector<DWORD> chapters;
    for (int c = 0; c < model.GetTitle(0)->GetChapterCount(); ++c)
        chapters.push_back(model.GetTitle(0)->GetChapter(c)->m_dwFrame);
    EXPECT_EQ(chapters, (std::vector<DWORD> { 15, 45 }));
}

} // namespace
