#pragma once
// The main dialog made in the test's process as the program makes it:
// Discwright's resources, the control classes, a registry of the test's
// own and the command line of the mode.

#include "discwright/app/CDlgDVDMenu.h"
#include "discwright/common/DiscwrightResources.h"
#include "discwright/engine/CDVDMenuWritePage.h"
#include "platform/kernel/Processes.h"
#include "platform/testing/TempDir.h"
#include "platform/ui/AppProfile.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Windows.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

enum class MainDialogMode { Normal, Lumen, ImageOnly };

class CStartedMainDialog {
public:
    ~CStartedMainDialog()
    {
        dialog.reset();
        __argc = 0;
        __wargv = nullptr;
    }

    // Fails the test when the dialog cannot be made.
    void Start(MainDialogMode mode)
    {
        setenv("SUITE_USER_REGISTRY", m_dir.Narrow("user.db").c_str(), 1);
        CAppProfile::Current().SetRegistryKey(u"ORVANE");
        ASSERT_TRUE(RegisterDiscwrightResources());
        ASSERT_TRUE(RegisterControlClasses());
        m_arguments = { const_cast<LPWSTR>(u"discwright") };
        if (mode == MainDialogMode::Lumen)
            m_arguments.push_back(const_cast<LPWSTR>(u"-Mode=Lumen"));
        if (mode == MainDialogMode::ImageOnly)
            m_arguments.push_back(const_cast<LPWSTR>(u"-dvdimage"));
        m_arguments.push_back(nullptr);
        __argc = static_cast<int>(m_arguments.size()) - 1;
        __wargv = m_arguments.data();
        dialog = std::make_unique<CDlgDVDMenu>();
        ASSERT_TRUE(dialog->Create(IDD_DVD_MENU, nullptr));
        ASSERT_FALSE(dialog->CanvasFailed());
        // In image mode the Write page asks for the image folder once it
        // shows; these tests answer no dialog.
        KillTimer(*dialog->GetWritePage(), WRITE_TIMER_IMAGE_BROWSE);
    }

    HWND Hwnd() const { return dialog->GetSafeHwnd(); }

    std::unique_ptr<CDlgDVDMenu> dialog;

private:
    CTempDir m_dir;
    std::vector<LPWSTR> m_arguments;
};

// A window's rectangle in the dialog's client coordinates.
inline RECT RectInDialog(HWND dialog, HWND window)
{
    RECT r {};
    GetWindowRect(window, &r);
    POINT a { r.left, r.top };
    POINT b { r.right, r.bottom };
    ScreenToClient(dialog, &a);
    ScreenToClient(dialog, &b);
    return RECT { a.x, a.y, b.x, b.y };
}
