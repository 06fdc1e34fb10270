#include "makerlibs/vekgui/VekGuiFileDialog.h"
#include "platform/kernel/Environment.h"
#include "platform/kernel/Modules.h"
#include "platform/kernel/Paths.h"
#include "platform/testing/TempDir.h"
#include "platform/ui/CWinApp.h"
#include "platform/ui/Controls.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Windows.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

namespace {

constexpr GUID kCallSite { 0x3BC62117, 0xEF99, 0x4D57, { 0xAE, 0xD1, 0xA5, 0xBA, 0x42, 0xF8, 0xBB, 0xEF } };
constexpr UINT kPreviewTemplate = 342;
constexpr char kScript[] = R"(342 DIALOGEX 0, 0, 200, 40
STYLE DS_3DLOOK | DS_CONTROL | WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS
FONT 8, "MS Shell Dlg"
BEGIN
    RTEXT           "", 1452, 7, 7, 60, 10
END
)";

// A dialog a program derives, driven by steps that run one per timer tick
// inside its modal loop; a second timer cancels a test that would hang.
class CDrivenDialog : public CVekGuiFileDialog {
public:
    using Step = std::function<void(CDrivenDialog&, HWND dialog)>;
    CDrivenDialog(BOOL open, LPCWSTR ext, LPCWSTR name, DWORD flags, LPCWSTR filter = u"All files|*.*||")
        : CVekGuiFileDialog(open, ext, name, flags, filter, nullptr, kCallSite)
    {
    }
    BOOL OnInitDialog() override
    {
        CVekGuiFileDialog::OnInitDialog();
        initialised = true;
        folderAtInit = GetFolderPath();
        SetTimer(1, 10);
        SetTimer(2, 5000);
        return TRUE;
    }
    void OnFileNameChange() override { changes.push_back(GetPathName()); }
    void OnTimer(UINT_PTR id)
    {
        if (id == 2) {
            ::PostMessageW(Window(), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
            return;
        }
        if (next < steps.size())
            steps[next++](*this, Window());
    }
    HWND Window() const { return (m_ofn.Flags & OFN_ENABLETEMPLATE) != 0 ? ::GetParent(m_hWnd) : m_hWnd; }
    DECLARE_MESSAGE_MAP()

    std::vector<Step> steps;
    size_t next { 0 };
    bool initialised { false };
    CString folderAtInit;
    std::vector<CString> changes;
};

BEGIN_MESSAGE_MAP(CDrivenDialog, CVekGuiFileDialog)
    ON_WM_TIMER()
END_MESSAGE_MAP()

void Type(HWND dialog, LPCWSTR text) { SetWindowTextW(GetDlgItem(dialog, kFileDialogName), text); }
void PressOk(HWND dialog) { SendMessageW(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0); }

class VekGuiFileDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const CEmbeddedScript scripts[] = { { "vekgui-files", kScript, sizeof kScript - 1 } };
        std::string error;
        ASSERT_TRUE(RegisterProgramResources(scripts, error)) << error;
        for (const char* name : { "a.mpg", "b.mpg", "old.txt" })
            std::ofstream(m_dir.Path() / name) << "x";
        m_folder = m_dir.Wide();
    }
    void StartIn(CDrivenDialog& dialog) { dialog.m_ofn.lpstrInitialDir = m_folder.c_str(); }
    CString In(const char16_t* name) const { return PathJoin(CString(m_folder.c_str()), name); }

    CTempDir m_dir;
    std::u16string m_folder;
};

} // namespace

TEST_F(VekGuiFileDialogTest, OpenWithSeveralNamesWalksThemWithGetNextPathName)
{
    std::vector<char16_t> buffer(1024, 0);
    CDrivenDialog dialog(TRUE, nullptr, nullptr, OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_ALLOWMULTISELECT | OFN_HIDEREADONLY);
    dialog.m_ofn.lpstrFile = buffer.data();
    dialog.m_ofn.nMaxFile = static_cast<DWORD>(buffer.size());
    StartIn(dialog);
    dialog.steps = { [](CDrivenDialog&, HWND w) {
        Type(w, u"\"a.mpg\" \"b.mpg\"");
        PressOk(w);
    } };
    ASSERT_EQ(dialog.DoModal(), IDOK);
    std::vector<CString> paths;
    for (POSITION at = dialog.GetStartPosition(); at != nullptr;)
        paths.push_back(dialog.GetNextPathName(at));
    EXPECT_EQ(paths, (std::vector<CString> { In(u"a.mpg"), In(u"b.mpg") }));
    EXPECT_EQ(dialog.GetPathName(), In(u"a.mpg"));
    EXPECT_EQ(dialog.GetCallSiteId(), kCallSite);

    // One name walks as one path.
    CDrivenDialog single(TRUE, nullptr, nullptr, OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_ALLOWMULTISELECT);
    StartIn(single);
    single.steps = { [](CDrivenDialog&, HWND w) {
        Type(w, u"b.mpg");
        PressOk(w);
    } };
    ASSERT_EQ(single.DoModal(), IDOK);
    POSITION at = single.GetStartPosition();
    EXPECT_EQ(single.GetNextPathName(at), In(u"b.mpg"));
    EXPECT_EQ(at, nullptr);
}

TEST_F(VekGuiFileDialogTest, SaveAddsTheExtensionAsksBeforeReplacingAndWritesNothing)
{
    const DWORD flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_ENABLESIZING;
    CDrivenDialog fresh(FALSE, u"txt", u"*.txt", flags, u"Text|*.txt|All files|*.*||");
    StartIn(fresh);
    std::vector<std::u16string> listed;
    fresh.steps = { [&](CDrivenDialog&, HWND w) {
        EXPECT_EQ(GetWindowTextLengthW(GetDlgItem(w, kFileDialogName)), 5); // "*.txt" as given
        char16_t title[64] {}, ok[64] {};
        GetWindowTextW(w, title, 64);
        GetWindowTextW(GetDlgItem(w, IDOK), ok, 64);
        EXPECT_EQ(CString(title), CString(u"Save As"));
        EXPECT_EQ(CString(ok), CString(u"&Save"));
        Type(w, u"new");
        PressOk(w);
    } };
    ASSERT_EQ(fresh.DoModal(), IDOK);
    EXPECT_EQ(fresh.GetPathName(), In(u"new.txt"));
    EXPECT_FALSE(std::filesystem::exists(m_dir.Path() / "new.txt"));
    EXPECT_TRUE(CHeadlessMessageBoxes::Take().empty());

    // An existing file: No keeps the dialog, Yes takes the path.
    CDrivenDialog replace(FALSE, u"txt", u"*.txt", flags);
    StartIn(replace);
    bool openAfterNo = false;
    replace.steps = {
        [](CDrivenDialog&, HWND w) {
            Type(w, u"old");
            CHeadlessMessageBoxes::QueueAnswer(IDNO);
            PressOk(w);
        },
        [&](CDrivenDialog&, HWND w) {
            openAfterNo = IsWindowVisible(w) != FALSE;
            CHeadlessMessageBoxes::QueueAnswer(IDYES);
            PressOk(w);
        },
    };
    ASSERT_EQ(replace.DoModal(), IDOK);
    EXPECT_TRUE(openAfterNo);
    EXPECT_EQ(replace.GetPathName(), In(u"old.txt"));
    const auto asked = CHeadlessMessageBoxes::Take();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].text, CString(u"old.txt already exists.\nDo you want to replace it?"));
    EXPECT_EQ(asked[0].flags & MB_TYPEMASK, MB_YESNO);
    EXPECT_EQ(asked[0].answer, IDNO);
    EXPECT_EQ(asked[1].answer, IDYES);
    std::ifstream kept(m_dir.Path() / "old.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "x");
}

TEST_F(VekGuiFileDialogTest, SaveRefusesAMissingFolderWithPathMustExist)
{
    CDrivenDialog dialog(FALSE, u"txt", nullptr, OFN_PATHMUSTEXIST | OFN_OVERWRITEPROMPT);
    StartIn(dialog);
    bool stayed = false;
    HWND window = nullptr;
    dialog.steps = {
        [&](CDrivenDialog&, HWND w) {
            window = w;
            Type(w, u"nowhere/list.txt");
            PressOk(w);
        },
        [&](CDrivenDialog&, HWND w) {
            stayed = IsWindowVisible(w) != FALSE;
            SendMessageW(GetDlgItem(w, IDCANCEL), BM_CLICK, 0, 0);
        },
    };
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_TRUE(stayed);
    const auto boxes = CHeadlessMessageBoxes::Take();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].owner, window);
    EXPECT_TRUE(boxes[0].text.Find(u"nowhere/list.txt") == 0) << boxes[0].text.Str().size();
}

TEST_F(VekGuiFileDialogTest, TheDocumentsShellNameStartsInTheDocumentsFolder)
{
    std::filesystem::create_directories(m_dir.Path() / "home" / "Documents");
    SetEnvironmentVariableW(u"HOME", m_dir.Wide("home").c_str());
    SetEnvironmentVariableW(u"XDG_CONFIG_HOME", m_dir.Wide("config").c_str());
    CDrivenDialog dialog(TRUE, nullptr, nullptr, OFN_EXPLORER | OFN_FILEMUSTEXIST);
    dialog.m_ofn.lpstrInitialDir = u"::{450D8FBA-AD25-11D0-98A8-0800361B1103}";
    dialog.steps = { [](CDrivenDialog&, HWND w) { SendMessageW(GetDlgItem(w, IDCANCEL), BM_CLICK, 0, 0); } };
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(dialog.folderAtInit, CString(m_dir.Wide("home/Documents").c_str()));
}

TEST_F(VekGuiFileDialogTest, ADerivedDialogsChildTemplateAndNameNotificationWorkInBothModes)
{
    for (const BOOL open : { TRUE, FALSE }) {
        SCOPED_TRACE(open ? "open" : "save");
        CDrivenDialog dialog(open, nullptr, nullptr, OFN_EXPLORER | OFN_HIDEREADONLY | (open ? OFN_FILEMUSTEXIST : 0));
        dialog.m_ofn.Flags |= OFN_ENABLETEMPLATE;
        dialog.m_ofn.lpTemplateName = MAKEINTRESOURCEW(kPreviewTemplate);
        StartIn(dialog);
        HWND parentSeen = nullptr;
        dialog.steps = { [&](CDrivenDialog& self, HWND w) {
            parentSeen = ::GetParent(self.m_hWnd);
            EXPECT_NE(GetDlgItem(self.m_hWnd, 1452), nullptr);
            Type(w, u"a.mpg");
            PressOk(w);
        } };
        ASSERT_EQ(dialog.DoModal(), IDOK);
        EXPECT_TRUE(dialog.initialised);
        EXPECT_NE(parentSeen, nullptr);
        EXPECT_EQ(dialog.changes, (std::vector<CString> { In(u"a.mpg") }));
        EXPECT_EQ(dialog.GetPathName(), In(u"a.mpg"));
    }
}

// A file dialog without a parent is owned by the main window, disabled meanwhile.
TEST_F(VekGuiFileDialogTest, WithoutAParentTheMainWindowIsDisabledWhileItRuns)
{
    CWinApp app(u"VekGuiTest");
    CWnd main;
    ASSERT_TRUE(main.CreateEx(0, nullptr, u"Main", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr));
    app.m_pMainWnd = &main;
    CDrivenDialog dialog(TRUE, nullptr, nullptr, OFN_EXPLORER);
    StartIn(dialog);
    bool disabled = false;
    HWND owner = nullptr;
    dialog.steps = { [&](CDrivenDialog&, HWND w) {
        disabled = !IsWindowEnabled(main);
        owner = GetWindow(w, GW_OWNER);
        SendMessageW(GetDlgItem(w, IDCANCEL), BM_CLICK, 0, 0);
    } };
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_TRUE(disabled);
    EXPECT_EQ(owner, main.m_hWnd);
    EXPECT_TRUE(IsWindowEnabled(main));
    app.m_pMainWnd = nullptr;
}
