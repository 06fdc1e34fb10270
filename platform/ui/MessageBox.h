#pragma once
// Message boxes. The display back end shows them; headless (the default,
// and what tests run), a box is recorded with its kind, text, caption,
// flags, owner and help id, and answered with the answer a test queued, or
// else with its default button, as a user pressing Enter would.

#include "platform/base/CString.h"
#include "platform/base/WinTypes.h"

#include <vector>

constexpr UINT MB_OK = 0x0;
constexpr UINT MB_OKCANCEL = 0x1;
constexpr UINT MB_ABORTRETRYIGNORE = 0x2;
constexpr UINT MB_YESNOCANCEL = 0x3;
constexpr UINT MB_YESNO = 0x4;
constexpr UINT MB_RETRYCANCEL = 0x5;
constexpr UINT MB_ICONHAND = 0x10;
constexpr UINT MB_ICONERROR = 0x10;
constexpr UINT MB_ICONSTOP = 0x10;
constexpr UINT MB_ICONQUESTION = 0x20;
constexpr UINT MB_ICONEXCLAMATION = 0x30;
constexpr UINT MB_ICONWARNING = 0x30;
constexpr UINT MB_ICONASTERISK = 0x40;
constexpr UINT MB_ICONINFORMATION = 0x40;
constexpr UINT MB_DEFBUTTON1 = 0x000;
constexpr UINT MB_DEFBUTTON2 = 0x100;
constexpr UINT MB_DEFBUTTON3 = 0x200;
constexpr UINT MB_APPLMODAL = 0x0000;
constexpr UINT MB_SYSTEMMODAL = 0x1000;
constexpr UINT MB_TASKMODAL = 0x2000;
constexpr UINT MB_SETFOREGROUND = 0x10000;
constexpr UINT MB_TOPMOST = 0x40000;
constexpr UINT MB_TYPEMASK = 0xF;
constexpr UINT MB_ICONMASK = 0xF0;
constexpr UINT MB_DEFMASK = 0xF00;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Which box asked: the system's own, or a library's skinned one over it.
enum class MessageBoxKind { System, Skinned };

struct CMessageBoxRecord {
    MessageBoxKind kind { MessageBoxKind::System };
    CString text;
    CString caption;
    UINT flags { 0 };
    HWND owner { nullptr };
    UINT helpId { 0 };
    int answer { 0 };
};

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

// The one place every kind of message box ends up.
int ShowMessageBox(MessageBoxKind kind, HWND owner, LPCWSTR text, LPCWSTR caption, UINT flags, UINT helpId);

// Called with each skinned box's window once its controls are made, before
// it shows, so that the skinned library can draw it its own way. One for
// the process; null removes it. Returns the previous one.
using SkinnedMessageBoxDecorator = void (*)(HWND box);
SkinnedMessageBoxDecorator SetSkinnedMessageBoxDecorator(SkinnedMessageBoxDecorator decorator);

// The button a user pressing Enter gets for these flags.
int DefaultMessageBoxAnswer(UINT flags);

// Test access to the headless boxes.
class CHeadlessMessageBoxes {
public:
    // The next box is answered with `answer` (queued in order).
    static void QueueAnswer(int answer);
    // Every box shown since the last call, oldest first.
    static std::vector<CMessageBoxRecord> Take();
};
