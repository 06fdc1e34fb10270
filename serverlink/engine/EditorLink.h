#pragma once
// The link to the running editor: its main window, found by class, answers
// a registered message by filling a block in its own memory, and takes
// WM_COPYDATA records told apart by their kind (docs/serverlink-engine.md,
// "Editor link"). Texts are UTF-16: they cross into another process.

#include "platform/base/WinTypes.h"

#include <span>
#include <string>

// The dwData of WM_COPYDATA between the tools and the editor.
enum EditorCopyDataKind : ULONG_PTR {
    COPYDATA_DOWNLOAD_REQUEST = 1, // editor to Serverlink: the name of a DownloadRequest block
    COPYDATA_RENAME_SHOT = 4,      // the card tools to the editor
    COPYDATA_ADD_CLIP_TO_BIN = 8,  // Serverlink to the editor: path, NUL, name, NUL
    COPYDATA_CONVERTED_FILE = 9,   // the AVCHD converter to the editor
    COPYDATA_SEND_CLIPS = 16,      // Serverlink to the editor: a list of clip records
    COPYDATA_REGISTER_SHOTS = 24,  // the card tools to the editor
    COPYDATA_REQUESTED_FILE = 26,  // Serverlink to the editor: path, NUL, NUL
    COPYDATA_PLAY_SHOTS = 28,      // the card tools to the editor
    COPYDATA_COMMAND_LINE = 100,   // a second disc tool to the first
};

// The editor's main window class and its data request message.
inline constexpr LPCWSTR kEditorWindowClass = u"Orvane.Kavel.1";
inline constexpr LPCWSTR kEditorDataMessageName = u"WM_Orvane_Kavel_GetData";
// Serverlink asks for the project folder (command 0) in this many bytes.
inline constexpr DWORD kEditorDataCapacity = 522;
// Every exchange with the editor ends within this time: a hung editor
// gives 0.
inline constexpr DWORD kEditorTimeoutMs = 3000;

// The registered message's number, registered on the first call and kept
// for the life of the process (the application calls it at start-up).
UINT EditorDataMessage();

// One data request, command 0, capacity 522, into `buffer` (at least 522
// bytes). Nonzero when an answer of at most 522 bytes was read.
BOOL GetEditorData(void* buffer);
// TRUE with the editor's project folder: a terminated text within the 522
// bytes, not empty, absolute and an existing folder. Else FALSE and
// `folder` stays.
BOOL GetEditorProjectFolder(std::u16string& folder);
// The same read of the editor's answer to command 0: `answer` is what it
// sent (at most 522 bytes; what it leaves of the buffer reads as zeros).
// Absolute also in the form the system takes it: a long-path prefix before
// a relative path ("//?/clips") does not make it absolute.
BOOL ReadProjectFolderAnswer(std::span<const BYTE> answer, std::u16string& folder);
// WM_COPYDATA kind 8: path, NUL, name (none when null), NUL. The editor's
// reply, 0 when it is not found or does not answer in time.
LRESULT RegisterClipInEditor(LPCWSTR path, LPCWSTR name);
// WM_COPYDATA kind 16 with the bytes as they are, to `window` or, when it
// is null, to the editor's window.
LRESULT SendEditorData(const void* data, DWORD size, HWND window);
// WM_COPYDATA kind 26: path, NUL, NUL.
LRESULT NotifyEditorRequestedFile(LPCWSTR path);
