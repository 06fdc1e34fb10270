// The menu project file on movies made by ffmpeg and the shipped styles:
// what is written and read back, the safe save with its temporary and
// backup files, refused files, and titles whose movies have moved.

#include "discwright/engine/CPinoDocModel.h"
#include "discwright/engine/tests/ThrownException.h"
#include "discwright/menu/tests/MenuModelFixture.h"
#include "platform/testing/TempDir.h"
#include "platform/ui/CFileDialog.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Window.h"
#include "platform/ui/Windows.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace {

class MenuProjectTest : public CMenuModelFixture {
protected:
    void SetUp() override
    {
        CMenuModelFixture::SetUp();
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        m_folder = s_environment->Folder() / "projects" / test->name();
        fs::create_directories(m_folder);
    }

    CString Project(const std::string& name) const { return WidePath(m_folder / name); }

    CString WriteProjectFile(const std::string& name, const std::string& text) const
    {
        WriteWholeFile(m_folder / name, text);
        return Project(name);
    }

    static std::string Head(const std::string& style = "Ocean_Grid.style", const std::string& extra = "")
    {
        return "[DVD_PROJECT]\nMAJORVERSION=2\nMINORVERSION=5\nSTYLE=" + style + "\n" + extra;
    }

    static std::string Title(int index, const std::string& path)
    {
        return "[DVDTITLE" + std::to_string(index) + "]\nPROJECT_FILENAME=" + path + "\n";
    }

    fs::path m_folder;
};

// The file dialog, once it is open, gets `s_choice` typed and OK (or
// Cancel when it is empty); its title is kept.
fs::path s_choice;
CString s_dialogTitle;

void AnswerFileDialog(HWND, UINT, UINT_PTR id, DWORD)
{
    const HWND dialog = FindWindowW(u"AfxFileDialog", nullptr);
    if (dialog == nullptr)
        return;
    KillTimer(nullptr, id);
    char16_t title[128] {};
    GetWindowTextW(dialog, title, 128);
    s_dialogTitle = title;
    if (s_choice.empty()) {
        SendMessageW(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0);
        return;
    }
    SetWindowTextW(GetDlgItem(dialog, kFileDialogName), WidePath(s_choice));
    SendMessageW(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
}

TEST_F(MenuProjectTest, AProjectSavesAndOpensToTheSameFile)
{
    Build(m_model, 3);
    CDvdMenuTitleInfo* second = m_model.GetTitle(1);
    second->SetLabel(u"Trip\r\nDay 2");
    CDvdMenuFontInfo font;
    font.m_strFace = u"DejaVu Serif";
    font.m_nSize = 22;
    second->SetOwnFont(&font);
    second->m_nThumbnailType = 1;
    second->m_nThumbnailFrame = 3;
    second->m_strThumbnailFilePath = u"/pictures/trip.png";
    m_model.GetTitle(0)->GetChapter(0)->SetLabel(u"Start");
    CPinoDocModel* third = m_model.GetTitle(2)->GetSourceModel();
    third->GetWriteMovieParam().m_nMode = 1;
    third->SetModified(TRUE);
    m_model.m_strBackground = u"/pictures/back.png";

    const CString path = Project("holiday.qmp");
    m_model.SaveProject(path);
    EXPECT_FALSE(m_model.IsModified());
    EXPECT_EQ(m_model.m_strPath, path);
    const std::string text = ReadWholeFile(m_folder / "holiday.qmp");
    EXPECT_EQ(text.rfind("[DVD_PROJECT]\r\nMAJORVERSION=2\r\nMINORVERSION=5\r\n"
                         "DESCRIPTION=Orvane Discwright DVD Project File\r\nSTYLE=Ocean_Grid.style\r\nROW=2\r\n"
                         "COLUMN=3\r\nBACKGROUND=/pictures/back.png\r\nFIRSTPLAY=1\r\nNEXTPLAY=0\r\n"
                         "LASTPLAY=4294967294\r\nENABLESUBBUTTON=0\r\nENABLEMENU=1\r\nAUTOENCODE=1\r\n"
                         "ENABLETITLEMENU=1\r\nENABLECHAPTERMENU=0\r\nTITLECOUNT=3\r\nMENUPAGECOUNT=1\r\n",
                  0),
        0u)
        << text;
    EXPECT_NE(text.find("LABELTEXT=Trip\\nDay 2"), std::string::npos);
    EXPECT_NE(text.find("[DVDTITLE0_DVDCHAPTER0]"), std::string::npos);
    EXPECT_NE(text.find("[DVDTITLE2_OUTPUT]"), std::string::npos);
    EXPECT_EQ(text.find("MASTERPROJECTNAME"), std::string::npos);

    CDocumentDouble document;
    CDvdMenuModel opened(&document);
    opened.OpenProject(path);
    EXPECT_EQ(opened.m_strPath, path);
    EXPECT_FALSE(opened.IsModified());
    ASSERT_EQ(opened.GetTitleCount(), 3);
    EXPECT_EQ(opened.GetStyle()->m_nRows, 2);
    EXPECT_EQ(opened.GetStyle()->m_nCols, 3);
    EXPECT_EQ(opened.m_nLastPlay, -2);
    EXPECT_FALSE(opened.m_bEnableSubButton);
    EXPECT_EQ(opened.m_strBackground, CString(u"/pictures/back.png"));
    EXPECT_EQ(opened.GetTitle(1)->GetLabelText(), CString(u"Trip\r\nDay 2"));
    ASSERT_NE(opened.GetTitle(1)->GetOwnFont(), nullptr);
    EXPECT_EQ(opened.GetTitle(1)->GetOwnFont()->m_strFace, CString(u"DejaVu Serif"));
    EXPECT_EQ(opened.GetTitle(1)->m_strThumbnailFilePath, CString(u"/pictures/trip.png"));
    EXPECT_EQ(opened.GetTitle(0)->GetChapter(0)->GetLabelText(), CString(u"Start"));
    EXPECT_EQ(opened.GetTitle(2)->GetSourceModel()->GetWriteMovieParam().m_nMode, 1);
    EXPECT_TRUE(opened.GetTitle(2)->GetSourceModel()->IsModified());
    EXPECT_FALSE(opened.GetTitle(0)->GetSourceModel()->IsModified());
    EXPECT_EQ(opened.GetTitleMenuPageCount(), 1);
    ASSERT_NE(opened.FindTitleMenuItem(2 + MENU_INDEX_FIRST, MENU_ROLE_BUTTON), nullptr);
    EXPECT_TRUE(CHeadlessMessageBoxes::Take().empty());

    opened.SaveProject(Project("again.qmp"));
    EXPECT_EQ(ReadWholeFile(m_folder / "again.qmp"), text);
}

TEST_F(MenuProjectTest, SavesGoThroughATemporaryFileAndKeepABackup)
{
    AddTitles(m_model, 1);
    m_model.SetStyle(Style(u"Filmstrip.style"), FALSE);
    const CString path = Project("p.qmp");
    m_model.SaveProject(path);
    const std::string first = ReadWholeFile(m_folder / "p.qmp");
    EXPECT_FALSE(fs::exists(m_folder / "p.qmp.bak"));
    EXPECT_FALSE(fs::exists(m_folder / "p.qmp.$$$"));
    // A fixed layout has no rows and columns.
    EXPECT_EQ(first.find("ROW="), std::string::npos);
    EXPECT_EQ(first.find("COLUMN="), std::string::npos);

    AddTitles(m_model, 1);
    m_model.SaveProject(path);
    const std::string second = ReadWholeFile(m_folder / "p.qmp");
    EXPECT_NE(second, first);
    EXPECT_EQ(ReadWholeFile(m_folder / "p.qmp.bak"), first);
    AddTitles(m_model, 1);
    m_model.SaveProject(path);
    EXPECT_EQ(ReadWholeFile(m_folder / "p.qmp.bak"), second);

    // A folder where the backup goes: no backup, but the save goes on.
    fs::remove(m_folder / "p.qmp.bak");
    fs::create_directory(m_folder / "p.qmp.bak");
    AddTitles(m_model, 1);
    m_model.SaveProject(path);
    EXPECT_NE(ReadWholeFile(m_folder / "p.qmp").find("TITLECOUNT=4"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(m_folder / "p.qmp.bak"));

    // A folder where the temporary file goes, or at the project's own
    // name: the save fails and the project is as it was.
    const std::string kept = ReadWholeFile(m_folder / "p.qmp");
    fs::create_directory(m_folder / "p.qmp.$$$");
    m_model.SetModified(TRUE);
    EXPECT_EQ(ThrownPinoId([&] { m_model.SaveProject(path); }), 11495u);
    EXPECT_EQ(ReadWholeFile(m_folder / "p.qmp"), kept);
    EXPECT_TRUE(m_model.IsModified());
    fs::create_directory(m_folder / "folder.qmp");
    EXPECT_EQ(ThrownPinoId([&] { m_model.SaveProject(Project("folder.qmp")); }), 11495u);
    EXPECT_EQ(m_model.m_strPath, path);
}

// The project's folder becomes a regular file while the program runs: the
// whole file is written, and putting it on the disk fails.
TEST_F(MenuProjectTest, ASaveThatFailsLeavesTheOldProject)
{
    Build(m_model, 2);
    fs::create_directories(m_folder / "disc");
    const CString path = WidePath(m_folder / "disc" / "p.qmp");
    m_model.SaveProject(path);
    const std::string before = ReadWholeFile(m_folder / "disc" / "p.qmp");
    AddTitles(m_model, 1);
    fs::rename(m_folder / "disc", m_folder / "away");
    WriteWholeFile(m_folder / "disc", "not a folder");
    EXPECT_EQ(ThrownPinoId([&] { m_model.SaveProject(path); }), 11495u);
    EXPECT_TRUE(m_model.IsModified());
    fs::remove(m_folder / "disc");
    fs::rename(m_folder / "away", m_folder / "disc");
    EXPECT_EQ(ReadWholeFile(m_folder / "disc" / "p.qmp"), before);
    EXPECT_FALSE(fs::exists(m_folder / "disc" / "p.qmp.$$$"));
    EXPECT_FALSE(fs::exists(m_folder / "disc" / "p.qmp.bak"));
}

TEST_F(MenuProjectTest, FilesThatAreNoProjectAreRefusedAndLeaveTheModelEmpty)
{
    const std::string movie = s_movie->string();
    struct Case {
        const char* what;
        std::string text;
        UINT id;
    };
    const Case cases[] = {
        { "no project section", "[OTHER]\nA=1\n", 11502 },
        { "no minor version", "[DVD_PROJECT]\nMAJORVERSION=2\nSTYLE=Ocean_Grid.style\n", 11502 },
        { "major version 3", "[DVD_PROJECT]\nMAJORVERSION=3\nMINORVERSION=0\nSTYLE=Ocean_Grid.style\n", 11503 },
        { "no style", "[DVD_PROJECT]\nMAJORVERSION=1\nMINORVERSION=0\n", 11502 },
        { "a style outside the style folder", Head("../DVDMenuStyle/Ocean_Grid.style"), 11504 },
        { "a style that is not there", Head("Gone.style"), 11504 },
        { "not a style file", Head("Ocean_Grid.qmp"), 11504 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Build(m_model, 1);
        const CString path = WriteProjectFile("bad.qmp", c.text + Title(0, movie) + "[DVD_PROJECT]\nTITLECOUNT=1\n");
        EXPECT_EQ(ThrownPinoId([&] { m_model.OpenProject(path); }), c.id);
        EXPECT_EQ(m_model.GetTitleCount(), 0);
        EXPECT_TRUE(m_model.m_strPath.IsEmpty());
    }
    EXPECT_EQ(ThrownPinoId([&] { m_model.OpenProject(Project("none.qmp")); }), 11218u);
    EXPECT_EQ(ThrownPinoId([&] { m_model.OpenProject(WidePath(m_folder)); }), 11219u);
    EXPECT_TRUE(CHeadlessMessageBoxes::Take().empty());
}

TEST_F(MenuProjectTest, OpeningKeepsToTheTitleLimitLumenModeAndFixedLayouts)
{
    const std::string movie = s_movie->string();
    // 150 titles claimed, 100 there: 99 load. Page counts far beyond what
    // the titles need cost nothing.
    std::string many = Head("Ocean_Grid.style", "TITLECOUNT=150\nMENUPAGECOUNT=2000000000\nROW=3\nCOLUMN=3\n");
    for (int i = 0; i < 100; ++i)
        many += Title(i, movie) + "MENUPAGECOUNT=2000000000\n";
    m_model.OpenProject(WriteProjectFile("many.qmp", many));
    EXPECT_EQ(m_model.GetTitleCount(), DVD_MENU_MAX_TITLES);
    EXPECT_EQ(m_model.GetTitleMenuPageCount(), 11);
    EXPECT_EQ(m_model.GetTitle(98)->GetChapterMenuPageCount(), 1);

    // Lumen mode: chapter menus only, whatever the file says.
    m_document.m_bLumen = TRUE;
    m_model.OpenProject(WriteProjectFile("lumen.qmp",
        Head("Ocean_Grid.style", "TITLECOUNT=1\nENABLETITLEMENU=1\nENABLECHAPTERMENU=0\n") + Title(0, movie)));
    EXPECT_FALSE(m_model.m_bEnableTitleMenu);
    EXPECT_TRUE(m_model.m_bEnableChapterMenu);
    m_document.m_bLumen = FALSE;
    m_model.OpenProject(WriteProjectFile("plain.qmp",
        Head("Ocean_Grid.style", "TITLECOUNT=1\nENABLETITLEMENU=0\nENABLECHAPTERMENU=5\n") + Title(0, movie)));
    EXPECT_FALSE(m_model.m_bEnableTitleMenu);
    EXPECT_EQ(m_model.m_bEnableChapterMenu, TRUE);
    // Without ROW and COLUMN a grid takes its largest layout.
    int rows = 0;
    int columns = 0;
    ASSERT_TRUE(m_model.GetStyle()->GetMaxRowCol(rows, columns));
    EXPECT_EQ(m_model.GetStyle()->m_nRows, rows);
    EXPECT_EQ(m_model.GetStyle()->m_nCols, columns);

    // A fixed-layout style: its own button count.
    m_model.OpenProject(WriteProjectFile("fixed.qmp", Head("Filmstrip.style", "TITLECOUNT=4\n") + Title(0, movie)
            + Title(1, movie) + Title(2, movie) + Title(3, movie)));
    EXPECT_TRUE(m_model.GetStyle()->IsFixed());
    EXPECT_EQ(m_model.GetButtonsPerPage(), 3);
    EXPECT_EQ(m_model.GetTitleMenuPageCount(), 2);
    EXPECT_TRUE(CHeadlessMessageBoxes::Take().empty());
}

TEST_F(MenuProjectTest, MissingMoviesAreLookedForBesideTheProjectThenByTheUser)
{
    // Written on Windows: the movie is found beside the project, unasked.
    fs::copy_file(*s_movie, m_folder / "Beside.mpg");
    m_model.OpenProject(
        WriteProjectFile("windows.qmp", Head("Ocean_Grid.style", "TITLECOUNT=1\n") + Title(0, "C:\\Video\\Beside.mpg")));
    ASSERT_EQ(m_model.GetTitleCount(), 1);
    EXPECT_EQ(m_model.GetTitle(0)->GetSourceModel()->GetFirstMovie()->m_strPath, Project("Beside.mpg"));
    EXPECT_TRUE(CHeadlessMessageBoxes::Take().empty());

    // Two movies of one folder that moved: one question, one dialog.
    const fs::path moved = m_folder / "moved";
    fs::create_directories(moved);
    fs::copy_file(*s_movie, moved / "one.mpg");
    fs::copy_file(*s_movie, moved / "two.mpg");
    const CString twoTitles = WriteProjectFile("moved.qmp",
        Head("Ocean_Grid.style", "TITLECOUNT=2\n") + Title(0, "/old/place/one.mpg") + Title(1, "/old/place/two.mpg"));
    CHeadlessMessageBoxes::QueueAnswer(IDYES);
    s_choice = moved / "one.mpg";
    UINT_PTR timer = SetTimer(nullptr, 0, 20, AnswerFileDialog);
    m_model.OpenProject(twoTitles);
    KillTimer(nullptr, timer);
    ASSERT_EQ(m_model.GetTitleCount(), 2);
    EXPECT_EQ(m_model.GetTitle(1)->GetSourceModel()->GetFirstMovie()->m_strPath, WidePath(moved / "two.mpg"));
    EXPECT_EQ(s_dialogTitle, CString(u"Open movie"));
    std::vector<CMessageBoxRecord> boxes = CHeadlessMessageBoxes::Take();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, CString(u"\"/old/place/one.mpg\" does not exist.\nDo you wish to search for it?"));
    EXPECT_NE(boxes[0].flags & MB_ICONEXCLAMATION, 0u);

    // Declined, then cancelled: both titles are left out, unreported.
    CHeadlessMessageBoxes::QueueAnswer(IDNO);
    CHeadlessMessageBoxes::QueueAnswer(IDYES);
    s_choice.clear();
    timer = SetTimer(nullptr, 0, 20, AnswerFileDialog);
    m_model.OpenProject(twoTitles);
    KillTimer(nullptr, timer);
    EXPECT_EQ(m_model.GetTitleCount(), 0);
    EXPECT_EQ(CHeadlessMessageBoxes::Take().size(), 2u);

    // A project as a title's source is looked for as a project.
    CHeadlessMessageBoxes::QueueAnswer(IDYES);
    s_dialogTitle.Empty();
    timer = SetTimer(nullptr, 0, 20, AnswerFileDialog);
    m_model.OpenProject(WriteProjectFile(
        "nested.qmp", Head("Ocean_Grid.style", "TITLECOUNT=1\n") + Title(0, "/old/place/inner.qmp")));
    KillTimer(nullptr, timer);
    EXPECT_EQ(s_dialogTitle, CString(u"Open project"));
    EXPECT_EQ(m_model.GetTitleCount(), 0);
    CHeadlessMessageBoxes::Take();
}

} // namespace
