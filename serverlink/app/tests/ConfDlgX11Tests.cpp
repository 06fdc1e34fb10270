// The settings dialog on an Xvfb display of the test's own, skinned as the
// program skins it: what a user sees before and after clicking "Same as
// original clip".
#include "serverlink/app/ConfDlg.h"

#include "serverlink/app/tests/SkinnedX11Fixture.h"

#include "platform/ui/Messages.h"

#include <chrono>
#include <functional>

namespace {

// Harbor, Serverlink's own skin (skinlib/skins/50-harbor.vgskin): the field,
// the dialog, the face text and the disabled text.
constexpr std::uint32_t kField = 0x1A262C, kDialog = 0x22303A, kFaceText = 0xE0F0F4, kDisabledText = 0x6A8088;

// The tests read the dialog from the screen: they capture a control and count pixels of the skin's
// exact colours, so they see what was really drawn, not what a control says of its state.
// m_settings is declared before m_dialog, which is built on it, and so outlives it.
class ConfDlgX11Test : public CSkinnedX11Fixture {
protected:
    void TearDown() override
    {
        // The window is destroyed while its CConfDlg still exists, and both go before the base
        // fixture takes its own things down. The checks cover a test that stopped before the
        // dialog or its window was made.
        if (m_dialog && m_dialog->GetSafeHwnd() != nullptr)
            m_dialog->DestroyWindow();
        m_dialog.reset();
        CSkinnedX11Fixture::TearDown();
    }

    // Handles the display's events until `done` holds (false after 20 s).
    static bool PumpUntil(const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            // With no handles this wakes on input or after 20 ms, so a condition that changes
            // without a message is still tested again soon.
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        }
        return true;
    }
    CScreenImage Shot(HWND window)
    {
        // Capture and the callers' Count take the same coordinates, so nobody converts to
        // positions inside the image. The flush pushes out drawing still waiting to be sent before
        // the picture is taken.
        const RECT r = ScreenRect(window);
        FlushX11Display();
        return m_hands->Capture(r.left, r.top, r.right - r.left, r.bottom - r.top);
    }
    // How the user sees a control: an edit by its field, a button by its text.
    bool EditLooksEnabled(HWND edit)
    {
        const RECT r = ScreenRect(edit);
        const CScreenImage shot = Shot(edit);
        // Two pixels on each side are left out so that the border does not count. Comparing the
        // two colours, instead of asking for a fixed number, lets text in the edit cover some of
        // its field.
        const int field = shot.Count(r.left + 2, r.top + 2, r.right - 2, r.bottom - 2, kField);
        const int dialog = shot.Count(r.left + 2, r.top + 2, r.right - 2, r.bottom - 2, kDialog);
        return field > dialog;
    }
    // This is not the negation of EditLooksEnabled: with equal counts, such as 0 and 0 before
    // anything is drawn, both are false, so neither wait can end on an undrawn edit.
    bool EditLooksDisabled(HWND edit)
    {
        const RECT r = ScreenRect(edit);
        const CScreenImage shot = Shot(edit);
        const int field = shot.Count(r.left + 2, r.top + 2, r.right - 2, r.bottom - 2, kField);
        const int dialog = shot.Count(r.left + 2, r.top + 2, r.right - 2, r.bottom - 2, kDialog);
        return dialog > field;
    }
    int TextPixels(HWND button, std::uint32_t colour)
    {
        const RECT r = ScreenRect(button);
        return Shot(button).Count(r.left + 2, r.top + 2, r.right - 2, r.bottom - 2, colour);
    }
    HWND Item(int id) const { return GetDlgItem(m_dialog->GetSafeHwnd(), id); }

    CSharedSettings m_settings;
    std::unique_ptr<CConfDlg> m_dialog;
};

} // namespace

TEST_F(ConfDlgX11Test, ClickingSameAsOriginalClipGreysTheChosenFolder)
{
    m_settings.Change([&](AppSettings& s) {
        s = DefaultAppSettings();
        // The dialog must open with the option off, or the transcode folder would be grey before
        // the click and the test would show no change.
        s.SameDir = 0;
        SetSettingText(s.DestDirForDL, m_dir.Wide("downloads"));
        SetSettingText(s.DestDirForTC, m_dir.Wide("transcoded"));
    });
    m_dialog = std::make_unique<CConfDlg>(nullptr, m_settings, m_selector.get());
    ASSERT_TRUE(m_dialog->Create(IDD_CONF, nullptr));
    m_dialog->ShowWindow(SW_SHOW);
    m_dialog->UpdateWindow();
    const HWND edit = Item(IDC_CONF_TC_FOLDER);
    const HWND location = Item(IDC_CONF_TC_LOCATION);
    const HWND open = Item(IDC_CONF_TC_OPEN);

    // The skinned dialog is up with the chosen folder usable.
    ASSERT_TRUE(PumpUntil([&] {
        // A paint still waiting means that the screen may be half old and half new, so the pixels
        // are judged only once none is queued.
        return (GetQueueStatus(QS_PAINT) & QS_PAINT) == 0 && EditLooksEnabled(edit)
            && TextPixels(location, kFaceText) > 0 && TextPixels(open, kFaceText) > 0;
    })) << "the skinned dialog did not show";
    const RECT dialog = ScreenRect(m_dialog->GetSafeHwnd());
    // A third is enough because controls cover part of the area: a dialog of 300 by 200 needs more
    // than 20000 of its 60000 pixels.
    EXPECT_GT(Shot(m_dialog->GetSafeHwnd()).Count(dialog.left, dialog.top, dialog.right, dialog.bottom, kDialog),
        (dialog.right - dialog.left) * (dialog.bottom - dialog.top) / 3)
        << "the dialog is drawn in the skin's colour";

    const RECT radio = ScreenRect(Item(IDC_CONF_SAME_DIR));
    // The click lands near the left edge at half height: for a control with left 100, top 40 and
    // bottom 60 that is (106, 50).
    m_hands->Click(radio.left + 6, (radio.top + radio.bottom) / 2);
    EXPECT_TRUE(PumpUntil([&] {
        return (GetQueueStatus(QS_PAINT) & QS_PAINT) == 0 && EditLooksDisabled(edit)
            && TextPixels(location, kFaceText) == 0 && TextPixels(open, kFaceText) == 0;
    })) << "edit 1002 and its buttons still look usable";
    // No pixels in the face colour could also mean that no text was drawn at all, so the disabled
    // colour has to be there.
    EXPECT_GT(TextPixels(location, kDisabledText), 0);
    EXPECT_GT(TextPixels(open, kDisabledText), 0);
    // Only the transcode folder follows the option; the download folder's controls must stay as
    // they were.
    EXPECT_TRUE(EditLooksEnabled(Item(IDC_CONF_DL_FOLDER)));
    EXPECT_GT(TextPixels(Item(IDC_CONF_DL_LOCATION), kFaceText), 0);
    EXPECT_EQ(SendMessageW(Item(IDC_CONF_SAME_DIR), BM_GETCHECK, 0, 0), BST_CHECKED);
}
