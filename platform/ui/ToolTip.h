#pragma once
// "tooltips_class32": a topmost popup, owned by the window that made it,
// that shows a tool's text after the pointer has rested on the tool.
//
// A tool is a window (TTF_IDISHWND, uId the window) or a rectangle of a
// window's client area with an id. The control learns where the pointer
// is from the tool windows' mouse messages: those it subclasses
// (TTF_SUBCLASS) or those handed to it with TTM_RELAYEVENT; a timer then
// follows the pointer while a tip is pending or shown.
//
// - The tip shows once the pointer has stayed still on a tool for the
//   initial delay, 20 pixels below the pointer and kept inside the screen.
// - It hides after the auto-pop time, when the pointer leaves the tool or
//   a button is pressed; it does not come back until the pointer leaves
//   the tool. Moving onto another tool while a tip shows shows that tool's
//   after the reshow delay.
// - Text: a string, a string-table id (hinst and MAKEINTRESOURCE), or
//   LPSTR_TEXTCALLBACKW, asked of the tool's window with TTN_GETDISPINFOW
//   each time the tip shows. With TTM_SETMAXTIPWIDTH the text breaks at
//   that width and at line feeds (CR, LF or both); without, it is one line.
// - Delays start from the double-click time: initial that time, auto-pop
//   ten times it, reshow a fifth. TTS_ALWAYSTIP is taken to be always on.

#include "platform/ui/Notify.h"
#include "platform/ui/WindowTypes.h"

constexpr LPCWSTR TOOLTIPS_CLASSW = u"tooltips_class32";

constexpr DWORD TTS_ALWAYSTIP = 0x01;
constexpr DWORD TTS_NOPREFIX = 0x02;

constexpr UINT TTF_IDISHWND = 0x0001;
constexpr UINT TTF_CENTERTIP = 0x0002;
constexpr UINT TTF_SUBCLASS = 0x0010;
constexpr UINT TTF_TRANSPARENT = 0x0100;

constexpr WPARAM TTDT_AUTOMATIC = 0;
constexpr WPARAM TTDT_RESHOW = 1;
constexpr WPARAM TTDT_AUTOPOP = 2;
constexpr WPARAM TTDT_INITIAL = 3;

constexpr UINT TTM_ACTIVATE = WM_USER + 1;
constexpr UINT TTM_SETDELAYTIME = WM_USER + 3;
constexpr UINT TTM_RELAYEVENT = WM_USER + 7;
constexpr UINT TTM_GETTOOLCOUNT = WM_USER + 13;
constexpr UINT TTM_GETDELAYTIME = WM_USER + 21;
constexpr UINT TTM_SETMAXTIPWIDTH = WM_USER + 24;
constexpr UINT TTM_GETMAXTIPWIDTH = WM_USER + 25;
constexpr UINT TTM_POP = WM_USER + 28;
constexpr UINT TTM_ADDTOOLW = WM_USER + 50;
constexpr UINT TTM_DELTOOLW = WM_USER + 51;
constexpr UINT TTM_NEWTOOLRECTW = WM_USER + 52;
constexpr UINT TTM_GETTEXTW = WM_USER + 56;
constexpr UINT TTM_UPDATETIPTEXTW = WM_USER + 57;

constexpr UINT TTN_GETDISPINFOW = TTN_FIRST - 10;
constexpr UINT TTN_NEEDTEXTW = TTN_GETDISPINFOW;

inline LPWSTR const LPSTR_TEXTCALLBACKW = reinterpret_cast<LPWSTR>(static_cast<intptr_t>(-1));

struct TTTOOLINFOW {
    UINT cbSize { sizeof(TTTOOLINFOW) };
    UINT uFlags { 0 };
    HWND hwnd { nullptr };
    UINT_PTR uId { 0 };
    RECT rect {};
    HINSTANCE hinst { nullptr };
    LPWSTR lpszText { nullptr };
    LPARAM lParam { 0 };
    void* lpReserved { nullptr };
};
using TOOLINFOW = TTTOOLINFOW;

// TTN_GETDISPINFOW: the tool's window answers with a text pointer, a text
// in szText, or a string id in lpszText with hinst.
struct NMTTDISPINFOW {
    NMHDR hdr;
    LPWSTR lpszText { nullptr };
    WCHAR szText[80] {};
    HINSTANCE hinst { nullptr };
    UINT uFlags { 0 };
    LPARAM lParam { 0 };
};
