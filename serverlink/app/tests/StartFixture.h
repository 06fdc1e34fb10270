#pragma once
// Whole runs of Serverlink for the start tests: each test has its runtime
// folder (so its mutex, blocks and bus meet no other test's), registries,
// home and the probe's record of its own.

#include "platform/testing/ProgramRun.h"
#include "platform/testing/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

inline constexpr const char16_t* kServerlinkTitle = u"Serverlink";
// The names a running Serverlink is known by.
inline constexpr const char16_t* kTitleBlockName = u"ORVANE_KAVEL_Q7SELECT_APPNAME";
inline constexpr const char16_t* kMutexName = u"MUTEX_KAVEL_Q7SELECT";
constexpr unsigned kActivateInstance = 0x5FB;
// The tray menu's Exit: the one way a run ends (closing only hides).
constexpr unsigned kExitCommand = 32778;

class CServerlinkStartTest : public ::testing::Test {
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
    }
    // The programs' surroundings; `display` empty for a headless run.
    std::vector<std::pair<std::string, std::string>> Environment(const std::string& display = {}) const
    {
        std::vector<std::pair<std::string, std::string>> environment { { "XDG_RUNTIME_DIR", m_dir.Narrow("run") },
            { "SUITE_USER_REGISTRY", m_dir.Narrow("user.db") }, { "SUITE_MACHINE_REGISTRY", m_dir.Narrow("machine.db") },
            { "HOME", m_dir.Narrow("home") }, { "XDG_VIDEOS_DIR", m_dir.Narrow("home/Videos") },
            { "TEMP", m_dir.Narrow("home") }, { "SERVERLINK_PROBE_RECORD", m_dir.Narrow("record") } };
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
    // Whether `done` came true within the time, the test's messages
    // handled meanwhile.
    static bool WaitUntil(const std::function<bool()>& done, int milliseconds = 20000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            MSG msg {};
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&msg);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    // What the tray menu's Exit sends the main window.
    static void AskToExit(HWND window) { PostMessageW(window, WM_COMMAND, kExitCommand, 0); }
    // A second start of the probe: it ends by itself, with 0.
    void StartSecond(const std::string& display = {})
    {
        CProgramRun second(START_PROBE, {}, Environment(display), m_dir.Narrow("second"));
        EXPECT_EQ(second.Wait(20000), 0) << second.Errors();
    }

    CTempDir m_dir;
};
