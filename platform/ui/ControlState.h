#pragma once
// What every control's procedure shares: its state kept by window handle,
// and the notifications it sends its parent. Internal to the window layer.
//
// A control's procedure runs on its own thread only (other threads' sends
// are handled there), so the state itself needs no lock; the table does.

#include "platform/ui/Window.h"
#include "platform/ui/WindowTree.h"
#include "platform/ui/Messages.h"

#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

template <class TState>
class CControlStates {
public:
    // The window's state, made on first use.
    std::shared_ptr<TState> Get(HWND hwnd)
    {
        std::lock_guard lock(m_lock);
        std::shared_ptr<TState>& state = m_states[hwnd];
        if (!state)
            state = std::make_shared<TState>();
        return state;
    }
    // Null when the window has none yet.
    std::shared_ptr<TState> Find(HWND hwnd)
    {
        std::lock_guard lock(m_lock);
        const auto it = m_states.find(hwnd);
        return it == m_states.end() ? nullptr : it->second;
    }
    void Drop(HWND hwnd)
    {
        std::lock_guard lock(m_lock);
        m_states.erase(hwnd);
    }
    // Drops the states of windows that are gone.
    void DropGone()
    {
        std::lock_guard lock(m_lock);
        std::erase_if(m_states, [](const auto& entry) { return !IsWindow(entry.first); });
    }

private:
    std::mutex m_lock;
    std::unordered_map<HWND, std::shared_ptr<TState>> m_states;
};

// WM_COMMAND to the parent: the control's id and `code`, the control.
inline void NotifyParent(HWND control, WORD code)
{
    if (HWND parent = GetParent(control))
        SendMessageW(parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID(control)), code),
            reinterpret_cast<LPARAM>(control));
}

inline DWORD StyleOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)); }

// A mouse message's point, in the window's client coordinates.
inline POINT MousePoint(LPARAM lParam) { return POINT { static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam)) }; }

// A part held down (a scroll bar's arrow, a trackbar's channel) acts again
// after kFirstRepeat ms, then every kRepeat ms, on the control's timer.
constexpr UINT_PTR kRepeatTimer = 1;
constexpr UINT kFirstRepeat = 400;
constexpr UINT kRepeat = 50;

// A push button of a dialog took the focus (`focus` is the button) or gave
// it to `focus`: the dialog's default frame follows (Dialogs.cpp).
void NoteDialogButtonFocus(HWND button, HWND focus);

// The controls' window procedures (one file each).
LRESULT ButtonWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT StaticWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT EditWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT ListBoxWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT ComboBoxWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT ProgressWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT TrackBarWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT ScrollBarWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT TabControlWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT ToolTipWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT ListViewWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT HeaderWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT TreeViewWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// A header's items as its list view lays out its columns: width and
// alignment (HDF_JUSTIFYMASK) of each, in the order shown, with the item's
// index (the list's sub-item).
struct CHeaderColumn {
    int width { 0 };
    int format { 0 };
    int index { 0 };
};
std::vector<CHeaderColumn> HeaderColumns(HWND header);
