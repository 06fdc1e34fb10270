// The still-picture preview dialog, headless, on a folder of pictures the
// test writes (PNG and JPEG, a damaged one, two names differing in case and
// a sub-folder), stepped from a timer inside its own modal loop.

#include "discwright/common/CStillPreviewFileDialog.h"
#include "discwright/common/DiscwrightResources.h"
#include "platform/gdi/CImage.h"
#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/GdiObjects.h"
#include "platform/testing/TempDir.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ListBox.h"
#include "platform/ui/Windows.h"
#include "platform/ui/tests/FileDialogDriver.h"
#include "platform/ui/tests/WindowPixels.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

namespace {

using Clock = std::chrono::steady_clock;

// DoModal does not return until the dialog closes, so the test cannot act from outside. It queues
// its actions as steps, and a timer of the dialog runs them between the dialog's own messages.
class CSteppedStillDialog : public CStillPreviewFileDialog {
public:
    using CStillPreviewFileDialog::CStillPreviewFileDialog;

    // Each step runs at every tick until it answers true.
    std::vector<std::function<bool(CSteppedStillDialog&)>> steps;
    // Index of the step to run next, and so also the number of finished ones. The test compares it
    // with the number of steps to tell a full run from a timeout.
    size_t done { 0 };

    static const CMessageMap* GetThisMessageMap()
    {
        using ThisClass = CSteppedStillDialog;
        // The map chains to the base class's map, so its other handlers keep working, and WM_TIMER
        // arrives at OnTimer below first.
        static const CMessageMap map { CStillPreviewFileDialog::GetThisMessageMap(), { ON_WM_TIMER() } };
        return &map;
    }
    const CMessageMap* GetMessageMap() const override { return GetThisMessageMap(); }

    BOOL OnInitDialog() override
    {
        CStillPreviewFileDialog::OnInitDialog();
        SetTimer(1, 10);
        SetTimer(2, 20000); // a step that never ends cancels the dialog
        return TRUE;
    }

    // Ids 1 and 2 belong to the steps and end here. Any other id goes on to the base class, which
    // would otherwise lose its own timers.
    void OnTimer(UINT_PTR id)
    {
        if (id == 1) {
            // At most one step finishes per tick, so the dialog handles messages between two
            // steps. A step that answers false is called again at the next tick.
            if (done < steps.size() && steps[done](*this))
                ++done;
            if (done == steps.size())
                Cancel();
            return;
        }
        if (id == 2) {
            Cancel();
            return;
        }
        CStillPreviewFileDialog::OnTimer(id);
    }

    // The object's window is the template's page, a child of the file dialog. The list and the
    // Cancel button belong to this parent, while the preview controls are found in m_hWnd.
    HWND Dialog() const { return ::GetParent(m_hWnd); }

    // Names are compared with their case, which the test needs to tell a.png from A.png.
    void Select(const CString& name)
    {
        const HWND list = ::GetDlgItem(Dialog(), kFileDialogList);
        const int count = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            char16_t text[260] {};
            SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
            if (CString(text) == name) {
                SelectListBoxItemAsUser(list, i);
                return;
            }
        }
        ADD_FAILURE() << "not listed";
    }

    CString Resolution() const
    {
        char16_t text[64] {};
        GetDlgItemTextW(m_hWnd, IDC_STILL_RESOLUTION, text, 64);
        return text;
    }

    HWND Box() const { return ::GetDlgItem(m_hWnd, IDC_STILL_PICTURE); }

private:
    // Both timers stop first, so no later tick can cancel again. The command is posted and not
    // sent, so the dialog closes only after the running timer handler has returned.
    void Cancel()
    {
        KillTimer(1);
        KillTimer(2);
        ::PostMessageW(Dialog(), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    }
};

void WritePicture(const std::filesystem::path& path, int width, int height, COLORREF colour)
{
    CImage picture;
    ASSERT_TRUE(picture.Create(width, height, 24));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // A 24-bit pixel is stored as blue, green, red, the reverse of the order in the RGB
            // macro.
            auto* p = static_cast<BYTE*>(picture.GetPixelAddress(x, y));
            p[0] = GetBValue(colour);
            p[1] = GetGValue(colour);
            p[2] = GetRValue(colour);
        }
    ASSERT_EQ(picture.Save(path.u16string().c_str()), S_OK);
}

// JPEG is lossy and scaling may blend, so each channel may be off by 12: a green of 200 passes
// from 188 to 212. Black bars are compared exactly instead.
bool Near(COLORREF a, COLORREF b)
{
    return std::abs(GetRValue(a) - GetRValue(b)) <= 12 && std::abs(GetGValue(a) - GetGValue(b)) <= 12
        && std::abs(GetBValue(a) - GetBValue(b)) <= 12;
}

constexpr COLORREF kGreen = RGB(0, 200, 0);
constexpr COLORREF kRed = RGB(220, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 210);

TEST(StillPreviewFileDialog, PreviewsTheSelectionOnceItRests)
{
    ASSERT_TRUE(RegisterDiscwrightResources());
    ASSERT_TRUE(RegisterControlClasses());
    CTempDir dir;
    WritePicture(dir.Path() / "wide.png", 400, 200, kGreen);
    WritePicture(dir.Path() / "small.jpg", 20, 10, kRed);
    WritePicture(dir.Path() / "tall.png", 50, 400, kBlue);
    WritePicture(dir.Path() / "a.png", 20, 10, kRed);
    WritePicture(dir.Path() / "A.png", 30, 15, kRed);
    // Starts with the PNG signature but holds no image data, so the file is listed by its name and
    // fails only when it is decoded.
    std::ofstream(dir.Path() / "damaged.png") << "\x89PNG\r\n\x1a\n not a picture";
    std::filesystem::create_directory(dir.Path() / "sub");

    CSteppedStillDialog dialog(nullptr, u"Pictures (*.png;*.jpg)|*.png;*.jpg||");
    // The dialog structure keeps only a pointer to the text, so this string has to live until
    // DoModal returns.
    const std::u16string folder = dir.Wide();
    dialog.m_ofn.lpstrInitialDir = folder.c_str();
    EXPECT_EQ(dialog.m_ofn.Flags & (OFN_EXPLORER | OFN_ENABLETEMPLATE | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY),
        OFN_EXPLORER | OFN_ENABLETEMPLATE | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY);
    EXPECT_EQ(dialog.GetCallSiteId().Data1, 0x3B0E0DD7u);

    // Shared by the steps through references, which stay valid because all steps run inside
    // DoModal below.
    Clock::time_point selected;
    bool sawSmall = false;
    const auto path = [&](const char* name) { return CString(dir.Wide(name).c_str()); };
    // Waits until `ready`, noting whether small.jpg showed on the way.
    const auto waitFor = [&](std::function<bool(CSteppedStillDialog&)> ready,
                             std::function<void(CSteppedStillDialog&)> check) {
        // The two functions are copied into the step, since they are parameters that end with this
        // call. The rest is captured by reference from the test, which outlives the steps.
        return [&, ready, check](CSteppedStillDialog& d) {
            sawSmall = sawSmall || d.GetPreviewedPath() == path("small.jpg");
            if (!ready(d))
                return false;
            check(d);
            return true;
        };
    };
    auto& steps = dialog.steps;

    // Two selections in quick succession: only the second is previewed,
    // 250 ms after it.
    steps.push_back([&](CSteppedStillDialog& d) {
        EXPECT_EQ(::GetDlgItem(d.m_hWnd, IDC_STILL_PLACEHOLDER) != nullptr, true);
        d.Select(u"small.jpg");
        return true;
    });
    steps.push_back([&](CSteppedStillDialog& d) {
        d.Select(u"wide.png");
        // The wait is timed from the second selection, because that one has to start it anew.
        selected = Clock::now();
        return true;
    });
    steps.push_back(waitFor([](CSteppedStillDialog& d) { return !d.GetPreviewedPath().IsEmpty(); },
        [&](CSteppedStillDialog& d) {
            // Ten milliseconds under the delay, to allow for the coarseness of timers.
            EXPECT_GE(Clock::now() - selected, std::chrono::milliseconds(240));
            EXPECT_FALSE(sawSmall);
            EXPECT_EQ(d.GetPreviewedPath(), path("wide.png"));
            EXPECT_EQ(d.Resolution(), CString(u"400 x 200"));
            // Fitted to the box's width, centred, black above and below.
            RECT box {};
            ::GetClientRect(d.Box(), &box);
            // The height follows the width at 200 to 400. In a box of 200 x 150 it would be 100,
            // which leaves top = 25 rows of black on either side.
            const int fitted = 200 * box.right / 400;
            const int top = (box.bottom - fitted) / 2;
            // The bars must be high enough for the samples taken two rows outside the picture.
            ASSERT_GT(top, 2);
            const CWindowPixels pixels(d.Box(), PW_CLIENTONLY);
            EXPECT_TRUE(Near(pixels.At(box.right / 2, box.bottom / 2), kGreen));
            EXPECT_TRUE(Near(pixels.At(1, top + 2), kGreen));
            EXPECT_TRUE(Near(pixels.At(box.right - 2, top + fitted - 3), kGreen));
            EXPECT_EQ(pixels.At(box.right / 2, top - 2), RGB(0, 0, 0));
            EXPECT_EQ(pixels.At(box.right / 2, top + fitted + 1), RGB(0, 0, 0));
            d.Select(u"small.jpg");
        }));
    // A small picture unscaled at the corner.
    steps.push_back(waitFor([&](CSteppedStillDialog& d) { return d.GetPreviewedPath() == path("small.jpg"); },
        [&](CSteppedStillDialog& d) {
            EXPECT_EQ(d.Resolution(), CString(u"20 x 10"));
            const CWindowPixels pixels(d.Box(), PW_CLIENTONLY);
            EXPECT_TRUE(Near(pixels.At(0, 0), kRed));
            // The picture covers columns 0 to 19 and rows 0 to 9, so (18, 8) lies just inside it
            // and (21, 11) just outside.
            EXPECT_TRUE(Near(pixels.At(18, 8), kRed));
            EXPECT_FALSE(Near(pixels.At(21, 11), kRed));
            d.Select(u"tall.png");
        }));
    // A very tall one fitted to the width overflows the box and is cut at it.
    steps.push_back(waitFor([&](CSteppedStillDialog& d) { return d.GetPreviewedPath() == path("tall.png"); },
        [&](CSteppedStillDialog& d) {
            EXPECT_EQ(d.Resolution(), CString(u"50 x 400"));
            // The capture is taken from the page and not from the box, since paint spilling over
            // the box's edge would only show there. The box is therefore converted to the page's
            // client coordinates, one corner at a time.
            RECT box {};
            ::GetWindowRect(d.Box(), &box);
            ScreenToClient(d.m_hWnd, reinterpret_cast<POINT*>(&box.left));
            ScreenToClient(d.m_hWnd, reinterpret_cast<POINT*>(&box.right));
            const CWindowPixels pixels(d.m_hWnd, PW_CLIENTONLY);
            EXPECT_TRUE(Near(pixels.At(box.left + 1, box.top + 1), kBlue));
            // At 50 x 400 the fitted height is eight times the box's width, so blue reaches the
            // bottom edge. The two samples after this one lie just beyond the box, below and to
            // the right.
            EXPECT_TRUE(Near(pixels.At(box.right - 2, box.bottom - 2), kBlue));
            EXPECT_FALSE(Near(pixels.At(box.left + 4, box.bottom + 1), kBlue));
            EXPECT_FALSE(Near(pixels.At(box.right + 1, box.top + 4), kBlue));
            d.Select(u"damaged.png");
        }));
    // A damaged file: no picture, and the size text stays.
    steps.push_back(waitFor([&](CSteppedStillDialog& d) { return d.GetPreviewedPath() == path("damaged.png"); },
        [&](CSteppedStillDialog& d) {
            // The path moves on to the damaged file although no bitmap was made, so it tells which
            // file was tried and not that a picture is shown. The size still reads as for
            // tall.png.
            EXPECT_EQ(d.GetPreviewBitmap(), nullptr);
            EXPECT_EQ(d.Resolution(), CString(u"50 x 400"));
            const CWindowPixels pixels(d.Box(), PW_CLIENTONLY);
            EXPECT_EQ(pixels.At(10, 10), GetSysColor(COLOR_3DFACE));
            d.Select(u"a.png");
        }));
    // Names differing only in case are two pictures.
    steps.push_back(waitFor([&](CSteppedStillDialog& d) { return d.GetPreviewedPath() == path("a.png"); },
        [&](CSteppedStillDialog& d) {
            // The two files differ in size, 20 x 10 against 30 x 15, so the text shows which of
            // them was really loaded.
            EXPECT_EQ(d.Resolution(), CString(u"20 x 10"));
            d.Select(u"A.png");
        }));
    steps.push_back(waitFor([&](CSteppedStillDialog& d) { return d.GetPreviewedPath() == path("A.png"); },
        [&](CSteppedStillDialog& d) {
            EXPECT_EQ(d.Resolution(), CString(u"30 x 15"));
            // The typed name replaces the list selection as the source of the preview, and a
            // folder must clear what A.png left.
            TypeFileName(d.Dialog(), u"sub");
        }));
    // A folder typed in the box: no preview and no size.
    steps.push_back(waitFor([&](CSteppedStillDialog& d) { return d.GetPreviewedPath().IsEmpty(); },
        [&](CSteppedStillDialog& d) {
            EXPECT_TRUE(d.Resolution().IsEmpty());
            EXPECT_EQ(d.GetPreviewBitmap(), nullptr);
        }));

    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    // A timeout also ends in IDCANCEL, so only this count shows that every step was completed.
    EXPECT_EQ(dialog.done, steps.size());
}

} // namespace
