#pragma once
// The program on a display of the test's own, driven as its user drives
// it: its main window found on the screen, the boxes it shows waited for
// and answered with Enter, and its close box, whose question about handing
// the work back to the editor is answered too.

#include "discwright/app/tests/StartRun.h"
#include "platform/testing/ScreenWait.h"
#include "platform/testing/WaitUntil.h"
#include "platform/testing/XvfbServer.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

// Whether a project file the program saved holds the ASCII `text`, in
// UTF-8 or in UTF-16LE.
inline bool ProjectHolds(const std::filesystem::path& project, const std::string& text)
{
    std::ifstream in(project, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string wide;
    for (const char c : text) {
        wide.push_back(c);
        wide.push_back('\0');
    }
    return bytes.find(text) != std::string::npos || bytes.find(wide) != std::string::npos;
}

template <typename Condition>
bool WaitFor(Condition condition, std::chrono::milliseconds limit)
{
    return WaitUntil(condition, limit, std::chrono::milliseconds(50));
}

// Waits until the screen's rectangle has held one picture for a while:
// what the program was asked to draw is drawn.
inline bool StillIn(CXTestClient& hands, const RECT& r, std::chrono::milliseconds limit = std::chrono::seconds(30))
{
    return WaitForStillPicture(hands, r.left, r.top, r.right - r.left, r.bottom - r.top, limit);
}

// The mapped window larger than width x height (the main window), waited
// for; window 0 when none came.
inline CXTestClient::CPlace MainWindowOnScreen(CXTestClient& hands, int width = 800, int height = 600)
{
    CXTestClient::CPlace found {};
    WaitFor(
        [&] {
            for (const CXTestClient::CPlace& place : hands.MappedWindows())
                if (place.width > width && place.height > height)
                    found = place;
            return found.window != 0;
        },
        std::chrono::seconds(60));
    return found;
}

// The mapped windows other than the main window (dialogs and boxes).
inline std::vector<CXTestClient::CPlace> OtherWindows(CXTestClient& hands, unsigned long main)
{
    std::vector<CXTestClient::CPlace> others;
    for (const CXTestClient::CPlace& place : hands.MappedWindows())
        if (place.window != main && place.width > 60 && place.height > 40)
            others.push_back(place);
    return others;
}

// Waits until the work is done (`done`) and the box the program then shows
// has stood alone for a second, and presses `key` (Enter: the focused
// button) on it; false when no such box came or it did not go.
inline bool AnswerTheBox(CXTestClient& hands, unsigned long main, std::chrono::milliseconds limit,
    const std::function<bool()>& done = [] { return true; }, const char* key = "Return")
{
    unsigned long box = 0;
    auto since = std::chrono::steady_clock::now();
    const bool stood = WaitFor(
        [&] {
            const std::vector<CXTestClient::CPlace> others = OtherWindows(hands, main);
            const unsigned long alone = others.size() == 1 ? others[0].window : 0;
            if (alone != box) {
                box = alone;
                since = std::chrono::steady_clock::now();
            }
            return box != 0 && done() && std::chrono::steady_clock::now() - since > std::chrono::seconds(1);
        },
        limit);
    if (!stood)
        return false;
    hands.FocusWindow(box);
    if (!WaitFor([&] { return hands.Focused() == box; }, std::chrono::seconds(20)))
        return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    hands.Key(key);
    return WaitFor([&] { return OtherWindows(hands, main).empty(); }, std::chrono::seconds(30));
}

// Types `text` into the focused field of a dialog that just came up (a
// file dialog's name, offered selected) and presses Enter, until `done`
// holds: the typing replaces what the field offers, as it does for a
// user. Keys that reach a dialog still being made are lost, as they would
// be for its user, who then selects the field's text (Home, Shift+End)
// and types again: at most three times.
inline bool TypeIntoDialog(CXTestClient& hands, unsigned long dialog, const std::string& text,
    const std::function<bool()>& done)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        hands.FocusWindow(dialog);
        WaitFor([&] { return hands.Focused() == dialog; }, std::chrono::seconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        if (attempt > 0) {
            hands.Key("Home");
            hands.HoldKey("Shift_L", true);
            hands.Key("End");
            hands.HoldKey("Shift_L", false);
        }
        hands.Type(text);
        hands.Key("Return");
        if (WaitFor(done, std::chrono::seconds(10)))
            return true;
    }
    return false;
}

// The close box; the question whether to return to the editor with the
// work, when asked, is answered with its default. The exit code, or -1.
inline int CloseProgram(CXTestClient& hands, unsigned long main, CProgramRun& program)
{
    hands.AskToClose(main);
    // Either the program ends or its question comes; a busy machine may
    // take a while for either.
    int code = -1;
    WaitFor([&] { return (code = program.Wait(0)) != -1 || !OtherWindows(hands, main).empty(); },
        std::chrono::seconds(30));
    if (code == -1 && AnswerTheBox(hands, main, std::chrono::seconds(30)))
        code = program.Wait(30000);
    return code;
}
