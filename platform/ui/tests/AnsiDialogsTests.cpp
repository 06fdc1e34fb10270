// The ANSI forms of the dialog, text, message box, icon and class calls.
#include "platform/gdi/AnsiGdi.h"
#include "platform/kernel/Modules.h"
#include "platform/ui/AnsiDialogs.h"
#include "platform/ui/AnsiWindows.h"
#include "platform/ui/WindowClass.h"
#include "platform/ui/Windows.h"
#include "platform/ui/tests/WindowPixels.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The fixture asks for this dialog as NAMEDDLG, so its name has to be found whatever the case.
// Control 1001 starts empty and takes the texts the tests set.
constexpr char kScript[] = "NamedDlg DIALOGEX 0, 0, 120, 60\n"
                           "STYLE WS_POPUP | WS_CAPTION\nCAPTION \"named\"\nFONT 8, \"MS Shell Dlg\"\n"
                           "BEGIN\n LTEXT \"\", 1001, 4, 4, 100, 10\nEND\n";

// TRUE for WM_INITDIALOG leaves the first focus to the dialog manager; FALSE for other messages
// leaves them to the default handling.
INT_PTR PlainDialogProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG ? TRUE : FALSE; }

// The buffer holds 63 bytes and the closing NUL, so texts compared through this helper must be
// shorter than 64 bytes of UTF-8.
std::string TextOf(HWND hwnd)
{
    char text[64] {};
    SendMessageA(hwnd, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
    return text;
}

class AnsiDialogsTest : public testing::Test {
protected:
    void SetUp() override
    {
        const CEmbeddedScript scripts[] = { { "named", kScript, sizeof kScript - 1 } };
        std::string error;
        ASSERT_TRUE(RegisterProgramResources(scripts, error)) << error;
        m_dialog = CreateDialogParamA(nullptr, "NAMEDDLG", nullptr, &PlainDialogProc, 0);
        ASSERT_NE(m_dialog, nullptr);
    }
    // This runs even when an ASSERT in SetUp fails, and m_dialog may then still be null.
    void TearDown() override { DestroyWindow(m_dialog); }
    HWND m_dialog { nullptr };
};

TEST_F(AnsiDialogsTest, TextsGoInAsUtf8AndBadOnesAreRefused)
{
    EXPECT_EQ(TextOf(m_dialog), "named");
    EXPECT_TRUE(SetWindowTextA(m_dialog, "変換 [x4]"));
    EXPECT_EQ(TextOf(m_dialog), "変換 [x4]");
    EXPECT_TRUE(SetDlgItemTextA(m_dialog, 1001, "Target Folder: /srv"));
    EXPECT_EQ(TextOf(GetDlgItem(m_dialog, 1001)), "Target Folder: /srv");
    // The byte FF occurs nowhere in valid UTF-8. The call must fail before it touches the control,
    // whose earlier text is read back below.
    EXPECT_FALSE(SetDlgItemTextA(m_dialog, 1001, "bad \xff"));
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
    EXPECT_EQ(TextOf(GetDlgItem(m_dialog, 1001)), "Target Folder: /srv");
    EXPECT_EQ(CreateDialogParamA(nullptr, "NO_SUCH_DIALOG", nullptr, &PlainDialogProc, 0), nullptr);

    // Boxes recorded before this point are taken away, so the single box counted below comes from
    // the two calls that follow.
    CHeadlessMessageBoxes::Take();
    EXPECT_EQ(MessageBoxA(nullptr, "読めません", nullptr, MB_TOPMOST), IDOK);
    EXPECT_EQ(MessageBoxA(nullptr, "\xff", nullptr, MB_OK), 0);
    const auto boxes = CHeadlessMessageBoxes::Take();
    ASSERT_EQ(boxes.size(), 1u);
    std::string text;
    boxes[0].text.ToUtf8(text);
    EXPECT_EQ(text, "読めません");
    EXPECT_EQ(boxes[0].flags, MB_TOPMOST);
}

TEST_F(AnsiDialogsTest, TheClassIconIsSetAndTextIsDrawn)
{
    const HICON icon = LoadIconA(nullptr, MAKEINTRESOURCEA(32512)); // IDI_APPLICATION
    ASSERT_NE(icon, nullptr);
    // The icon belongs to the window class and not to this one window, so the old value is kept
    // and put back after the checks.
    const ULONG_PTR before = GetClassLongPtrA(m_dialog, GCLP_HICON);
    EXPECT_EQ(SetClassLongPtrA(m_dialog, GCLP_HICON, reinterpret_cast<LONG_PTR>(icon)), before);
    EXPECT_EQ(GetClassLongPtrA(m_dialog, GCLP_HICON), reinterpret_cast<ULONG_PTR>(icon));
    // Zero can also be a genuine previous value, so the error code is what tells a failure apart.
    EXPECT_EQ(SetClassLongPtrA(m_dialog, -99, 1), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX);
    EXPECT_EQ(SetClassLongPtrA(nullptr, GCLP_HICON, 1), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    SetClassLongPtrA(m_dialog, GCLP_HICON, static_cast<LONG_PTR>(before));

    ShowWindow(m_dialog, SW_SHOW);
    UpdateWindow(m_dialog);
    const HDC dc = GetDC(m_dialog);
    RECT r { 0, 0, 60, 20 };
    const HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    // With the area white first and the text drawn without a background, each pixel of another
    // colour is part of the text.
    FillRect(dc, &r, white);
    DeleteObject(white);
    SetTextColor(dc, RGB(0, 0, 0));
    SetBkMode(dc, TRANSPARENT);
    EXPECT_TRUE(TextOutA(dc, 2, 2, "88 %", 4));
    EXPECT_FALSE(TextOutA(dc, 2, 2, "\xff", 1));
    ReleaseDC(m_dialog, dc);
    CWindowPixels pixels(m_dialog, PW_CLIENTONLY);
    ASSERT_TRUE(pixels.Ok());
    // The count is a lower bound because the exact number of pixels depends on the font and its
    // smoothing.
    EXPECT_GT(pixels.CountOther(r, RGB(255, 255, 255)), 20) << "the text's pixels";
}

} // namespace
