#pragma once
// The records the editor link hands to the main window and the build
// progress dialog. Each is posted on the heap; the receiver owns it and
// frees it (FreeHostDataRecord for the data record, delete for the others).

#include "platform/base/CString.h"
#include "platform/base/WinTypes.h"

#include <cstring>

// Posted to the main window: a chapter the editor moved (wParam 0, lParam
// the HostChapterChange) and a frame picture that arrived (wParam the
// frame, lParam the HostFrameRequest).
constexpr UINT WM_DVDMENU_HOSTRECORD = 0x4B2;
constexpr UINT WM_DVDMENU_HOSTDATA = 0x4B7;

// The editor's 128-bit identity of a content: four words, in memory order on
// the link.
struct HostContentId {
    DWORD words[4] {};

    bool IsZero() const { return (words[0] | words[1] | words[2] | words[3]) == 0; }
    friend bool operator==(const HostContentId& a, const HostContentId& b)
    {
        return std::memcmp(a.words, b.words, sizeof a.words) == 0;
    }
};

constexpr DWORD kHostChapterRemoved = 0xFFFFFFFF;

struct HostChapterChange {
    HostContentId id;
    DWORD oldFrame { 0 };
    DWORD newFrame { 0 }; // kHostChapterRemoved when the chapter went
};

// A frame wanted from the editor; the frame is absolute (timeline frames).
struct HostFrameRequest {
    HostContentId id;
    DWORD frame { 0 };
    CString text; // always empty on the link
};

enum HostExportKind : LONG { HOST_EXPORT_PROGRESS = 0, HOST_EXPORT_DONE = 1, HOST_EXPORT_FAILED = 2 };

// Posted with the export message to the export window (wParam, lParam 0).
struct HostExportNotice {
    LONG kind { HOST_EXPORT_PROGRESS };
    LONG first { 0 };
    LONG second { 0 };
};

// Destroys one posted or queued frame request; null does nothing. Returns
// the pointer, which no longer points at anything.
HostFrameRequest* FreeHostDataRecord(HostFrameRequest* record);
