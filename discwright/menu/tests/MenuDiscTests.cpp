// Discs with menus, end to end: movies made by ffmpeg become titles of the
// menu model with a shipped style, the model fills the author, and Calvex
// builds VIDEO_TS with Pressa3's stills and the canvas's pages. libdvdnav
// then walks the disc from first play through the title menu and a
// chapter menu into the chosen chapter and on past the title's end;
// ffprobe reads the menus' stills and sub-pictures.

#include "discwright/common/DiscwrightResources.h"
#include "discwright/engine/CDvdvAuthor.h"
#include "discwright/engine/CDvdvMenuPage.h"
#include "discwright/engine/CPinoDocModel.h"
#include "discwright/engine/EngineExceptions.h"
#include "discwright/engine/tests/HostTestEnvironment.h"
#include "discwright/menu/CDvdMenuCanvas.h"
#include "discwright/menu/CDvdMenuDocument.h"
#include "discwright/menu/tests/CanvasOwnerDouble.h"
#include "makerlibs/calvex/Calvex.h"
#include "makerlibs/calvex/walk/DvdSubPicture.h"
#include "makerlibs/calvex/walk/DvdWalk.h"
#include "makerlibs/flowkit/Flowkit.h"
#include "makerlibs/pressa3/Pressa3.h"
#include "makerlibs/splicewell/Splicewell.h"
#include "makerlibs/trimwell/Trimwell.h"
#include "platform/gdi/Bitmaps.h"
#include "platform/kernel/Modules.h"
#include "platform/testing/TestMedia.h"
#include "platform/ui/CException.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowClass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The build's end as the progress dialog would see it; it can cancel at
// the first progress of a step.
class CWaitNotify : public IDvdvNotify {
public:
    BOOL OnStart() override { return TRUE; }
    void OnDone() override { done = 1; }
    void OnError(CException* exception) override
    {
        // The text is stored before done becomes 2. The waiting test thread polls the atomic, so
        // once it reads 2 it also sees the finished message.
        message = ExceptionText(exception);
        done = 2;
    }
    BOOL OnProgress(const DvdvProgress* progress) override
    {
        steps.push_back(progress->step);
        // Returning FALSE asks the build to stop. The default -1 matches no ordinary step number,
        // so without a chosen step the build runs through.
        return static_cast<int>(progress->step) == cancelAtStep ? FALSE : TRUE;
    }
    // 0 while the build runs, 1 after success, 2 after an error. It is atomic because the build
    // thread writes it while Build polls it from the test's thread.
    std::atomic<int> done { 0 };
    CString message;
    int cancelAtStep { -1 };
    std::vector<DWORD> steps;
};

std::string U8(const CString& text)
{
    std::string narrow;
    text.ToUtf8(narrow);
    return narrow;
}

// ffprobe's first stream of a kind in a file, as key=value pairs, with the
// count of such streams.
std::map<std::string, std::string> Probe(const fs::path& file, const std::string& select, int* streams = nullptr)
{
    // The selector is part of the name, so the "v" and "s" probes of one VOB keep separate
    // results, such as VIDEO_TS.VOB.v.probe. They land beside the VOB itself, inside VIDEO_TS.
    const fs::path out = file.parent_path() / (file.filename().string() + "." + select + ".probe");
    // nb_read_frames is filled in because -count_frames makes ffprobe decode the stream and count
    // what comes out, instead of trusting a header.
    RunTestProgram({ "ffprobe", "-v", "error", "-count_frames", "-select_streams", select, "-show_entries",
                       "stream=codec_name,width,height,display_aspect_ratio,nb_read_frames", "-of", "default=nw=1",
                       file.string() },
        out.string() + ".log", out);
    std::map<std::string, std::string> values;
    std::ifstream in(out);
    int count = 0;
    for (std::string line; std::getline(in, line);) {
        const size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string key = line.substr(0, equals);
        // A codec_name line marks the start of the next stream's block. With two sub-picture
        // streams count ends at 2, while the values kept are those read while it was 1. With no
        // stream the map stays empty, and a caller's at() then throws and fails the test.
        if (key == "codec_name")
            ++count;
        if (count == 1)
            values[key] = line.substr(equals + 1);
    }
    if (streams != nullptr)
        *streams = count;
    return values;
}

// Movies are costly to make, so they are shared by a whole suite through static pointers, while
// document, author and window are new for each test. The usual order in a test is MakeProject,
// Build, then the Expect helpers, which need the pages that Build left in m_author and the VOBs in
// m_output.
class MenuDiscTest : public ::testing::Test {
protected:
    // GoogleTest runs this once per suite, and the parameterised class below counts as a suite of
    // its own. The movies are therefore made again for it, after the other suite's teardown has
    // deleted its set or before that set exists.
    static void SetUpTestSuite()
    {
        s_environment = new CHostTestEnvironment();
        s_movies = new std::map<bool, std::vector<fs::path>>();
        for (const bool pal : { false, true }) {
            TestMediaOptions options = pal ? PalDvdMedia() : NtscDvdMedia();
            options.container = TestContainer::DvdProgram;
            options.audio = TestAudio::MpegLayer2;
            // About two seconds in either standard: 50 frames at 25 a second, or 60 at 29.97. That
            // leaves playable material on both sides of the chapter mark written below.
            options.frames = pal ? 50 : 60;
            options.gopSize = pal ? 12 : 15;
            const fs::path folder = s_environment->Folder() / (pal ? "pal" : "ntsc");
            fs::create_directories(folder);
            for (int i = 0; i < 2; ++i) {
                const fs::path movie = MakeTestMedia(folder, "movie" + std::to_string(i + 1) + ".mpg", options);
                // The first movie's project has a second chapter, a second in.
                const fs::path project = folder / ("movie" + std::to_string(i + 1) + ".dwj");
                // The temporary stream closes at the end of this statement, so the project is
                // complete on disk before its path is stored. CHAPTERCOUNT=1 gives the first title
                // two chapters, since the movie's start counts as one. The mark, frame 30 for PAL
                // or 36 for NTSC, is 1.2 seconds in and is no multiple of the GOP size, 12 or 15.
                // The second movie has the section too, but a count of 0.
                std::ofstream(project) << "[PROJECT]\nMAJORVERSION=2\nMINORVERSION=0\nMOVIECOUNT=1\n[MOVIE0]\nPATHNAME="
                                       << movie.string() << "\nMARKCOUNT=0\nCHAPTERCOUNT=" << (i == 0 ? 1 : 0)
                                       << "\n[MOVIE0_CHAPTER0]\nFRAME=" << (pal ? 30 : 36) << "\n";
                (*s_movies)[pal].push_back(project);
            }
        }
    }
    static void TearDownTestSuite()
    {
        delete s_movies;
        delete s_environment;
    }

    void SetUp() override
    {
        s_environment->UseOwnProfile();
        ASSERT_TRUE(RegisterDiscwrightResources());
        RegisterMovieLibraries();
        RegisterFlowkitModule();
        RegisterSplicewellModule();
        RegisterTrimwellModule();
        RegisterCalvexModule();
        // Registration is repeated for every test because the test without Pressa3 takes this
        // module away, and those that run after it need it back.
        RegisterPressa3Module();
        // The encoder object is one instance for the whole process, so it is freed here to keep
        // one test's use of it from carrying over into the next.
        CVideoEncoderDll::Instance().Free();
        CHeadlessMessageBoxes::Take();
        WNDCLASSW wc;
        wc.lpfnWndProc = &DefWindowProcW;
        wc.lpszClassName = u"Test.MenuDisc";
        ASSERT_NE(RegisterClassW(&wc), 0);
        m_window = CreateWindowExW(0, u"Test.MenuDisc", u"", WS_POPUP | WS_VISIBLE, 0, 0, 720, 480, nullptr, nullptr,
            nullptr, nullptr);
        ASSERT_NE(m_window, nullptr);
    }
    void TearDown() override
    {
        // The order matters. The author's pages were built from the document's model, so they go
        // first. The renderer gives up its device while the window it draws on still exists, and
        // Windows refuses to unregister a class that still has a window.
        m_author.reset();
        m_doc.GetCanvas()->m_renderer.ReleaseDevice();
        DestroyWindow(m_window);
        UnregisterClassW(u"Test.MenuDisc", nullptr);
    }

    CDvdMenuModel& Model() { return m_doc.GetModel(); }

    // The project: the style, the two titles, the canvas shown on the window.
    void MakeProject(const std::string& style, bool pal, bool wide)
    {
        m_doc.Set16x9(wide ? TRUE : FALSE);
        auto loaded = std::make_unique<CDvdMenuStyle>();
        CString styleName;
        CString::FromUtf8(style + ".style", styleName);
        ASSERT_TRUE(loaded->Load(GetStyleFolder() + styleName));
        int rows = 0, columns = 0;
        // When the style reports the largest grid it can hold, that grid is chosen as the layout.
        // This has to happen before SetStyle, because the move leaves loaded empty.
        if (loaded->GetMaxRowCol(rows, columns))
            loaded->SetButtonLayout(rows, columns);
        Model().SetStyle(std::move(loaded), FALSE);
        // The order of the files gives the disc's numbering: movie1 becomes title 1, at index 0
        // here, and movie2 becomes title 2.
        for (const fs::path& movie : (*s_movies)[pal])
            Model().AddTitle(m_doc.AddTitleFromFile(WidePath(movie)));
        // The tests pick chapter 2 of title 1 from its chapter menu, so a project file whose
        // chapter was not read would spoil them all. It is caught here instead of as a puzzling
        // walk later.
        ASSERT_EQ(Model().GetTitle(0)->GetChapterCount(), 2);
        ASSERT_TRUE(m_doc.GetCanvas()->Create(&m_owner, m_window));
        m_doc.GetCanvas()->m_bPageShown = TRUE;
        m_pal = pal;
    }

    // Builds into a folder of its own; the notify's result.
    int Build(const std::string& name, CWaitNotify& notify)
    {
        m_output = s_environment->Folder() / name;
        fs::create_directories(m_output);
        m_author = std::make_unique<CDvdvAuthor>();
        // EXPECT and not ASSERT, since GoogleTest's ASSERT macros return without a value and this
        // function returns an int.
        EXPECT_TRUE(Model().BuildDvdVideo(*m_author));
        // The author is handed the address of the caller's notify, which must therefore outlive
        // the build. Notify and folder are both set before the thread starts, so the thread finds
        // them in place.
        m_author->m_pNotify = &notify;
        m_author->m_strOutputFolder = WidePath(m_output);
        m_author->StartBuildThread();
        // A build that never reports ends the wait after 200 seconds with done still 0, which
        // fails a test expecting 1 instead of hanging the run. The steady clock keeps the limit
        // independent of changes to the system time.
        const auto deadline = std::chrono::steady_clock::now() + 200s;
        while (notify.done == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        // Called on every path, after a finished build as well as after a timeout. The result is
        // read afterwards, so a report that arrives during the call is still returned.
        m_author->Cancel();
        return notify.done;
    }

    // The cast is unchecked, so the menu must hold pages of this type, as those filled by
    // BuildDvdVideo do. A missing page makes at() throw.
    CDvdvMenuPage& Page(CDvdvMenu& menu, size_t index) { return static_cast<CDvdvMenuPage&>(*menu.m_pages.at(index)); }

    // The 1-based button of the page's first group with that command word.
    static int ButtonWith(const CDvdvMenuPage& page, DWORD word)
    {
        // A wide page keeps its buttons twice in m_buttons, one group after the other. Searching
        // the first half is enough and keeps the number within a group: of 36 entries the first 18
        // are looked at, and the result is 1 to 18. 0 means that no button carries the word.
        const size_t groups = page.IsWide() ? 2 : 1;
        for (size_t i = 0; i < page.m_buttons.size() / groups; ++i)
            if (page.m_buttons[i]->m_dwCommand == word)
                return static_cast<int>(i + 1);
        return 0;
    }

    // Every highlight rectangle of every group lies on the buttons drawn in
    // the page's button layer for that group's display mode.
    void ExpectHighlightsOnButtons(CDvdvMenuPage& page)
    {
        DvdvHighlightInfo h;
        page.FillHighlightInfo(h);
        const int lines = page.GetLines();
        for (int group = 0; group < h.groups; ++group) {
            // Group 0 is the page's ordinary display and group 1, present on wide pages, the
            // letterboxed one. Each is checked against a layer drawn for its own mode, because the
            // buttons' heights and positions differ between them.
            const int mode = group == 0 ? MENU_DISPLAY_NORMAL : MENU_DISPLAY_LETTERBOX;
            // Drawn as the disc's button layer is, through the device.
            const HBITMAP bitmap = m_doc.RenderPageBitmap(page.GetTitleIndex(), page.GetPageIndex(), lines, mode, TRUE, FALSE);
            ASSERT_NE(bitmap, nullptr);
            BITMAP info {};
            GetObjectW(bitmap, sizeof info, &info);
            for (int k = 0; k < h.buttonsPerGroup; ++k) {
                // Each group has 18 fixed places here, however many are used. With 5 buttons per
                // group, the second group still starts at index 18, unlike the page's own
                // m_buttons, where the groups follow each other without gaps.
                const DvdvButton& b = h.buttons[group * 18 + k];
                int green = 0, inside = 0;
                for (DWORD y = b.top; y <= b.bottom && y < static_cast<DWORD>(lines); ++y)
                    for (DWORD x = b.left; x < b.right && x < 720; ++x) {
                        // Rows are bmWidthBytes apart and a pixel is three bytes in the order
                        // blue, green, red, which is why ButtonLayerValue gets p[2], p[1], p[0].
                        const BYTE* p = static_cast<const BYTE*>(info.bmBits) + y * info.bmWidthBytes + 3 * x;
                        green += ButtonLayerValue(p[2], p[1], p[0]) == 1 ? 1 : 0;
                        ++inside;
                    }
                // Checked apart from the drawn pixels, so that a rectangle that is empty or off
                // the page is told from one that lies where no button was drawn.
                EXPECT_GT(inside, 0) << "group " << group << " button " << k;
                EXPECT_GT(green, 0) << "group " << group << " button " << k << " of " << U8(page.Describe());
            }
            // And nothing of the layer lies outside every rectangle.
            int stray = 0;
            for (int y = 2; y < lines; ++y)
                for (int x = 0; x < 720; ++x) {
                    const BYTE* p = static_cast<const BYTE*>(info.bmBits) + y * info.bmWidthBytes + 3 * x;
                    if (ButtonLayerValue(p[2], p[1], p[0]) == 0)
                        continue;
                    bool covered = false;
                    for (int k = 0; k < h.buttonsPerGroup && !covered; ++k) {
                        const DvdvButton& b = h.buttons[group * 18 + k];
                        // All four edges count as covered here, so a button pixel exactly on the
                        // border of its rectangle is not reported as stray.
                        covered = x >= static_cast<int>(b.left) && x <= static_cast<int>(b.right)
                            && y >= static_cast<int>(b.top) && y <= static_cast<int>(b.bottom);
                    }
                    stray += covered ? 0 : 1;
                }
            EXPECT_EQ(stray, 0) << "group " << group << " of " << U8(page.Describe());
            DeleteObject(bitmap);
        }
    }

    // The still of the VOB, decoded by ffmpeg, shows the page as rendered
    // (luma within a few steps on the mean; a page upside down is far off).
    void ExpectStillShowsPage(CDvdvMenuPage& page, const fs::path& vob)
    {
        const int lines = page.GetLines();
        // Going up twice from the VOB leaves VIDEO_TS, so the decoded picture lands in the build's
        // own folder and not among the disc's files.
        const fs::path raw = vob.parent_path().parent_path() / (vob.filename().string() + ".gray");
        RunTestProgram({ "ffmpeg", "-nostdin", "-v", "error", "-y", "-i", vob.string(), "-frames:v", "1", "-f",
                           "rawvideo", "-pix_fmt", "gray", raw.string() },
            raw.string() + ".log");
        std::ifstream in(raw, std::ios::binary);
        std::vector<unsigned char> decoded((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // One byte per pixel: 345600 for 480 lines, 414720 for 576. A missing frame or one of
        // another size stops here, before the loops below index into the data.
        ASSERT_EQ(decoded.size(), static_cast<size_t>(720 * lines));
        const HBITMAP bitmap = page.RenderPage(0, FALSE);
        ASSERT_NE(bitmap, nullptr);
        BITMAP info {};
        GetObjectW(bitmap, sizeof info, &info);
        long long same = 0, flipped = 0;
        for (int y = 0; y < lines; ++y)
            for (int x = 0; x < 720; ++x) {
                const BYTE* p = static_cast<const BYTE*>(info.bmBits) + y * info.bmWidthBytes + 3 * x;
                // ffmpeg's gray is full range.
                const int luma = static_cast<int>(0.299 * p[2] + 0.587 * p[1] + 0.114 * p[0]);
                same += std::abs(luma - decoded[static_cast<size_t>(y) * 720 + x]);
                // The same pixel is also compared with the still read from the bottom up, which
                // gives the measure for a page stored upside down.
                flipped += std::abs(luma - decoded[static_cast<size_t>(lines - 1 - y) * 720 + x]);
            }
        DeleteObject(bitmap);
        const double pixels = 720.0 * lines;
        EXPECT_LT(same / pixels, 6.0) << vob;
        // The mean alone could pass for a nearly uniform page either way up. This asks that the
        // upright reading be more than twice as close: a mean difference of 5 needs more than 10
        // for the mirrored one. A page that is symmetrical from top to bottom cannot pass.
        EXPECT_LT(same * 2, flipped) << vob;
    }

    // Every thumbnail button of the page shows its movie on the disc: in
    // the middle of its place the decoded still holds the movie's colour
    // bars (a wide spread of luma), not the flat fill of an empty frame.
    void ExpectThumbnailsShowTheMovie(CDvdvMenuPage& page, const fs::path& vob)
    {
        const int lines = page.GetLines();
        const fs::path raw = vob.parent_path().parent_path() / (vob.filename().string() + ".thumbs.gray");
        RunTestProgram({ "ffmpeg", "-nostdin", "-v", "error", "-y", "-i", vob.string(), "-frames:v", "1", "-f",
                           "rawvideo", "-pix_fmt", "gray", raw.string() },
            raw.string() + ".log");
        std::ifstream in(raw, std::ios::binary);
        std::vector<unsigned char> decoded((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_EQ(decoded.size(), static_cast<size_t>(720 * lines));
        // The document's items are those of its current page, so the page under test must be made
        // current before GetItem is used.
        ASSERT_TRUE(m_doc.MovePage(m_doc.FindPageIndex(page.GetTitleIndex(), page.GetPageIndex()), FALSE, TRUE, FALSE));
        const SIZE size = m_doc.GetPageSize();
        int thumbnails = 0;
        for (int i = 0; i < m_doc.GetItemCount(); ++i) {
            const CDvdMenuItem* item = m_doc.GetItem(i);
            if (!item->IsVisible() || item->GetRole() != MENU_ROLE_BUTTON || item->GetKind() != MENU_ITEM_PICTURE)
                continue;
            ++thumbnails;
            const RECT& r = item->GetRect();
            const int w = r.right - r.left, h = r.bottom - r.top;
            // The middle half of the item in each direction, which keeps frames and borders out,
            // scaled from page units to the disc's 720 by lines. On a page 640 wide, an item from
            // 100 to 260 has w 160 and gives 140 * 720 / 640 = 157 up to 247. Multiplying first
            // keeps the integer division from losing more than a fraction.
            const int x0 = (r.left + w / 4) * 720 / size.cx, x1 = (r.right - w / 4) * 720 / size.cx;
            const int y0 = (r.top + h / 4) * lines / size.cy, y1 = (r.bottom - h / 4) * lines / size.cy;
            // These starting values make an empty area fail: if no pixel is read, high - low stays
            // at -255.
            int low = 255, high = 0;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) {
                    low = std::min<int>(low, decoded[static_cast<size_t>(y) * 720 + x]);
                    high = std::max<int>(high, decoded[static_cast<size_t>(y) * 720 + x]);
                }
            EXPECT_GT(high - low, 80) << "thumbnail of item " << i << " in " << U8(page.Describe());
        }
        // Without this a page with no picture buttons would pass untested. A style whose buttons
        // are all text must therefore not be given to this helper.
        EXPECT_GT(thumbnails, 0) << U8(page.Describe());
    }

    // Each sub-picture stream of the VOB, as ffmpeg hands its unit over,
    // shows the page's button layer of its display mode from line 2 on.
    void ExpectSubPicturesShowTheButtons(CDvdvMenuPage& page, const fs::path& vob)
    {
        // The order is that of the streams in the VOB, because s picks both the mode and the
        // stream: on a wide page stream 0 is the wide layer and stream 1 the letterboxed one.
        const std::vector<int> modes = page.IsWide() ? std::vector<int> { DVDV_DISPLAY_WIDE, DVDV_DISPLAY_LETTERBOX }
                                                     : std::vector<int> { DVDV_DISPLAY_4_3 };
        for (size_t s = 0; s < modes.size(); ++s) {
            const fs::path out = vob.parent_path().parent_path() / (vob.filename().string() + std::to_string(s) + ".spu");
            RunTestProgram({ "ffmpeg", "-nostdin", "-v", "error", "-y", "-i", vob.string(), "-map",
                               "0:s:" + std::to_string(s), "-c", "copy", "-f", "data", out.string() },
                out.string() + ".log");
            std::ifstream in(out, std::ios::binary);
            const std::vector<uint8_t> unit((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            const CDvdSubPicture picture = DecodeSubPictureUnit(unit);
            ASSERT_TRUE(picture.valid) << out;
            const int lines = page.GetLines();
            EXPECT_EQ(picture.top, 2);
            EXPECT_EQ(picture.bottom, lines - 1);
            EXPECT_EQ(picture.left, 0);
            EXPECT_EQ(picture.right, 719);
            const HBITMAP bitmap = page.RenderPage(modes[s], TRUE);
            ASSERT_NE(bitmap, nullptr);
            BITMAP info {};
            GetObjectW(bitmap, sizeof info, &info);
            int differing = 0, buttons = 0;
            for (int y = 2; y < lines && static_cast<size_t>(y - 2) < picture.lines.size(); ++y)
                for (int x = 0; x < 720; ++x) {
                    const BYTE* p = static_cast<const BYTE*>(info.bmBits) + y * info.bmWidthBytes + 3 * x;
                    const int value = ButtonLayerValue(p[2], p[1], p[0]);
                    differing += picture.lines[static_cast<size_t>(y - 2)][static_cast<size_t>(x)] != value ? 1 : 0;
                    buttons += value != 0 ? 1 : 0;
                }
            DeleteObject(bitmap);
            // No tolerance here, unlike the still's: sub-pictures are run-length coded without
            // loss, so every pixel value must come back as it was drawn. The second check keeps
            // two empty layers from passing as equal.
            EXPECT_EQ(differing, 0) << out;
            EXPECT_GT(buttons, 0) << out;
        }
    }

    inline static CHostTestEnvironment* s_environment = nullptr;
    // Project files by standard, true for PAL and false for NTSC, in title order.
    inline static std::map<bool, std::vector<fs::path>>* s_movies = nullptr;
    HWND m_window { nullptr };
    // Declared before m_doc because members are destroyed in reverse order: the canvas was given
    // this owner's address, so the owner has to outlast the document.
    CChangeRecordingOwner m_owner;
    CDvdMenuDocument m_doc;
    std::unique_ptr<CDvdvAuthor> m_author;
    fs::path m_output;
    bool m_pal { false };
};

// One disc to build. The style is the file's name without its extension and also becomes part of
// the test's name.
struct CDiscCase {
    const char* style;
    bool pal;
    bool wide;
};

class MenuDiscEachStyle : public MenuDiscTest, public ::testing::WithParamInterface<CDiscCase> { };

TEST_P(MenuDiscEachStyle, PlaysFromTheMenusIntoTheChosenChapterAndBack)
{
    const CDiscCase& c = GetParam();
    MakeProject(c.style, c.pal, c.wide);
    Model().m_nNextPlay = 0; // after a title, back to the title menu
    CWaitNotify notify;
    ASSERT_EQ(Build("disc", notify), 1) << U8(notify.message);

    // The chapter menu of title 1 from the title menu, then its chapter 2.
    CDvdvMenuPage& titlePage = Page(m_author->m_vmgMenu, 0);
    CDvdvMenuPage& chapterPage = Page(m_author->m_titles[0]->m_vtsMenu, 0);
    // A command word is the kind of action combined with a 1-based number, while m_pages and
    // m_titles count from 0. The chapter menu of m_titles[0] is thus reached by the word ending in
    // 1.
    const int toChapters = ButtonWith(titlePage, DVDV_BUTTON_CHAPTER_MENU | 1);
    const int toChapter2 = ButtonWith(chapterPage, DVDV_BUTTON_PLAY_CHAPTER | 2);
    ASSERT_GT(toChapters, 0);
    ASSERT_GT(toChapter2, 0);
    // One button for each menu on the way: the first is pressed in the title menu, the second in
    // the chapter menu. With true the walk goes on past the title's end, which is what fills the
    // after fields checked below.
    const CNavOutcome walk = NavigateDisc(m_output, { toChapters, toChapter2 }, true);
    ASSERT_FALSE(walk.error) << walk.message;
    // The two menus stopped in: 0 for the disc's title menu, then 1 for the menu of title 1.
    EXPECT_EQ(walk.stillsInMenus, (std::vector<int> { 0, 1 }));
    EXPECT_EQ(walk.title, 1);
    EXPECT_EQ(walk.part, 2);
    EXPECT_EQ(walk.after, CDvdWalkAfter::Menu);
    EXPECT_TRUE(walk.afterVmg);
    // What the player shows is what the pages made.
    ASSERT_EQ(walk.stills.size(), 2u);
    DvdvHighlightInfo h;
    titlePage.FillHighlightInfo(h);
    // An ASSERT because the loop below indexes the player's rectangles by the page's count. The
    // loop compares the first display group.
    ASSERT_EQ(walk.stills[0].buttons, h.buttonsPerGroup);
    EXPECT_EQ(walk.stills[0].groups, c.wide ? 2 : 1);
    for (int k = 0; k < h.buttonsPerGroup; ++k) {
        EXPECT_EQ(walk.stills[0].rects[k].left, static_cast<int>(h.buttons[k].left));
        EXPECT_EQ(walk.stills[0].rects[k].bottom, static_cast<int>(h.buttons[k].bottom));
    }
    // A title button beside its sub-button plays the title straight away.
    const int play2 = ButtonWith(titlePage, DVDV_BUTTON_PLAY_TITLE | 2);
    // ButtonWith gives 0 where the style's page has no such button, and 0 is no button to press,
    // so the direct walk is left out for those.
    if (play2 > 0) {
        const CNavOutcome direct = NavigateDisc(m_output, { play2 });
        EXPECT_EQ(direct.title, 2);
    }

    ExpectHighlightsOnButtons(titlePage);
    ExpectHighlightsOnButtons(chapterPage);
    ExpectStillShowsPage(titlePage, m_output / "VIDEO_TS" / "VIDEO_TS.VOB");
    ExpectStillShowsPage(chapterPage, m_output / "VIDEO_TS" / "VTS_01_0.VOB");
    if (std::string(c.style) != "Slate_List") // its buttons are names, without thumbnails
        ExpectThumbnailsShowTheMovie(titlePage, m_output / "VIDEO_TS" / "VIDEO_TS.VOB");
    ExpectSubPicturesShowTheButtons(titlePage, m_output / "VIDEO_TS" / "VIDEO_TS.VOB");
    ExpectSubPicturesShowTheButtons(chapterPage, m_output / "VIDEO_TS" / "VTS_01_0.VOB");

    // Each menu's still is one MPEG-2 picture of the page's size and aspect;
    // its sub-pictures are the button layers of the display modes.
    for (const char* vob : { "VIDEO_TS.VOB", "VTS_01_0.VOB" }) {
        SCOPED_TRACE(vob);
        const auto video = Probe(m_output / "VIDEO_TS" / vob, "v");
        EXPECT_EQ(video.at("codec_name"), "mpeg2video");
        EXPECT_EQ(video.at("width"), "720");
        EXPECT_EQ(video.at("height"), c.pal ? "576" : "480");
        EXPECT_EQ(video.at("display_aspect_ratio"), c.wide ? "16:9" : "4:3");
        EXPECT_EQ(video.at("nb_read_frames"), "1");
        int subtitles = 0;
        const auto sub = Probe(m_output / "VIDEO_TS" / vob, "s", &subtitles);
        // One sub-picture stream for each display mode, so a wide menu has the wide and the
        // letterboxed one.
        EXPECT_EQ(subtitles, c.wide ? 2 : 1);
        EXPECT_EQ(sub.at("codec_name"), "dvd_subtitle");
    }
}

std::vector<CDiscCase> AllDiscCases()
{
    // Four styles in two standards and two aspects make 16 discs, each built and walked in full.
    std::vector<CDiscCase> cases;
    for (const char* style : { "Ocean_Grid", "Slate_List", "Gallery", "Filmstrip" })
        for (const bool pal : { false, true })
            for (const bool wide : { false, true })
                cases.push_back(CDiscCase { style, pal, wide });
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Discs, MenuDiscEachStyle, ::testing::ValuesIn(AllDiscCases()), [](const auto& info) {
    // GoogleTest needs names that are unique and made of letters, digits and underscores, which a
    // new style's name must respect. Examples are Ocean_GridNtsc and Ocean_GridPalWide.
    return std::string(info.param.style) + (info.param.pal ? "Pal" : "Ntsc") + (info.param.wide ? "Wide" : "");
});

TEST_F(MenuDiscTest, PlayNextGoesOnToTheNextTitle)
{
    MakeProject("Ocean_Grid", false, false);
    Model().m_nNextPlay = 1;
    Model().m_nLastPlay = 0;
    CWaitNotify notify;
    ASSERT_EQ(Build("next", notify), 1) << U8(notify.message);
    // Title 1 has two chapters, so the button looked for leads to its chapter menu and not
    // straight into the movie. Chapter 1 is then chosen there, and the title plays from its start
    // to its end before the walk goes on to title 2.
    const int play1 = ButtonWith(Page(m_author->m_vmgMenu, 0), DVDV_BUTTON_CHAPTER_MENU | 1);
    const int chapter1 = ButtonWith(Page(m_author->m_titles[0]->m_vtsMenu, 0), DVDV_BUTTON_PLAY_CHAPTER | 1);
    const CNavOutcome walk = NavigateDisc(m_output, { play1, chapter1 }, true);
    ASSERT_FALSE(walk.error) << walk.message;
    EXPECT_EQ(walk.title, 1);
    EXPECT_EQ(walk.after, CDvdWalkAfter::OtherTitle);
    EXPECT_EQ(walk.afterTitle, 2);
}

// A 16:9 page holds 18 buttons in each display group: a page of 18 is
// built whole and the player finds all of them, in both groups.
TEST_F(MenuDiscTest, EighteenButtonsOnAWidePageAreInEachGroup)
{
    MakeProject("Slate_List", false, true);
    ASSERT_TRUE(m_doc.MovePage(0, FALSE, TRUE, TRUE));
    // Counts what ends up as a button on the disc: visible items whose role is not free. It is
    // asked again after each addition, so the page is filled up to 18 whatever number the style
    // began with.
    const auto buttons = [&] {
        int count = 0;
        for (int i = 0; i < m_doc.GetItemCount(); ++i)
            count += m_doc.GetItem(i)->IsVisible() && m_doc.GetItem(i)->GetRole() != MENU_ROLE_FREE ? 1 : 0;
        return count;
    };
    for (int k = 0; buttons() < 18; ++k) {
        int index = 0;
        CDvdMenuItem* item = m_doc.AddItem(&index);
        item->SetRole(MENU_ROLE_UP); // back to this menu: every one of them leads somewhere
        // Places are 30 wide with gaps of 10, from 20 to 50, then 60 to 90 and so on in one row,
        // so the added buttons do not overlap each other.
        item->SetRect(RECT { 40 * k + 20, 300, 40 * k + 50, 320 });
    }
    CWaitNotify notify;
    ASSERT_EQ(Build("eighteen", notify), 1) << U8(notify.message);
    const CDvdvMenuPage& page = Page(m_author->m_vmgMenu, 0);
    // 18 buttons, once for each of the two display groups.
    ASSERT_EQ(page.m_buttons.size(), 36u);
    const CNavOutcome walk = NavigateDisc(m_output, { 1 });
    ASSERT_FALSE(walk.stills.empty()) << walk.message;
    EXPECT_EQ(walk.stills[0].groups, 2);
    EXPECT_EQ(walk.stills[0].buttons, 18);
    DvdvHighlightInfo h;
    page.FillHighlightInfo(h);
    for (int k = 0; k < 18; ++k) {
        EXPECT_EQ(h.buttons[18 + k].command, h.buttons[k].command);
        // Letterboxing squeezes the picture in height alone, so the left edges must agree between
        // the groups. Top and bottom differ and are not compared.
        EXPECT_EQ(h.buttons[18 + k].left, h.buttons[k].left);
        EXPECT_EQ(walk.stills[0].rects[static_cast<size_t>(k)].left, static_cast<int>(h.buttons[k].left));
    }
}

TEST_F(MenuDiscTest, WithoutPressa3TheBuildFailsAndLeavesNoDisc)
{
    MakeProject("Slate_List", false, false);
    // Registering once more serves to get the handle that UnregisterModule takes. It is done after
    // MakeProject, so what fails is the build and not the preparation of the project.
    UnregisterModule(RegisterPressa3Module());
    CWaitNotify notify;
    EXPECT_EQ(Build("nopressa", notify), 2);
    EXPECT_NE(U8(notify.message).find("Pressa3.dll"), std::string::npos) << U8(notify.message);
    EXPECT_FALSE(fs::exists(m_output / "VIDEO_TS"));
    // Build makes the output folder itself, so the folder may remain, but it has to be empty. Each
    // leftover is reported by its own path.
    for (const auto& entry : fs::directory_iterator(m_output))
        ADD_FAILURE() << "left behind: " << entry.path();
}

TEST_F(MenuDiscTest, ACancelDuringTheMenuPagesLeavesNothing)
{
    MakeProject("Gallery", true, true);
    CWaitNotify notify;
    notify.cancelAtStep = DVDV_STEP_CHAPTER_MENU_VOB;
    const int done = Build("cancel", notify);
    // A cancelled build may end as an error or without a result, so the test rules out success and
    // nothing more.
    EXPECT_NE(done, 1);
    // Shows that the build did get as far as the chapter menus. Otherwise one that broke off
    // earlier, before it had written anything, would pass as well.
    EXPECT_NE(std::find(notify.steps.begin(), notify.steps.end(), DVDV_STEP_CHAPTER_MENU_VOB), notify.steps.end());
    for (const auto& entry : fs::directory_iterator(m_output))
        ADD_FAILURE() << "left behind: " << entry.path();
}

} // namespace
