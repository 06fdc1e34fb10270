/*
 * Drives the colour dialog through its public interface while its modal loop runs. ColorDialog
 * does not return until the dialog has ended, so each test first builds a CAnswers with the steps
 * to take, then makes the call, and afterwards checks the answer, the colour and what the steps
 * recorded. The answers object has to exist before the call and outlive it. Whatever needs live
 * windows, such as pixels, styles and field texts, is read inside a step and kept in locals
 * captured by reference.
 */
#include "makerlibs/vekexdlg/VekExDlg.h"

#include "makerlibs/vekgui/VekGuiLook.h"
#include "makerlibs/vekgui/tests/VekGuiTestSupport.h"
#include "platform/com/ComPtr.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Windows.h"
#include "platform/ui/tests/ModalAnswers.h"
#include "platform/ui/tests/WindowPixels.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <utility>
#include <vector>

namespace {

// The colour dialog of this thread, when it is the active window.
HWND OwnDialog()
{
    // GetActiveWindow sees only the calling thread's windows, so dialogs of other processes cannot
    // disturb the check. Null after a run means that no colour dialog was left active.
    const HWND active = GetActiveWindow();
    return active != nullptr && CModalAnswers::OfClass(kVekColorDialogClass)(active) ? active : nullptr;
}

// What the user does in the colour dialog, one step per tick inside its loop.
class CAnswers : public CModalAnswers {
public:
    // The class filter ties the steps to the colour dialog, so the tests pass only what to do
    // there.
    explicit CAnswers(std::vector<Step> steps)
        : CModalAnswers(OfClass(kVekColorDialogClass), std::move(steps))
    {
    }
};

// The click is sent, not posted, so the dialog has handled it by the time Press returns.
void Press(HWND dialog, int id) { SendMessageW(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }
// Replaces the field's whole text in one go, where a user's keystrokes would change it character
// by character.
void Type(HWND dialog, int id, LPCWSTR text) { SetWindowTextW(GetDlgItem(dialog, id), text); }

CComPtr<IVekColorSelect> Selector(DWORD flags)
{
    // EXPECT_EQ is used because the ASSERT_ macros return without a value and so compile only in
    // functions returning void.
    CComPtr<IVekColorSelect> selector;
    EXPECT_EQ(CreateColorSelect(selector.ReceiveAddress(), flags), S_OK);
    return selector;
}

class VekExDlg : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The classes come first because the child below is made from one of them. A failed ASSERT
        // in SetUp also keeps the test body from running.
        ASSERT_TRUE(RegisterControlClasses());
        ASSERT_TRUE(m_owner.CreateEx(0, nullptr, u"page", WS_POPUP | WS_VISIBLE, 300, 200, 200, 100, nullptr, nullptr));
        // Tests hand this child in as the owner, so the dialog itself has to find the top-level
        // window above it, m_owner, and disable that one.
        ASSERT_TRUE(m_child.CreateEx(0, u"Static", u"", WS_CHILD | WS_VISIBLE, 0, 0, 20, 20, m_owner, nullptr));
    }
    void TearDown() override
    {
        m_child.DestroyWindow();
        m_owner.DestroyWindow();
    }

    CWnd m_owner;
    CWnd m_child;
};

TEST_F(VekExDlg, OkHandsBackTheSwatchOrTheTypedColourAndCancelLeavesIt)
{
    const CComPtr<IVekColorSelect> selector = Selector(0);
    struct CCase {
        const char* what;
        std::vector<CAnswers::Step> steps;
        int answer;
        COLORREF colour;
    };
    // Each case starts from RGB(10, 20, 30), so a channel that no step touches must come back
    // unchanged. In "typed fields" red becomes 12 and blue 250, while the emptied green field
    // keeps 20, which gives RGB(12, 20, 250). The two cases that give up change something first,
    // to show that the change is dropped.
    const CCase cases[] = {
        { "a swatch", { [](HWND d) { Press(d, kVekColorSwatchFirst + 13); }, [](HWND d) { Press(d, IDOK); } }, IDOK,
            VekColorSwatch(13) },
        { "typed fields", { [](HWND d) { Type(d, kVekColorRed, u"12"); }, [](HWND d) { Type(d, kVekColorBlue, u"250"); },
                              [](HWND d) { Type(d, kVekColorGreen, u""); }, [](HWND d) { Press(d, IDOK); } },
            IDOK, RGB(12, 20, 250) },
        { "Enter", { [](HWND d) { Type(d, kVekColorGreen, u"99"); }, [](HWND d) { SendMessageW(d, WM_COMMAND, IDOK, 0); } },
            IDOK, RGB(10, 99, 30) },
        { "cancel", { [](HWND d) { Press(d, kVekColorSwatchFirst); }, [](HWND d) { Press(d, IDCANCEL); } }, 0,
            RGB(10, 20, 30) },
        { "closing", { [](HWND d) { Type(d, kVekColorRed, u"1"); }, [](HWND d) { SendMessageW(d, WM_CLOSE, 0, 0); } }, 0,
            RGB(10, 20, 30) },
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.what);
        COLORREF colour = RGB(10, 20, 30);
        bool ownerDisabled = false;
        // The table is const, so the steps are copied before the common first check is put in
        // front of them.
        std::vector<CAnswers::Step> steps = c.steps;
        // Capturing by reference is sound here, as the step runs inside the ColorDialog call
        // below, within the same pass of the loop.
        steps.insert(steps.begin(), [&](HWND dialog) {
            ownerDisabled = !IsWindowEnabled(m_owner);
            // The fields show the colour handed in.
            BOOL number = FALSE;
            EXPECT_EQ(GetDlgItemInt(dialog, kVekColorBlue, &number, FALSE), 30u);
            EXPECT_TRUE(number);
        });
        const CAnswers answers(steps);
        EXPECT_EQ(selector->ColorDialog(&colour, -1, 0, 0, m_child), c.answer);
        // Counts the inserted check too. A dialog that ended early would leave steps undone and
        // fail here, even if the colour happened to match.
        EXPECT_EQ(answers.Done(), steps.size());
        EXPECT_EQ(colour, c.colour);
        // The owner must be disabled during the run and enabled again after it, although only its
        // child was named in the call.
        EXPECT_TRUE(ownerDisabled);
        EXPECT_TRUE(IsWindowEnabled(m_owner));
        EXPECT_EQ(OwnDialog(), nullptr);
    }
}

TEST_F(VekExDlg, ShowsThePreviewAndTheChosenSwatchWhereItIsAsked)
{
    const CComPtr<IVekColorSelect> selector = Selector(0);
    // Starting on a basic colour and passing -1 below makes the dialog look up the matching swatch
    // itself.
    COLORREF colour = VekColorSwatch(2);
    RECT placed {};
    int previewColour = 0, previewFrame = 0, chosenRing = 0;
    const CAnswers answers({ [&](HWND dialog) {
        GetWindowRect(dialog, &placed);
        const HWND preview = GetDlgItem(dialog, kVekColorPreview);
        CWindowPixels pixels(preview, PW_CLIENTONLY);
        RECT r {};
        GetClientRect(preview, &r);
        // The rectangle leaves out a one pixel border on each side, so every pixel counted must
        // have the colour: a preview 40 wide and 20 high would give 38 * 18 = 684.
        previewColour = pixels.Count(RECT { 1, 1, r.right - 1, r.bottom - 1 }, colour);
        // Only the top and bottom rows are counted, each r.right pixels wide, hence the 2 *
        // r.right expected below. The left and right edges are not checked.
        previewFrame = pixels.Count(RECT { 0, 0, r.right, 1 }, RGB(0, 0, 0)) + pixels.Count(RECT { 0, r.bottom - 1, r.right, r.bottom }, RGB(0, 0, 0));
        EXPECT_EQ(previewColour, (r.right - 2) * (r.bottom - 2));
        EXPECT_EQ(previewFrame, 2 * r.right);
        // The swatch equal to the colour is the chosen one: a white ring.
        const HWND swatch = GetDlgItem(dialog, kVekColorSwatchFirst + 2);
        CWindowPixels swatchPixels(swatch, PW_CLIENTONLY);
        // Pixel (1, 1) lies on the ring of a chosen swatch but shows the plain colour on any
        // other, which the next check confirms on the neighbour.
        chosenRing = swatchPixels.At(1, 1) == RGB(255, 255, 255);
        EXPECT_EQ(CWindowPixels(GetDlgItem(dialog, kVekColorSwatchFirst + 3), PW_CLIENTONLY).At(1, 1), VekColorSwatch(3));
        Press(dialog, IDCANCEL);
    } });
    // A corner other than (0, 0) is taken as a screen position, and the null owner shows that the
    // dialog runs without one.
    EXPECT_EQ(selector->ColorDialog(&colour, -1, 40, 30, nullptr), 0);
    EXPECT_EQ(placed.left, 40);
    EXPECT_EQ(placed.top, 30);
    EXPECT_TRUE(chosenRing);
}

TEST_F(VekExDlg, LumenFlagsHoldVideoLevelsAndOfferTheSwatchesOnly)
{
    const CComPtr<IVekColorSelect> selector = Selector(VEKCOLORSELECT_VIDEOLEVELS | VEKCOLORSELECT_SWATCHESONLY);
    // Red lies below the video range and blue above it, so the dialog has to adjust the colour
    // before showing it: the red field must read 16, not 0.
    COLORREF colour = RGB(0, 128, 255);
    bool readOnly = false;
    // A value the field could not show here, so a step that never ran would fail the check.
    UINT shownRed = 99;
    const CAnswers answers({ [&](HWND dialog) {
                                readOnly = (GetWindowLongW(GetDlgItem(dialog, kVekColorRed), GWL_STYLE) & ES_READONLY) != 0;
                                shownRed = GetDlgItemInt(dialog, kVekColorRed, nullptr, FALSE);
                                Press(dialog, kVekColorSwatchFirst + 24); // white
                            },
        [](HWND dialog) { Press(dialog, IDOK); } });
    EXPECT_EQ(selector->ColorDialog(&colour, -1, 0, 0, m_child), IDOK);
    EXPECT_TRUE(readOnly);
    EXPECT_EQ(shownRed, 16u);
    // The white swatch is 255 in each channel and comes back held to 235.
    EXPECT_EQ(colour, RGB(235, 235, 235));

    // Video levels alone: typed numbers beyond them are held to them.
    const CComPtr<IVekColorSelect> levels = Selector(VEKCOLORSELECT_VIDEOLEVELS);
    // Red typed as 255 comes back as 235 and green typed as 3 as 16, while the untouched blue,
    // already in range, stays 100.
    colour = RGB(100, 100, 100);
    const CAnswers typed({ [](HWND dialog) { Type(dialog, kVekColorRed, u"255"); },
        [](HWND dialog) { Type(dialog, kVekColorGreen, u"3"); }, [](HWND dialog) { Press(dialog, IDOK); } });
    EXPECT_EQ(levels->ColorDialog(&colour, -1, 0, 0, m_child), IDOK);
    EXPECT_EQ(colour, RGB(235, 16, 100));
}

TEST(VekExDlgSelector, RefusesWhatItCannotUse)
{
    // A non-null start value shows that a refused call clears the pointer. It is never
    // dereferenced.
    IVekColorSelect* selector = reinterpret_cast<IVekColorSelect*>(1);
    // The two flags cover the bits 1 and 2, so 4 is the lowest unknown one and 3, used below, is
    // both together.
    EXPECT_EQ(CreateColorSelect(&selector, 4), E_INVALIDARG);
    EXPECT_EQ(selector, nullptr);
    EXPECT_EQ(CreateColorSelect(nullptr, 0), E_POINTER);
    ASSERT_EQ(CreateColorSelect(&selector, 3), S_OK);
    EXPECT_EQ(selector->ColorDialog(nullptr, -1, 0, 0, nullptr), 0);
    CComPtr<IUnknown> unknown;
    EXPECT_EQ(selector->QueryInterface(IID_IUnknown, unknown.ReceiveVoid()), S_OK);
    // The reference from QueryInterface goes first, so that the Release below is the last one and
    // returns 0.
    unknown = nullptr;
    EXPECT_EQ(selector->Release(), 0u);
}

TEST(VekExDlgSkinned, TheDialogIsDrawnInTheAppliedSkin)
{
    ASSERT_TRUE(RegisterControlClasses());
    vekgui_test::CShippedSkins skins;
    skins.Apply(u"Graphite");
    CVekGuiColors colors;
    // Fails when no skin is applied, in which case there would be no colour to compare with.
    ASSERT_TRUE(VekGuiSkinColors(colors));
    COLORREF background = 0;
    const CAnswers answers({ [&](HWND dialog) {
        CWindowPixels pixels(dialog, PW_CLIENTONLY);
        RECT client {};
        GetClientRect(dialog, &client);
        // Samples three pixels in from the right edge at half height, where the test expects bare
        // background and no control.
        background = pixels.At(client.right - 3, client.bottom / 2);
        SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    } });
    COLORREF colour = 0;
    const CComPtr<IVekColorSelect> selector = Selector(0);
    EXPECT_EQ(selector->ColorDialog(&colour, -1, 0, 0, nullptr), 0);
    EXPECT_EQ(background, colors.dialog);
}

} // namespace
