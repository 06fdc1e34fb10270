/*
 * Gives tests a window class whose procedure logs each message, then offers it to an optional
 * hook, and falls back to DefWindowProcW when the hook gives no answer. The procedure finds its
 * object through one static pointer, so only one CRecordingClass may be live at a time, and it
 * must outlive its windows. A test typically creates windows, pumps with PumpUntil, and takes the
 * log. SendKeyInput adds keyboard input.
 */
#pragma once
// A window class for tests that records every message its windows get and
// lets a test answer chosen messages itself.

#include "platform/kernel/Threads.h"
#include "platform/ui/Input.h"
#include "platform/ui/Windows.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <algorithm>
#include <vector>

struct CLoggedMessage {
    HWND hwnd { nullptr };
    UINT message { 0 };
    WPARAM wParam { 0 };
    LPARAM lParam { 0 };
};

class CRecordingClass {
public:
    using Hook = std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)>;

    CRecordingClass()
    {
        static int serial = 0;
        // Names run from A to Z and then start again; a reused name is free because the destructor
        // unregisters it.
        m_name = u"Test.Recording." + std::u16string(1, static_cast<char16_t>(u'A' + serial++ % 26));
        Instance() = this;
        WNDCLASSW wc;
        wc.lpfnWndProc = &Proc;
        // Extra bytes up to the end of the DWLP_USER slot, so the dialog slots can be stored on
        // these windows: 16 + 8 = 24 with 8-byte pointers.
        wc.cbWndExtra = static_cast<int>(DWLP_USER + sizeof(LONG_PTR));
        wc.lpszClassName = m_name.c_str();
        m_atom = RegisterClassW(&wc);
    }
    ~CRecordingClass()
    {
        // Windows left by a failing test must not keep the class alive.
        std::vector<HWND> left;
        // The handles are collected first and destroyed afterwards, so the enumeration does not
        // run over a changing list.
        EnumWindows([](HWND hwnd, LPARAM list) {
            reinterpret_cast<std::vector<HWND>*>(list)->push_back(hwnd);
            return TRUE;
        }, reinterpret_cast<LPARAM>(&left));
        for (HWND hwnd : left)
            DestroyWindow(hwnd);
        UnregisterClassW(m_name.c_str(), nullptr);
        // Cleared only after the windows are gone, because DestroyWindow still sends messages
        // through Proc, which uses the pointer unchecked.
        Instance() = nullptr;
    }
    CRecordingClass(const CRecordingClass&) = delete;
    CRecordingClass& operator=(const CRecordingClass&) = delete;

    LPCWSTR Name() const { return m_name.c_str(); }
    ATOM Atom() const { return m_atom; }

    HWND Create(LPCWSTR title = u"", DWORD style = WS_OVERLAPPED, HWND parent = nullptr, int id = 0,
        RECT rect = RECT { 10, 20, 110, 220 })
    {
        return CreateWindowExW(0, Name(), title, style, rect.left, rect.top, rect.right - rect.left,
            rect.bottom - rect.top, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
    }

    void SetHook(Hook hook)
    {
        // The new hook counts from the next message on; a call already running keeps its own copy.
        // An empty hook turns answering off.
        std::lock_guard lock(m_lock);
        m_hook = std::move(hook);
    }
    std::vector<CLoggedMessage> Take()
    {
        std::lock_guard lock(m_lock);
        return std::exchange(m_log, {});
    }
    // The messages of `wanted` only, in the order they came.
    std::vector<std::pair<HWND, UINT>> TakeOnly(const std::vector<UINT>& wanted)
    {
        std::vector<std::pair<HWND, UINT>> out;
        // Take empties the whole log, so messages not in `wanted` are lost to later calls.
        for (const CLoggedMessage& m : Take()) {
            if (std::find(wanted.begin(), wanted.end(), m.message) != wanted.end())
                out.emplace_back(m.hwnd, m.message);
        }
        return out;
    }

private:
    static CRecordingClass*& Instance()
    {
        static CRecordingClass* instance = nullptr;
        return instance;
    }
    static LRESULT Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        CRecordingClass* self = Instance();
        Hook hook;
        {
            std::lock_guard lock(self->m_lock);
            self->m_log.push_back(CLoggedMessage { hwnd, message, wParam, lParam });
            // Copied so that it runs without the lock: a hook may send messages, which re-enter
            // Proc, or call Take, and either would deadlock on this non-recursive mutex.
            hook = self->m_hook;
        }
        if (hook) {
            // Tests whether there is an answer, not its value, so a hook can answer 0.
            if (const std::optional<LRESULT> answer = hook(hwnd, message, wParam, lParam))
                return *answer;
        }
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }

    std::u16string m_name;
    ATOM m_atom { 0 };
    std::mutex m_lock;
    Hook m_hook;
    std::vector<CLoggedMessage> m_log;
};

// Pumps the calling thread's messages until `done` or the time is up.
inline bool PumpUntil(const std::function<bool()>& done, DWORD milliseconds = 2000)
{
    const DWORD start = GetTickCount();
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        if (done())
            return true;
        // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is
        // 32.
        const DWORD spent = GetTickCount() - start;
        if (spent >= milliseconds)
            return false;
        // Waits at most 50 ms at a time, so a condition another thread fulfils without a message
        // is still noticed; with 30 ms left it waits 30.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, std::min<DWORD>(milliseconds - spent, 50), QS_ALLINPUT);
    }
}

// A key pressed or released as a user would, through SendInput.
inline bool SendKeyInput(WORD vk, bool up = false)
{
    INPUT in;
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    // True only if the event was inserted; a full key press takes two calls, down and then up.
    return SendInput(1, &in, sizeof(INPUT)) == 1;
}
