// The program trandelw as users start it: real processes, the real
// Frameforge on AVCHD-like files made by ffmpeg, ffprobe on the outputs,
// the editor peer, and a monitor of the budget the converters share.
#include "avchd/common/InstanceSlots.h"
#include "avchd/trandelw/Trandelw.h"
#include "peers/kavel/EditorPeer.h"
#include "platform/base/TextConv.h"
#include "platform/kernel/CommandLine.h"
#include "platform/kernel/FileMapping.h"
#include "platform/kernel/Handles.h"
#include "platform/kernel/Mutexes.h"
#include "platform/kernel/Processes.h"
#include "platform/kernel/Registry.h"
#include "platform/kernel/Waits.h"
#include "platform/testing/IsolatedRuntime.h"
#include "platform/testing/SharedMessageBoxes.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestMedia.h"
#include "platform/testing/WaitUntil.h"
#include "platform/testing/XvfbServer.h"
#include "platform/ui/AnsiWindows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <csignal>

namespace {

// Two minutes, the bound of a single wait. A converter that hangs fails its own test, and the
// CConverter destructor then waits once more for this long before it kills the process.
constexpr DWORD kRunMs = 120000;

// One started converter.
class CConverter {
public:
    // The program's path goes first and the arguments follow, and JoinArguments makes them into
    // one command line, so a path with blanks stays one argument. A failed start is reported with
    // EXPECT because ASSERT cannot return from a constructor. m_info then keeps its null handle.
    explicit CConverter(const std::vector<std::string>& arguments)
    {
        std::vector<std::u16string> wide { u"" TRANDELW_PROGRAM };
        for (const std::string& a : arguments) {
            std::u16string w;
            Utf8ToUtf16(a, w);
            wide.push_back(w);
        }
        std::string line;
        Utf16ToUtf8(JoinArguments(wide), line);
        STARTUPINFOA startup { sizeof(STARTUPINFOA), STARTF_USESHOWWINDOW, SW_HIDE };
        EXPECT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &m_info))
            << GetLastError();
    }
    // A null process handle means nothing was started. Otherwise the process gets kRunMs to end by
    // itself and is killed after that, so a test that returned early on an ASSERT does not leave a
    // converter at work in its folders.
    ~CConverter()
    {
        if (m_info.hProcess == nullptr)
            return;
        if (WaitForSingleObject(m_info.hProcess, kRunMs) == WAIT_TIMEOUT)
            Kill();
        CloseHandle(m_info.hProcess);
        CloseHandle(m_info.hThread);
    }
    // The destructor closes both handles, so a copy would close them a second time.
    CConverter(const CConverter&) = delete;
    CConverter& operator=(const CConverter&) = delete;

    // The exit code; -1 when it did not end in time.
    int Wait()
    {
        // The handle stays open after the wait, so Wait may be called again and the destructor's
        // own wait returns at once. Tests compare the result with 1 for a converter that did its
        // work and 0 for one that refused or failed.
        if (WaitForSingleObject(m_info.hProcess, kRunMs) != WAIT_OBJECT_0)
            return -1;
        DWORD code = 0;
        GetExitCodeProcess(m_info.hProcess, &code);
        return static_cast<int>(code);
    }
    // SIGKILL cannot be caught, so the converter gets no chance to give back its slot or remove
    // its unfinished output.
    void Kill() { kill(static_cast<pid_t>(m_info.dwProcessId), SIGKILL); }
    // A timeout of zero only asks for the state and does not block.
    bool Running() const { return WaitForSingleObject(m_info.hProcess, 0) == WAIT_TIMEOUT; }

private:
    PROCESS_INFORMATION m_info {};
};

// Takes the global lock every few milliseconds, as an instance would, and
// keeps the most instances and the most cores it saw in live slots.
class CBudgetMonitor {
public:
    CBudgetMonitor()
        : m_thread([this] { Run(); })
    {
    }
    ~CBudgetMonitor() { Stop(); }
    // Tests call this before they read the maxima, so that no later sample changes them. The
    // destructor calls it again, which does nothing more because a joined thread is no longer
    // joinable.
    void Stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    int MostInstances() const { return m_instances; }
    // The count of the latest sample, not a maximum. It lets a test wait until a converter has
    // taken its slot.
    int Instances() const { return m_now; }
    int MostCores() const { return m_cores; }
    int Samples() const { return m_samples; }

private:
    void Run()
    {
        // Mutex and table are opened by name, or created when the monitor comes before the first
        // converter. FALSE leaves the new mutex unowned, so that creating it does not shut the
        // converters out.
        const HANDLE lock = CreateMutexA(nullptr, FALSE, kInstanceLockName);
        const HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(SlotTable),
            kSlotTableName);
        auto* table = static_cast<SlotTable*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
        // Without the table the loop never runs and Samples stays 0.
        while (!m_stop && table != nullptr) {
            // The wait is bounded so that m_stop is looked at again within about a second even
            // when another process keeps the lock. An abandoned mutex, left by a killed converter,
            // also belongs to the waiter and must be released like any other.
            const DWORD waited = WaitForSingleObject(lock, 1000);
            if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED_0) {
                int instances = 0;
                int cores = 0;
                for (int n = 0; n < kMaxInstanceSlots; ++n) {
                    char title[32];
                    std::snprintf(title, sizeof title, "TRANDEL.%d", n);
                    // A slot counts only while a window with its title exists, because the table
                    // alone does not tell whether the entry's owner still lives. With windows for
                    // slots 0 and 2 and entries 1, 3, 2, the sample is 2 instances and 1 + 2 = 3
                    // cores; the 3 of slot 1 is ignored.
                    if (FindWindowA("TRANDEL", title) != nullptr) {
                        ++instances;
                        cores += table->entries[n];
                    }
                }
                ReleaseMutex(lock);
                m_now = instances;
                // Load and store are two steps here, which is enough because this thread is the
                // sole writer of the maxima.
                m_instances = std::max(m_instances.load(), instances);
                m_cores = std::max(m_cores.load(), cores);
                ++m_samples;
            }
            // The pause comes after the lock is released, so that the converters get their turn at
            // it.
            Sleep(3);
        }
        if (table != nullptr)
            UnmapViewOfFile(table);
        CloseHandle(mapping);
        CloseHandle(lock);
    }

    std::atomic<bool> m_stop { false };
    std::atomic<int> m_instances { 0 };
    std::atomic<int> m_cores { 0 };
    std::atomic<int> m_samples { 0 };
    std::atomic<int> m_now { 0 };
    // Declared last because members are initialised in this order: the thread starts Run at once,
    // and Run uses the atomics above.
    std::thread m_thread;
};

// Gives each test its own registry files, media folder and message box record. The converters are
// separate processes, so the settings reach them through registry files whose paths they inherit
// in the environment.
class TrandelwProcess : public testing::Test {
protected:
    void SetUp() override
    {
        setenv("SUITE_USER_REGISTRY", m_store.Narrow("user.db").c_str(), 1);
        setenv("SUITE_MACHINE_REGISTRY", m_store.Narrow("machine.db").c_str(), 1);
        // A fixed number of cores, so that the budget does not depend on the machine running the
        // tests. The upper bound of 4 on MostCores rests on it.
        SetNumber("NumOfCPU", 4);
    }
    void TearDown() override
    {
        unsetenv("SUITE_USER_REGISTRY");
        unsetenv("SUITE_MACHINE_REGISTRY");
    }
    static void SetValue(HKEY root, const char* path, const char* name, DWORD type, const void* data, DWORD bytes)
    {
        HKEY key = nullptr;
        // A failed ASSERT leaves this helper only; the test that called it goes on.
        ASSERT_EQ(RegCreateKeyExA(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
        RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), bytes);
        RegCloseKey(key);
    }
    static void SetNumber(const char* name, DWORD value)
    {
        SetValue(HKEY_CURRENT_USER, kConverterSettingsKey, name, REG_DWORD, &value, sizeof(value));
    }
    static void SetText(HKEY root, const char* path, const char* name, const std::string& text)
    {
        // The size of a REG_SZ value includes its terminating null: "4.50" is stored as 5 bytes.
        SetValue(root, path, name, REG_SZ, text.c_str(), static_cast<DWORD>(text.size() + 1));
    }
    // Camera files in `folder`, small enough to convert in a moment.
    std::vector<std::string> Clips(const std::string& folder, const std::vector<std::string>& names, int frames = 12)
    {
        std::filesystem::create_directories(m_media.Path() / folder);
        TestAvchdOptions media;
        media.width = 640;
        media.height = 360;
        // The frame count sets how long a conversion takes. The default suits tests that look at
        // the result alone; tests that must act while a converter is busy ask for more, up to
        // 1500. The paths come back in the order of the names.
        media.frames = frames;
        media.interlaced = false;
        media.audio = TestAvchdAudio::Stereo;
        media.videoBitrate = "1M";
        std::vector<std::string> paths;
        for (const std::string& name : names)
            paths.push_back(MakeAvchdTestMedia(m_media.Path() / folder, name, media).string());
        return paths;
    }
    // An AVI of KX video and 16-bit PCM, as ffprobe reads it.
    void ExpectConverted(const std::filesystem::path& output)
    {
        // Without the file there is nothing to probe, so the helper returns here.
        ASSERT_TRUE(std::filesystem::exists(output)) << output;
        const TestMediaProbe probe = ProbeTestMedia(m_store.Path(), output);
        EXPECT_EQ(probe.formatName, "avi") << output;
        EXPECT_EQ(probe.width, 640) << output;
        // Must be an ASSERT: the next check indexes the second stream.
        ASSERT_EQ(probe.codecs.size(), 2u) << output;
        EXPECT_EQ(probe.codecs[1], "pcm_s16le") << output;
    }
    static std::string Avi(const std::string& input)
    {
        // Gives the output beside the source: "card/00001.MTS" becomes "card/00001.avi".
        return std::filesystem::path(input).replace_extension(".avi").string();
    }

    CIsolatedRuntime m_runtime;
    CTempDir m_store;
    CTempDir m_media;
    CSharedMessageBoxFolder m_boxes;
};

TEST_F(TrandelwProcess, OneInputConvertsBesideItsSourceIntoTheTargetFolderOrTheEditorsProjectFolder)
{
    const std::vector<std::string> clips = Clips("card", { "00001.MTS", "00002.MTS", "00003.MTS" });
    {
        CConverter converter({ clips[0] });
        EXPECT_EQ(converter.Wait(), 1);
        ExpectConverted(Avi(clips[0]));
    }
    // A target folder two levels below one that exists is made whole.
    const std::string target = m_media.Narrow("out/day one");
    // The setting stays in the registry for the rest of the test, so the third part also shows
    // that the editor's project folder wins over a target folder.
    SetText(HKEY_CURRENT_USER, kConverterSettingsKey, "TargetFolder", target);
    {
        CConverter converter({ clips[1] });
        EXPECT_EQ(converter.Wait(), 1);
        ExpectConverted(target + "/00002.avi");
    }
    // An editor of 4.50 with a project open, and the cooperation on.
    const std::string project = m_media.Narrow("project");
    std::filesystem::create_directories(project);
    SetText(HKEY_LOCAL_MACHINE, "Software\\Orvane\\Kavel\\5.00\\Installation\\Kavel", "SetupVersion", "4.50");
    SetNumber("OutKavelFolder", 1);
    CEditorPeer peer;
    ASSERT_TRUE(peer.Start());
    // The order matters: the editor's window must exist and its answer for the project folder must
    // be in place, which Sync waits for, before the converter starts and asks for it.
    ASSERT_TRUE(peer.WaitReady());
    peer.Send("window");
    ASSERT_TRUE(peer.WaitLine("window ")) << peer.Transcript();
    peer.Send("getdata text " + project);
    ASSERT_TRUE(peer.Sync());
    {
        CConverter converter({ clips[2] });
        EXPECT_EQ(converter.Wait(), 1);
        ExpectConverted(project + "/00003.avi");
        EXPECT_FALSE(std::filesystem::exists(target + "/00003.avi"));
    }
    EXPECT_TRUE(peer.WaitLine("copydata ", 30000)) << peer.Transcript();
    EXPECT_TRUE(m_boxes.Boxes().empty());
}

TEST_F(TrandelwProcess, AJobWithFreeSlotsIsSplitOverWorkersAndAShellStartKeepsOneCore)
{
    // With 36 frames per clip the conversions last longer, which gives the monitor time to see
    // workers side by side.
    const std::vector<std::string> clips = Clips("card", { "00001.MTS", "00002.MTS", "00003.MTS" }, 36);
    {
        CBudgetMonitor monitor;
        CConverter owner(clips);
        EXPECT_EQ(owner.Wait(), 1) << "every worker was started";
        // The owner waits for its workers before it ends.
        monitor.Stop();
        for (const std::string& clip : clips)
            ExpectConverted(Avi(clip));
        EXPECT_GE(monitor.MostInstances(), 2) << "the files went to workers";
        EXPECT_LE(monitor.MostInstances(), 3);
        EXPECT_LE(monitor.MostCores(), 4);
    }
    // An output left from the first part would make the next converter ask whether to overwrite
    // it, and it would wait for an answer.
    for (const std::string& clip : clips)
        std::filesystem::remove(Avi(clip));
    {
        // A new monitor, because the maxima of the first one would hide that a single instance
        // runs now.
        CBudgetMonitor monitor;
        CConverter shell({ "-c", clips[0] });
        EXPECT_EQ(shell.Wait(), 1);
        monitor.Stop();
        ExpectConverted(Avi(clips[0]));
        EXPECT_EQ(monitor.MostInstances(), 1);
        EXPECT_EQ(monitor.MostCores(), 1) << "a shell start keeps one core of the four";
    }
}

TEST_F(TrandelwProcess, ConvertersStartedTogetherStayWithinTheSlotsAndTheCores)
{
    // Six files from four starts compete for three slots, so some converters have to wait. Each
    // must still end with 1: a full table delays a job and does not fail it.
    SetNumber("LimOfCPU", 3);
    const std::vector<std::string> job = Clips("job", { "00001.MTS", "00002.MTS", "00003.MTS" }, 24);
    const std::vector<std::string> singles = Clips("single", { "00004.MTS", "00005.MTS", "00006.MTS" }, 24);
    CBudgetMonitor monitor;
    std::vector<std::unique_ptr<CConverter>> converters;
    converters.push_back(std::make_unique<CConverter>(job));
    converters.push_back(std::make_unique<CConverter>(std::vector<std::string> { singles[0] }));
    converters.push_back(std::make_unique<CConverter>(std::vector<std::string> { singles[1] }));
    converters.push_back(std::make_unique<CConverter>(std::vector<std::string> { "-c", singles[2] }));
    for (auto& converter : converters)
        EXPECT_EQ(converter->Wait(), 1);
    monitor.Stop();
    for (const std::string& clip : job)
        ExpectConverted(Avi(clip));
    for (const std::string& clip : singles)
        ExpectConverted(Avi(clip));
    // The two upper bounds below would also hold if the monitor had seen nothing.
    EXPECT_GT(monitor.Samples(), 0);
    EXPECT_LE(monitor.MostInstances(), 3);
    EXPECT_LE(monitor.MostCores(), 4);
}

TEST_F(TrandelwProcess, ABoxWaitsWithoutTheLockSoThatAnotherConverterRuns)
{
    const std::vector<std::string> clips = Clips("card", { "00001.MTS", "00002.MTS" });
    // Any file at the output's path is enough to raise the overwrite question.
    WriteWholeFile(Avi(clips[0]), "an older output");
    const std::string gate = m_store.Narrow("answered");
    // The yes is held back until the gate file exists, which keeps the first converter inside its
    // box for as long as the test needs.
    m_boxes.QueueAnswer(IDYES, gate);
    CConverter first({ clips[0] });
    ASSERT_TRUE(WaitUntil([&] { return !m_boxes.Boxes().empty(); })) << "the overwrite question";
    EXPECT_EQ(m_boxes.Boxes()[0].caption, "00001.avi already exists in target folder.");
    CConverter second({ clips[1] });
    // If the open box kept the global lock, this converter could not take a slot and the wait
    // would run out with -1.
    EXPECT_EQ(second.Wait(), 1);
    ExpectConverted(Avi(clips[1]));
    EXPECT_TRUE(first.Running()) << "the first still waits for its answer";
    // The same output while the first holds it is refused.
    CConverter same({ clips[0] });
    EXPECT_EQ(same.Wait(), 0);
    const std::vector<CSharedBoxLine> boxes = m_boxes.Boxes();
    // Two boxes in all: the first converter's question and the refusal. The second converter
    // showed none.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, clips[0] + " have the same name.");
    // Creating the gate file lets the queued yes through, and the first converter replaces the
    // older output.
    WriteWholeFile(gate, "");
    EXPECT_EQ(first.Wait(), 1);
    ExpectConverted(Avi(clips[0]));
}

TEST_F(TrandelwProcess, AConverterKilledMidFileFreesItsSlotAndItsOutputs)
{
    SetNumber("LimOfCPU", 1); // one slot: the second converter waits for it
    // 240 frames keep the first converter busy until the kill reaches it.
    const std::vector<std::string> clips = Clips("card", { "00001.MTS", "00002.MTS" }, 240);
    CBudgetMonitor monitor;
    auto first = std::make_unique<CConverter>(std::vector<std::string> { clips[0] });
    // The second converter must not start earlier, or it could take the only slot itself and the
    // test would kill the one that waits.
    ASSERT_TRUE(WaitUntil([&] { return monitor.Instances() == 1; })) << "the first took the slot";
    CConverter second({ clips[1] });
    first->Kill();
    // A process ended by a signal reports 128 plus the signal's number, here 128 + 9 = 137.
    EXPECT_EQ(first->Wait(), 128 + SIGKILL);
    first.reset();
    EXPECT_EQ(second.Wait(), 1) << "the waiting converter took the freed slot";
    ExpectConverted(Avi(clips[1]));
    monitor.Stop();
    EXPECT_EQ(monitor.MostInstances(), 1);
    EXPECT_FALSE(std::filesystem::exists(Avi(clips[0]))) << "nothing finished-looking is left";
    // The killed job's output is free again.
    CConverter again({ clips[0] });
    EXPECT_EQ(again.Wait(), 1);
    ExpectConverted(Avi(clips[0]));
    EXPECT_TRUE(m_boxes.Boxes().empty());
}

// The display the converters of a test show their dialogs on; the test's
// own process stays headless.
class CConvertersOnDisplay {
public:
    explicit CConvertersOnDisplay(const std::string& display)
    {
        setenv("DISPLAY", display.c_str(), 1);
        setenv("SUITE_DISPLAY", "x11", 1);
    }
    ~CConvertersOnDisplay() { setenv("SUITE_DISPLAY", "headless", 1); }
    CConvertersOnDisplay(const CConvertersOnDisplay&) = delete;
    CConvertersOnDisplay& operator=(const CConvertersOnDisplay&) = delete;
};

TEST_F(TrandelwProcess, ThreeWorkersShowTheirDialogsInTheGridAndCancelStopsOneAlone)
{
    CXvfbServer& server = CXvfbServer::Shared();
    ASSERT_TRUE(server.Started()) << server.Failure();
    CXTestClient hands(server.Name());
    ASSERT_TRUE(hands.Connected());
    SetNumber("NumOfCPU", 3);
    SetNumber("LimOfCPU", 3);
    // Long clips, so that all three dialogs are on the screen together and the one cancelled is
    // still far from its end.
    const std::vector<std::string> clips = Clips("card", { "00001.MTS", "00002.MTS", "00003.MTS" }, 1500);
    std::unique_ptr<CConverter> owner;
    {
        // A child gets its environment when it is created, so the object has to live only across
        // the start. The workers inherit the display from the owner.
        CConvertersOnDisplay display(server.Name());
        owner = std::make_unique<CConverter>(clips);
    }
    // The three progress dialogs, mapped, each with its bars drawn.
    std::vector<CXTestClient::CPlace> dialogs;
    const auto drawn = [&] {
        // WaitUntil calls this repeatedly, so each pass starts from an empty list. The last pass
        // leaves the three places in dialogs for the checks below.
        dialogs.clear();
        for (const CXTestClient::CPlace& place : hands.MappedWindows()) {
            if (place.width < 150 || place.height < 100)
                continue;
            const CScreenImage image = hands.Capture(place.x, place.y, place.width, place.height);
            // A mapped window may not be painted yet. It counts once a pixel in either of the two
            // bar colours is found inside it.
            const int bars = image.Count(place.x, place.y, place.x + place.width, place.y + place.height, 0x00FFFF)
                + image.Count(place.x, place.y, place.x + place.width, place.y + place.height, 0x0080FF);
            if (bars > 0)
                dialogs.push_back(place);
        }
        return dialogs.size() == 3;
    };
    ASSERT_TRUE(WaitUntil(drawn, std::chrono::seconds(60))) << dialogs.size() << " dialogs with bars";
    // One size, three cells of the grid: no two overlap.
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(dialogs[i].width, dialogs[0].width);
        EXPECT_EQ(dialogs[i].height, dialogs[0].height);
        for (size_t j = i + 1; j < 3; ++j) {
            // Two rectangles are apart when one ends at or before the other's start on either
            // axis. Touching edges pass: x 0 with width 200 beside x 200.
            const bool apart = dialogs[i].x + dialogs[i].width <= dialogs[j].x
                || dialogs[j].x + dialogs[j].width <= dialogs[i].x || dialogs[i].y + dialogs[i].height <= dialogs[j].y
                || dialogs[j].y + dialogs[j].height <= dialogs[i].y;
            EXPECT_TRUE(apart) << i << " and " << j;
        }
    }
    // Cancel sits at the bottom's middle: 96 of the dialog's 193 units
    // across, 14 units above its bottom edge at the button's middle (7).
    const CXTestClient::CPlace target = dialogs[0];
    // The scale comes from the real width, so the click holds for any font size. A dialog 386
    // pixels wide has unitX 2 and unitY 2 * 13 / 12 = 2.17; the click lands 193 pixels across and
    // 30 above the bottom edge.
    const double unitX = target.width / 193.0;
    const double unitY = unitX * 13.0 / 12.0;
    hands.Click(target.x + target.width / 2, target.y + target.height - static_cast<int>(14 * unitY));
    EXPECT_TRUE(WaitUntil([&] {
        for (const CXTestClient::CPlace& place : hands.MappedWindows()) {
            if (place.window == target.window)
                return false;
        }
        return true;
    })) << "the cancelled dialog closes";
    // The owner still ends with 1 although one worker was cancelled.
    EXPECT_EQ(owner->Wait(), 1);
    int converted = 0;
    for (const std::string& clip : clips)
        converted += std::filesystem::exists(Avi(clip)) ? 1 : 0;
    EXPECT_EQ(converted, 2) << "the other two workers convert on";
}

TEST_F(TrandelwProcess, OnVistaAndLaterTheSiblingBesideTheProgramTakesOverTheCommandLine)
{
    // The program in a folder of its own, with a sibling that writes down
    // how it was started.
    const std::filesystem::path folder = m_store.Path() / "bin";
    std::filesystem::create_directories(folder);
    const std::filesystem::path program = folder / "trandelw";
    // A copy, because the sibling is looked for beside the program and must not be put into the
    // folder of the built one.
    std::filesystem::copy_file(TRANDELW_PROGRAM, program);
    const std::string record = m_store.Narrow("sibling.txt");
    // The script writes one argument per line. The quoted "$@" keeps the clip's name, which has a
    // blank, as a single argument.
    WriteWholeFile(folder / "trandelv", "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" + record + "'\n");
    std::filesystem::permissions(folder / "trandelv", std::filesystem::perms::owner_all);
    // This file is never made. The relaunch only passes its path on, and the other case needs it
    // missing for the read error.
    const std::string clip = m_media.Narrow("a clip.MTS");
    struct Case {
        const char* version;
        int code;
        bool relaunched;
    };
    for (const Case& c : { Case { "6.1", 1, true }, Case { "5.1", 0, false } }) {
        // The record of the 6.1 run would otherwise still be there when the 5.1 run checks that
        // none was written.
        std::filesystem::remove(record);
        setenv("SUITE_WINDOWS_VERSION", c.version, 1);
        // Started by hand because CConverter always runs the program at its built path, not this
        // copy.
        std::vector<std::u16string> wide { program.u16string(), u"-c" };
        wide.push_back(std::filesystem::path(clip).u16string());
        std::string line;
        Utf16ToUtf8(JoinArguments(wide), line);
        STARTUPINFOA startup {};
        PROCESS_INFORMATION info {};
        ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info));
        ASSERT_EQ(WaitForSingleObject(info.hProcess, kRunMs), WAIT_OBJECT_0);
        DWORD code = 0;
        GetExitCodeProcess(info.hProcess, &code);
        CloseHandle(info.hProcess);
        CloseHandle(info.hThread);
        unsetenv("SUITE_WINDOWS_VERSION");
        EXPECT_EQ(static_cast<int>(code), c.code) << c.version;
        // The program may end before the sibling has written its record, so the content is polled
        // for.
        if (c.relaunched)
            EXPECT_TRUE(WaitUntil([&] { return ReadWholeFile(record) == "-c\n" + clip + "\n"; })) << ReadWholeFile(record);
        else
            EXPECT_FALSE(std::filesystem::exists(record)) << "before Vista the sibling is not looked for";
    }
    // Before Vista the program went on with the missing clip: its read error.
    const std::vector<CSharedBoxLine> boxes = m_boxes.Boxes();
    // One box from two runs: the relaunching one showed none.
    ASSERT_EQ(boxes.size(), 1u);
    // rfind with position 0 can match only at the start, which makes this a test for the prefix.
    EXPECT_EQ(boxes[0].text.rfind(clip + " could not read.", 0), 0u) << boxes[0].text;
}

} // namespace
