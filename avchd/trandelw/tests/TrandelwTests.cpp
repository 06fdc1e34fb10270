// Trandelw in the test's own process: the options and run types, the
// command line, the output check, the target folder, the settings and the
// settings mode's dialogs driven as a user would.
#include "avchd/common/ConverterJob.h"
#include "avchd/common/InstanceSlots.h"
#include "avchd/trandelw/Trandelw.h"
#include "platform/kernel/AnsiFiles.h"
#include "platform/base/TextConv.h"
#include "platform/kernel/Handles.h"
#include "platform/kernel/Modules.h"
#include "platform/kernel/Mutexes.h"
#include "platform/kernel/Registry.h"
#include "platform/shell/FolderBrowser.h"
#include "platform/testing/IsolatedRuntime.h"
#include "platform/testing/TempDir.h"
#include "platform/ui/AnsiWindows.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Focus.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Timers.h"
#include "platform/ui/Windows.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

// Declared at global scope on purpose: inside the unnamed namespace below, the same line would
// name a different function with internal linkage, and the link would fail.
std::span<const CEmbeddedScript> ConverterResourceScripts();

namespace {

// Lets the checks compare and print program texts as plain byte strings.
std::string Utf8(const CString& text)
{
    std::string out;
    text.ToUtf8(out);
    return out;
}

// A caption longer than 1023 units comes back cut to fit the buffer. The buffer starts zeroed, so
// a window without text, or a failed call, gives an empty string.
std::string WindowText(HWND window)
{
    char16_t text[1024] {};
    GetWindowTextW(window, text, 1024);
    std::string out;
    Utf16ToUtf8(text, out);
    return out;
}

// A job list as the entry holds it: the program, then the arguments.
struct CJob {
    // The pointers are collected only after the program name is in front, because the insertion
    // moves the strings and would leave earlier pointers dangling. A job is used where it was
    // built: a copy's pointers would still lead into the first job's strings.
    explicit CJob(const std::vector<std::string>& arguments)
        : texts(arguments)
    {
        texts.insert(texts.begin(), "/opt/suite/bin/trandelw");
        for (std::string& t : texts)
            pointers.push_back(t.data());
        // Ends the list with a null as argv does. Two arguments give three texts and four
        // pointers, and Count() returns 3.
        pointers.push_back(nullptr);
    }
    // Counts the program name too, as argc does. TakeOptions is given this number, while
    // CheckOutputs is given the number of inputs alone.
    int Count() const { return static_cast<int>(texts.size()); }
    // Reads the pointers and not the texts, so it shows the list as the tested function left it:
    // entry 0 is skipped and the next n are taken. No entry among those n may be the closing null.
    std::vector<std::string> Files(int n) const { return { pointers.begin() + 1, pointers.begin() + 1 + n }; }
    std::vector<std::string> texts;
    std::vector<char*> pointers;
};

class Trandelw : public testing::Test {
protected:
    // Gives each test its own registry files inside the temporary folder, so settings written by
    // one test reach neither the next test nor the user's profile. The variables are set before
    // anything here touches the settings.
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(RegisterProgramResources(ConverterResourceScripts(), error)) << error;
        SetThreadUILanguage(LANG_ENGLISH_US);
        setenv("SUITE_USER_REGISTRY", m_folder.Narrow("user.db").c_str(), 1);
        setenv("SUITE_MACHINE_REGISTRY", m_folder.Narrow("machine.db").c_str(), 1);
        ResetConverterGlobals();
        ASSERT_TRUE(CreateInstanceLock());
        // The job checks are called with this lock held. A refusal gives it up, which is why
        // several tests take it again before they go on.
        ASSERT_TRUE(TakeInstanceLock(INFINITE));
        // Drops boxes recorded before this test, which BoxTexts would otherwise report as its own.
        CHeadlessMessageBoxes::Take();
    }
    // Undoes SetUp: the output mutexes go first, while the lock is still there, and the registry
    // variables are cleared so that nothing later opens files in the removed folder.
    void TearDown() override
    {
        CloseOutputMutexes();
        ReleaseInstanceLock();
        CloseInstanceLock();
        unsetenv("SUITE_USER_REGISTRY");
        unsetenv("SUITE_MACHINE_REGISTRY");
    }
    // Taking the records also empties them, so a second call reports only the boxes shown since
    // the first. Tests rely on this to check one step at a time.
    std::vector<std::string> BoxTexts()
    {
        std::vector<std::string> texts;
        for (const CMessageBoxRecord& box : CHeadlessMessageBoxes::Take())
            texts.push_back(Utf8(box.text));
        return texts;
    }
    // The name may hold folders, as in "x/00001.MTS"; they are made first, since writing the file
    // would fail without them.
    std::string Touch(const std::string& name, const std::string& bytes = "camera")
    {
        const std::filesystem::path path = m_folder.Path() / name;
        std::filesystem::create_directories(path.parent_path());
        WriteWholeFile(path, bytes);
        return path.string();
    }

    // Members are destroyed in reverse order, so the temporary folder is removed while the
    // isolated runtime still exists.
    CIsolatedRuntime m_runtime;
    CTempDir m_folder;
};

// Each case passes one command line through TakeOptions, then asks RunTypeFor and OwnCoresFor,
// which take the flags it left in the globals into account.
TEST_F(Trandelw, OptionsAreTakenOutAndDecideTheRunTypeAndTheCores)
{
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> files;
        bool worker;
        bool shell;
        int freeSlots;
        int freeCores; // F of the claim, L = 6
        TrandelwRunType type;
        int cores;
    };
    // Two files are split when two slots are free and stay in one converter when only one is. A
    // shell start keeps one core though four are free. Without options the free cores count up to
    // the limit, so 8 free of 6 gives 6. A worker takes the number after -s, so -s3 with 4 free
    // gives 3, and a bare -S gives 1.
    const Case cases[] = {
        { { "-C", "file.mts" }, { "file.mts" }, false, true, 4, 4, TrandelwRunType::SelfConverter, 1 },
        { { "-c", "a.mts", "b.mts" }, { "a.mts", "b.mts" }, false, true, 4, 4, TrandelwRunType::SplittingOwner, 1 },
        { { "a.mts", "b.mts" }, { "a.mts", "b.mts" }, false, false, 2, 4, TrandelwRunType::SplittingOwner, 4 },
        { { "a.mts", "b.mts" }, { "a.mts", "b.mts" }, false, false, 1, 4, TrandelwRunType::SelfConverter, 4 },
        { { "a.mts" }, { "a.mts" }, false, false, 6, 8, TrandelwRunType::SelfConverter, 6 },
        { { "a.mts", "-X", "b.mts" }, { "a.mts", "b.mts" }, false, false, 1, 2, TrandelwRunType::SelfConverter, 2 },
        { { "-S", "a.mts" }, { "a.mts" }, true, false, 6, 4, TrandelwRunType::Worker, 1 },
        { { "-s3", "a.mts", "b.mts" }, { "a.mts", "b.mts" }, true, false, 6, 4, TrandelwRunType::Worker, 3 },
        // Another converter took cores after the split: the worker keeps
        // only what is free now; a count of 0 or below is one core.
        { { "-s3", "a.mts" }, { "a.mts" }, true, false, 6, 2, TrandelwRunType::Worker, 2 },
        { { "-s0", "a.mts" }, { "a.mts" }, true, false, 6, 4, TrandelwRunType::Worker, 1 },
        { { "-s-3", "a.mts" }, { "a.mts" }, true, false, 6, 4, TrandelwRunType::Worker, 1 },
        { { "-X" }, {}, false, false, 6, 4, TrandelwRunType::Settings, 4 },
        { {}, {}, false, false, 6, 4, TrandelwRunType::Settings, 4 },
    };
    for (const Case& c : cases) {
        // The flags outlive a call: without the reset, the shell flag set by the first case would
        // still be on in the third.
        ResetConverterGlobals();
        CJob job(c.arguments);
        const int files = TakeOptions(job.Count(), job.pointers.data());
        const std::string name = testing::PrintToString(c.arguments);
        EXPECT_EQ(job.Files(files), c.files) << name;
        // The closing null has to move down with the files. For "a.mts", "-X", "b.mts" two files
        // remain, so the null must now stand at index 3, where "b.mts" was.
        EXPECT_EQ(job.pointers[static_cast<size_t>(files) + 1], nullptr) << name;
        EXPECT_EQ(g_bWorker != FALSE, c.worker) << name;
        // The no-spawn flag goes with the worker flag, so that a converter started by a split does
        // not split again.
        EXPECT_EQ(g_bNoSpawn != FALSE, c.worker) << name;
        EXPECT_EQ(g_bShellStart != FALSE, c.shell) << name;
        EXPECT_EQ(RunTypeFor(files, c.freeSlots), c.type) << name;
        EXPECT_EQ(OwnCoresFor(c.freeCores, 6), c.cores) << name;
    }
}

// Covers the three things a fixed buffer or a bytewise split would damage: a very long path,
// multibyte characters and a space inside quotes.
TEST_F(Trandelw, TheCommandLineSplitsIntoWholeArguments)
{
    // Well over 300 bytes, and so longer than MAX_PATH, which is 260.
    const std::string longName = "/clips/" + std::string(300, 'x') + "/00001.MTS";
    const std::string japanese = "/clips/運動会のビデオ/00002.MTS";
    const std::string line = "\"/opt/suite/bin/trandelw\" -s2 \"" + longName + "\" \"" + japanese + "\" \"a b.mts\"";
    int count = 0;
    char** vector = nullptr;
    ASSERT_EQ(SplitCommandLine(line.c_str(), &count, &vector), 1);
    ASSERT_EQ(count, 5);
    EXPECT_STREQ(vector[0], "/opt/suite/bin/trandelw");
    EXPECT_STREQ(vector[1], "-s2");
    EXPECT_EQ(std::string(vector[2]), longName) << "no argument is cut";
    EXPECT_EQ(std::string(vector[3]), japanese);
    EXPECT_STREQ(vector[4], "a b.mts");
    EXPECT_EQ(vector[5], nullptr);
    // The argument list belongs to the caller after a successful split and is given back here,
    // after the last look at its strings.
    FreeCommandLine(vector);
}

// The variable is changed between calls in one process, so the version has to be read anew on each
// call and not remembered from the first.
TEST_F(Trandelw, TheSystemClassFollowsTheReportedVersion)
{
    const std::pair<const char*, int> cases[] = { { "4.0", 1 }, { "5.0", 2 }, { "5.1", 3 }, { "5.2", 3 }, { "6.0", 4 },
        { "10.0", 4 } };
    for (const auto& [version, generation] : cases) {
        setenv("SUITE_WINDOWS_VERSION", version, 1);
        EXPECT_EQ(WindowsGeneration(), generation) << version;
    }
    // Clearing the variable serves the default check on the next line and also keeps the last
    // version from leaking into later tests.
    unsetenv("SUITE_WINDOWS_VERSION");
    EXPECT_EQ(WindowsGeneration(), 3) << "the default is XP";
    g_nOsClass = 3;
    EXPECT_EQ(RelaunchVistaVariant(""), 0) << "before Vista the sibling is never looked for";
}

// A refused job names the later of the two inputs. With the target folder "out", x/00001.MTS and
// y/00001.MTS would both become out/00001.avi, so the second is refused; without a target folder
// each output stays beside its source and both pass.
TEST_F(Trandelw, CollidingOutputsAndAviInputsRefuseTheWholeJob)
{
    const std::string a = Touch("x/00001.MTS");
    const std::string b = Touch("y/00001.MTS");
    const std::string upper = Touch("x/00002.MTS");
    // Only a name: no file is created for it, so the refusal has to come from comparing names and
    // not from looking at the disk.
    const std::string lower = m_folder.Narrow("x/00002.mts");
    struct Case {
        std::string target;
        std::vector<std::string> inputs;
        std::string refused; // empty: accepted
    };
    const Case cases[] = {
        { "", { a, b }, "" }, // full paths differ
        { m_folder.Narrow("out"), { a, b }, b }, // their titles meet in the target folder
        { "", { upper, lower }, lower }, // card file systems ignore case
        { "", { a, m_folder.Narrow("x/clip.AVI") }, m_folder.Narrow("x/clip.AVI") },
    };
    for (const Case& c : cases) {
        CopyUtf8Out(c.target, g_szTargetFolder, sizeof(g_szTargetFolder));
        CJob job(c.inputs);
        // The count leaves out the program name, yet the array passed with it still starts with
        // that name.
        int count = job.Count() - 1;
        const int result = CheckOutputs(&count, job.pointers.data());
        const std::vector<std::string> boxes = BoxTexts();
        if (c.refused.empty()) {
            EXPECT_EQ(result, 1) << c.target;
            EXPECT_TRUE(boxes.empty()) << c.target;
            EXPECT_EQ(g_nOutputMutexCount, 2);
        } else {
            EXPECT_EQ(result, 0) << c.refused;
            EXPECT_EQ(boxes, std::vector<std::string> { c.refused + " have the same name." });
            EXPECT_EQ(g_phOutputMutexes, nullptr) << "the refusal closes the mutexes";
        }
        // The first and the last case both claim the output of x/00001.MTS. If the first claim
        // stayed open, the last case could be refused for that file and not for clip.AVI.
        CloseOutputMutexes();
        ASSERT_TRUE(TakeInstanceLock(INFINITE));
    }
}

// The mutex name is made from the lower-case spelling while the job uses the upper-case one, so
// the test passes only if OutputMutexName gives both the same name.
TEST_F(Trandelw, AnOutputThatAnotherConverterWritesIsRefused)
{
    const std::string input = Touch("00003.MTS");
    // The other converter's mutex for the same output, spelled in its case.
    std::string other = OutputMutexName(m_folder.Narrow("00003.mts").c_str());
    // Created without being owned: it is the existence of the name that marks the output as taken,
    // not who holds the mutex.
    const HANDLE held = CreateMutexA(nullptr, FALSE, other.c_str());
    ASSERT_NE(held, nullptr);
    CJob job({ input });
    int count = 1;
    EXPECT_EQ(CheckOutputs(&count, job.pointers.data()), 0);
    EXPECT_EQ(BoxTexts(), std::vector<std::string> { input + " have the same name." });
    // Closing the only handle destroys the mutex and with it the name.
    CloseHandle(held);
    ASSERT_TRUE(TakeInstanceLock(INFINITE));
    // Once it is gone the name is free again.
    EXPECT_EQ(CheckOutputs(&count, job.pointers.data()), 1);
}

// Two of the three outputs exist, so at most two questions are asked: Yes keeps the input, No
// drops it from the job, and Cancel ends the job.
TEST_F(Trandelw, ExistingOutputsAreKeptDroppedOrEndTheJobAsTheUserAnswers)
{
    const std::string one = Touch("00001.MTS");
    const std::string two = Touch("00002.MTS");
    const std::string three = Touch("00003.MTS");
    Touch("00001.avi", "old");
    Touch("00002.avi", "old");
    struct Case {
        std::vector<int> answers;
        int result;
        std::vector<std::string> left;
    };
    const Case cases[] = {
        { { IDYES, IDYES }, 1, { one, two, three } },
        { { IDNO, IDYES }, 1, { two, three } },
        { { IDNO, IDNO }, 1, { three } },
        { { IDCANCEL }, 0, {} },
    };
    for (const Case& c : cases) {
        // The answers wait in a queue and are used up in order, one for each box, so they must be
        // queued before the check starts.
        for (const int answer : c.answers)
            CHeadlessMessageBoxes::QueueAnswer(answer);
        // A new job for each case, because the check takes dropped inputs out of the pointer array
        // and lowers the count.
        CJob job({ one, two, three });
        int count = 3;
        EXPECT_EQ(CheckOutputs(&count, job.pointers.data()), c.result);
        const std::vector<CMessageBoxRecord> boxes = CHeadlessMessageBoxes::Take();
        // Also proves what was not asked: nothing for 00003.MTS, whose output does not exist yet,
        // and no second question after Cancel.
        ASSERT_EQ(boxes.size(), c.answers.size());
        EXPECT_EQ(Utf8(boxes[0].caption), "00001.avi already exists in target folder.");
        EXPECT_EQ(Utf8(boxes[0].text), "Are you sure you want to overwrite it?");
        EXPECT_EQ(boxes[0].flags, MB_YESNOCANCEL | MB_ICONWARNING | MB_TOPMOST);
        if (c.result == 1) {
            EXPECT_EQ(job.Files(count), c.left);
            EXPECT_EQ(g_nOutputMutexCount, count);
            // A dropped input's output is free for another job at once.
            if (c.left.front() != one) {
                // CreateMutexA succeeds for an existing name as well, so the last error is the
                // only sign that the name was taken. It is read before CloseHandle can change it.
                const HANDLE probe = CreateMutexA(nullptr, FALSE, OutputMutexName(one.c_str()).c_str());
                EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
                CloseHandle(probe);
            }
        }
        CloseOutputMutexes();
    }
    // Every file answered No: nothing to convert.
    Touch("00003.avi", "old");
    // The third output now exists too, so three answers are needed.
    for (int i = 0; i < 3; ++i)
        CHeadlessMessageBoxes::QueueAnswer(IDNO);
    CJob job({ one, two, three });
    int count = 3;
    // The result is 0 as after Cancel, but here the count has been brought down to 0 as well.
    EXPECT_EQ(CheckOutputs(&count, job.pointers.data()), 0);
    EXPECT_EQ(count, 0);
}

// Goes from no folder through an existing one to one whose levels a, b and c are all missing, then
// to paths that can never become a folder.
TEST_F(Trandelw, TheTargetFolderIsMadeWithEveryLevelOrRefused)
{
    EXPECT_EQ(EnsureTargetFolder(), 1) << "no target folder";
    CopyUtf8Out(m_folder.Narrow(), g_szTargetFolder, sizeof(g_szTargetFolder));
    EXPECT_EQ(EnsureTargetFolder(), 1);
    const std::string nested = m_folder.Narrow("a/b/c");
    CopyUtf8Out(nested, g_szTargetFolder, sizeof(g_szTargetFolder));
    EXPECT_EQ(EnsureTargetFolder(), 1);
    EXPECT_TRUE(std::filesystem::is_directory(nested));
    EXPECT_TRUE(BoxTexts().empty());
    const std::string file = Touch("plain");
    // A plain file stands in the way in both: once as the target itself and once as the parent of
    // the target.
    for (const std::string& bad : { file, file + "/below" }) {
        CopyUtf8Out(bad, g_szTargetFolder, sizeof(g_szTargetFolder));
        EXPECT_EQ(EnsureTargetFolder(), 0) << bad;
        EXPECT_EQ(BoxTexts(), std::vector<std::string> { "There is no Target Folder." }) << bad;
        ASSERT_TRUE(TakeInstanceLock(INFINITE));
    }
}

// Writes straight to the registry, so that loading can be tested with values such as a DownMix of
// 5. It returns nothing because ASSERT_EQ needs a void function.
void SetNumber(LPCSTR name, DWORD value)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kConverterSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                  nullptr),
        ERROR_SUCCESS);
    RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
    RegCloseKey(key);
}

DWORD ReadNumber(LPCSTR name)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kConverterSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return 0xFFFFFFFF;
    // A query for a missing value leaves this untouched, so a missing key and a missing value both
    // read as 0xFFFFFFFF.
    DWORD value = 0xFFFFFFFF;
    DWORD bytes = sizeof(value);
    RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &bytes);
    RegCloseKey(key);
    return value;
}

TEST_F(Trandelw, SettingsTakeTheirDefaultsAndNormaliseTheDownMix)
{
    // Both globals start with something other than their default, so the checks below fail if
    // loading merely leaves them alone.
    g_bDownMix = FALSE;
    std::strcpy(g_szTargetFolder, "stale");
    LoadConverterSettings(); // a fresh profile: the key is made
    EXPECT_TRUE(g_bDownMix);
    EXPECT_FALSE(g_bOutKavelFolder);
    EXPECT_STREQ(g_szTargetFolder, "");
    EXPECT_EQ(g_nNumOfCPU, 0);
    EXPECT_EQ(g_nLimOfCPU, 0);
    EXPECT_EQ(g_nLimOfCore, 0);
    EXPECT_EQ(ReadNumber("DownMix"), 0xFFFFFFFFu) << "loading writes nothing";

    // Any non-zero number has to become exactly TRUE. The check compares with TRUE because a plain
    // truth test would accept 5 too, and the save further down must write 1.
    SetNumber("DownMix", 5);
    SetNumber("NumOfCPU", 4);
    SetNumber("LimOfConvCore", 2);
    LoadConverterSettings();
    EXPECT_EQ(g_bDownMix, TRUE);
    EXPECT_EQ(g_nNumOfCPU, 4);
    EXPECT_EQ(g_nLimOfCore, 2);
    // A long target folder is kept whole.
    const std::string folder = "/media/" + std::string(400, 'k');
    // The path is 407 characters long, more than MAX_PATH, and has to pass through the registry
    // and back without being cut.
    CopyUtf8Out(folder, g_szTargetFolder, sizeof(g_szTargetFolder));
    SaveConverterSettings();
    EXPECT_EQ(ReadNumber("DownMix"), 1u);
    EXPECT_EQ(ReadNumber("OutKavelFolder"), 0u);
    // Emptied first, so that the path compared below can only have come from the registry.
    g_szTargetFolder[0] = 0;
    LoadConverterSettings();
    EXPECT_EQ(std::string(g_szTargetFolder), folder);
}

// The settings mode driven from a thread timer: each step waits for the
// window with its caption to be the active one, then acts on it.
struct CDialogStep {
    std::string caption;
    std::function<void(HWND)> act;
};
// A timer callback has no parameter for data of its own, so the script reaches it through these
// globals. The pointer leads to the argument of Run and is valid only while Run is active.
std::vector<CDialogStep>* g_steps = nullptr;
size_t g_next = 0;
// Captions in the order they became active, with repeats in a row stored once; printed when a
// script does not run to its end.
std::vector<std::string> g_seen;

// Called from the message loop of whichever dialog is open, so it can act on that dialog while
// RunSettings is still waiting for it.
void Tick(HWND, UINT, UINT_PTR, DWORD)
{
    const HWND active = GetActiveWindow();
    if (active == nullptr)
        return;
    const std::string caption = WindowText(active);
    if (g_seen.empty() || g_seen.back() != caption)
        g_seen.emplace_back(caption);
    // The index moves on before the step is carried out. A step that closes its dialog may open
    // the next one and let the timer fire again, and the same step must not run twice.
    if (g_next < g_steps->size() && (*g_steps)[g_next].caption == caption)
        (*g_steps)[g_next++].act(active);
    else if (g_next >= g_steps->size()) // a run that asks for more than the steps cannot hang
        SendMessageA(GetDlgItem(active, IDCANCEL), BM_CLICK, 0, 0);
}

// The click is sent and not posted, so the dialog has handled it when this returns and a step can
// press several buttons in order.
void Press(HWND dialog, int id) { SendMessageA(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }
// Setting the selection by message does not make a list box notify its parent, so the notice that
// a user's click would cause is sent by hand.
void ChooseEntry(HWND browser, int index)
{
    const HWND list = GetDlgItem(browser, kFolderBrowserList);
    SendMessageA(list, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
    SendMessageA(browser, WM_COMMAND, MAKEWPARAM(kFolderBrowserList, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
}

class TrandelwSettingsMode : public Trandelw {
protected:
    // Keeps the steps in its own parameter for as long as the callback may use them. RunSettings
    // returns only when the dialogs are finished, and then the step count shows whether the whole
    // script was played.
    void Run(std::vector<CDialogStep> steps)
    {
        g_steps = &steps;
        g_next = 0;
        g_seen.clear();
        // Without a window the system picks the timer's id and returns it; KillTimer needs that
        // id.
        const UINT_PTR timer = SetTimer(nullptr, 0, 10, &Tick);
        RunSettings();
        KillTimer(nullptr, timer);
        EXPECT_EQ(g_next, steps.size()) << testing::PrintToString(g_seen);
        g_steps = nullptr;
    }
    void SetEditorVersion(const char* version)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Orvane\\Kavel\\5.00\\Installation\\Kavel", 0, nullptr,
                      0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
        // The size of a REG_SZ value includes the closing null, so "4.50" is stored as 5 bytes.
        RegSetValueExA(key, "SetupVersion", 0, REG_SZ, reinterpret_cast<const BYTE*>(version),
            static_cast<DWORD>(std::strlen(version) + 1));
        RegCloseKey(key);
    }
    // Must equal the dialogs' captions exactly, since Tick compares whole texts and a step with
    // another caption would never run.
    static constexpr char kSound[] = "TRANDEL Sound Setting";
    static constexpr char kBrowser[] = "Browse For Folder";
    static constexpr char kKavel[] = "TRANDEL Kavel Setting";
};

// Starts with a target folder and the project choice both set, so the run has to clear them:
// choosing "Computer" empties the folder, and without an editor OutKavelFolder goes back to 0.
TEST_F(TrandelwSettingsMode, WithoutAnEditorComputerMeansBesideTheSourceAndTheThirdDialogIsSkipped)
{
    LoadConverterSettings();
    std::strcpy(g_szTargetFolder, m_folder.Narrow().c_str());
    SetNumber("OutKavelFolder", 1);
    g_bOutKavelFolder = TRUE;
    bool downMixChecked = false;
    std::string title;
    std::string first;
    Run({
        { kSound,
            [&](HWND d) {
                downMixChecked = IsDlgButtonChecked(d, IDC_SOUND_DOWNMIX) == BST_CHECKED
                    && IsDlgButtonChecked(d, IDC_SOUND_SURROUND) == BST_UNCHECKED;
                Press(d, IDC_SOUND_SURROUND);
                Press(d, IDOK);
            } },
        { kBrowser,
            [&](HWND b) {
                char16_t text[256] {};
                title = WindowText(GetDlgItem(b, kFolderBrowserTitle));
                // LB_GETTEXT is given no buffer size and copies the whole entry, so the buffer
                // must be larger than the entry it reads.
                SendMessageW(GetDlgItem(b, kFolderBrowserList), LB_GETTEXT, 0, reinterpret_cast<LPARAM>(text));
                Utf16ToUtf8(text, first);
                ChooseEntry(b, 0);
                Press(b, IDOK);
            } },
    });
    EXPECT_TRUE(downMixChecked) << "the stored choice is checked";
    EXPECT_EQ(title, "Target Folder: Select My Computer if it is same as source.");
    EXPECT_EQ(first, "Computer");
    EXPECT_EQ(ReadNumber("DownMix"), 0u);
    EXPECT_EQ(ReadNumber("OutKavelFolder"), 0u);
    // Loaded again so that the checks see what was stored and not just what the dialogs left in
    // the globals.
    LoadConverterSettings();
    EXPECT_STREQ(g_szTargetFolder, "") << "Computer: beside each source";
    EXPECT_FALSE(g_bDownMix);
    // Then the filters: none lies beside this test or in its installation.
    EXPECT_EQ(BoxTexts(), std::vector<std::string> { "Huemill.ax could not register." });
}

TEST_F(TrandelwSettingsMode, ARecentEditorAsksForItsProjectFolderAndAChosenFolderIsPreselected)
{
    // With this version recorded a third dialog follows the folder choice; the test before this
    // one records none and sees two.
    SetEditorVersion("4.50");
    LoadConverterSettings();
    std::filesystem::create_directories(m_folder.Path() / "out" / "inner");
    std::strcpy(g_szTargetFolder, m_folder.Narrow("out").c_str());
    // Changes the wording of the folder title: it says "Computer" here and "My Computer" in the
    // test that leaves the class as it was reset.
    g_nOsClass = 4;
    std::string title;
    std::string looked;
    Run({
        { kSound, [](HWND d) { Press(d, IDOK); } },
        { kBrowser,
            [&](HWND b) {
                title = WindowText(GetDlgItem(b, kFolderBrowserTitle));
                looked = WindowText(GetDlgItem(b, kFolderBrowserFolder));
                ChooseEntry(b, 2); // Computer, "..", "inner"
                Press(b, IDOK);
            } },
        { kKavel,
            [](HWND d) {
                Press(d, IDC_KAVEL_PROJECT);
                Press(d, IDOK);
            } },
    });
    EXPECT_EQ(title, "Target Folder: Select Computer if it is same as source.");
    EXPECT_EQ(looked, m_folder.Narrow("out")) << "the stored folder is preselected";
    EXPECT_EQ(ReadNumber("OutKavelFolder"), 1u);
    LoadConverterSettings();
    EXPECT_EQ(std::string(g_szTargetFolder), m_folder.Narrow("out/inner"));
    EXPECT_TRUE(g_bOutKavelFolder);
}

// Each dialog saves its own choice when it is confirmed, so a later Cancel ends the run without
// taking back what came before.
TEST_F(TrandelwSettingsMode, CancelKeepsWhatWasSavedAndOneModeRunsAtATime)
{
    LoadConverterSettings();
    // Cancel in the folder choice: the sound choice stays saved.
    Run({
        { kSound,
            [](HWND d) {
                Press(d, IDC_SOUND_SURROUND);
                Press(d, IDOK);
            } },
        { kBrowser, [](HWND b) { Press(b, IDCANCEL); } },
    });
    EXPECT_EQ(ReadNumber("DownMix"), 0u);
    // Cancel in the first dialog saves nothing.
    ASSERT_TRUE(TakeInstanceLock(INFINITE));
    // DownMix is stored as 0 by now, so the press before Cancel would show up as 1 if it were
    // saved.
    Run({ { kSound,
        [](HWND d) {
            Press(d, IDC_SOUND_DOWNMIX);
            Press(d, IDCANCEL);
        } } });
    EXPECT_EQ(ReadNumber("DownMix"), 0u);
    // Cancel in the editor's dialog: the filters are not looked at.
    SetEditorVersion("4.50");
    ASSERT_TRUE(TakeInstanceLock(INFINITE));
    Run({ { kSound, [](HWND d) { Press(d, IDOK); } }, { kBrowser, [](HWND b) { Press(b, IDOK); } },
        { kKavel, [](HWND d) { Press(d, IDCANCEL); } } });
    EXPECT_TRUE(BoxTexts().empty());
    // Another settings mode is open: nothing is shown and the lock is free.
    const HANDLE open = CreateMutexA(nullptr, FALSE, kSettingsModeMutexName);
    ASSERT_TRUE(TakeInstanceLock(INFINITE));
    // Without steps, Tick would record the caption of a dialog that opened and press its Cancel,
    // so the empty record below proves that none appeared.
    Run({});
    EXPECT_TRUE(g_seen.empty()) << testing::PrintToString(g_seen);
    CloseHandle(open);
    EXPECT_TRUE(BoxTexts().empty());
}

} // namespace
