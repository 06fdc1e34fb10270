#pragma once
// Input-method contexts. Each thread has one context, which its windows
// share: ImmGetContext gives it for any window of the process (the window's
// thread's), and it holds the composition under way (its text and one
// attribute per character) and the last result.
//
// The input method's events enter through CInputMethodFeed, for a display
// back end's input method and for tests (headless). Each event posts its
// messages to the focus window of the context's thread (its active window
// when nothing has the focus), so they pass through the message loops like
// keys; the window reads the text with ImmGetCompositionStringW when it
// takes them:
//   - a new or changed composition: WM_IME_STARTCOMPOSITION when none was
//     under way, then WM_IME_COMPOSITION with GCS_COMPSTR | GCS_COMPATTR;
//   - a result: WM_IME_COMPOSITION with GCS_RESULTSTR (the composition is
//     emptied), then WM_IME_ENDCOMPOSITION;
//   - a composition given up: WM_IME_ENDCOMPOSITION;
//   - a notification: WM_IME_NOTIFY with the command and its data.
// A result left to DefWindowProcW becomes one WM_IME_CHAR per UTF-16 unit,
// which DefWindowProcW posts on as WM_CHAR.

#include "platform/base/WinTypes.h"

#include <span>
#include <string_view>

struct HIMC__;
using HIMC = HIMC__*;

constexpr UINT WM_IME_STARTCOMPOSITION = 0x010D;
constexpr UINT WM_IME_ENDCOMPOSITION = 0x010E;
constexpr UINT WM_IME_COMPOSITION = 0x010F;
constexpr UINT WM_IME_NOTIFY = 0x0282;
constexpr UINT WM_IME_CHAR = 0x0286;

// What ImmGetCompositionStringW reads and WM_IME_COMPOSITION says changed.
constexpr DWORD GCS_COMPSTR = 0x0008;
constexpr DWORD GCS_COMPATTR = 0x0010;
constexpr DWORD GCS_RESULTSTR = 0x0800;

// A composition character's attribute.
constexpr BYTE ATTR_INPUT = 0x00;
constexpr BYTE ATTR_TARGET_CONVERTED = 0x01;
constexpr BYTE ATTR_CONVERTED = 0x02;
constexpr BYTE ATTR_TARGET_NOTCONVERTED = 0x03;
constexpr BYTE ATTR_INPUT_ERROR = 0x04;

// WM_IME_NOTIFY commands.
constexpr WPARAM IMN_CLOSESTATUSWINDOW = 0x0001;
constexpr WPARAM IMN_OPENSTATUSWINDOW = 0x0002;
constexpr WPARAM IMN_CHANGECANDIDATE = 0x0003;
constexpr WPARAM IMN_CLOSECANDIDATE = 0x0004;
constexpr WPARAM IMN_OPENCANDIDATE = 0x0005;
constexpr WPARAM IMN_SETCONVERSIONMODE = 0x0006;
constexpr WPARAM IMN_SETSENTENCEMODE = 0x0007;
constexpr WPARAM IMN_SETOPENSTATUS = 0x0008;

constexpr LONG IMM_ERROR_NODATA = -1;
constexpr LONG IMM_ERROR_GENERAL = -2;

// Null for a window that is not one of this process.
HIMC ImmGetContext(HWND hwnd);
BOOL ImmReleaseContext(HWND hwnd, HIMC context);
// GCS_COMPSTR and GCS_RESULTSTR in UTF-16, GCS_COMPATTR one byte per
// character; lengths in bytes. A zero length (or no buffer) asks for the
// size; a shorter buffer takes what fits in whole units. IMM_ERROR_GENERAL
// for another index or a context that is not there.
LONG ImmGetCompositionStringW(HIMC context, DWORD index, LPVOID buffer, DWORD bufferBytes);

// Each call answers FALSE (ERROR_INVALID_HANDLE) for a context that is not
// there, and FALSE when its thread has no focus or active window to take the
// messages (the context has changed all the same).
class CInputMethodFeed {
public:
    // The composition becomes `text` with `attributes` (one per character,
    // ATTR_INPUT .. ATTR_INPUT_ERROR); FALSE with ERROR_INVALID_PARAMETER
    // otherwise.
    static BOOL SetComposition(HIMC context, std::u16string_view text, std::span<const BYTE> attributes);
    static BOOL SetResult(HIMC context, std::u16string_view text);
    static BOOL EndComposition(HIMC context);
    static BOOL Notify(HIMC context, WPARAM command, LPARAM data);
};

// Internal to the window layer: DefWindowProcW's handling of the input
// method's messages; false for any other message.
bool DefaultImeMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& answer);
