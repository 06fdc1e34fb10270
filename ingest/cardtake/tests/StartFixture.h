#pragma once
// Whole runs of Cardtake for the start tests: each test has its runtime
// folder (so its mutex and bus meet no other test's), registries, home and
// the probe's record of its own.

#include "platform/testing/ProgramRun.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/WaitUntil.h"
#include "platform/kernel/Registry.h"
#include "platform/ui/Messages.h"
#include "platform/ui/WindowProperties.h"
#include "platform/ui/WindowTree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

inline constexpr const char16_t* kCardtakeTitle = u"Cardtake";
inline constexpr const char16_t* kMutexName = u"Mutex_Orvane_Cardtake";
inline constexpr const char16_t* kDialogProperty = u"Orvane_Cardtake_Dialog";

class CCardtakeStartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        namespace fs = std::filesystem;
        fs::create_directory(m_dir.Path() / "run");
        fs::permissions(m_dir.Path() / "run", fs::perms::owner_all);
        fs::create_directories(m_dir.Path() / "home");
        // The test reaches the programs' windows, objects and registries
        // as another process of theirs.
        setenv("XDG_RUNTIME_DIR", m_dir.Narrow("run").c_str(), 1);
        setenv("SUITE_USER_REGISTRY", m_dir.Narrow("user.db").c_str(), 1);
        setenv("SUITE_MACHINE_REGISTRY", m_dir.Narrow("machine.db").c_str(), 1);
        setenv("SUITE_DISPLAY", "headless", 1); // the test's own side needs no display
        RememberFolder();
    }
    // The programs' surroundings; `display` empty for a headless run.
    std::vector<std::pair<std::string, std::string>> Environment(const std::string& display = {}) const
    {
        std::vector<std::pair<std::string, std::string>> environment { { "XDG_RUNTIME_DIR", m_dir.Narrow("run") },
            { "SUITE_USER_REGISTRY", m_dir.Narrow("user.db") }, { "SUITE_MACHINE_REGISTRY", m_dir.Narrow("machine.db") },
            { "HOME", m_dir.Narrow("home") }, { "CARDTAKE_PROBE_RECORD", m_dir.Narrow("record") } };
        if (display.empty()) {
            environment.emplace_back("SUITE_DISPLAY", "headless");
        } else {
            environment.emplace_back("SUITE_DISPLAY", "x11");
            environment.emplace_back("DISPLAY", display);
        }
        return environment;
    }
    // How many lines of the probe's record read `line`.
    int Noted(const std::string& line) const
    {
        std::ifstream in(m_dir.Path() / "record");
        int count = 0;
        for (std::string read; std::getline(in, read);)
            count += read == line ? 1 : 0;
        return count;
    }
    // Whether `done` came true in time, the test's messages handled meanwhile.
    static bool PumpUntil(const std::function<bool()>& done, int milliseconds = 30000)
    {
        return WaitUntil(
            [&] {
                MSG msg {};
                while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
                    DispatchMessageW(&msg);
                return done();
            },
            std::chrono::milliseconds(milliseconds));
    }
    // A second start of the probe: it ends by itself, with 0, and never
    // comes as far as a main dialog of its own.
    void StartSecond(const std::string& display = {})
    {
        const int started = Noted("started");
        CProgramRun second(START_PROBE, {}, Environment(display), m_dir.Narrow("second"));
        EXPECT_EQ(second.Wait(30000), 0) << second.Errors();
        EXPECT_EQ(Noted("started"), started);
    }
    // The tray menu's Exit (Close only hides the main dialog); the exit
    // code. Exit is ignored while a modal window (the load of a folder)
    // holds the dialog, so it is chosen again until the program has ended.
    static int ExitCardtake(CProgramRun& program, HWND window)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int code = program.Wait(0);
        while (code == -1 && std::chrono::steady_clock::now() < end) {
            if (IsWindowEnabled(window))
                PostMessageW(window, WM_COMMAND, 32887, 0);
            code = program.Wait(1000);
        }
        return code;
    }
    // The main dialog of the process: its window with the property (the
    // copy dialogs, made hidden at the start, share its title).
    HWND WaitForMainDialog(pid_t pid)
    {
        struct CLook {
            DWORD pid;
            HWND found;
        } look { static_cast<DWORD>(pid), nullptr };
        PumpUntil([&] {
            EnumWindows(
                [](HWND hwnd, LPARAM data) {
                    auto* l = reinterpret_cast<CLook*>(data);
                    DWORD owner = 0;
                    GetWindowThreadProcessId(hwnd, &owner);
                    if (owner == l->pid && GetPropW(hwnd, kDialogProperty) != nullptr) {
                        l->found = hwnd;
                        return FALSE;
                    }
                    return TRUE;
                },
                reinterpret_cast<LPARAM>(&look));
            return look.found != nullptr;
        });
        return look.found;
    }
    // A folder chosen before, so that the start opens no folder picker.
    void RememberFolder()
    {
        std::filesystem::create_directories(m_dir.Path() / "card");
        const std::u16string folder = m_dir.Wide("card");
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Orvane\\Cardtake\\FolderList", 0, nullptr, 0,
                      KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
        const DWORD count = 1;
        RegSetValueExW(key, u"Count", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&count), sizeof count);
        for (const char16_t* name : { u"Folder0", u"Select" })
            RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                static_cast<DWORD>(2 * folder.size() + 2));
        RegCloseKey(key);
    }
    // The first start, once its dialog is up and has taken the activation.
    HWND StartFirst(CProgramRun& first)
    {
        const HWND window = WaitForMainDialog(first.Pid());
        EXPECT_NE(window, nullptr) << first.Errors();
        EXPECT_TRUE(PumpUntil([&] { return Noted("activated") >= 1; })) << first.Errors();
        return window;
    }

    CTempDir m_dir;
};
