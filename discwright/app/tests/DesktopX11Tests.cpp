// Discwright on a display of the test's own, driven as a user drives it:
// started with a project, the Write page's button, the only-image box and
// Burn clicked through XTEST build a VIDEO_TS folder that libdvdread reads;
// Burn again without the box writes that image to the declared file drive;
// a second start with another project raises the first instance, which
// opens it; Ctrl+S saves it under a new name that a third start opens. The
// other tests drive the pages: the Movie page, the encode dialog, the
// Style page, the Edit page with its drag, undo and redo and a label from
// its context menu, the Command page, and the editor peer. Under a window
// manager: refused projects' boxes and the Burn boxes hold the main window.
//
// Where the controls are is read off a twin of the main dialog made in this
// process (headless, at the size the program's window has): the program
// lays them out by the same code from the same size.

#include "discwright/app/tests/MainDialogStart.h"
#include "discwright/app/tests/X11ProgramRun.h"

#include "discwright/app/CDlgDVDMenuFile.h"
#include "discwright/app/CDlgDVDMenuFileItem.h"
#include "discwright/app/CDlgDVDMenuEditView.h"
#include "discwright/app/CDlgDVDMenuStyle.h"
#include "discwright/app/DlgDVDMenuRules.h"
#include "discwright/app/encode/CDlgDvdEncodeParam.h"
#include "discwright/app/sequence/CDvdDlgSelectSequence.h"
#include "discwright/engine/CDVDMenuWritePage.h"
#include "discwright/engine/CDVDWriteProgress.h"
#include "discwright/engine/CPinoDocModel.h"
#include "discwright/engine/tests/HostTestEnvironment.h"
#include "discwright/menu/CDvdMenuCanvas.h"
#include "makerlibs/calvex/walk/DvdWalk.h"
#include "makerlibs/flowkit/Flowkit.h"
#include "makerlibs/scribewell/tests/ScribewellTestSupport.h"
#include "peers/kavel/EditorPeer.h"
#include "peers/kavel/PeerHex.h"
#include "platform/testing/TestMedia.h"
#include "platform/ui/ListView.h"
#include "platform/ui/tests/UserInput.h"
#include "platform/ui/tests/WindowPixels.h"

#include <dvdread/dvd_reader.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A control's centre relative to its top-level window's corner.
POINT CentreInWindow(HWND top, HWND control)
{
    RECT window {};
    RECT rect {};
    GetWindowRect(top, &window);
    GetWindowRect(control, &rect);
    return POINT { (rect.left + rect.right) / 2 - window.left, (rect.top + rect.bottom) / 2 - window.top };
}

// The twin laid out at the size of the program's window on the screen.
void LayOutAs(HWND twin, const CXTestClient::CPlace& window)
{
    SetWindowPos(twin, nullptr, 0, 0, window.width, window.height, SWP_NOMOVE | SWP_NOZORDER);
    user::PumpAsProgram();
}

// Where a control of the twin lies on the screen in the program's window.
POINT OnScreenIn(const CXTestClient::CPlace& window, HWND twin, HWND control)
{
    const POINT p = CentreInWindow(twin, control);
    return POINT { window.x + p.x, window.y + p.y };
}

// Where a control of the twin lies on the screen in the program's window,
// as a rectangle.
RECT RectOnScreenIn(const CXTestClient::CPlace& window, HWND twin, HWND control)
{
    RECT top {};
    RECT rect {};
    GetWindowRect(twin, &top);
    GetWindowRect(control, &rect);
    OffsetRect(&rect, window.x - top.left, window.y - top.top);
    return rect;
}

// Whether the skinned check box whose square lies at `box` shows its tick
// (the skin's highlight fills the square).
bool ShowsTick(CXTestClient& hands, POINT box)
{
    const CScreenImage square = hands.Capture(box.x - 2, box.y - 2, 5, 5);
    int lit = 0;
    for (const std::uint32_t p : square.pixels)
        lit += ((p >> 16) & 0xFF) > 150 && ((p >> 8) & 0xFF) > 110 && (p & 0xFF) < 120 ? 1 : 0;
    return lit > 12;
}

// Clicks at `click` until the check box with its square at `box` shows
// its tick: a click that comes while a page is still being shown is lost,
// as a user's would be, who then clicks again. False when it never shows.
bool Tick(CXTestClient& hands, POINT box, POINT click)
{
    for (int attempt = 0; attempt < 4 && !ShowsTick(hands, box); ++attempt) {
        hands.Click(click.x, click.y);
        WaitFor([&] { return ShowsTick(hands, box); }, std::chrono::seconds(5));
    }
    return ShowsTick(hands, box);
}

// A check box control's square, at its left end, and its middle.
POINT SquareOf(const RECT& control) { return POINT { control.left + 6, (control.top + control.bottom) / 2 }; }
POINT MiddleOf(const RECT& control) { return POINT { (control.left + control.right) / 2, (control.top + control.bottom) / 2 }; }

// Burn clicked until the build's dialog comes: the button is enabled a
// moment after the page's choices change, as its user sees.
bool ClickBurn(CXTestClient& hands, unsigned long main, POINT burn)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        hands.Click(burn.x, burn.y);
        if (WaitFor([&] { return !OtherWindows(hands, main).empty(); }, std::chrono::seconds(5)))
            return true;
    }
    return false;
}

// Clicks at `click` until `shows` holds: a click that comes while the
// program is still busy with the last step is lost, as a user's would be,
// who clicks again. False when it never holds.
bool ClickUntil(CXTestClient& hands, POINT click, const std::function<bool()>& shows)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        hands.Click(click.x, click.y);
        if (WaitFor(shows, std::chrono::seconds(10)))
            return true;
    }
    return false;
}

// The screen's pixels of a rectangle.
std::vector<std::uint32_t> PicturedIn(CXTestClient& hands, const RECT& r)
{
    return hands.Capture(r.left, r.top, r.right - r.left, r.bottom - r.top).pixels;
}

// A page button clicked until the page's area (`watched`, drawn still
// first) shows another picture, then waited for until that picture holds
// still: the page is drawn.
bool TurnTo(CXTestClient& hands, POINT button, const RECT& watched)
{
    if (!StillIn(hands, watched))
        return false;
    const std::vector<std::uint32_t> before = PicturedIn(hands, watched);
    return ClickUntil(hands, button, [&] { return PicturedIn(hands, watched) != before; })
        && StillIn(hands, watched);
}

// A drop-down box's list, dropped by a click on its field at `field`
// (clicked again while none drops): the new mapped window under or over
// the field that reaches left of the click, which a tooltip at the pointer
// does not. Window 0 when none dropped.
unsigned long DropList(CXTestClient& hands, POINT field)
{
    std::set<unsigned long> before;
    for (const CXTestClient::CPlace& place : hands.MappedWindows())
        before.insert(place.window);
    unsigned long list = 0;
    ClickUntil(hands, field, [&] {
        for (const CXTestClient::CPlace& place : hands.MappedWindows())
            if (!before.contains(place.window) && place.x < field.x - 4 && place.x + place.width > field.x
                && (place.y >= field.y - 12 || place.y + place.height <= field.y))
                list = place.window;
        return list != 0;
    });
    return list;
}

// Whether a window is no longer mapped, waited for.
bool Gone(CXTestClient& hands, unsigned long window)
{
    return WaitFor(
        [&] {
            for (const CXTestClient::CPlace& place : hands.MappedWindows())
                if (place.window == window)
                    return false;
            return true;
        },
        std::chrono::seconds(20));
}

// Whether the Edit page's canvas shows there: the menu's green background
// over a third of the rectangle.
bool ShowsCanvas(CXTestClient& hands, const RECT& r)
{
    const std::vector<std::uint32_t> pixels = PicturedIn(hands, r);
    size_t green = 0;
    for (const std::uint32_t p : pixels)
        green += ((p >> 8) & 0xFF) > ((p >> 16) & 0xFF) + 10 ? 1 : 0;
    return green * 3 > pixels.size();
}

// The Edit page (the program may show it already), its canvas drawn.
bool ShowEditPage(CXTestClient& hands, POINT button, const RECT& canvas)
{
    return ClickUntil(hands, button, [&] { return ShowsCanvas(hands, canvas); }) && StillIn(hands, canvas);
}

// The Write page shown, "Enable detail setting" and "Only output DVD
// files" ticked (the second shows only with the first), Burn clicked.
bool BurnOnlyImage(CXTestClient& hands, unsigned long main, POINT writeButton, const RECT& detail, const RECT& onlyImage,
    POINT burn)
{
    hands.Click(writeButton.x, writeButton.y);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    return Tick(hands, SquareOf(detail), MiddleOf(detail)) && Tick(hands, SquareOf(onlyImage), MiddleOf(onlyImage))
        && ClickBurn(hands, main, burn);
}

class DesktopX11Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.Started()) << m_server.Failure();
        // The program's runtime folder; the twin keeps its windows in
        // another, so that the program's second start never finds it.
        for (const char* folder : { "run", "twin-run", "twin-temp", "documents", "temp", "movies" })
            fs::create_directory(m_dir.Path() / folder);
        fs::permissions(m_dir.Path() / "run", fs::perms::owner_all);
        fs::permissions(m_dir.Path() / "twin-run", fs::perms::owner_all);
        setenv("XDG_RUNTIME_DIR", m_dir.Narrow("twin-run").c_str(), 1);
        setenv("TEMP", m_dir.Narrow("twin-temp").c_str(), 1);
        TestMediaOptions options = NtscDvdMedia();
        options.container = TestContainer::DvdProgram;
        options.audio = TestAudio::MpegLayer2;
        options.frames = 30;
        options.gopSize = 15;
        m_movie = MakeTestMedia(m_dir.Path() / "movies", "Holiday.mpg", options);
        // The twins read the movies as the program does.
        RegisterFlowkitModule();
        RegisterMovieLibraries();
    }
    std::vector<std::pair<std::string, std::string>> Environment() const
    {
        return DesktopEnvironment(m_server.Name(), m_dir);
    }
    fs::path Image() const { return m_dir.Path() / "temp" / "DVD_Image"; }

    // Ctrl+S (again while no Save dialog comes: keys that reach a busy
    // window are lost), the path typed into the Save dialog and Enter.
    static bool SaveAs(CXTestClient& hands, unsigned long main, const fs::path& path)
    {
        hands.FocusWindow(main);
        WaitFor([&] { return hands.Focused() == main; }, 10s);
        std::vector<CXTestClient::CPlace> others;
        bool asked = false;
        for (int attempt = 0; attempt < 3 && !asked; ++attempt) {
            hands.HoldKey("Control_L", true);
            hands.Key("s");
            hands.HoldKey("Control_L", false);
            asked = WaitFor([&] { return (others = OtherWindows(hands, main)).size() == 1; }, 10s);
        }
        if (!asked)
            return false;
        if (!TypeIntoDialog(hands, others[0].window, path.string(), [&] { return fs::exists(path); }))
            return false;
        return WaitFor([&] { return fs::exists(path) && OtherWindows(hands, main).empty(); }, 10s);
    }
    // Saves the project under `name`-N.qmp until it holds every one of
    // `texts`: what the program takes from elsewhere (the editor's pipe, a
    // second start's message) comes beside the keys, in its own time. The
    // last file saved, or empty when none held them all.
    fs::path SavedHolding(CXTestClient& hands, unsigned long main, const std::string& name,
        const std::vector<std::string>& texts)
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            std::this_thread::sleep_for(1s);
            const fs::path saved = m_dir.Path() / "documents" / (name + "-" + std::to_string(attempt) + ".qmp");
            if (!SaveAs(hands, main, saved))
                return {};
            if (std::all_of(texts.begin(), texts.end(), [&](const std::string& t) { return ProjectHolds(saved, t); }))
                return saved;
        }
        return {};
    }

    // The program started again with `project`, saved at once under `name`
    // and closed: the project as it opened it; empty when a step failed.
    fs::path SavedByANewStart(CXTestClient& hands, const fs::path& project, const std::string& name)
    {
        CProgramRun again(DISCWRIGHT_PROGRAM, { project.string() }, Environment(), m_dir.Narrow("again-" + name));
        const CXTestClient::CPlace window = MainWindowOnScreen(hands);
        if (window.window == 0) {
            ADD_FAILURE() << again.Errors();
            return {};
        }
        std::this_thread::sleep_for(1s);
        const fs::path saved = m_dir.Path() / "documents" / name;
        const bool stored = SaveAs(hands, window.window, saved);
        EXPECT_TRUE(stored) << again.Errors();
        EXPECT_EQ(CloseProgram(hands, window.window, again), 0) << again.Errors();
        return stored ? saved : fs::path();
    }

    // The twin's project of the suite's movie as its one title, saved as
    // the user's document one.qmp.
    fs::path OneTitleProject(CDlgDVDMenu& dialog)
    {
        CDvdMenuModel& model = dialog.m_Doc.GetModel();
        model.AddTitle(dialog.m_Doc.AddTitleFromFile(WidePath(m_movie)));
        const fs::path project = m_dir.Path() / "documents" / "one.qmp";
        model.SaveProject(WidePath(project));
        return project;
    }

    // The twin's project of one title for each movie, saved as the user's
    // document two.qmp.
    fs::path TwoTitleProject(CDlgDVDMenu& dialog, const fs::path& first, const fs::path& second)
    {
        CDvdMenuModel& model = dialog.m_Doc.GetModel();
        for (const fs::path& movie : { first, second })
            model.AddTitle(dialog.m_Doc.AddTitleFromFile(WidePath(movie)));
        EXPECT_EQ(model.GetTitleCount(), 2);
        dialog.NotifyChange(DVDMENU_CHANGE_TITLE_ADDED, 2, static_cast<CWnd*>(nullptr));
        user::PumpAsProgram();
        const fs::path project = m_dir.Path() / "documents" / "two.qmp";
        model.SaveProject(WidePath(project));
        return project;
    }

    CXvfbServer m_server { 1024, 768 };
    CTempDir m_dir;
    fs::path m_movie;
};

TEST_F(DesktopX11Test, ADiscIsBuiltAndBurntFromAProjectAndTheProjectIsSavedAnew)
{
    // The twin: the project is made in it, then it is laid out as the
    // program's window is.
    CStartedMainDialog twin;
    twin.Start(MainDialogMode::Normal);
    ASSERT_FALSE(HasFatalFailure());
    CDlgDVDMenu& dialog = *twin.dialog;
    CDvdMenuModel& model = dialog.m_Doc.GetModel();
    model.AddTitle(dialog.m_Doc.AddTitleFromFile(WidePath(m_movie)));
    ASSERT_EQ(model.GetTitleCount(), 1);
    const fs::path first = m_dir.Path() / "documents" / "holiday.qmp";
    model.SaveProject(WidePath(first));
    ASSERT_TRUE(fs::exists(first));
    // Another project, which a second start hands to the first.
    const fs::path journey = m_dir.Path() / "movies" / "Journey.mpg";
    fs::copy_file(m_movie, journey);
    const fs::path other = m_dir.Path() / "documents" / "journey.qmp";
    {
        CStartedMainDialog maker;
        maker.Start(MainDialogMode::Normal);
        ASSERT_FALSE(HasFatalFailure());
        CDvdMenuModel& made = maker.dialog->m_Doc.GetModel();
        made.AddTitle(maker.dialog->m_Doc.AddTitleFromFile(WidePath(journey)));
        made.SaveProject(WidePath(other));
    }
    user::PumpAsProgram();

    // Burn writes to this file as to a burner with a blank DVD-R.
    const fs::path disc = m_dir.Path() / "disc.img";
    {
        CProgramRun declare(SCRIBEWELL_DECLARE_DRIVE, { "0", disc.string() }, Environment(), m_dir.Narrow("declare"));
        ASSERT_EQ(declare.Wait(10000), 0) << declare.Errors();
    }

    CXTestClient hands(m_server.Name());
    ASSERT_TRUE(hands.Connected());
    CProgramRun program(DISCWRIGHT_PROGRAM, { first.string() }, Environment(), m_dir.Narrow("errors"));
    const CXTestClient::CPlace main = MainWindowOnScreen(hands);
    ASSERT_NE(main.window, 0u) << program.Errors();

    LayOutAs(twin.Hwnd(), main);
    const HWND writePage = *dialog.GetWritePage();
    const auto at = [&](HWND control) { return OnScreenIn(main, twin.Hwnd(), control); };
    const auto writeButton = at(dialog.PageButton(DVDMENU_PAGE_WRITE));
    const RECT detail = RectOnScreenIn(main, twin.Hwnd(), ::GetDlgItem(writePage, IDC_WRITE_DETAIL));
    const RECT onlyImage = RectOnScreenIn(main, twin.Hwnd(), ::GetDlgItem(writePage, IDC_WRITE_ONLY_IMAGE));
    const auto burn = at(dialog.m_burn);
    // The screen rectangles of the page's help text and the status band's
    // title count.
    const auto onScreen = [&](int id) { return RectOnScreenIn(main, twin.Hwnd(), ::GetDlgItem(twin.Hwnd(), id)); };
    const RECT help = onScreen(IDC_DVDMENU_HELP_TEXT);
    const RECT titles = onScreen(IDC_DVDMENU_TITLES);
    twin.dialog.reset();
    user::PumpAsProgram();

    // The Write page (its help text replaces the first page's), the
    // only-image box ticked, Burn.
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(TurnTo(hands, writeButton, help)) << "the Write page did not show";
    // The texts over the bands are drawn, not painted over by the bands.
    const auto colours = [&](const RECT& r) {
        const std::vector<std::uint32_t> pixels = PicturedIn(hands, r);
        return std::set<std::uint32_t>(pixels.begin(), pixels.end()).size();
    };
    ASSERT_TRUE(StillIn(hands, titles));
    EXPECT_GE(colours(help), 3u) << "the Write page's help text";
    EXPECT_GE(colours(titles), 3u) << "the title count";
    ASSERT_TRUE(BurnOnlyImage(hands, main.window, writeButton, detail, onlyImage, burn));
    // The build dialog comes, then "Encoding is finished." alone.
    EXPECT_TRUE(WaitFor([&] { return !OtherWindows(hands, main.window).empty(); }, 10s)) << "no build dialog";
    const auto built = [&] { return fs::exists(Image() / "VIDEO_TS" / "VIDEO_TS.BUP"); };
    ASSERT_TRUE(AnswerTheBox(hands, main.window, 120s, built)) << program.Errors();
    EXPECT_TRUE(!fs::exists(disc) || fs::file_size(disc) == 0) << "only the image was asked for";
    const CNavOutcome walk = NavigateDisc(Image(), { 1 });
    EXPECT_FALSE(walk.error) << walk.message;
    EXPECT_EQ(walk.title, 1);

    // Burn again without the box: the image goes to the file drive.
    hands.Click(MiddleOf(onlyImage).x, MiddleOf(onlyImage).y);
    ASSERT_TRUE(WaitFor([&] { return !ShowsTick(hands, SquareOf(onlyImage)); }, 60s));
    ASSERT_TRUE(ClickBurn(hands, main.window, burn));
    const auto written = [&] { return fs::exists(disc) && fs::file_size(disc) > 0; };
    ASSERT_TRUE(AnswerTheBox(hands, main.window, 120s, written)) << program.Errors();
    const std::map<std::string, std::string> files = ReadFolder(Image() / "VIDEO_TS");
    dvd_reader_t* dvd = DVDOpen(disc.c_str());
    ASSERT_NE(dvd, nullptr);
    int compared = 0;
    for (const auto& [name, bytes] : files) {
        if (name.find(".IFO") == std::string::npos && name.find(".BUP") == std::string::npos)
            continue;
        const int title = name.rfind("VIDEO_TS", 0) == 0 ? 0 : std::stoi(name.substr(4, 2));
        dvd_file_t* file = DVDOpenFile(dvd, title, name.find(".BUP") != std::string::npos ? DVD_READ_INFO_BACKUP_FILE
                                                                                            : DVD_READ_INFO_FILE);
        ASSERT_NE(file, nullptr) << name;
        std::string read(bytes.size(), '\0');
        EXPECT_EQ(DVDReadBytes(file, read.data(), read.size()), static_cast<ssize_t>(read.size())) << name;
        EXPECT_TRUE(read == bytes) << name;
        DVDCloseFile(file);
        ++compared;
    }
    DVDClose(dvd);
    EXPECT_GE(compared, 4);

    // A second start with the other project: the first comes to the
    // front, the second ends, and the first has opened that project.
    hands.FocusWindow(hands.Root());
    EXPECT_NE(hands.Focused(), main.window);
    {
        CProgramRun second(DISCWRIGHT_PROGRAM, { other.string() }, Environment(), m_dir.Narrow("second"));
        EXPECT_EQ(second.Wait(15000), 0) << second.Errors();
    }
    EXPECT_TRUE(WaitFor([&] { return hands.Focused() == main.window; }, 60s));
    EXPECT_EQ(hands.MappedWindows().back().window, main.window);

    // Ctrl+S under a new name; a third start opens that project, as its
    // own Ctrl+S shows.
    const fs::path renamed = SavedHolding(hands, main.window, "renamed", { "Journey.mpg" });
    ASSERT_FALSE(renamed.empty()) << program.Errors();
    EXPECT_FALSE(ProjectHolds(renamed, "Holiday.mpg"));
    EXPECT_EQ(CloseProgram(hands, main.window, program), 0) << program.Errors();

    EXPECT_TRUE(ProjectHolds(SavedByANewStart(hands, renamed, "check.qmp"), "Journey.mpg"));
}

// With the editor: Add Sequence lists the editor's contents and the one
// ticked becomes a title; a chapter the editor moves is followed; Return
// hands the work to the editor and a start with "-Continue" takes it back.
TEST_F(DesktopX11Test, TheEditorsContentBecomesATitleFollowsItsChapterAndComesBackWithContinue)
{
    // The editor lives in the program's runtime folder and namespace.
    const std::string space = "desktop" + std::to_string(getpid());
    setenv("XDG_RUNTIME_DIR", m_dir.Narrow("run").c_str(), 1);
    setenv("SUITE_OBJECT_NAMESPACE", space.c_str(), 1);
    CEditorPeer editor;
    ASSERT_TRUE(editor.Start());
    ASSERT_TRUE(editor.WaitReady());
    setenv("XDG_RUNTIME_DIR", m_dir.Narrow("twin-run").c_str(), 1);
    unsetenv("SUITE_OBJECT_NAMESPACE");
    constexpr const char* kId = "0000000c000000000000000000000000";
    const std::string record = std::string("Dummy: ContentName=\"Trip\" Width=720 Height=480 fps=29.97 frame=300 ")
        + "inframe=0 outframe=299 Chapter=0 Chapter=100 ID=\"" + kId + "\" Attr=\"Sequence\"";
    CString wideRecord;
    ASSERT_TRUE(CString::FromUtf8(record, wideRecord));
    editor.Send("content 1 " + record);
    ASSERT_TRUE(editor.Sync());
    std::vector<std::pair<std::string, std::string>> environment = Environment();
    environment.emplace_back("SUITE_OBJECT_NAMESPACE", space);

    // Where the Movie page's Add Sequence and Return are, and the first
    // row's check box and OK in the Add Sequence dialog.
    CStartedMainDialog twin;
    twin.Start(MainDialogMode::Normal);
    ASSERT_FALSE(HasFatalFailure());
    CXTestClient hands(m_server.Name());
    ASSERT_TRUE(hands.Connected());
    CProgramRun program(DISCWRIGHT_PROGRAM, {}, environment, m_dir.Narrow("errors"));
    const CXTestClient::CPlace main = MainWindowOnScreen(hands);
    ASSERT_NE(main.window, 0u) << program.Errors();
    ASSERT_TRUE(editor.WaitLine("connected", 10000).has_value()) << editor.Transcript();
    LayOutAs(twin.Hwnd(), main);
    auto* movies = dynamic_cast<CDlgDVDMenuFile*>(twin.dialog->m_pFilePage.get());
    ASSERT_NE(movies, nullptr);
    const POINT addSequence = CentreInWindow(twin.Hwnd(), ::GetDlgItem(*movies->GetRow(0), IDC_FILEITEM_ADD_SEQUENCE));
    const POINT back = CentreInWindow(twin.Hwnd(), twin.dialog->m_return);
    POINT check {};
    POINT ok {};
    {
        CHostContent listed(wideRecord);
        CDvdDlgSelectSequence sequences;
        sequences.m_listItems.push_back(&listed);
        ASSERT_TRUE(sequences.Create(IDD_DVD_SELECT_SEQUENCE, nullptr));
        user::PumpAsProgram();
        const HWND list = ::GetDlgItem(sequences, IDC_SELECT_SEQUENCE_LIST);
        RECT row { LVIR_BOUNDS, 0, 0, 0 };
        SendMessageW(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row));
        POINT box { row.left + 8, (row.top + row.bottom) / 2 };
        ClientToScreen(list, &box);
        RECT window {};
        GetWindowRect(sequences, &window);
        check = POINT { box.x - window.left, box.y - window.top };
        ok = CentreInWindow(sequences, ::GetDlgItem(sequences, IDOK));
        sequences.DestroyWindow();
    }
    twin.dialog.reset();
    user::PumpAsProgram();

    std::this_thread::sleep_for(1s);
    std::vector<CXTestClient::CPlace> dialogs;
    ASSERT_TRUE(ClickUntil(hands, POINT { main.x + addSequence.x, main.y + addSequence.y },
        [&] { return (dialogs = OtherWindows(hands, main.window)).size() == 1; }))
        << program.Errors();
    // The dialog drawn, its row's box ticked (the dialog's picture changes),
    // OK.
    const RECT sequenceDialog { dialogs[0].x, dialogs[0].y, dialogs[0].x + dialogs[0].width, dialogs[0].y + dialogs[0].height };
    ASSERT_TRUE(StillIn(hands, sequenceDialog));
    ASSERT_TRUE(TurnTo(hands, POINT { dialogs[0].x + check.x, dialogs[0].y + check.y }, sequenceDialog))
        << "the row's box was not ticked";
    hands.Click(dialogs[0].x + ok.x, dialogs[0].y + ok.y);
    ASSERT_TRUE(WaitFor([&] { return OtherWindows(hands, main.window).empty(); }, 10s));
    std::this_thread::sleep_for(1s);
    const fs::path added = m_dir.Path() / "documents" / "added.qmp";
    ASSERT_TRUE(SaveAs(hands, main.window, added)) << program.Errors();
    EXPECT_TRUE(ProjectHolds(added, kId)) << "the editor's content is a title";

    // The editor moves the second chapter (its record names the content by
    // the ID's bytes).
    const HostContentId id = CHostContent(wideRecord).m_info.m_id;
    const auto* idBytes = reinterpret_cast<const BYTE*>(id.words);
    editor.Send("chapters " + PeerHex(std::vector<BYTE>(idBytes, idBytes + sizeof id.words)) + " 100 150");
    ASSERT_TRUE(editor.Sync());
    // The editor's record reaches the program on its own pipe.
    EXPECT_FALSE(SavedHolding(hands, main.window, "moved", { "150" }).empty()) << "the chapter followed the editor";

    // Return, and Yes: the work goes to the editor and the program ends.
    hands.Click(main.x + back.x, main.y + back.y);
    ASSERT_TRUE(AnswerTheBox(hands, main.window, 10s)) << program.Errors();
    EXPECT_EQ(program.Wait(10000), 0) << program.Errors();
    ASSERT_TRUE(editor.WaitRequest(12, 5000).has_value()) << editor.Transcript();

    CProgramRun again(DISCWRIGHT_PROGRAM, { "-Continue" }, environment, m_dir.Narrow("again"));
    const CXTestClient::CPlace resumed = MainWindowOnScreen(hands);
    ASSERT_NE(resumed.window, 0u) << again.Errors();
    ASSERT_TRUE(editor.WaitRequest(11, 10000).has_value()) << editor.Transcript();
    // The work the editor hands back is taken in after the request.
    EXPECT_FALSE(SavedHolding(hands, resumed.window, "resumed", { kId, "150" }).empty()) << again.Errors();
    EXPECT_EQ(CloseProgram(hands, resumed.window, again), 0) << again.Errors();
}

// The Movie page as its user fills it: two movies added with Add File
// through the file dialog, the second moved up; the order is the project's
// and comes back with it at the next start.
TEST_F(DesktopX11Test, MoviesAddedWithAddFileAndMovedUpKeepTheirOrderInTheProject)
{
    TestMediaOptions options = NtscDvdMedia();
    options.frames = 6;
    const fs::path alpha = MakeTestMedia(m_dir.Path() / "movies", "Alpha.mpg", options);
    const fs::path beta = MakeTestMedia(m_dir.Path() / "movies", "Beta.mpg", options);

    CXTestClient hands(m_server.Name());
    ASSERT_TRUE(hands.Connected());
    CProgramRun program(DISCWRIGHT_PROGRAM, {}, Environment(), m_dir.Narrow("errors"));
    const CXTestClient::CPlace main = MainWindowOnScreen(hands);
    ASSERT_NE(main.window, 0u) << program.Errors();

    // The twin follows the same steps to tell where each button is.
    CStartedMainDialog twin;
    twin.Start(MainDialogMode::Normal);
    ASSERT_FALSE(HasFatalFailure());
    LayOutAs(twin.Hwnd(), main);
    CDlgDVDMenu& dialog = *twin.dialog;
    auto* movies = dynamic_cast<CDlgDVDMenuFile*>(dialog.m_pFilePage.get());
    ASSERT_NE(movies, nullptr);
    const auto button = [&](int row, int id) {
        return CentreInWindow(twin.Hwnd(), ::GetDlgItem(*movies->GetRow(row), id));
    };
    const auto add = [&](const fs::path& movie) {
        dialog.m_Doc.GetModel().AddTitle(dialog.m_Doc.AddTitleFromFile(WidePath(movie)));
        dialog.NotifyChange(DVDMENU_CHANGE_TITLE_ADDED, dialog.m_Doc.GetModel().GetTitleCount(),
            static_cast<CWnd*>(nullptr));
        user::PumpAsProgram();
    };
    const POINT firstAdd = button(0, IDC_FILEITEM_ADD_FILE);
    add(alpha);
    const POINT secondAdd = button(1, IDC_FILEITEM_ADD_FILE);
    add(beta);
    const POINT up = button(1, IDC_FILEITEM_UP);
    // The two rows on the screen, whose names trade places with Up.
    const RECT firstRow = RectOnScreenIn(main, twin.Hwnd(), *movies->GetRow(0));
    const RECT secondRow = RectOnScreenIn(main, twin.Hwnd(), *movies->GetRow(1));
    RECT rows {};
    UnionRect(&rows, &firstRow, &secondRow);
    twin.dialog.reset();
    user::PumpAsProgram();

    // Add File, the movie's path typed into the file dialog, Enter.
    const auto addFile = [&](POINT at, const fs::path& movie) {
        std::vector<CXTestClient::CPlace> dialogs;
        if (!ClickUntil(hands, POINT { main.x + at.x, main.y + at.y },
                [&] { return (dialogs = OtherWindows(hands, main.window)).size() == 1; }))
            return false;
        if (!TypeIntoDialog(hands, dialogs[0].window, movie.string(),
                [&] { return OtherWindows(hands, main.window).empty(); }))
            return false;
        return WaitFor([&] { return OtherWindows(hands, main.window).empty(); }, 10s);
    };
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(addFile(firstAdd, alpha)) << program.Errors();
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(addFile(secondAdd, beta)) << program.Errors();
    ASSERT_TRUE(StillIn(hands, rows));
    ASSERT_TRUE(TurnTo(hands, POINT { main.x + up.x, main.y + up.y }, rows)) << "Up left the rows as they were";

    // The titles' movies in the project's order.
    const auto order = [](const fs::path& project) {
        std::ifstream in(project, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t a = text.find("Alpha.mpg");
        const size_t b = text.find("Beta.mpg");
        if (a == std::string::npos || b == std::string::npos)
            return std::string("missing");
        return std::string(b < a ? "Beta Alpha" : "Alpha Beta");
    };
    const fs::path saved = m_dir.Path() / "documents" / "order.qmp";
    ASSERT_TRUE(SaveAs(hands, main.window, saved)) << program.Errors();
    EXPECT_EQ(order(saved), "Beta Alpha");
    EXPECT_EQ(CloseProgram(hands, main.window, program), 0) << program.Errors();

    EXPECT_EQ(order(SavedByANewStart(hands, saved, "order-again.qmp")), "Beta Alpha");
}

// The Command page as its user sets it, on the Write page's Option tab:
// "Play next movie title" and "Stop playing"; the disc built then plays the
// second title after the first and stops after the second.
TEST_F(DesktopX11Test, TheCommandPagesChoicesLeadTheDiscFromTitleToTitle)
{
    TestMediaOptions options = NtscDvdMedia();
    options.container = TestContainer::DvdProgram;
    options.audio = TestAudio::MpegLayer2;
    options.frames = 15;
    options.gopSize = 15;
    // ffmpeg's own default: GOPs left open.
    options.closedGop = false;
    const fs::path alpha = MakeTestMedia(m_dir.Path() / "movies", "Alpha.mpg", options);
    const fs::path beta = MakeTestMedia(m_dir.Path() / "movies", "Beta.mpg", options);
    CStartedMainDialog twin;
    twin.Start(MainDialogMode::Normal);
    ASSERT_FALSE(HasFatalFailure());
    CDlgDVDMenu& dialog = *twin.dialog;
    const fs::path project = TwoTitleProject(dialog, alpha, beta);

    CXTestClient hands(m_server.Name());
    ASSERT_TRUE(hands.Connected());
    CProgramRun program(DISCWRIGHT_PROGRAM, { project.string() }, Environment(), m_dir.Narrow("errors"));
    const CXTestClient::CPlace main = MainWindowOnScreen(hands);
    ASSERT_NE(main.window, 0u) << program.Errors();
    LayOutAs(twin.Hwnd(), main);
    const auto at = [&](HWND control) { return OnScreenIn(main, twin.Hwnd(), control); };
    const auto tab = [&](int item) {
        RECT r {};
        dialog.m_outputTabs.GetItemRect(item, &r);
        POINT centre { (r.left + r.right) / 2, (r.top + r.bottom) / 2 };
        ClientToScreen(dialog.m_outputTabs, &centre);
        RECT window {};
        GetWindowRect(twin.Hwnd(), &window);
        return POINT { main.x + centre.x - window.left, main.y + centre.y - window.top };
    };
    const HWND writePage = *dialog.GetWritePage();
    const HWND commandPage = *dialog.m_pCommandPage;
    const POINT writeButton = at(dialog.PageButton(DVDMENU_PAGE_WRITE));
    const POINT optionTab = tab(1);
    const POINT outputTab = tab(0);
    const RECT playNext = RectOnScreenIn(main, twin.Hwnd(), ::GetDlgItem(commandPage, 1419)); // Play next movie title
    const RECT stop = RectOnScreenIn(main, twin.Hwnd(), ::GetDlgItem(commandPage, 1422));     // Stop playing
    const RECT detail = RectOnScreenIn(main, twin.Hwnd(), ::GetDlgItem(writePage, IDC_WRITE_DETAIL));
    const RECT onlyImage = RectOnScreenIn(main, twin.Hwnd(), ::GetDlgItem(writePage, IDC_WRITE_ONLY_IMAGE));
    const POINT burn = at(dialog.m_burn);
    twin.dialog.reset();
    user::PumpAsProgram();

    // The Write page, its Option tab: the Command page.
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(TurnTo(hands, writeButton, detail)) << "the Write page did not show";
    ASSERT_TRUE(TurnTo(hands, optionTab, playNext)) << "the Option tab did not show";
    ASSERT_TRUE(Tick(hands, SquareOf(playNext), MiddleOf(playNext)));
    ASSERT_TRUE(Tick(hands, SquareOf(stop), MiddleOf(stop)));
    // The Output tab again, and the disc.
    ASSERT_TRUE(TurnTo(hands, outputTab, detail)) << "the Output tab did not show";
    ASSERT_TRUE(BurnOnlyImage(hands, main.window, writeButton, detail, onlyImage, burn));
    const auto built = [&] { return fs::exists(Image() / "VIDEO_TS" / "VIDEO_TS.BUP"); };
    ASSERT_TRUE(AnswerTheBox(hands, main.window, 120s, built)) << program.Errors();

    const CNavOutcome first = NavigateDisc(Image(), { 1 }, true);
    EXPECT_FALSE(first.error) << first.message;
    EXPECT_EQ(first.title, 1);
    EXPECT_EQ(first.after, CDvdWalkAfter::OtherTitle);
    EXPECT_EQ(first.afterTitle, 2);
    const CNavOutcome last = NavigateDisc(Image(), { 2 }, true);
    EXPECT_FALSE(last.error) << last.message;
    EXPECT_EQ(last.title, 2);
    EXPECT_EQ(last.after, CDvdWalkAfter::Stop);
    EXPECT_EQ(CloseProgram(hands, main.window, program), 0) << program.Errors();
}

// The first title's encoding set by hand in the encode dialog (CBR at
// 6.0 Mbps, MPEG-1 Layer II stereo) and a menu of the gallery's second
// style laid out 2 x 1 by hand, as a user sets them: the status line
// follows, the project keeps them through a new start, and the disc is
// made with them.
TEST_F(DesktopX11Test, TheEncodeDialogAndTheStylePageSetHowTheDiscIsMade)
{
    TestMediaOptions options = NtscDvdMedia();
    options.container = TestContainer::DvdProgram;
    options.audio = TestAudio::Ac3;
    options.frames = 15;
    options.gopSize = 15;
    const fs::path alpha = MakeTestMedia(m_dir.Path() / "movies", "Alpha.mpg", options);
    const fs::path beta = MakeTestMedia(m_dir.Path() / "movies", "Beta.mpg", options);
    CStartedMainDialog twin;
    twin.Start(MainDialogMode::Normal);
    ASSERT_FALSE(HasFatalFailure());
    CDlgDVDMenu& dialog = *twin.dialog;
    CDvdMenuModel& model = dialog.m_Doc.GetModel();
    const fs::path project = TwoTitleProject(dialog, alpha, beta);

    CXTestClient hands(m_server.Name());
    ASSERT_TRUE(hands.Connected());
    CProgramRun program(DISCWRIGHT_PROGRAM, { project.string() }, Environment(), m_dir.Narrow("errors"));
    const CXTestClient::CPlace main = MainWindowOnScreen(hands);
    ASSERT_NE(main.window, 0u) << program.Errors();
    LayOutAs(twin.Hwnd(), main);
    const auto at = [&](HWND control) { return OnScreenIn(main, twin.Hwnd(), control); };
    const auto inMain = [&](HWND control) { return RectOnScreenIn(main, twin.Hwnd(), control); };
    auto* movies = dynamic_cast<CDlgDVDMenuFile*>(dialog.m_pFilePage.get());
    ASSERT_NE(movies, nullptr);
    const POINT moviePage = at(dialog.PageButton(DVDMENU_PAGE_MOVIE));
    const POINT setting = at(::GetDlgItem(*movies->GetRow(0), IDC_FILEITEM_SETTING));
    const RECT titlesLabel = inMain(::GetDlgItem(twin.Hwnd(), IDC_DVDMENU_TITLES));
    const POINT stylePage = at(dialog.PageButton(DVDMENU_PAGE_STYLE));
    const HWND stylePageWindow = *dialog.m_pStylePage;
    const POINT layoutAuto = at(::GetDlgItem(stylePageWindow, IDC_MENUSTYLE_AUTO));
    const POINT rows = at(::GetDlgItem(stylePageWindow, IDC_MENUSTYLE_ROWS));
    const POINT columns = at(::GetDlgItem(stylePageWindow, IDC_MENUSTYLE_COLUMNS));
    RECT item {};
    ASSERT_TRUE(dialog.m_gallery.GetItemRect(1, &item, LVIR_ICON));
    RECT gallery = inMain(dialog.m_gallery);
    const POINT secondStyle { gallery.left + (item.left + item.right) / 2, gallery.top + (item.top + item.bottom) / 2 };
    const HWND writePage = *dialog.GetWritePage();
    const POINT writeButton = at(dialog.PageButton(DVDMENU_PAGE_WRITE));
    const RECT detail = RectOnScreenIn(main, twin.Hwnd(), ::GetDlgItem(writePage, IDC_WRITE_DETAIL));
    const RECT onlyImage = RectOnScreenIn(main, twin.Hwnd(), ::GetDlgItem(writePage, IDC_WRITE_ONLY_IMAGE));
    const POINT burn = at(dialog.m_burn);
    // The encode dialog's controls, from a twin of it on the twin's first
    // title.
    std::map<int, POINT> encode;
    {
        CDlgDvdEncodeParam encodeTwin(model.GetTitle(0)->GetSourceModel(), &dialog.m_Doc);
        ASSERT_TRUE(encodeTwin.Create(IDD_DVD_ENCODE_PARAM, nullptr));
        for (const int id : { static_cast<int>(IDC_ENCODE_ALL_AUTO), static_cast<int>(IDC_ENCODE_VIDEO_AUTO),
                 static_cast<int>(IDC_ENCODE_VIDEO_STREAM), static_cast<int>(IDC_ENCODE_AVERAGE),
                 static_cast<int>(IDC_ENCODE_AUDIO_AUTO), static_cast<int>(IDC_ENCODE_AUDIO_STREAM),
                 static_cast<int>(IDC_ENCODE_CHANNEL), IDOK })
            encode[id] = CentreInWindow(encodeTwin, ::GetDlgItem(encodeTwin, id));
        // A drop-down box's field, not the room its list drops into.
        for (const int id : { IDC_ENCODE_VIDEO_STREAM, IDC_ENCODE_AVERAGE, IDC_ENCODE_AUDIO_STREAM, IDC_ENCODE_CHANNEL }) {
            RECT field {};
            ::GetWindowRect(::GetDlgItem(encodeTwin, id), &field);
            RECT window {};
            ::GetWindowRect(encodeTwin, &window);
            encode[id].y = field.top - window.top + 8;
        }
        encodeTwin.DestroyWindow();
    }
    // The same for the Style page's lists.
    const auto fieldOf = [&](POINT centre, int id) {
        RECT field = inMain(::GetDlgItem(stylePageWindow, id));
        return POINT { centre.x, field.top + 8 };
    };
    const POINT rowsField = fieldOf(rows, IDC_MENUSTYLE_ROWS);
    const RECT rowsBox = inMain(::GetDlgItem(stylePageWindow, IDC_MENUSTYLE_ROWS));
    const RECT wholeMain { main.x, main.y, main.x + main.width, main.y + main.height };
    const POINT columnsField = fieldOf(columns, IDC_MENUSTYLE_COLUMNS);
    twin.dialog.reset();
    user::PumpAsProgram();

    const auto shot = [&](const RECT& r) { return hands.Capture(r.left, r.top, r.right - r.left, r.bottom - r.top).pixels; };
    // A drop-down box opened with a click and chosen in with keys. The
    // keys go only to a list seen dropped (under the field, reaching left
    // of the click, which a tooltip at the pointer does not), clicked
    // again while none drops; the list's going ends the choice.
    const auto choose = [&](int x, int y, const std::vector<const char*>& keys) {
        const unsigned long list = DropList(hands, POINT { x, y });
        ASSERT_NE(list, 0u) << "no list dropped at " << x << "," << y;
        for (const char* key : keys)
            hands.Key(key);
        hands.Key("Return");
        ASSERT_TRUE(Gone(hands, list)) << "the list at " << x << "," << y << " stays";
    };

    // The Movie page: the first title's Setting.
    std::this_thread::sleep_for(1s);
    hands.Click(moviePage.x, moviePage.y);
    ASSERT_TRUE(StillIn(hands, wholeMain));
    const auto statusBefore = shot(titlesLabel);
    std::vector<CXTestClient::CPlace> dialogs;
    ASSERT_TRUE(ClickUntil(hands, setting, [&] { return (dialogs = OtherWindows(hands, main.window)).size() == 1; }))
        << program.Errors();
    const CXTestClient::CPlace box = dialogs[0];
    const auto in = [&](int id) { return POINT { box.x + encode[id].x, box.y + encode[id].y }; };
    const RECT boxOnScreen { box.x, box.y, box.x + box.width, box.y + box.height };
    ASSERT_TRUE(StillIn(hands, boxOnScreen));
    // Each "Auto" box cleared: the dialog shows it (and the lists it frees).
    for (const int id : { IDC_ENCODE_ALL_AUTO, IDC_ENCODE_VIDEO_AUTO, IDC_ENCODE_AUDIO_AUTO })
        ASSERT_TRUE(TurnTo(hands, in(id), boxOnScreen)) << "control " << id << " did not change";
    choose(in(IDC_ENCODE_VIDEO_STREAM).x, in(IDC_ENCODE_VIDEO_STREAM).y, { "Home", "Down" }); // CBR
    // From 2.5 Mbps in steps of 0.1: 6.0.
    std::vector<const char*> toSix { "Home" };
    toSix.insert(toSix.end(), 35, "Down");
    choose(in(IDC_ENCODE_AVERAGE).x, in(IDC_ENCODE_AVERAGE).y, toSix);
    choose(in(IDC_ENCODE_AUDIO_STREAM).x, in(IDC_ENCODE_AUDIO_STREAM).y, { "Home", "Down" }); // MPEG-1 Layer II
    choose(in(IDC_ENCODE_CHANNEL).x, in(IDC_ENCODE_CHANNEL).y, { "End" });                    // stereo
    hands.Click(in(IDOK).x, in(IDOK).y);
    ASSERT_TRUE(WaitFor([&] { return OtherWindows(hands, main.window).empty(); }, 10s));
    EXPECT_TRUE(WaitFor([&] { return shot(titlesLabel) != statusBefore; }, 20s)) << "the status line shows the new size";

    // The Style page: the second style, "Auto" off, two rows of one column.
    ASSERT_TRUE(TurnTo(hands, stylePage, gallery)) << "the Style page did not show";
    ASSERT_TRUE(TurnTo(hands, secondStyle, gallery)) << "the second style was not chosen";
    ASSERT_TRUE(TurnTo(hands, layoutAuto, rowsBox)) << "the rows' list was not freed";
    choose(rowsField.x, rowsField.y, { "Home", "Down" });
    choose(columnsField.x, columnsField.y, { "Home" });

    // What a project keeps of it, read back by a twin.
    struct CKept {
        CString style;
        LONG rows, columns, bitrate, mode, format, channels;
        bool operator==(const CKept&) const = default;
    };
    const auto kept = [&](const fs::path& saved) {
        CStartedMainDialog reader;
        reader.Start(MainDialogMode::Normal);
        CKept k {};
        if (!reader.dialog->OpenProject(WidePath(saved)))
            return k;
        CDvdMenuModel& m = reader.dialog->m_Doc.GetModel();
        if (const CDvdMenuStyle* style = m.GetStyle()) {
            k.style = style->m_strName;
            k.rows = style->m_nRows;
            k.columns = style->m_nCols;
        }
        if (m.GetTitleCount() > 0) {
            const CWriteMovieParam& p = m.GetTitle(0)->GetSourceModel()->GetWriteMovieParam();
            k.bitrate = p.m_video.bitrate;
            k.mode = p.m_nMode;
            k.format = static_cast<LONG>(p.m_audio.format);
            k.channels = static_cast<LONG>(p.m_audio.channels);
        }
        return k;
    };
    const fs::path saved = m_dir.Path() / "documents" / "authored.qmp";
    ASSERT_TRUE(SaveAs(hands, main.window, saved)) << program.Errors();
    const CKept first = kept(saved);
    EXPECT_EQ(first.rows, 2);
    EXPECT_EQ(first.columns, 1);
    EXPECT_EQ(first.bitrate, 6000000);
    EXPECT_EQ(first.mode, 1) << "CBR";
    EXPECT_EQ(first.format, AUDIO_MPEG);
    EXPECT_EQ(first.channels, 2);

    // The disc: the first title's audio as set, two buttons one above the
    // other in the title menu.
    ASSERT_TRUE(BurnOnlyImage(hands, main.window, writeButton, detail, onlyImage, burn));
    const auto built = [&] { return fs::exists(Image() / "VIDEO_TS" / "VIDEO_TS.BUP"); };
    ASSERT_TRUE(AnswerTheBox(hands, main.window, 180s, built)) << program.Errors();
    const auto audio = ProbeFlat(m_dir.Path(), Image() / "VIDEO_TS" / "VTS_01_1.VOB", "stream=codec_name,channels", false);
    std::string codecs;
    for (const auto& [key, value] : audio)
        if (key.find("codec_name") != std::string::npos || key.find("channels") != std::string::npos)
            codecs += key + "=" + value + " ";
    EXPECT_NE(codecs.find("=mp2 "), std::string::npos) << codecs;
    EXPECT_NE(codecs.find("channels=2 "), std::string::npos) << codecs;
    const CNavOutcome walk = NavigateDisc(Image(), { 1 });
    EXPECT_FALSE(walk.error) << walk.message;
    ASSERT_FALSE(walk.stills.empty());
    const CDvdWalkStill& menu = walk.stills.front();
    ASSERT_EQ(menu.rects.size(), 2u);
    EXPECT_GE(menu.rects[1].top, menu.rects[0].bottom) << "the second title's button is below the first's";
    EXPECT_LT(menu.rects[1].left, menu.rects[0].right);
    EXPECT_GT(menu.rects[1].right, menu.rects[0].left);
    EXPECT_EQ(CloseProgram(hands, main.window, program), 0) << program.Errors();

    // A new start with the project has every setting back.
    EXPECT_TRUE(kept(SavedByANewStart(hands, saved, "again.qmp")) == first);
}

// On the Edit page a title's button is dragged with the pointer; Ctrl+Z
// puts it back and Ctrl+Y moves it again, as the canvas shows: the first
// movie's thumbnail (ffmpeg's test pattern, with its red bar) goes with
// its button. The second movie shows only numbers, no red.
TEST_F(DesktopX11Test, ATitleButtonDraggedOnTheEditPageIsUndoneAndRedone)
{
    TestMediaOptions options = NtscDvdMedia();
    options.container = TestContainer::DvdProgram;
    options.audio = TestAudio::MpegLayer2;
    options.frames = 6;
    const fs::path alpha = MakeTestMedia(m_dir.Path() / "movies", "Alpha.mpg", options);
    options.numbered = true;
    const fs::path beta = MakeTestMedia(m_dir.Path() / "movies", "Beta.mpg", options);
    CStartedMainDialog twin;
    twin.Start(MainDialogMode::Normal);
    ASSERT_FALSE(HasFatalFailure());
    CDlgDVDMenu& dialog = *twin.dialog;
    const fs::path project = TwoTitleProject(dialog, alpha, beta);

    CXTestClient hands(m_server.Name());
    ASSERT_TRUE(hands.Connected());
    CProgramRun program(DISCWRIGHT_PROGRAM, { project.string() }, Environment(), m_dir.Narrow("errors"));
    const CXTestClient::CPlace main = MainWindowOnScreen(hands);
    ASSERT_NE(main.window, 0u) << program.Errors();
    LayOutAs(twin.Hwnd(), main);
    const POINT editPage = OnScreenIn(main, twin.Hwnd(), dialog.PageButton(DVDMENU_PAGE_EDIT));
    dialog.m_nPage = DVDMENU_PAGE_EDIT;
    dialog.ShowPage(-1, TRUE);
    dialog.RefreshCanvas();
    user::PumpAsProgram();
    // The first title's button on the twin's canvas, and the canvas on the
    // screen.
    RECT button {};
    for (int i = 0; i < dialog.m_Doc.GetItemCount(); ++i)
        if (const CDvdMenuItem* item = dialog.m_Doc.GetItem(i); item->GetRole() == MENU_ROLE_BUTTON && item->GetIndex() == 3)
            button = item->GetRect();
    ASSERT_GT(button.right, button.left);
    RECT window {};
    RECT canvas {};
    GetWindowRect(twin.Hwnd(), &window);
    GetWindowRect(dialog.m_canvasStatic.GetSafeHwnd(), &canvas);
    const CDvdMenuCanvas& drawn = *dialog.m_Doc.GetCanvas();
    const POINT page { (button.left + button.right) / 2, (button.top + button.bottom) / 2 };
    POINT inCanvas {};
    while (inCanvas.x < canvas.right - canvas.left - 1 && drawn.WindowToPage(POINT { inCanvas.x, 0 }).x < page.x)
        ++inCanvas.x;
    while (inCanvas.y < canvas.bottom - canvas.top - 1 && drawn.WindowToPage(POINT { 0, inCanvas.y }).y < page.y)
        ++inCanvas.y;
    const POINT grab { main.x + canvas.left - window.left + inCanvas.x, main.y + canvas.top - window.top + inCanvas.y };
    OffsetRect(&canvas, main.x - window.left, main.y - window.top);
    twin.dialog.reset();
    user::PumpAsProgram();

    // Where the red bar of the thumbnail lies on the canvas, in screen
    // pixels: red inside red three pixels each way, which the thinner red
    // frame of a selected item is not.
    const auto red = [&] {
        const CScreenImage shot = hands.Capture(canvas.left, canvas.top, canvas.right - canvas.left, canvas.bottom - canvas.top);
        const auto isRed = [&](int x, int y) {
            if (x < 0 || y < 0 || x >= shot.width || y >= shot.height)
                return false;
            const std::uint32_t p = shot.pixels[static_cast<size_t>(y) * shot.width + x];
            return ((p >> 16) & 0xFF) > 180 && ((p >> 8) & 0xFF) < 70 && (p & 0xFF) < 70;
        };
        long sumX = 0, sumY = 0, count = 0;
        for (int y = 0; y < shot.height; ++y)
            for (int x = 0; x < shot.width; ++x)
                if (isRed(x, y) && isRed(x - 3, y) && isRed(x + 3, y) && isRed(x, y - 3) && isRed(x, y + 3)) {
                    sumX += x;
                    sumY += y;
                    ++count;
                }
        return count < 20 ? POINT { -1000, -1000 } : POINT { static_cast<LONG>(sumX / count), static_cast<LONG>(sumY / count) };
    };
    const auto near = [](POINT a, POINT b) { return std::abs(a.x - b.x) <= 4 && std::abs(a.y - b.y) <= 4; };
    const auto chord = [&](const char* key) {
        hands.HoldKey("Control_L", true);
        hands.Key(key);
        hands.HoldKey("Control_L", false);
    };

    std::this_thread::sleep_for(1s);
    // The Edit page, once its canvas shows the thumbnail and holds still.
    ASSERT_TRUE(ClickUntil(hands, editPage, [&] { return red().x >= 0; })) << "no thumbnail on the canvas";
    ASSERT_TRUE(StillIn(hands, canvas));
    const POINT before = red();
    ASSERT_GE(before.x, 0) << "no thumbnail on the canvas";
    // To the right, clear of the other title's button below; the canvas
    // may snap it onto a guide on the way.
    constexpr int dx = 200, dy = 0;
    hands.MoveTo(grab.x, grab.y);
    std::this_thread::sleep_for(200ms);
    hands.Button(1, true);
    std::this_thread::sleep_for(200ms);
    for (int step = 1; step <= 6; ++step) {
        hands.MoveTo(grab.x + dx * step / 6, grab.y + dy * step / 6);
        std::this_thread::sleep_for(100ms);
    }
    hands.Button(1, false);
    POINT moved = red();
    EXPECT_TRUE(WaitFor(
        [&] {
            moved = red();
            return moved.x - before.x > dx * 3 / 4 && moved.x - before.x < dx * 3 / 2 && std::abs(moved.y - before.y) < 30;
        },
        20s))
        << before.x << "," << before.y << " -> " << moved.x << "," << moved.y;
    // The drop handled: the button has stayed put for a second (a starved
    // program may pause between the drag's steps longer than a redraw).
    auto since = std::chrono::steady_clock::now();
    EXPECT_TRUE(WaitFor(
        [&] {
            const POINT now = red();
            if (now.x != moved.x || now.y != moved.y) {
                moved = now;
                since = std::chrono::steady_clock::now();
            }
            return std::chrono::steady_clock::now() - since > 1s;
        },
        30s))
        << "the button keeps moving";

    POINT seen {};
    chord("z");
    EXPECT_TRUE(WaitFor([&] { return near(seen = red(), before); }, 30s))
        << "Ctrl+Z puts the button back: " << seen.x << "," << seen.y << " (before " << before.x << "," << before.y << ")";
    ASSERT_TRUE(StillIn(hands, canvas));
    chord("y");
    EXPECT_TRUE(WaitFor([&] { return near(seen = red(), moved); }, 30s))
        << "Ctrl+Y moves it again: " << seen.x << "," << seen.y << " (moved " << moved.x << "," << moved.y << ")";
    EXPECT_EQ(CloseProgram(hands, main.window, program), 0) << program.Errors();
}

// A label added from the Edit page's context menu: its text typed in the
// Item setting dialog, its edge coloured in the colour dialog, its shadow
// moved off, OK. The disc's title menu shows the text's colour (black)
// inside the label's rectangle, not beside it.
//
// Where the dialogs' controls lie is read off their windows as this
// layout makes them (English texts, the suite's fonts), from each
// window's top left corner.
TEST_F(DesktopX11Test, ALabelAddedFromTheContextMenuIsOnTheDiscsTitleMenu)
{
    TestMediaOptions options = NtscDvdMedia();
    options.container = TestContainer::DvdProgram;
    options.audio = TestAudio::MpegLayer2;
    options.frames = 6;
    const fs::path alpha = MakeTestMedia(m_dir.Path() / "movies", "Alpha.mpg", options);
    const fs::path beta = MakeTestMedia(m_dir.Path() / "movies", "Beta.mpg", options);
    CStartedMainDialog twin;
    twin.Start(MainDialogMode::Normal);
    ASSERT_FALSE(HasFatalFailure());
    CDlgDVDMenu& dialog = *twin.dialog;
    const fs::path project = TwoTitleProject(dialog, alpha, beta);

    CXTestClient hands(m_server.Name());
    ASSERT_TRUE(hands.Connected());
    CProgramRun program(DISCWRIGHT_PROGRAM, { project.string() }, Environment(), m_dir.Narrow("errors"));
    const CXTestClient::CPlace main = MainWindowOnScreen(hands);
    ASSERT_NE(main.window, 0u) << program.Errors();
    LayOutAs(twin.Hwnd(), main);
    const auto at = [&](HWND control) { return OnScreenIn(main, twin.Hwnd(), control); };
    const POINT editPage = at(dialog.PageButton(DVDMENU_PAGE_EDIT));
    const HWND writePage = *dialog.GetWritePage();
    const POINT writeButton = at(dialog.PageButton(DVDMENU_PAGE_WRITE));
    const RECT detail = RectOnScreenIn(main, twin.Hwnd(), ::GetDlgItem(writePage, IDC_WRITE_DETAIL));
    const RECT onlyImage = RectOnScreenIn(main, twin.Hwnd(), ::GetDlgItem(writePage, IDC_WRITE_ONLY_IMAGE));
    const POINT burn = at(dialog.m_burn);
    dialog.m_nPage = DVDMENU_PAGE_EDIT;
    dialog.ShowPage(-1, TRUE);
    user::PumpAsProgram();
    const RECT canvas = RectOnScreenIn(main, twin.Hwnd(), dialog.m_canvasStatic.GetSafeHwnd());
    twin.dialog.reset();
    user::PumpAsProgram();

    // The one window besides the main window, once it is not `gone` (a
    // menu still closing).
    const auto nextWindow = [&](unsigned long gone) {
        std::vector<CXTestClient::CPlace> others;
        WaitFor([&] {
            others = OtherWindows(hands, main.window);
            return others.size() == 1 && others.front().window != gone;
        }, 10s);
        if (others.size() != 1 || others.front().window == gone)
            return CXTestClient::CPlace {};
        // Clicked once drawn.
        const CXTestClient::CPlace& next = others.front();
        StillIn(hands, RECT { next.x, next.y, next.x + next.width, next.y + next.height });
        return next;
    };
    const auto click = [&](const CXTestClient::CPlace& window, int x, int y, int times = 1) {
        for (int i = 0; i < times; ++i) {
            hands.Click(window.x + x, window.y + y);
            std::this_thread::sleep_for(250ms);
        }
    };

    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(ShowEditPage(hands, editPage, canvas)) << "the Edit page did not show";
    // The context menu on an empty part of the canvas: "Add Label".
    hands.MoveTo(canvas.right - 80, canvas.bottom - 80);
    std::this_thread::sleep_for(200ms);
    hands.Button(3, true);
    hands.Button(3, false);
    const CXTestClient::CPlace menu = nextWindow(0);
    ASSERT_NE(menu.window, 0u) << "no context menu";
    click(menu, 44, 93);
    const CXTestClient::CPlace items = nextWindow(menu.window);
    ASSERT_GT(items.width, 400) << "no Item setting dialog";
    // The text, typed into the dialog's field.
    click(items, 171, 118);
    hands.Type("Hello");
    std::this_thread::sleep_for(500ms);
    // Effect, Edge: on, wider, yellow from the colour dialog.
    // The pages' check boxes, ticked as a user makes sure of it.
    const auto tick = [&](int x, int y) {
        return Tick(hands, POINT { items.x + x, items.y + y }, POINT { items.x + x, items.y + y });
    };
    // The Effect tab clicked again should the first click come before
    // the dialog takes input.
    bool edge = false;
    for (int attempt = 0; attempt < 3 && !edge; ++attempt) {
        click(items, 69, 45);
        std::this_thread::sleep_for(1s);
        edge = tick(44, 110);
    }
    ASSERT_TRUE(edge) << "the edge stays off";
    click(items, 218, 140, 6);
    // The same for the button that opens the colour dialog.
    std::vector<CXTestClient::CPlace> open;
    bool opened = false;
    for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
        click(items, 349, 174);
        opened = WaitFor([&] { return (open = OtherWindows(hands, main.window)).size() == 2; }, 10s);
    }
    ASSERT_TRUE(opened) << "no colour dialog";
    const CXTestClient::CPlace colours = open.back().window != items.window ? open.back() : open.front();
    ASSERT_TRUE(StillIn(hands, RECT { colours.x, colours.y, colours.x + colours.width, colours.y + colours.height }));
    click(colours, 87, 83);
    click(colours, 135, 244);
    ASSERT_TRUE(WaitFor([&] { return OtherWindows(hands, main.window).size() == 1; }, 10s));
    // Shadow: its tab (clicked until its box shows, not the edge's tick
    // in the same place), on, moved off by a distance.
    ASSERT_TRUE(ClickUntil(hands, POINT { items.x + 83, items.y + 69 },
        [&] { return !ShowsTick(hands, POINT { items.x + 44, items.y + 110 }); }))
        << "the Shadow tab did not show";
    ASSERT_TRUE(tick(44, 110)) << "the shadow stays off";
    click(items, 218, 199, 4);
    click(items, 238, 426);
    ASSERT_TRUE(WaitFor([&] { return OtherWindows(hands, main.window).empty(); }, 10s)) << "the dialog stays";

    // The disc.
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(BurnOnlyImage(hands, main.window, writeButton, detail, onlyImage, burn));
    const auto built = [&] { return fs::exists(Image() / "VIDEO_TS" / "VIDEO_TS.BUP"); };
    ASSERT_TRUE(AnswerTheBox(hands, main.window, 180s, built)) << program.Errors();
    EXPECT_EQ(CloseProgram(hands, main.window, program), 0) << program.Errors();

    // The title menu's still, as 720 x 480 RGB; the label's rectangle on
    // the page is its default: (3W/8, H/4) to (5W/8, 3H/4).
    const fs::path still = m_dir.Path() / "menu.rgb";
    RunTestProgram({ "ffmpeg", "-v", "error", "-y", "-i", (Image() / "VIDEO_TS" / "VIDEO_TS.VOB").string(), "-frames:v",
                       "1", "-s", "720x480", "-f", "rawvideo", "-pix_fmt", "rgb24", still.string() },
        m_dir.Path() / "still.log");
    std::ifstream in(still, std::ios::binary);
    const std::string rgb((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(rgb.size(), 720u * 480u * 3u);
    // How many pixels of a rectangle of the still are black, and how many
    // yellow (the edge).
    const auto count = [&](const RECT& r, bool yellow) {
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) {
                const auto* p = reinterpret_cast<const unsigned char*>(rgb.data()) + (static_cast<size_t>(y) * 720 + x) * 3;
                n += yellow ? (p[0] > 170 && p[1] > 170 && p[2] < 100) : (p[0] < 20 && p[1] < 20 && p[2] < 20);
            }
        return n;
    };
    const RECT label { 270, 120, 450, 360 };
    const RECT beside { 450, 120, 630, 360 };
    EXPECT_GT(count(label, false), 300) << "the label's black text";
    EXPECT_LT(count(beside, false) * 4, count(label, false));
    EXPECT_GT(count(label, true), 100) << "its yellow edge";
    EXPECT_LT(count(beside, true) * 4, count(label, true));
}

// In Japanese (LANG=ja_JP.UTF-8) the pages come up with the Japanese
// resources: the Edit page's canvas is as wide as their layout makes it.
// A label added there with Ctrl+L takes Japanese text typed into the
// Item setting dialog, which the canvas then draws in the label's place.
TEST_F(DesktopX11Test, InJapaneseTheEditPageTakesAJapaneseLabel)
{
    TestMediaOptions options = NtscDvdMedia();
    options.container = TestContainer::DvdProgram;
    options.audio = TestAudio::MpegLayer2;
    options.frames = 6;
    const fs::path alpha = MakeTestMedia(m_dir.Path() / "movies", "Alpha.mpg", options);
    const fs::path beta = MakeTestMedia(m_dir.Path() / "movies", "Beta.mpg", options);
    fs::path project;
    {
        CStartedMainDialog maker;
        maker.Start(MainDialogMode::Normal);
        ASSERT_FALSE(HasFatalFailure());
        project = TwoTitleProject(*maker.dialog, alpha, beta);
    }
    // The canvas of a twin on the Edit page, in the language LANG names.
    struct CEditCanvas {
        RECT screen;
        std::function<POINT(POINT)> onScreen;
    };
    const auto editCanvas = [&](const char* language, const CXTestClient::CPlace& main) {
        setenv("LANG", language, 1);
        CStartedMainDialog twin;
        twin.Start(MainDialogMode::Normal);
        CDlgDVDMenu& dialog = *twin.dialog;
        TwoTitleProject(dialog, alpha, beta);
        LayOutAs(twin.Hwnd(), main);
        dialog.m_nPage = DVDMENU_PAGE_EDIT;
        dialog.ShowPage(-1, TRUE);
        dialog.RefreshCanvas();
        user::PumpAsProgram();
        RECT window {};
        RECT canvas {};
        GetWindowRect(twin.Hwnd(), &window);
        GetWindowRect(dialog.m_canvasStatic.GetSafeHwnd(), &canvas);
        // Each page point's screen pixel, found as the canvas maps them.
        std::vector<LONG> xs, ys;
        const CDvdMenuCanvas& drawn = *dialog.m_Doc.GetCanvas();
        for (LONG x = 0; x < canvas.right - canvas.left; ++x)
            xs.push_back(drawn.WindowToPage(POINT { x, 0 }).x);
        for (LONG y = 0; y < canvas.bottom - canvas.top; ++y)
            ys.push_back(drawn.WindowToPage(POINT { 0, y }).y);
        const POINT corner { main.x + canvas.left - window.left, main.y + canvas.top - window.top };
        CEditCanvas result;
        result.screen = RectOnScreenIn(main, twin.Hwnd(), dialog.m_canvasStatic.GetSafeHwnd());
        result.onScreen = [xs, ys, corner](POINT page) {
            const auto x = std::lower_bound(xs.begin(), xs.end(), page.x) - xs.begin();
            const auto y = std::lower_bound(ys.begin(), ys.end(), page.y) - ys.begin();
            return POINT { corner.x + static_cast<LONG>(x), corner.y + static_cast<LONG>(y) };
        };
        twin.dialog.reset();
        user::PumpAsProgram();
        return result;
    };

    CXTestClient hands(m_server.Name());
    ASSERT_TRUE(hands.Connected());
    // Where the window will be: the program's place for its main window.
    CXTestClient::CPlace main {};
    {
        std::vector<std::pair<std::string, std::string>> environment = Environment();
        environment.emplace_back("LANG", "ja_JP.UTF-8");
        CProgramRun program(DISCWRIGHT_PROGRAM, { project.string() }, environment, m_dir.Narrow("errors"));
        main = MainWindowOnScreen(hands);
        ASSERT_NE(main.window, 0u) << program.Errors();
        const CEditCanvas japanese = editCanvas("ja_JP.UTF-8", main);
        unsetenv("LANG");
        const CEditCanvas englishThere = editCanvas("C.UTF-8", main);
        unsetenv("LANG");
        ASSERT_NE(japanese.screen.right, englishThere.screen.right) << "the two layouts differ in the canvas's width";
        const POINT editPage { main.x + 329, main.y + 42 };

        std::this_thread::sleep_for(1s);
        ASSERT_TRUE(ShowEditPage(hands, editPage, japanese.screen)) << "the Edit page did not show";
        // A strip that only the Japanese layout's canvas covers shows the
        // menu's green background, not the page's grey.
        const LONG stripLeft = std::min(japanese.screen.right, englishThere.screen.right) + 2;
        const LONG stripRight = std::max(japanese.screen.right, englishThere.screen.right) - 2;
        const CScreenImage strip = hands.Capture(stripLeft, japanese.screen.top + 20, stripRight - stripLeft, 40);
        int green = 0;
        for (const std::uint32_t p : strip.pixels)
            green += ((p >> 8) & 0xFF) > ((p >> 16) & 0xFF) + 10 ? 1 : 0;
        const bool canvasThere = japanese.screen.right > englishThere.screen.right;
        EXPECT_EQ(green * 2 > static_cast<int>(strip.pixels.size()), canvasThere) << green << " of " << strip.pixels.size();

        // The label's place on the page: (3W/8, H/4) to (5W/8, 3H/4).
        const POINT topLeft = japanese.onScreen(POINT { 270, 120 });
        const POINT bottomRight = japanese.onScreen(POINT { 450, 360 });
        const auto blackInLabel = [&] {
            const CScreenImage shot = hands.Capture(topLeft.x, topLeft.y, bottomRight.x - topLeft.x, bottomRight.y - topLeft.y);
            int n = 0;
            for (const std::uint32_t p : shot.pixels)
                n += ((p >> 16) & 0xFF) < 25 && ((p >> 8) & 0xFF) < 25 && (p & 0xFF) < 25 ? 1 : 0;
            return n;
        };
        const int before = blackInLabel();
        // Ctrl+L with the canvas focused by a click on an empty part.
        hands.Click(japanese.screen.right - 60, japanese.screen.bottom - 60);
        std::this_thread::sleep_for(500ms);
        hands.HoldKey("Control_L", true);
        hands.Key("l");
        hands.HoldKey("Control_L", false);
        std::vector<CXTestClient::CPlace> open;
        ASSERT_TRUE(WaitFor([&] { return (open = OtherWindows(hands, main.window)).size() == 1; }, 10s))
            << "no Item setting dialog";
        const CXTestClient::CPlace items = open.front();
        ASSERT_TRUE(StillIn(hands, RECT { items.x, items.y, items.x + items.width, items.y + items.height }));
        // The text field has the focus.
        hands.Type("\u65E5\u672C\u8A9E");
        std::this_thread::sleep_for(500ms);
        hands.Click(items.x + 238, items.y + 426);
        ASSERT_TRUE(WaitFor([&] { return OtherWindows(hands, main.window).empty(); }, 10s)) << "the dialog stays";
        int after = before;
        EXPECT_TRUE(WaitFor([&] { return (after = blackInLabel()) > before + 200; }, 20s))
            << "the Japanese text in the label's place: " << before << " -> " << after;
        EXPECT_EQ(CloseProgram(hands, main.window, program), 0) << program.Errors();
    }
}

} // namespace

namespace {

// How many pixels of `rect` (screen coordinates) two shots of the same
// area differ in, leaving out `hole`.
int Differing(const CScreenImage& a, const CScreenImage& b, const RECT& rect, const RECT& hole = {})
{
    int count = 0;
    for (int y = rect.top; y < rect.bottom; ++y)
        for (int x = rect.left; x < rect.right; ++x)
            if (!(x >= hole.left && x < hole.right && y >= hole.top && y < hole.bottom) && a.At(x, y) != b.At(x, y))
                ++count;
    return count;
}

} // namespace

// Under a window manager: a FIFO, a cut copy and a bit-flipped copy of a
// two-title project, each handed over by a second start (answered at once,
// exit 0), are refused with a box that is seen above the main window
// once it is mapped; while it is up a page button, the main
// window's close box and the canvas keys do nothing; the open project
// stays. A second start while a box is up hands its project over, which
// opens once the box is answered. The closing check's question holds the
// main window the same way.
TEST_F(DesktopX11Test, RefusedProjectsShowBoxesThatHoldTheMainWindow)
{
    CWindowManager manager(m_server.Name(), 0);
    ASSERT_TRUE(manager.Started()) << manager.Failure();
    const fs::path journey = m_dir.Path() / "movies" / "Journey.mpg";
    fs::copy_file(m_movie, journey);
    fs::copy_file(m_movie, m_dir.Path() / "movies" / "Other.mpg");
    CStartedMainDialog twin;
    twin.Start(MainDialogMode::Normal);
    ASSERT_FALSE(HasFatalFailure());
    CDlgDVDMenu& dialog = *twin.dialog;
    const fs::path project = TwoTitleProject(dialog, m_movie, journey);
    std::string whole;
    {
        std::ifstream in(project, std::ios::binary);
        whole.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const fs::path documents = m_dir.Path() / "documents";
    const auto write = [&](const char* name, const std::string& text) {
        std::ofstream(documents / name, std::ios::binary) << text;
        return documents / name;
    };
    const fs::path cut = write("cut.qmp", whole.substr(0, whole.size() * 2 / 3));
    std::string damaged = whole;
    const size_t section = damaged.find("[DVDTITLE1]");
    ASSERT_NE(section, std::string::npos);
    damaged[section + 8] = static_cast<char>(damaged[section + 8] ^ 0x01);
    const fs::path flipped = write("flipped.qmp", damaged);
    const fs::path fifo = documents / "fifo.qmp";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string other = whole;
    for (size_t at = other.find("Holiday.mpg"); at != std::string::npos; at = other.find("Holiday.mpg"))
        other.replace(at, 11, "Other.mpg");
    const fs::path otherProject = write("other.qmp", other);

    CXTestClient hands(m_server.Name());
    ASSERT_TRUE(hands.Connected());
    CProgramRun program(DISCWRIGHT_PROGRAM, { project.string() }, Environment(), m_dir.Narrow("errors"));
    const CXTestClient::CPlace main = MainWindowOnScreen(hands);
    ASSERT_NE(main.window, 0u) << program.Errors();
    LayOutAs(twin.Hwnd(), main);
    const POINT writeButton = OnScreenIn(main, twin.Hwnd(), dialog.PageButton(DVDMENU_PAGE_WRITE));
    const POINT stylePage = OnScreenIn(main, twin.Hwnd(), dialog.PageButton(DVDMENU_PAGE_STYLE));
    // A style of the gallery other than the project's, so that choosing it
    // changes the work.
    const int styleShown = dialog.m_gallery.GetNextItem(-1, LVNI_SELECTED);
    RECT styleItem {};
    ASSERT_TRUE(dialog.m_gallery.GetItemRect(styleShown == 1 ? 2 : 1, &styleItem, LVIR_BOUNDS));
    const RECT gallery = RectOnScreenIn(main, twin.Hwnd(), dialog.m_gallery);
    const RECT styleOnScreen { gallery.left + styleItem.left, gallery.top + styleItem.top,
        gallery.left + styleItem.right, gallery.top + styleItem.bottom };
    const POINT otherStyle { (styleOnScreen.left + styleOnScreen.right) / 2,
        (styleOnScreen.top + styleOnScreen.bottom) / 2 };
    twin.dialog.reset();
    user::PumpAsProgram();
    std::this_thread::sleep_for(1s);
    const RECT window { main.x, main.y, main.x + main.width, main.y + main.height };
    const auto shoot = [&] { return hands.Capture(main.x, main.y, main.width, main.height); };

    // The last box's picture and place: the next one is compared with a
    // screen on which the main window has painted that place again.
    std::optional<std::pair<CScreenImage, RECT>> lastBox;
    // The box `bring` makes the program show, seen and holding the main
    // window as the tests ask, then answered with its default; false when
    // none came or it did not go.
    const auto aBoxHolds = [&](const std::string& what, const std::function<void()>& bring,
                               const std::function<void()>& whileUp, const char* answer = "Return") {
        if (lastBox) {
            const RECT was = lastBox->second;
            const int wasArea = (was.right - was.left) * (was.bottom - was.top);
            EXPECT_TRUE(WaitFor([&] { return Differing(lastBox->first, shoot(), was) * 3 > wasArea; }, 20s))
                << "the main window did not paint where the last box stood";
        }
        const CScreenImage before = shoot();
        bring();
        std::vector<CXTestClient::CPlace> boxes;
        if (!WaitFor([&] { return (boxes = OtherWindows(hands, main.window)).size() == 1; }, 20s)) {
            ADD_FAILURE() << "no box for " << what << program.Errors();
            return false;
        }
        const CXTestClient::CPlace box = boxes[0];
        RECT place { std::max(box.x, main.x), std::max(box.y, main.y), std::min(box.x + box.width, main.x + main.width),
            std::min(box.y + box.height, main.y + main.height) };
        const int area = (place.right - place.left) * (place.bottom - place.top);
        // Seen once mapped (well within a second on an idle machine; the
        // bound leaves room for a busy one): the screen there is no longer
        // the main window's picture. A box left unpainted never is.
        EXPECT_TRUE(WaitFor([&] { return Differing(before, shoot(), place) * 3 > area; }, 20s)) << what;
        const std::vector<CXTestClient::CPlace> stack = hands.MappedWindows();
        size_t mainAt = 0, boxAt = 0;
        for (size_t i = 0; i < stack.size(); ++i) {
            mainAt = stack[i].window == main.window ? i : mainAt;
            boxAt = stack[i].window == box.window ? i : boxAt;
        }
        EXPECT_GT(boxAt, mainAt) << "the box is under the main window";
        // The main window takes nothing meanwhile: compared with its
        // picture once the box and the window's repaint round it are drawn.
        EXPECT_TRUE(StillIn(hands, window));
        const CScreenImage held = shoot();
        lastBox.emplace(held, place);
        hands.Click(writeButton.x, writeButton.y);
        hands.AskToClose(main.window);
        // The canvas keys: Ctrl+Tab would turn the page, Ctrl+Z undo.
        hands.HoldKey("Control_L", true);
        hands.Key("Tab");
        hands.Key("z");
        hands.HoldKey("Control_L", false);
        // A settle time: input the box holds off gives the program nothing
        // to show, so no event tells that it was handled.
        std::this_thread::sleep_for(1500ms);
        EXPECT_LT(Differing(held, shoot(), window, place), main.width * main.height / 100) << "the page changed";
        EXPECT_EQ(OtherWindows(hands, main.window).size(), 1u) << "the close box asked something";
        EXPECT_EQ(program.Wait(0), -1) << "the program closed under the box";
        if (whileUp)
            whileUp();
        return AnswerTheBox(hands, main.window, 30s, [] { return true; }, answer);
    };
    // The box a second start's refused project brings.
    const auto refusedWithABox = [&](const fs::path& bad, const std::function<void()>& whileUp) {
        return aBoxHolds(bad.string(), [&] {
            CProgramRun second(DISCWRIGHT_PROGRAM, { bad.string() }, Environment(), m_dir.Narrow("second"));
            EXPECT_EQ(second.Wait(15000), 0) << second.Errors();
        }, whileUp);
    };
    for (const fs::path& bad : { fifo, cut, flipped })
        EXPECT_TRUE(refusedWithABox(bad, {})) << bad;
    // The project that was open stays, both titles.
    const fs::path kept = documents / "kept.qmp";
    ASSERT_TRUE(SaveAs(hands, main.window, kept)) << program.Errors();
    EXPECT_TRUE(ProjectHolds(kept, "Holiday.mpg"));
    EXPECT_TRUE(ProjectHolds(kept, "Journey.mpg"));

    // A start under the box hands its project over at once.
    EXPECT_TRUE(refusedWithABox(fifo, [&] {
        CProgramRun third(DISCWRIGHT_PROGRAM, { otherProject.string() }, Environment(), m_dir.Narrow("third"));
        EXPECT_EQ(third.Wait(15000), 0) << third.Errors();
    }));
    const fs::path opened = SavedHolding(hands, main.window, "opened", { "Other.mpg" });
    ASSERT_FALSE(opened.empty()) << program.Errors();
    EXPECT_FALSE(ProjectHolds(opened, "Holiday.mpg"));

    // The closing check, once the work has changed (another style chosen,
    // clicked until the gallery shows it chosen): its question holds the
    // main window like the others; Escape (Cancel) keeps the program
    // running, and a new close's default (Yes) returns with the work and
    // ends it.
    ASSERT_TRUE(TurnTo(hands, stylePage, styleOnScreen)) << "the Style page did not show";
    const CScreenImage unchosen = shoot();
    EXPECT_TRUE(WaitFor(
        [&] {
            hands.Click(otherStyle.x, otherStyle.y);
            return WaitFor([&] { return Differing(unchosen, shoot(), styleOnScreen) > 40; }, 3s);
        },
        60s))
        << "the style was not chosen";
    EXPECT_TRUE(aBoxHolds("the closing check", [&] { hands.AskToClose(main.window); }, {}, "Escape"));
    EXPECT_EQ(program.Wait(1000), -1) << "the program closed though the closing check was cancelled";
    EXPECT_EQ(CloseProgram(hands, main.window, program), 0) << program.Errors();
}

// Under a window manager: Burn clicked twice builds one image; the finished
// box is seen above the main window, and Burn clicked under it starts
// nothing.
TEST_F(DesktopX11Test, BurnClickedAgainUnderItsBoxesMakesOneImage)
{
    CWindowManager manager(m_server.Name(), 0);
    ASSERT_TRUE(manager.Started()) << manager.Failure();
    CStartedMainDialog twin;
    twin.Start(MainDialogMode::Normal);
    ASSERT_FALSE(HasFatalFailure());
    CDlgDVDMenu& dialog = *twin.dialog;
    const fs::path project = OneTitleProject(dialog);

    CXTestClient hands(m_server.Name());
    ASSERT_TRUE(hands.Connected());
    CProgramRun program(DISCWRIGHT_PROGRAM, { project.string() }, Environment(), m_dir.Narrow("errors"));
    const CXTestClient::CPlace main = MainWindowOnScreen(hands);
    ASSERT_NE(main.window, 0u) << program.Errors();
    LayOutAs(twin.Hwnd(), main);
    const HWND writePage = *dialog.GetWritePage();
    const auto at = [&](HWND control) { return OnScreenIn(main, twin.Hwnd(), control); };
    const POINT writeButton = at(dialog.PageButton(DVDMENU_PAGE_WRITE));
    const RECT detail = RectOnScreenIn(main, twin.Hwnd(), ::GetDlgItem(writePage, IDC_WRITE_DETAIL));
    const RECT onlyImage = RectOnScreenIn(main, twin.Hwnd(), ::GetDlgItem(writePage, IDC_WRITE_ONLY_IMAGE));
    const POINT burn = at(dialog.m_burn);
    twin.dialog.reset();
    user::PumpAsProgram();
    std::this_thread::sleep_for(1s);

    ASSERT_TRUE(BurnOnlyImage(hands, main.window, writeButton, detail, onlyImage, burn));
    // Again at once, under the build's dialog.
    hands.Click(burn.x, burn.y);
    const fs::path ifo = Image() / "VIDEO_TS" / "VIDEO_TS.BUP";
    const CScreenImage before = hands.Capture(main.x, main.y, main.width, main.height);
    // The finished box, alone over the main window.
    std::vector<CXTestClient::CPlace> boxes;
    ASSERT_TRUE(WaitFor([&] { return fs::exists(ifo) && (boxes = OtherWindows(hands, main.window)).size() == 1; }, 120s))
        << program.Errors();
    ASSERT_TRUE(WaitFor(
        [&] {
            boxes = OtherWindows(hands, main.window);
            return boxes.size() == 1 && boxes[0].width < main.width / 2;
        },
        10s));
    const CXTestClient::CPlace box = boxes[0];
    const RECT place { box.x, box.y, box.x + box.width, box.y + box.height };
    const int area = box.width * box.height;
    const auto boxSeen = [&] {
        const CScreenImage now = hands.Capture(main.x, main.y, main.width, main.height);
        int differing = 0;
        for (int y = std::max(place.top, main.y); y < std::min<int>(place.bottom, main.y + main.height); ++y)
            for (int x = std::max(place.left, main.x); x < std::min<int>(place.right, main.x + main.width); ++x)
                differing += now.At(x, y) != before.At(x, y) ? 1 : 0;
        return differing * 3 > area;
    };
    EXPECT_TRUE(WaitFor(boxSeen, 20s)) << "the finished box shows what lies under it";
    const auto modified = fs::last_write_time(ifo);
    hands.Click(burn.x, burn.y);
    // A settle time: a click the box holds off shows nothing; that no
    // build follows is checked again once the box is answered.
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(OtherWindows(hands, main.window).size(), 1u);
    ASSERT_TRUE(AnswerTheBox(hands, main.window, 10s)) << program.Errors();
    // No second build came.
    EXPECT_FALSE(WaitFor([&] { return !OtherWindows(hands, main.window).empty(); }, 3s));
    EXPECT_EQ(fs::last_write_time(ifo), modified);
    EXPECT_EQ(CloseProgram(hands, main.window, program), 0) << program.Errors();
}

namespace {

// A rectangle's pixels in a shot of the screen that holds it.
std::vector<std::uint32_t> PixelsOf(const CScreenImage& shot, const RECT& r)
{
    std::vector<std::uint32_t> pixels;
    for (int y = std::max<int>(r.top, shot.top); y < std::min<int>(r.bottom, shot.top + shot.height); ++y)
        for (int x = std::max<int>(r.left, shot.left); x < std::min<int>(r.right, shot.left + shot.width); ++x)
            pixels.push_back(shot.At(x, y));
    return pixels;
}

// The colour most pixels have.
std::uint32_t MostCommon(const std::vector<std::uint32_t>& pixels)
{
    std::map<std::uint32_t, int> counts;
    for (const std::uint32_t p : pixels)
        ++counts[p];
    std::uint32_t best = 0;
    int most = -1;
    for (const auto& [colour, count] : counts)
        if (count > most) {
            best = colour;
            most = count;
        }
    return best;
}

// How far apart two colours are, channel by channel.
int Distance(std::uint32_t a, std::uint32_t b)
{
    int d = 0;
    for (const int shift : { 0, 8, 16 })
        d += std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF));
    return d;
}

// The pixels of text drawn on `back`: those that stand well off it.
int InkOn(const std::vector<std::uint32_t>& pixels, std::uint32_t back)
{
    int ink = 0;
    for (const std::uint32_t p : pixels)
        ink += Distance(p, back) > 150 ? 1 : 0;
    return ink;
}

} // namespace

// The status band's percentage, drawn over the size bar, and the Write
// page's Media Information box, then the write dialog of a Burn to a file
// drive slow enough (300 kB/s) that it stays up some seconds: each text
// shows its ink, on what lies under it (the bar's, the page's, the
// dialog's own background), not on a box of its own.
TEST_F(DesktopX11Test, ThePercentageTheMediaBoxAndTheWriteDialogShowTheirTexts)
{
    CWindowManager manager(m_server.Name(), 0);
    ASSERT_TRUE(manager.Started()) << manager.Failure();
    const fs::path disc = m_dir.Path() / "disc.img";
    {
        CScribewellStore store(m_dir.Path());
        CScribewellStore::CFileDrive drive;
        drive.path = disc.string();
        drive.speeds = "300";
        store.Declare(0, drive);
    }
    CStartedMainDialog twin;
    twin.Start(MainDialogMode::Normal);
    ASSERT_FALSE(HasFatalFailure());
    CDlgDVDMenu& dialog = *twin.dialog;
    const fs::path project = OneTitleProject(dialog);
    // Where the write dialog's texts lie in its window.
    std::map<int, RECT> texts;
    SIZE writeDialog {};
    {
        CDVDWriteProgress progress;
        ASSERT_TRUE(progress.Create(IDD_DVD_WRITE_PROGRESS, nullptr));
        RECT window {};
        GetWindowRect(progress, &window);
        writeDialog = SIZE { window.right - window.left, window.bottom - window.top };
        for (const int id : { IDC_WRITE_MODE_TITLE, IDC_WRITE_STAGE, IDC_WRITE_PERCENT, IDC_WRITE_COUNTS,
                 IDC_WRITE_PASSED, IDC_WRITE_LEFT }) {
            RECT r {};
            GetWindowRect(::GetDlgItem(progress, id), &r);
            OffsetRect(&r, -window.left, -window.top);
            texts[id] = r;
        }
        progress.DestroyWindow();
    }

    CXTestClient hands(m_server.Name());
    ASSERT_TRUE(hands.Connected());
    CProgramRun program(DISCWRIGHT_PROGRAM, { project.string() }, Environment(), m_dir.Narrow("errors"));
    const CXTestClient::CPlace main = MainWindowOnScreen(hands);
    ASSERT_NE(main.window, 0u) << program.Errors();
    LayOutAs(twin.Hwnd(), main);
    const auto at = [&](HWND control) { return OnScreenIn(main, twin.Hwnd(), control); };
    const auto inMain = [&](HWND control) { return RectOnScreenIn(main, twin.Hwnd(), control); };
    const HWND writePage = *dialog.GetWritePage();
    const POINT moviePage = at(dialog.PageButton(DVDMENU_PAGE_MOVIE));
    const POINT writeButton = at(dialog.PageButton(DVDMENU_PAGE_WRITE));
    const POINT burn = at(dialog.m_burn);
    const RECT percent = inMain(dialog.m_percent);
    const RECT bar = inMain(dialog.m_sizeBar);
    const RECT pageTitle = inMain(dialog.m_pageTitle);
    const RECT page = inMain(writePage);
    const RECT speed = inMain(::GetDlgItem(writePage, 1192));
    // The list's second row ("Max Speed" comes first), in the list that
    // drops below the field (rows as high as the field's text line).
    const POINT slowest { speed.left + 20, speed.top + 38 };
    const RECT statusLine = inMain(::GetDlgItem(writePage, 1259));
    std::map<int, RECT> media;
    for (const int id : { 1393, 1216, 1744 }) // "Type", the medium's type, "Writable"
        media[id] = inMain(::GetDlgItem(writePage, id));
    twin.dialog.reset();
    user::PumpAsProgram();
    const auto shoot = [&] { return hands.Capture(main.x, main.y, main.width, main.height); };

    // The percentage: ink of its text colour (0x202020 in normal mode),
    // and round it the bar's own colour, as the bar shows left and right
    // of the label.
    const auto percentShows = [&](std::string& seen) {
        const CScreenImage shot = shoot();
        std::vector<std::uint32_t> beside = PixelsOf(shot, RECT { bar.left + 2, percent.top, percent.left - 2, percent.bottom });
        const std::vector<std::uint32_t> right = PixelsOf(shot, RECT { percent.right + 2, percent.top, bar.right - 2, percent.bottom });
        beside.insert(beside.end(), right.begin(), right.end());
        const std::uint32_t under = MostCommon(beside);
        const std::vector<std::uint32_t> label = PixelsOf(shot, percent);
        int dark = 0;
        for (const std::uint32_t p : label)
            dark += Distance(p, 0x202020) <= 9 && Distance(p, under) > 9 ? 1 : 0;
        const std::uint32_t back = MostCommon(label);
        seen = "ink " + std::to_string(dark) + ", label " + std::to_string(back) + ", bar " + std::to_string(under);
        return dark >= 8 && Distance(back, under) < 24;
    };
    // A page button clicked until its page's title shows.
    const auto turnTo = [&](POINT button) {
        const auto title = [&] { return PixelsOf(shoot(), pageTitle); };
        const std::vector<std::uint32_t> before = title();
        return ClickUntil(hands, button, [&] { return title() != before; });
    };
    std::string seen;
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(turnTo(moviePage));
    EXPECT_TRUE(WaitFor([&] { return percentShows(seen); }, 10s)) << "on the Movie page: " << seen;
    ASSERT_TRUE(turnTo(writeButton));
    EXPECT_TRUE(WaitFor([&] { return percentShows(seen); }, 10s)) << "on the Write page: " << seen;

    // The Media Information box: the medium's type and "Writable" with
    // their labels, on the page's background; the status line below them
    // (empty for a blank medium) on it too.
    const auto mediaShows = [&](std::string& seen) {
        const CScreenImage shot = shoot();
        const std::uint32_t back = MostCommon(PixelsOf(shot, page));
        seen.clear();
        bool all = true;
        for (const auto& [id, r] : media) {
            const std::vector<std::uint32_t> pixels = PixelsOf(shot, r);
            const int ink = InkOn(pixels, back);
            const std::uint32_t under = MostCommon(pixels);
            seen += std::to_string(id) + ": ink " + std::to_string(ink) + " on " + std::to_string(under) + "; ";
            all = all && ink >= 8 && Distance(under, back) < 24;
        }
        const std::uint32_t status = MostCommon(PixelsOf(shot, statusLine));
        seen += "status line on " + std::to_string(status) + ", page " + std::to_string(back);
        all = all && Distance(status, back) < 24;
        return all;
    };
    EXPECT_TRUE(WaitFor([&] { return mediaShows(seen); }, 20s)) << "page " << seen;

    // The drive's one speed, below "Max Speed" in the list, and Burn: the
    // image is built, then written by the write dialog.
    const unsigned long speeds = DropList(hands, POINT { speed.left + 20, speed.top + 8 });
    ASSERT_NE(speeds, 0u) << "the speeds did not drop";
    ASSERT_TRUE(StillIn(hands, RECT { slowest.x - 10, slowest.y - 4, slowest.x + 10, slowest.y + 4 }));
    hands.Click(slowest.x, slowest.y);
    ASSERT_TRUE(Gone(hands, speeds)) << "the speeds' list stays";
    ASSERT_TRUE(ClickBurn(hands, main.window, burn));
    CXTestClient::CPlace writing {};
    ASSERT_TRUE(WaitFor(
        [&] {
            for (const CXTestClient::CPlace& other : OtherWindows(hands, main.window))
                if (std::abs(other.width - writeDialog.cx) <= 2 && std::abs(other.height - writeDialog.cy) <= 2)
                    writing = other;
            return writing.window != 0;
        },
        180s))
        << program.Errors();
    // Each text of the dialog once the write reports and the clock ticks.
    std::map<int, std::string> states;
    bool gone = false;
    const auto dialogShows = [&] {
        gone = true;
        for (const CXTestClient::CPlace& other : hands.MappedWindows())
            gone = gone && other.window != writing.window;
        const CScreenImage shot = hands.Capture(writing.x, writing.y, writing.width, writing.height);
        const RECT whole { writing.x, writing.y, writing.x + writing.width, writing.y + writing.height };
        const std::uint32_t back = MostCommon(PixelsOf(shot, whole));
        bool all = true;
        for (const auto& [id, r] : texts) {
            RECT onScreen = r;
            OffsetRect(&onScreen, writing.x, writing.y);
            const std::vector<std::uint32_t> pixels = PixelsOf(shot, onScreen);
            const int ink = InkOn(pixels, back);
            const std::uint32_t under = MostCommon(pixels);
            states[id] = "ink " + std::to_string(ink) + " on " + std::to_string(under) + " (dialog " + std::to_string(back) + ")";
            // The counts show only while data is written.
            const bool ground = Distance(under, back) < 24;
            all = all && ground && (ink >= 8 || id == IDC_WRITE_COUNTS);
        }
        return all && !gone;
    };
    bool shown = false;
    WaitFor([&] { return (shown = dialogShows()) || gone; }, 30s);
    EXPECT_TRUE(shown) << (gone ? "the dialog went first" : "");
    for (const auto& [id, state] : states)
        if (!shown)
            ADD_FAILURE() << id << ": " << state;
    // The disc is written, the write dialog goes and the finished box
    // comes; Enter answers it.
    const auto written = [&] {
        for (const CXTestClient::CPlace& other : hands.MappedWindows())
            if (other.window == writing.window)
                return false;
        return fs::exists(disc) && fs::file_size(disc) > 0;
    };
    EXPECT_TRUE(AnswerTheBox(hands, main.window, 180s, written)) << program.Errors();
    EXPECT_EQ(CloseProgram(hands, main.window, program), 0) << program.Errors();
}

// A project a second start hands over opens on the Edit page, whose
// controls are drawn: the page list, the buttons and the four geometry
// fields each show frames or ink, not the page's background alone.
TEST_F(DesktopX11Test, TheEditPageOfAProjectASecondStartOpensIsPainted)
{
    CWindowManager manager(m_server.Name(), 0);
    ASSERT_TRUE(manager.Started()) << manager.Failure();
    CStartedMainDialog twin;
    twin.Start(MainDialogMode::Normal);
    ASSERT_FALSE(HasFatalFailure());
    CDlgDVDMenu& dialog = *twin.dialog;
    const fs::path journey = m_dir.Path() / "movies" / "Journey.mpg";
    fs::copy_file(m_movie, journey);
    const fs::path project = TwoTitleProject(dialog, m_movie, journey);

    CXTestClient hands(m_server.Name());
    ASSERT_TRUE(hands.Connected());
    CProgramRun program(DISCWRIGHT_PROGRAM, {}, Environment(), m_dir.Narrow("errors"));
    const CXTestClient::CPlace main = MainWindowOnScreen(hands);
    ASSERT_NE(main.window, 0u) << program.Errors();
    LayOutAs(twin.Hwnd(), main);
    dialog.m_nPage = DVDMENU_PAGE_EDIT;
    dialog.ShowPage(-1, TRUE);
    user::PumpAsProgram();
    const HWND editPage = *dialog.m_pEditPage;
    const POINT editButton = OnScreenIn(main, twin.Hwnd(), dialog.PageButton(DVDMENU_PAGE_EDIT));
    const RECT page = RectOnScreenIn(main, twin.Hwnd(), editPage);
    // The list (painted either way) and the two buttons shown only for a
    // selected item are left out.
    std::map<int, RECT> controls;
    for (const int id : { IDC_EDITVIEW_PAGES, IDC_EDITVIEW_PREVIOUS, IDC_EDITVIEW_NEXT, IDC_EDITVIEW_UNDO,
             IDC_EDITVIEW_REDO, IDC_EDITVIEW_SCREEN_GRID, IDC_EDITVIEW_TV_VIEW, IDC_EDITVIEW_SETTING, IDC_EDITVIEW_LEFT,
             IDC_EDITVIEW_UP, IDC_EDITVIEW_WIDTH, IDC_EDITVIEW_HEIGHT })
        controls[id] = RectOnScreenIn(main, twin.Hwnd(), ::GetDlgItem(editPage, id));
    // A drop-down box's field, not the room its list drops into.
    controls[IDC_EDITVIEW_PAGES].bottom = controls[IDC_EDITVIEW_PAGES].top + 20;
    const RECT items = RectOnScreenIn(main, twin.Hwnd(), ::GetDlgItem(editPage, IDC_EDITVIEW_ITEMS));
    twin.dialog.reset();
    user::PumpAsProgram();

    // The same in this process, where the order of the paints is always
    // the one that covered the controls: a twin shown on its Start page
    // opens the project, its pages paint, and each control keeps what it
    // drew (read from another thread, which paints nothing itself).
    {
        CStartedMainDialog shown;
        shown.Start(MainDialogMode::Normal);
        ASSERT_FALSE(HasFatalFailure());
        shown.dialog->ShowWindow(SW_SHOW);
        user::PumpAsProgram();
        ASSERT_TRUE(shown.dialog->OpenProject(WidePath(project)));
        user::PumpAsProgram();
        const HWND opened = *shown.dialog->m_pEditPage;
        for (const int id : { IDC_EDITVIEW_PAGES, IDC_EDITVIEW_PREVIOUS, IDC_EDITVIEW_UNDO, IDC_EDITVIEW_SETTING,
                 IDC_EDITVIEW_LEFT, IDC_EDITVIEW_HEIGHT }) {
            RECT r = RectInDialog(shown.Hwnd(), ::GetDlgItem(opened, id));
            r.bottom = std::min<LONG>(r.bottom, r.top + 20);
            std::set<COLORREF> colours;
            std::thread([&] {
                const CWindowPixels pixels(shown.Hwnd(), PW_CLIENTONLY);
                for (int y = r.top; y < r.bottom; ++y)
                    for (int x = r.left; x < r.right; ++x)
                        colours.insert(pixels.At(x, y));
            }).join();
            EXPECT_GE(colours.size(), 2u) << "control " << id << " is covered by the page";
        }
    }
    std::this_thread::sleep_for(1s);

    // Each control differs from the page's background (what the page shows
    // beside its controls) in a good part of its rectangle (a field's face
    // and frame, a button's face and icon, the list box's text) and shows
    // more than one colour.
    std::map<int, std::string> states;
    const auto painted = [&] {
        const CScreenImage shot = hands.Capture(main.x, main.y, main.width, main.height);
        std::vector<std::uint32_t> beside;
        for (int y = page.top; y < page.bottom; ++y)
            for (int x = page.left; x < page.right; ++x) {
                bool inside = PtInRect(&items, POINT { x, y });
                for (const auto& [id, r] : controls)
                    inside = inside || PtInRect(&r, POINT { x, y });
                if (!inside)
                    beside.push_back(shot.At(x, y));
            }
        const std::uint32_t back = MostCommon(beside);
        bool all = true;
        for (const auto& [id, r] : controls) {
            const std::vector<std::uint32_t> pixels = PixelsOf(shot, r);
            int off = 0;
            for (const std::uint32_t p : pixels)
                off += p != back ? 1 : 0;
            const size_t colours = std::set<std::uint32_t>(pixels.begin(), pixels.end()).size();
            states[id] = std::to_string(off) + " of " + std::to_string(pixels.size()) + " off the page, "
                + std::to_string(colours) + " colours";
            all = all && off * 4 > static_cast<int>(pixels.size()) && colours >= 2;
        }
        return all;
    };
    const CScreenImage before = hands.Capture(main.x, main.y, main.width, main.height);
    {
        CProgramRun second(DISCWRIGHT_PROGRAM, { project.string() }, Environment(), m_dir.Narrow("second"));
        EXPECT_EQ(second.Wait(15000), 0) << second.Errors();
    }
    // The project opens on the Edit page: the window changes.
    const RECT window { main.x, main.y, main.x + main.width, main.y + main.height };
    ASSERT_TRUE(WaitFor(
        [&] { return Differing(before, hands.Capture(main.x, main.y, main.width, main.height), window) * 10 > main.width * main.height; },
        30s))
        << program.Errors();
    bool shown = WaitFor(painted, 10s);
    EXPECT_TRUE(shown) << "as the project opened";
    for (const auto& [id, state] : states)
        if (!shown)
            ADD_FAILURE() << id << ": " << state;
    // The Edit page's button too, as a user goes to the page.
    hands.Click(editButton.x, editButton.y);
    shown = WaitFor(painted, 10s);
    EXPECT_TRUE(shown) << "after the Edit button";
    for (const auto& [id, state] : states)
        if (!shown)
            ADD_FAILURE() << id << ": " << state;
    EXPECT_EQ(CloseProgram(hands, main.window, program), 0) << program.Errors();
}

