// The Movie page on an Xvfb display of the test's own: what the screen
// shows of a title row's thumbnail, a 16:9 movie made by ffmpeg in the
// row's 4:3 picture box.

#include "discwright/app/CDlgDVDMenuFile.h"
#include "discwright/common/ColourScheme.h"
#include "discwright/app/tests/MainDialogStart.h"
#include "discwright/app/tests/MoviePageMedia.h"
#include "discwright/engine/CPinoDocModel.h"
#include "discwright/engine/tests/HostTestEnvironment.h"
#include "discwright/menu/CDvdMenuModel.h"
#include "platform/testing/TestMedia.h"
#include "platform/testing/XvfbServer.h"
#include "platform/ui/DisplayBackend.h"
#include "platform/ui/tests/X11TestSupport.h"

#include <chrono>
#include <filesystem>

namespace {

// COLORREF keeps red in its low byte, a captured pixel in bits 16 to 23, so the outer bytes change
// places: 0x00332211 becomes 0x112233.
std::uint32_t Screen(COLORREF c) { return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }
int Red(std::uint32_t rgb) { return static_cast<int>((rgb >> 16) & 0xFF); }
int Blue(std::uint32_t rgb) { return static_cast<int>(rgb & 0xFF); }

class MoviePageX11 : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_server = new CXvfbServer(1400, 1100);
        ASSERT_TRUE(s_server->Started()) << s_server->Failure();
        // Both variables must be set before DisplayBackend() is called below.
        setenv("DISPLAY", s_server->Name().c_str(), 1);
        setenv("SUITE_DISPLAY", "x11", 1);
        ASSERT_NE(DisplayBackend(), nullptr);
    }

    // Declared before m_started and so destroyed after it: the dialog is gone before the folder
    // holding its movie.
    CTempDir m_media;
    CStartedMainDialog m_started;
    inline static CXvfbServer* s_server = nullptr;
};

TEST_F(MoviePageX11, AWideThumbnailSpansTheBoxWithTheSkinColourAboveAndBelow)
{
    const std::filesystem::path movie = MakeTwoColourMovie(m_media.Path(), "Colours.mpg", true);
    RegisterMovieLibraries();
    m_started.Start(MainDialogMode::Normal);
    // A fatal failure inside Start() ends only that call, so it is checked here before the dialog
    // pointer is used.
    ASSERT_FALSE(HasFatalFailure());
    CDlgDVDMenu& dialog = *m_started.dialog;
    CDlgDVDMenuFile* page = dialog.GetFilePage();
    ASSERT_NE(page, nullptr);
    // The model is changed directly, so the dialog has to be told before row 0 is asked for.
    dialog.m_Doc.GetModel().AddTitle(CDvdMenuModel::CreateSourceModel(WidePath(movie)));
    dialog.NotifyChange(DVDMENU_CHANGE_TITLE_ADDED, 1, static_cast<CWnd*>(nullptr));
    // The condition never holds, so messages are pumped for the full 300 ms.
    PumpUntil(nullptr, [] { return false; }, std::chrono::milliseconds(300));
    FlushX11Display();
    ASSERT_NE(page->GetRow(0)->GetThumbnail(), nullptr);

    const HWND picture = GetDlgItem(page->GetRow(0)->GetSafeHwnd(), IDC_FILEITEM_PICTURE);
    RECT box {};
    GetClientRect(picture, &box);
    POINT corner { 0, 0 };
    ClientToScreen(picture, &corner);
    CXTestClient hands(s_server->Name());
    ASSERT_TRUE(hands.Connected());
    const CScreenImage shot = hands.Capture(corner.x, corner.y, box.right, box.bottom);
    // Inside the one-pixel frame.
    const int left = corner.x + 1;
    // An 82-pixel box gives offsets 1 to 80, a width of 80.
    const int right = corner.x + box.right - 2;
    const int top = corner.y + 1;
    const int bottom = corner.y + box.bottom - 2;
    const int width = right - left + 1;
    const int height = bottom - top + 1;
    // At least one row must remain on both sides: for width 80 the image takes 45 rows, so a
    // height of 60 puts imageTop 7 rows below top.
    ASSERT_GT(height, width * 9 / 16 + 2);
    const int imageTop = top + (height - width * 9 / 16) / 2;
    const int middle = (top + bottom) / 2;
    const std::uint32_t back = Screen(GetSkinColor(15));
    const int centre = (left + right) / 2;
    EXPECT_EQ(shot.At(centre, top), back);
    EXPECT_EQ(shot.At(centre, bottom), back);
    EXPECT_EQ(shot.At(centre, imageTop - 1), back);
    // The outermost columns are sampled because bars at the sides would show there; the tolerance
    // of 12 absorbs lossy encoding and scaling.
    EXPECT_NEAR(Red(shot.At(left, middle)), 0xc0, 12);
    EXPECT_NEAR(Blue(shot.At(left, middle)), 0x20, 12);
    EXPECT_NEAR(Red(shot.At(right, middle)), 0x20, 12);
    EXPECT_NEAR(Blue(shot.At(right, middle)), 0xc0, 12);
}

} // namespace
