// The preview file dialog, headless, on a folder of movies made by ffmpeg.

#include "discwright/common/DiscwrightResources.h"
#include "discwright/common/TextHelpers.h"
#include "discwright/engine/CMoviePreviewFileDialog.h"
#include "discwright/engine/tests/HostTestEnvironment.h"
#include "makerlibs/picdec/Picdec.h"
#include "makerlibs/stalwick/Stalwick.h"
#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/GdiObjects.h"
#include "platform/testing/TestMedia.h"
#include "platform/ui/AppProfile.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ListBox.h"
#include "platform/ui/TrackBar.h"
#include "platform/ui/Windows.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// The dialog under test, stepped by a timer inside its own modal loop: each
// step runs until it answers true, then the next one starts.
class CSteppedPreviewDialog : public CMoviePreviewFileDialog {
public:
    using CMoviePreviewFileDialog::CMoviePreviewFileDialog;

    // Filled before DoModal and run in order. A step that answers false is called again on the
    // next tick, so whatever stands before its wait runs many times and must bear repeating.
    std::vector<std::function<bool(CSteppedPreviewDialog&)>> steps;
    // Index of the running step, and so the number of finished ones. The tests compare it with
    // steps.size() after DoModal, because a run cut off by the time limit also ends with IDCANCEL.
    size_t done { 0 };

    // The base class goes first, so its controls are set up before a step can touch them. Both
    // timers belong to this window, not to the frame dialog around it.
    BOOL OnInitDialog() override
    {
        CMoviePreviewFileDialog::OnInitDialog();
        SetTimer(1, 10);
        SetTimer(2, 20000); // a bound: a step that never ends cancels the dialog
        return TRUE;
    }

    // Ids 1 and 2 are taken here and don't reach the base class. Every other id has to be passed
    // on, or the base class's own timers, the one that starts a load among them, would do nothing.
    void OnTimer(UINT_PTR id)
    {
        if (id == 1) {
            // At most one step finishes per tick, so the modal loop handles messages and the base
            // class's timers between two steps.
            if (done < steps.size() && steps[done](*this))
                ++done;
            if (done == steps.size())
                Cancel();
            return;
        }
        // Leaves done short of steps.size(), which is how the tests tell a stuck step from a
        // finished run.
        if (id == 2) {
            Cancel();
            return;
        }
        CMoviePreviewFileDialog::OnTimer(id);
    }

    // m_hWnd is a child window that holds the preview controls. The file list and the Cancel
    // command belong to its parent.
    HWND Dialog() const { return ::GetParent(m_hWnd); }

    // Looks for the row whose text equals the name exactly, so "a.mpg" and "A.mpg" are different
    // rows, and selects it the way a user would. A bare LB_SETCURSEL sends no selection notice,
    // and the dialog would not learn of the change.
    void Select(const std::string& name)
    {
        const HWND list = ::GetDlgItem(Dialog(), kFileDialogList);
        const int count = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            // LB_GETTEXT takes no buffer length, so the buffer itself must be long enough for any
            // name in the list.
            char16_t text[260] {};
            SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
            if (CString(text) == WidePath(name)) {
                SelectListBoxItemAsUser(list, i);
                return;
            }
        }
        // A non-fatal failure: the step goes on, and a later step that waits for this file then
        // runs into the time limit.
        ADD_FAILURE() << name << " is not listed";
    }

    CString TextOf(int id) const
    {
        // Zeroed first, so the result is an empty string if nothing is written. Longer texts are
        // cut at 255 characters.
        char16_t text[256] {};
        GetDlgItemTextW(m_hWnd, id, text, 256);
        return text;
    }

    // TBM_SETPOS moves the thumb without telling the parent, so the WM_HSCROLL a drag would cause
    // is sent by hand. Both are sent, not posted: the new picture can be checked as soon as this
    // returns.
    void Slide(int position)
    {
        const HWND slider = ::GetDlgItem(m_hWnd, IDC_PREVIEW_SLIDER);
        SendMessageW(slider, TBM_SETPOS, TRUE, position);
        SendMessageW(m_hWnd, WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, position), reinterpret_cast<LPARAM>(slider));
    }

    void ClickPreview()
    {
        // BM_CLICK toggles the box and sends the parent its BN_CLICKED before returning, so the
        // effect can be checked on the next line.
        const HWND box = ::GetDlgItem(m_hWnd, IDC_PREVIEW_CHECK);
        SendMessageW(box, BM_CLICK, 0, 0);
    }

private:
    void Cancel()
    {
        // The timers stop first, so no further tick runs a step while the dialog closes. The
        // command is posted, which lets the current timer handler return before the dialog ends.
        KillTimer(1);
        KillTimer(2);
        ::PostMessageW(Dialog(), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CSteppedPreviewDialog, CMoviePreviewFileDialog)
    ON_WM_TIMER()
END_MESSAGE_MAP()

// The bytes of a bitmap's pixels.
std::string BitmapBytes(HBITMAP bitmap)
{
    // Only a DIB section has bmBits. A null handle, a failed query or a device-dependent bitmap
    // all give an empty string, so a comparison means something only if one side is known not to
    // be empty.
    BITMAP shape {};
    if (bitmap == nullptr || GetObjectW(bitmap, sizeof shape, &shape) == 0 || shape.bmBits == nullptr)
        return {};
    // Whole rows with their padding, so two results are equal only for bitmaps of the same row
    // layout.
    return std::string(static_cast<const char*>(shape.bmBits), static_cast<size_t>(shape.bmWidthBytes) * shape.bmHeight);
}

class MoviePreviewDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The first test expects the preview box to start at its default, so this must come before
        // any dialog reads the profile.
        m_environment.UseOwnProfile();
        ASSERT_TRUE(RegisterDiscwrightResources());
        RegisterMovieLibraries();
        fs::create_directory(m_movies);
        // 30 frames at 30000/1001 a second last 1.001 s, which the dialog shows as 0:00:01. The
        // slider's range comes from the same 30.
        TestMediaOptions ntsc = NtscDvdMedia();
        ntsc.frames = 30;
        MakeTestMedia(m_movies, "a.mpg", ntsc);
        // An elementary stream without audio. Its 12 frames last 0.4 s, so the duration shown is
        // 0:00:00.
        TestMediaOptions es;
        es.frames = 12;
        MakeTestMedia(m_movies, "b.m2v", es);
        // AC-3 sound and 576 lines tell this movie from the other two by its texts alone.
        TestMediaOptions pal = PalDvdMedia();
        pal.frames = 25;
        pal.audio = TestAudio::Ac3;
        MakeTestMedia(m_movies, "c.mpg", pal);
        // The clip's folder, D:\clips, is not where c.mpg lies. Only the file name can lead to the
        // movie, which is what the test checks when it selects the list.
        WriteWholeFile(m_movies / "list.imc",
            "<PlayList><ClipList><Clip><Index>0</Index><Name>D:\\clips\\c.mpg</Name><Start>0</Start>"
            "<Length>25</Length></Clip></ClipList><CMList/></PlayList>");
        // The content is a valid program stream and only the extension differs, so an empty
        // description of d.avi can't come from a failed parse.
        fs::copy_file(m_movies / "a.mpg", m_movies / "d.avi");
    }

    // Frame n of a movie as the dialog renders it, from a second object.
    std::string Reference(const std::string& name, DWORD frame, HWND picture)
    {
        // The picture control's client area gives the size to render at. The bytes can only match
        // the dialog's if both scale to the same size.
        RECT client {};
        ::GetClientRect(picture, &client);
        CMpegInfo info;
        EXPECT_TRUE(info.Open(WidePath(m_movies / name), TRUE));
        HDC dc = GetDC(picture);
        HBITMAP bitmap = info.GetFrameBitmap(dc, frame, client.right, client.bottom, nullptr);
        ReleaseDC(picture, dc);
        std::string bytes = BitmapBytes(bitmap);
        // The pixels were copied above. The bitmap belongs to the caller of GetFrameBitmap and is
        // released here.
        DeleteObject(bitmap);
        return bytes;
    }

    CHostTestEnvironment m_environment;
    fs::path m_movies { m_environment.Folder() / "movies" };
};

// Walks one dialog through a quick change of selection, a movie with sound, the slider, a clip
// list and the box being unticked, then opens a second dialog to see that the unticked box was
// remembered.
TEST_F(MoviePreviewDialogTest, PreviewsTheSelectionOnceItRests)
{
    const CString filter = u"Movies (*.mpg;*.m2v;*.imc;*.avi)|*.mpg;*.m2v;*.imc;*.avi||";
    // No x.mpg is made. The path only sets the folder the dialog lists.
    CSteppedPreviewDialog dialog(WidePath(m_movies / "x.mpg"), filter);
    Clock::time_point selected;
    std::string expectedFrame0, expectedFrame10;
    auto& steps = dialog.steps;

    // Two selections in quick succession: only the second opens, 250 ms on.
    steps.push_back([&](CSteppedPreviewDialog& d) {
        EXPECT_EQ(IsDlgButtonChecked(d.m_hWnd, IDC_PREVIEW_CHECK), static_cast<UINT>(BST_CHECKED)); // the default, 1
        d.Select("a.mpg");
        return true;
    });
    steps.push_back([&](CSteppedPreviewDialog& d) {
        // Only about one 10 ms tick has passed since a.mpg was selected, so its load can't have
        // started yet.
        EXPECT_TRUE(d.GetPreviewedPath().IsEmpty());
        d.Select("b.m2v");
        selected = Clock::now();
        return true;
    });
    steps.push_back([&](CSteppedPreviewDialog& d) {
        if (d.GetPreviewedPath().IsEmpty())
            return false;
        // 10 ms less than the delay, to allow for timer and clock granularity.
        EXPECT_GE(Clock::now() - selected, std::chrono::milliseconds(240));
        EXPECT_EQ(d.GetPreviewedPath(), WidePath(m_movies / "b.m2v"));
        EXPECT_EQ(d.TextOf(IDC_PREVIEW_STREAM_TYPE), CString(u"MPEG2 video"));
        EXPECT_EQ(d.TextOf(IDC_PREVIEW_VIDEO_SIZE), CString(u"720 x 480"));
        EXPECT_EQ(d.TextOf(IDC_PREVIEW_FIELD_ORDER), CString(u"Frame"));
        EXPECT_TRUE(d.TextOf(IDC_PREVIEW_AUDIO_FORMAT).IsEmpty()); // no audio
        EXPECT_EQ(d.TextOf(IDC_PREVIEW_DURATION), CString(u"0:00:00"));
        d.Select("a.mpg");
        return true;
    });
    steps.push_back([&](CSteppedPreviewDialog& d) {
        // The path still names b.m2v until the new load is done, so this waits for the expected
        // path and not just for a path that isn't empty.
        if (d.GetPreviewedPath() != WidePath(m_movies / "a.mpg"))
            return false;
        const CMpegInfo& info = *d.GetMovie().m_pMpegInfo;
        EXPECT_EQ(d.TextOf(IDC_PREVIEW_STREAM_TYPE), CString(u"MPEG2 program stream"));
        EXPECT_EQ(d.TextOf(IDC_PREVIEW_DURATION), CString(u"0:00:01"));
        // Shown in whole megabytes, so a clip of one second counts as 0.
        EXPECT_EQ(d.TextOf(IDC_PREVIEW_FILE_SIZE), CString(u"0MB"));
        EXPECT_EQ(d.TextOf(IDC_PREVIEW_VIDEO_BITRATE), FormatNumberGrouped(info.m_video.bitrate / 1000) + u" kbps");
        EXPECT_EQ(d.TextOf(IDC_PREVIEW_AUDIO_FORMAT), CString(u"MPEG1 Layer2"));
        EXPECT_EQ(d.TextOf(IDC_PREVIEW_AUDIO_BITRATE), FormatNumberGrouped(info.m_audio.bitrate / 1000) + u" kbps");
        EXPECT_EQ(d.TextOf(IDC_PREVIEW_SAMPLING_RATE), CString(u"48,000 Hz"));
        EXPECT_EQ(d.TextOf(IDC_PREVIEW_CHANNELS), CString(u"2"));
        // The preview box is ticked: frame 0, and the slider over all frames.
        const HWND picture = ::GetDlgItem(d.m_hWnd, IDC_PREVIEW_PICTURE);
        const HWND slider = ::GetDlgItem(d.m_hWnd, IDC_PREVIEW_SLIDER);
        // The maximum is the frame count and not the last frame's number: frames run from 0 to 29,
        // and position 30 has no picture.
        EXPECT_EQ(SendMessageW(slider, TBM_GETRANGEMAX, 0, 0), 30);
        EXPECT_EQ(SendMessageW(slider, TBM_GETPAGESIZE, 0, 0), 1);
        expectedFrame0 = Reference("a.mpg", 0, picture);
        expectedFrame10 = Reference("a.mpg", 10, picture);
        EXPECT_FALSE(expectedFrame0.empty());
        // Without a visible difference between the two frames, the slider check below would pass
        // even if the picture never changed.
        EXPECT_NE(expectedFrame0, expectedFrame10);
        EXPECT_EQ(BitmapBytes(d.GetPicture()), expectedFrame0);
        d.Slide(10);
        EXPECT_EQ(BitmapBytes(d.GetPicture()), expectedFrame10);
        d.Slide(30); // the frame count: no picture
        EXPECT_EQ(d.GetPicture(), nullptr);
        d.Select("list.imc");
        return true;
    });
    steps.push_back([&](CSteppedPreviewDialog& d) {
        if (d.GetPreviewedPath() != WidePath(m_movies / "c.mpg"))
            return false; // the movie the list names, from the list's own folder
        EXPECT_EQ(d.TextOf(IDC_PREVIEW_AUDIO_FORMAT), CString(u"Dolby Digital (AC-3)"));
        EXPECT_EQ(d.TextOf(IDC_PREVIEW_VIDEO_SIZE), CString(u"720 x 576"));
        EXPECT_NE(d.GetPicture(), nullptr);
        d.ClickPreview(); // off: no picture, the movie closed, the texts stay
        EXPECT_EQ(d.GetPicture(), nullptr);
        EXPECT_EQ(d.GetMovie().m_nSourceKind, kSourceNone);
        EXPECT_EQ(d.TextOf(IDC_PREVIEW_VIDEO_SIZE), CString(u"720 x 576"));
        return true;
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(dialog.done, steps.size());
    // The box's state went back to the profile.
    EXPECT_EQ(CAppProfile::Current().GetProfileInt(u"Profiles", u"FileDialogPreview", 1), 0u);

    // Read again next time: texts without a picture.
    CSteppedPreviewDialog again(WidePath(m_movies / "x.mpg"), filter);
    again.steps.push_back([&](CSteppedPreviewDialog& d) {
        EXPECT_EQ(IsDlgButtonChecked(d.m_hWnd, IDC_PREVIEW_CHECK), static_cast<UINT>(BST_UNCHECKED));
        d.Select("a.mpg");
        return true;
    });
    again.steps.push_back([&](CSteppedPreviewDialog& d) {
        if (d.GetPreviewedPath().IsEmpty())
            return false;
        EXPECT_EQ(d.TextOf(IDC_PREVIEW_STREAM_TYPE), CString(u"MPEG2 program stream"));
        EXPECT_EQ(d.GetPicture(), nullptr);
        d.Select("d.avi");
        return true;
    });
    again.steps.push_back([&](CSteppedPreviewDialog& d) {
        if (d.GetPreviewedPath() != WidePath(m_movies / "d.avi"))
            return false;
        // No AVI file is opened: its information stays empty.
        EXPECT_TRUE(d.TextOf(IDC_PREVIEW_STREAM_TYPE).IsEmpty());
        EXPECT_TRUE(d.TextOf(IDC_PREVIEW_VIDEO_SIZE).IsEmpty());
        EXPECT_EQ(d.GetMovie().m_nSourceKind, kSourceNone);
        return true;
    });
    EXPECT_EQ(again.DoModal(), IDCANCEL);
    EXPECT_EQ(again.done, again.steps.size());
}

// The size shown is exactly the chosen file's ("A.mpg" is another file),
// and of two loads in flight only the newest selection's result shows.
TEST_F(MoviePreviewDialogTest, ShowsExactlyTheChosenFileAndOnlyTheNewestLoad)
{
    // Needs a file system that tells "A.mpg" from "a.mpg". The 3,500,000 bytes show as 3MB and the
    // real clip as 0MB, so the size alone says which file was looked up.
    WriteWholeFile(m_movies / "A.mpg", std::string(3'500'000, '\0'));
    const CString filter = u"Movies (*.mpg)|*.mpg||";
    CSteppedPreviewDialog dialog(WidePath(m_movies / "x.mpg"), filter);
    int ticks = 0;
    dialog.steps.push_back([&](CSteppedPreviewDialog& d) {
        d.Select("c.mpg");
        // Runs the base class's load timer at once instead of waiting out the delay. Both loads
        // start within this one step, with no return to the message loop between them.
        d.CMoviePreviewFileDialog::OnTimer(kPreviewLoadTimer);
        d.Select("a.mpg");
        d.CMoviePreviewFileDialog::OnTimer(kPreviewLoadTimer);
        // The interface thread did not wait for either.
        EXPECT_TRUE(d.GetPreviewedPath().IsEmpty());
        EXPECT_EQ(d.TextOf(IDC_PREVIEW_FILE_SIZE), CString(u"0MB"));
        return true;
    });
    dialog.steps.push_back([&](CSteppedPreviewDialog& d) {
        if (d.GetPreviewedPath().IsEmpty())
            return false;
        EXPECT_EQ(d.GetPreviewedPath(), WidePath(m_movies / "a.mpg"));
        // Counts 20 ticks of 10 ms, and the path is checked again on each, so a late result of the
        // c.mpg load would be noticed.
        return ++ticks == 20; // a while longer: the older load never shows
    });
    dialog.steps.push_back([&](CSteppedPreviewDialog& d) {
        EXPECT_EQ(d.GetPreviewedPath(), WidePath(m_movies / "a.mpg"));
        EXPECT_EQ(d.TextOf(IDC_PREVIEW_VIDEO_SIZE), CString(u"720 x 480"));
        EXPECT_EQ(d.TextOf(IDC_PREVIEW_FILE_SIZE), CString(u"0MB"));
        d.Select("A.mpg");
        return true;
    });
    dialog.steps.push_back([&](CSteppedPreviewDialog& d) {
        // A file that can't be opened as a movie still becomes the previewed path, so the wait
        // ends for it too.
        if (d.GetPreviewedPath() != WidePath(m_movies / "A.mpg"))
            return false;
        EXPECT_EQ(d.TextOf(IDC_PREVIEW_FILE_SIZE), CString(u"3MB"));
        EXPECT_TRUE(d.TextOf(IDC_PREVIEW_STREAM_TYPE).IsEmpty()); // no movie
        return true;
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(dialog.done, dialog.steps.size());
}

} // namespace
