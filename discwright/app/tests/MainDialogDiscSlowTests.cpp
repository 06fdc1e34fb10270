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
#include "platform/ui/AppProfile.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Focus.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/tests/UserInput.h"

#include <dvdread/dvd_reader.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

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

} // namespace
