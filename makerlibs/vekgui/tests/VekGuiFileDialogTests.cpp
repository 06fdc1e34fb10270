/*
 * Runs the skinned file dialog through real DoModal calls with scripted steps and checks the
 * folder it starts in, a child template with name notifications, and a multiple selection. The
 * fixture registers the template and gives each test a temporary folder holding a.mpg. The steps
 * act while DoModal is still running; what the dialog recorded is checked after it returns.
 */
#include "makerlibs/vekgui/VekGuiFileDialog.h"
#include "platform/kernel/Environment.h"
#include "platform/kernel/Modules.h"
#include "platform/kernel/Paths.h"
#include "platform/testing/TempDir.h"
#include "makerlibs/vekgui/tests/VekGuiTestSupport.h"
#include "platform/ui/tests/FileDialogDriver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

namespace {

// Passed in by CDrivenDialog's constructor and expected back from GetCallSiteId.
constexpr GUID kCallSite { 0x3BC62117, 0xEF99, 0x4D57, { 0xAE, 0xD1, 0xA5, 0xBA, 0x42, 0xF8, 0xBB, 0xEF } };
// Has to equal the number that opens kScript, by which the template is found.
constexpr UINT kPreviewTemplate = 342;
constexpr char kScript[] = R"(342 DIALOGEX 0, 0, 200, 40
STYLE DS_3DLOOK | DS_CONTROL | WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS
FONT 8, "MS Shell Dlg"
BEGIN
    RTEXT           "", 1452, 7, 7, 60, 10
END
)";

class CDrivenDialog : public CDrivenFileDialog<CVekGuiFileDialog> {
public:
    CDrivenDialog(BOOL open, LPCWSTR ext, LPCWSTR name, DWORD flags, LPCWSTR filter = u"All files|*.*||")
        : CDrivenFileDialog<CVekGuiFileDialog>(open, ext, name, flags, filter, nullptr, kCallSite)
    {
    }
};

class VekGuiFileDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // sizeof counts the literal's closing zero, which is no part of the script, so one is
        // taken off.
        const CEmbeddedScript scripts[] = { { "vekgui-files", kScript, sizeof kScript - 1 } };
        std::string error;
        ASSERT_TRUE(RegisterProgramResources(scripts, error)) << error;
        std::ofstream(m_dir.Path() / "a.mpg") << "x";
        m_folder = m_dir.Wide();
    }
    // The structure holds only the pointer, so the text has to outlive DoModal; m_folder does, as
    // a member of the fixture.
    void StartIn(CDrivenDialog& dialog) { dialog.m_ofn.lpstrInitialDir = m_folder.c_str(); }
    CString In(const char16_t* name) const { return PathJoin(CString(m_folder.c_str()), name); }

    CTempDir m_dir;
    std::u16string m_folder;
};

} // namespace

TEST_F(VekGuiFileDialogTest, TheDocumentsShellNameStartsInTheDocumentsFolder)
{
    std::filesystem::create_directories(m_dir.Path() / "home" / "Documents");
    // Both variables point into the temporary folder, so the machine's own home and XDG settings
    // cannot name another Documents folder.
    SetEnvironmentVariableW(u"HOME", m_dir.Wide("home").c_str());
    SetEnvironmentVariableW(u"XDG_CONFIG_HOME", m_dir.Wide("config").c_str());
    CDrivenDialog dialog(TRUE, nullptr, nullptr, OFN_EXPLORER | OFN_FILEMUSTEXIST);
    dialog.m_ofn.lpstrInitialDir = u"::{450D8FBA-AD25-11D0-98A8-0800361B1103}";
    dialog.steps = { [](auto&, HWND w) { PressFileDialogButton(w, IDCANCEL); } };
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(dialog.folderAtInit, CString(m_dir.Wide("home/Documents").c_str()));
}

TEST_F(VekGuiFileDialogTest, ADerivedDialogsChildTemplateAndNameNotificationWorkInBothModes)
{
    for (const BOOL open : { TRUE, FALSE }) {
        SCOPED_TRACE(open ? "open" : "save");
        // a.mpg exists in both passes. The save pass sets no OFN_OVERWRITEPROMPT, so OK closes the
        // dialog without a question.
        CDrivenDialog dialog(open, nullptr, nullptr, OFN_EXPLORER | OFN_HIDEREADONLY | (open ? OFN_FILEMUSTEXIST : 0));
        dialog.m_ofn.Flags |= OFN_ENABLETEMPLATE;
        dialog.m_ofn.lpTemplateName = MAKEINTRESOURCEW(kPreviewTemplate);
        StartIn(dialog);
        HWND parentSeen = nullptr;
        dialog.steps = { [&](auto& self, HWND w) {
            // The object's own window is the child made from the template, which is why control
            // 1452 is looked up on it, while typing and buttons go to w.
            parentSeen = ::GetParent(self.m_hWnd);
            EXPECT_NE(GetDlgItem(self.m_hWnd, 1452), nullptr);
            TypeFileName(w, u"a.mpg");
            PressFileDialogButton(w, IDOK);
        } };
        ASSERT_EQ(dialog.DoModal(), IDOK);
        EXPECT_TRUE(dialog.initialised);
        EXPECT_NE(parentSeen, nullptr);
        // The whole list is compared, so a second notification for the same name would fail as
        // well.
        EXPECT_EQ(dialog.changes, (std::vector<CString> { In(u"a.mpg") }));
        EXPECT_EQ(dialog.GetPathName(), In(u"a.mpg"));
        EXPECT_EQ(dialog.GetCallSiteId(), kCallSite);
    }
}

TEST_F(VekGuiFileDialogTest, TheSkinnedListChoosesSeveralFilesWithCtrlAndShift)
{
    vekgui_test::CShippedSkins skins;
    skins.Apply(u"Graphite");
    for (const char* name : { "b.mpg", "c.mpg", "d.mpg" })
        std::ofstream(m_dir.Path() / name) << "x";
    // Receives the result of the multiple selection. It has to live until the loop below has read
    // the paths, not just until DoModal returns.
    std::vector<char16_t> buffer(1024, u'\0');
    CDrivenDialog dialog(TRUE, nullptr, nullptr, OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_ALLOWMULTISELECT | OFN_HIDEREADONLY);
    dialog.m_ofn.lpstrFile = buffer.data();
    dialog.m_ofn.nMaxFile = static_cast<DWORD>(buffer.size());
    StartIn(dialog);
    dialog.steps = {
        [](auto&, HWND w) {
            // The selection after each click: d; then a and d, with a as the anchor; then a to b.
            // c.mpg lies past the end of that range and shows that it stops at b.
            ClickFileDialogEntry(w, u"d.mpg", {}, 1000);
            ClickFileDialogEntry(w, u"a.mpg", { VK_CONTROL }, 2000);
            ClickFileDialogEntry(w, u"b.mpg", { VK_SHIFT }, 3000);
        },
        [](auto&, HWND w) { PressFileDialogButton(w, IDOK); },
    };
    ASSERT_EQ(dialog.DoModal(), IDOK);
    std::vector<CString> paths;
    // GetNextPathName moves the position on and sets it to null after the last path, so the loop
    // has no step of its own.
    for (POSITION at = dialog.GetStartPosition(); at != nullptr;)
        paths.push_back(dialog.GetNextPathName(at));
    // Shift from the anchor a.mpg to b.mpg drops d.mpg; the order is the list's.
    EXPECT_EQ(paths, (std::vector<CString> { In(u"a.mpg"), In(u"b.mpg") }));
}

