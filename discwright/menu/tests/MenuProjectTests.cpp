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

#include <atomic>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    // Each file is whole (one title, counted); its project section is what
    // the reader refuses.
    const Case cases[] = {
        { "no minor version", "[DVD_PROJECT]\nMAJORVERSION=2\nSTYLE=Ocean_Grid.style\nTITLECOUNT=1\n", 11502 },
        { "major version 3", "[DVD_PROJECT]\nMAJORVERSION=3\nMINORVERSION=0\nSTYLE=Ocean_Grid.style\nTITLECOUNT=1\n",
            11503 },
        { "no style", "[DVD_PROJECT]\nMAJORVERSION=1\nMINORVERSION=0\nTITLECOUNT=1\n", 11502 },
        { "a style outside the style folder", Head("../DVDMenuStyle/Ocean_Grid.style", "TITLECOUNT=1\n"), 11504 },
        { "a style that is not there", Head("Gone.style", "TITLECOUNT=1\n"), 11504 },
        { "not a style file", Head("Ocean_Grid.qmp", "TITLECOUNT=1\n"), 11504 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Build(m_model, 1);
        // A second project section is not read.
        const CString path = WriteProjectFile("bad.qmp", c.text + Title(0, movie) + "[DVD_PROJECT]\nMAJORVERSION=2\n");
        EXPECT_EQ(ThrownPinoId([&] { m_model.OpenProject(path); }), c.id);
        EXPECT_EQ(m_model.GetTitleCount(), 0);
        EXPECT_TRUE(m_model.m_strPath.IsEmpty());
    }
    EXPECT_EQ(ThrownPinoId([&] { m_model.OpenProject(Project("none.qmp")); }), 11218u);
    EXPECT_EQ(ThrownPinoId([&] { m_model.OpenProject(WidePath(m_folder)); }), 11219u);
    EXPECT_TRUE(CHeadlessMessageBoxes::Take().empty());
}

// A file that is no regular file, or a project cut short or damaged, is
// refused with its name before anything is cleared: the open project
// stays, and nothing waits on a FIFO.
TEST_F(MenuProjectTest, FilesCutShortDamagedOrNotRegularAreRefusedAndTheOpenProjectStays)
{
    // The project the user has open.
    Build(m_model, 1);
    const CString openPath = Project("open.qmp");
    m_model.SaveProject(openPath);
    m_model.OpenProject(openPath);
    ASSERT_EQ(m_model.GetTitleCount(), 1);
    // A whole two-title project, the second title with its own output.
    CDocumentDouble document;
    CDvdMenuModel other(&document);
    Build(other, 2);
    CPinoDocModel* second = other.GetTitle(1)->GetSourceModel();
    second->GetWriteMovieParam().m_nMode = 1;
    second->SetModified(TRUE);
    other.SaveProject(Project("two.qmp"));
    const std::string whole = ReadWholeFile(m_folder / "two.qmp");
    ASSERT_NE(whole.find("[DVDTITLE1_OUTPUT]"), std::string::npos);
    ASSERT_EQ(m_model.GetTitleCount(), 1);
    {
        CDvdMenuModel check(&document);
        check.OpenProject(Project("two.qmp"));
        EXPECT_EQ(check.GetTitleCount(), 2);
    }
    ASSERT_EQ(m_model.GetTitleCount(), 1);
    const auto refused = [&](const std::string& name) {
        const CString path = Project(name);
        const CString text = ThrownPinoText([&] { m_model.OpenProject(path); });
        const bool named = text.Find(path) >= 0 && text.Find(u"This is not DVD Menu Project File.") >= 0;
        const bool kept = m_model.GetTitleCount() == 1 && m_model.m_strPath == openPath;
        // The next case starts from the open project again.
        if (!kept)
            m_model.OpenProject(openPath);
        return named && kept;
    };
    // Cut at every line's end and in every line.
    std::vector<size_t> cuts;
    for (size_t at = whole.find('\n'); at != std::string::npos && at + 1 < whole.size(); at = whole.find('\n', at + 1)) {
        cuts.push_back(at + 1);
        cuts.push_back(at - 1);
    }
    for (const size_t cut : cuts) {
        WriteWholeFile(m_folder / "cut.qmp", whole.substr(0, cut));
        EXPECT_TRUE(refused("cut.qmp")) << "cut at " << cut << ":\n" << whole.substr(0, cut);
    }
    // One bit flipped where it breaks the file's structure or its counts.
    struct Flip {
        const char* what;
        std::string find;
        size_t offset;
        unsigned char bit;
    };
    const Flip flips[] = {
        { "the second title's section name", "[DVDTITLE1]", 8, 0x01 },
        { "the bracket of its section", "[DVDTITLE1]", 0, 0x20 },
        { "the line break before it", "\n[DVDTITLE1]", 0, 0x01 },
        { "the title count", "TITLECOUNT=2", 11, 0x01 },
        { "the title count into text", "TITLECOUNT=2", 11, 0x40 },
        { "the key of the second title's movie", "PROJECT_FILENAME", 3, 0x04 },
        { "a chapter's section", "[DVDTITLE1_DVDCHAPTER0]", 21, 0x02 },
        { "a chapter count", "CHAPTERCOUNT=", 13, 0x04 },
        { "the output's section", "[DVDTITLE1_OUTPUT]", 12, 0x08 },
        { "a byte into a control character", "STYLE=", 2, 0x40 },
        { "a byte out of UTF-8", "DESCRIPTION=", 1, 0x80 },
    };
    for (const Flip& flip : flips) {
        SCOPED_TRACE(flip.what);
        const size_t at = whole.rfind(flip.find);
        ASSERT_NE(at, std::string::npos);
        std::string damaged = whole;
        damaged[at + flip.offset] = static_cast<char>(damaged[at + flip.offset] ^ flip.bit);
        WriteWholeFile(m_folder / "flipped.qmp", damaged);
        EXPECT_TRUE(refused("flipped.qmp"));
    }
    // A FIFO and a device: refused at once. Should the reader wait on the
    // FIFO, a writer comes after ten seconds and the test fails.
    ASSERT_EQ(mkfifo((m_folder / "fifo.qmp").c_str(), 0600), 0);
    std::atomic<bool> done { false };
    std::atomic<bool> hung { false };
    std::thread watchdog([&] {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!done) {
            hung = true;
            const int fd = open((m_folder / "fifo.qmp").c_str(), O_WRONLY);
            if (fd >= 0)
                close(fd);
        }
    });
    EXPECT_TRUE(refused("fifo.qmp"));
    done = true;
    watchdog.join();
    EXPECT_FALSE(hung);
    fs::create_symlink("/dev/zero", m_folder / "device.qmp");
    EXPECT_TRUE(refused("device.qmp"));
    // A link to a whole project is a project.
    fs::create_symlink(m_folder / "two.qmp", m_folder / "link.qmp");
    m_model.OpenProject(Project("link.qmp"));
    EXPECT_EQ(m_model.GetTitleCount(), 2);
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
    ASSERT_EQ(m_model.GetLeftOutTitles().size(), 2u);
    EXPECT_EQ(m_model.GetLeftOutTitles()[1].number, 1);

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

// A title whose movie is missing (and not looked for), is a FIFO or is no
// MPEG is left out, never opened in a way that could hang, and listed with
// its number, its source and why; the titles around it load. A project
// read again without such a title lists none.
TEST_F(MenuProjectTest, TitlesThatCannotBeHadAreListedWithTheirSourceAndWhy)
{
    fs::copy_file(*s_movie, m_folder / "first.mpg");
    fs::copy_file(*s_movie, m_folder / "third.mpg");
    const fs::path fifo = m_folder / "pipe.mpg";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    WriteWholeFile(m_folder / "notes.mpg", "these are notes, not a movie\n");
    struct CCase {
        const char* name;
        fs::path second;
    };
    for (const CCase& c : { CCase { "missing", m_folder / "gone.mpg" }, CCase { "fifo", fifo },
             CCase { "not MPEG", m_folder / "notes.mpg" } }) {
        SCOPED_TRACE(c.name);
        CHeadlessMessageBoxes::QueueAnswer(IDNO); // no search for a missing movie
        m_model.OpenProject(WriteProjectFile("three.qmp",
            Head("Ocean_Grid.style", "TITLECOUNT=3\n") + Title(0, (m_folder / "first.mpg").string())
                + Title(1, c.second.string()) + Title(2, (m_folder / "third.mpg").string())));
        CHeadlessMessageBoxes::Take();
        EXPECT_EQ(m_model.GetTitleCount(), 2);
        ASSERT_EQ(m_model.GetLeftOutTitles().size(), 1u);
        const CLeftOutTitle& left = m_model.GetLeftOutTitles()[0];
        EXPECT_EQ(left.number, 1);
        EXPECT_EQ(left.source, WidePath(c.second));
        EXPECT_FALSE(left.reason.IsEmpty());
    }
    m_model.OpenProject(WriteProjectFile("one.qmp",
        Head("Ocean_Grid.style", "TITLECOUNT=1\n") + Title(0, (m_folder / "first.mpg").string())));
    EXPECT_EQ(m_model.GetTitleCount(), 1);
    EXPECT_TRUE(m_model.GetLeftOutTitles().empty());
}

} // namespace
