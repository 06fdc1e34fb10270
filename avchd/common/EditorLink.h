#pragma once
// The converter's link to the running editor: its main window, found by
// class, answers a registered message with data from its own memory and
// takes WM_COPYDATA records (docs/avchd-common.md). These are the AVCHD
// tools' own routines; texts are ANSI (UTF-8) except the project folder,
// which the editor gives in UTF-16.

#include "platform/base/WinTypes.h"
#include "platform/ui/WindowTypes.h"

#include <span>

// The dwData of the converted-file record.
constexpr ULONG_PTR COPYDATA_CONVERTED_FILE = 9;
constexpr char kEditorWindowClassA[] = "Orvane.Kavel.1";
constexpr char kEditorDataMessageNameA[] = "WM_Orvane_Kavel_GetData";
// The project folder's answer: 261 UTF-16 units.
constexpr DWORD kProjectFolderCapacity = 522;
// A hung editor holds up no conversion: every send gives up after this.
constexpr DWORD kEditorReplyTimeoutMs = 3000;

// WM_Orvane_Kavel_GetData, registered on the first call; the program calls
// it at its start.
UINT EditorDataMessage();

HWND FindEditorWindow();
// WM_COPYDATA kind 9: the output path and its terminator, then the input's
// title and its terminator (none: one more zero byte); wParam the sender
// window. Nothing is sent when the editor is not running; its answer is
// not read.
void SendConvertedFile(LPCSTR outputPath, LPCSTR inputTitle, HWND sender);
// One data request: command as wParam, `capacity` bytes of `buffer` sent
// along when `sendPayload` is set; the answer (at most the capacity) into
// `buffer`. Non-zero on success.
int GetEditorData(WPARAM command, void* buffer, DWORD capacity, BOOL sendPayload);
// 1 with the editor's project folder in `folder` (261 units): a text
// terminated within the answer, not empty, an absolute path of an existing
// folder. Else 0 and `folder` is left as it was.
int GetEditorProjectFolder(LPWSTR folder);
// The same read of the editor's answer to command 0: `answer` is what it
// sent (at most 522 bytes; what it leaves of the buffer reads as zeros).
// Absolute also in the form the system takes it: a long-path prefix before
// a relative path ("\\?\clips") does not make it absolute.
int ReadProjectFolderAnswer(std::span<const BYTE> answer, LPWSTR folder);
// The same into the 260-byte `destination` (the converter's TargetFolder),
// only when the folder converts whole; else 0 and `destination` stays.
int GetEditorProjectFolderA(LPSTR destination);
// The installed editor's "SetupVersion" times 100 (4.53 gives 453), from
// the 5.00 installation key or, when that is missing, the 4.00 one; 0 when
// neither key or the value is there.
int GetEditorVersion();
// The leading decimal number of `text` times 100, truncated toward zero.
int VersionTimes100(LPCSTR text);
