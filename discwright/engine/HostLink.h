#pragma once
// The link to the running editor: one named pipe for small requests and
// notices ("\\.\pipe\plattwin_mc", the editor serves it) and one 12 MiB
// shared block ("plattwin_commem", guarded by "plattwin_commem_mutex") for
// pictures and long answers. One link per process, opened by the first
// CHostContent and closed by the last.
//
// A thread of its own connects, reads the editor's packets and writes the
// one pending request. Callers never talk to the pipe: they fill the
// request slot under the request lock and wait for the answer the editor
// announces. Every wait has a limit (HostLinkTimeouts); a time-out also
// drops the connection, so that an answer arriving late is never taken
// for the answer to a later request.

#include "discwright/common/HostRecords.h"
#include "platform/base/WinTypes.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

constexpr DWORD kHostPacketMagic = 0x1234;
constexpr DWORD kHostPacketHeader = 8;
constexpr DWORD kHostPacketBuffer = 1012;  // the reader's buffer, header included
constexpr DWORD kHostRequestPayload = 1024;
constexpr DWORD kHostSharedBlockSize = 0xC00000;

enum HostRequestType : DWORD {
    HOST_REQ_NONE = 0,
    HOST_REQ_FRAME = 1,
    HOST_REQ_EXPORT = 2,
    HOST_REQ_RUN_EXPORTS = 3,
    HOST_PKT_EVENT = 4,
    HOST_REQ_COMMAND = 5,
    HOST_REQ_CLOSING = 6,
    HOST_REQ_CONTENT_LIST = 7,
    HOST_PKT_CHAPTERS = 8,
    HOST_REQ_SHOW_FRAME = 9,
    HOST_REQ_TIMELINE_FRAME = 10,
    HOST_REQ_LOAD_RESUME = 11,
    HOST_REQ_SAVE_RESUME = 12,
    HOST_REQ_PROJECT_INFO = 13,
};

enum HostEventCode : LONG {
    HOST_EVT_FRAME = 1,
    HOST_EVT_EXPORTS_DONE = 3,
    HOST_EVT_EXPORT_PROGRESS = 4,
    HOST_EVT_CONTENT_LIST = 7,
    HOST_EVT_TIMELINE_FRAME = 10,
    HOST_EVT_RESUME_READY = 11,
    HOST_EVT_RESUME_TAKEN = 12,
    HOST_EVT_PROJECT_INFO = 13,
};

constexpr DWORD kHostFramePayload = 532;
constexpr DWORD kHostExportPayload = 612;
constexpr DWORD kHostChapterRecord = 24;
constexpr DWORD kHostEventPacket = 40;
constexpr int kHostPlaceholderSide = 16;
constexpr DWORD kHostPlaceholderBytes = 4 + 16 * 16 * 2;

// Words on the link and in the block are little-endian.
inline DWORD HostReadWord(const BYTE* p)
{
    return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 | static_cast<DWORD>(p[2]) << 16
        | static_cast<DWORD>(p[3]) << 24;
}
// A word of the shared block the editor may be writing meanwhile: one
// 32-bit load (p aligned to 4), so the value is one the editor wrote, never
// bytes of two writes.
inline DWORD HostReadWordOnce(const BYTE* p)
{
    const DWORD raw = __atomic_load_n(reinterpret_cast<const DWORD*>(p), __ATOMIC_ACQUIRE);
    BYTE bytes[4];
    std::memcpy(bytes, &raw, 4);
    return HostReadWord(bytes);
}
inline void HostWriteWord(BYTE* p, DWORD value)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<BYTE>(value >> (8 * i));
}
inline HostContentId HostReadId(const BYTE* p)
{
    HostContentId id;
    for (int i = 0; i < 4; ++i)
        id.words[i] = HostReadWord(p + 4 * i);
    return id;
}
inline void HostWriteId(BYTE* p, const HostContentId& id)
{
    for (int i = 0; i < 4; ++i)
        HostWriteWord(p + 4 * i, id.words[i]);
}

// The link's flags, shared by the link's thread, the user-interface thread
// and the build threads.
struct HostLinkFlagSet {
    // Start no frame request (unless FramesSynchronous): set around start-up,
    // project loading and content synchronisation.
    std::atomic<BOOL> FramesHeld { FALSE };
    // HostGetFrame waits for frames itself; arriving frames are not posted.
    std::atomic<BOOL> FramesSynchronous { FALSE };
    // Frames handed to HostGetFrame and chapter frames count from the
    // content's in point.
    std::atomic<BOOL> FramesRelative { FALSE };
    // Frame pictures posted to the main window and not handled yet.
    std::atomic<LONG> PendingData { 0 };
    // Receives WM_DVDMENU_HOSTRECORD and WM_DVDMENU_HOSTDATA.
    std::atomic<HWND> MainWindow { nullptr };
};
HostLinkFlagSet& HostLinkFlags();

// The main dialog's names for the same flags.
inline std::atomic<BOOL>& g_bHostSyncPending = HostLinkFlags().FramesHeld;
inline std::atomic<BOOL>& g_bBurning = HostLinkFlags().FramesSynchronous;
inline std::atomic<BOOL>& g_bRelativeFrames = HostLinkFlags().FramesRelative;
inline std::atomic<LONG>& g_nPendingHostData = HostLinkFlags().PendingData;
inline std::atomic<HWND>& g_hHostTarget = HostLinkFlags().MainWindow;

struct HostLinkTimeouts {
    DWORD slotWait { 30000 };    // a request waiting for the slot ("no limit" before)
    DWORD replyWait { 30000 };   // the editor's answer to a request
    DWORD frameWait { 30000 };   // a synchronous HostGetFrame, all rounds together
    DWORD frameAnswer { 10000 }; // a frame request in flight
    DWORD sharedMutex { 5000 };  // the shared block's mutex
    DWORD firstConnect { 1000 }; // the link thread's first try to open the pipe
};
HostLinkTimeouts GetHostLinkTimeouts();
void SetHostLinkTimeouts(const HostLinkTimeouts& timeouts);

// The reference CHostContent holds.
void HostLinkAcquire();
void HostLinkRelease();
// A content record's "Connect" value: a name other than the one remembered
// is remembered and the link's thread restarted (the pipe opened stays the
// editor's).
void RestartHostLinkFor(const CString& pipeName);

void StartHostPipeThread();
void StopHostPipeThread();
bool IsHostLinkConnected();

// With no handle: waits until the request slot is free and no frame is in
// flight, keeping the link's thread from starting a frame request until the
// caller has filled the slot. With a handle: waits until it is signalled.
// Either way for at most `timeout` ms; FALSE (ERROR_TIMEOUT) when that
// passed, or (ERROR_BROKEN_PIPE) when the editor went meanwhile. With
// `pump` the waiting window messages are dispatched once afterwards.
BOOL WaitHostRequest(HANDLE handle, DWORD timeout, BOOL pump);

// A picture of a content's frame: [u32 colour selector][YUY2 pixels] and
// its size. From the cache when it holds it; otherwise the frame is queued
// (served next) and, with `placeholder` and FramesSynchronous clear, a
// 16 x 16 grey placeholder comes back at once while the picture arrives at
// the main window later. Else the call waits for the editor.
BOOL HostGetFrame(const HostContentId& id, DWORD frame, DWORD inPoint, std::vector<BYTE>& data, SIZE& size,
    BOOL placeholder);

// The frames received so far, at most 8, oldest first.
class HostFrameCache {
public:
    static constexpr size_t kCapacity = 8;

    // Copies the entry's bytes out; FALSE when there is none.
    BOOL Find(const HostContentId& id, LONG frame, std::vector<BYTE>& data, SIZE& size) const;
    // FALSE without bytes. An entry for the same frame is refilled in place.
    BOOL Store(const HostContentId& id, LONG frame, const BYTE* bytes, SIZE size, DWORD length);
    size_t GetCount() const;
    void Clear();

private:
    struct CEntry {
        HostContentId id;
        LONG frame { -1 };
        SIZE size {};
        std::vector<BYTE> bytes;
    };
    mutable std::mutex m_lock;
    std::vector<CEntry> m_entries;
};

// What the request operations build on: the request lock held for the
// whole operation, the slot, the reply wait and the shared block.
class CHostRequest {
public:
    CHostRequest();
    ~CHostRequest();
    CHostRequest(const CHostRequest&) = delete;
    CHostRequest& operator=(const CHostRequest&) = delete;

    // Whether the pipe is open, giving a thread that has just started its
    // first try.
    bool IsConnected() const;
    // WaitHostRequest with no handle.
    BOOL WaitSlot(DWORD timeout);
    // Fills the slot (payload, length, then the type); `replyCode` is the
    // event that will answer it, 0 for none. With `replace` a request still
    // pending is overwritten.
    void Fill(DWORD type, const void* payload, DWORD length, LONG replyCode = 0, bool replace = false);
    // WaitHostRequest on the reply event for the code given to Fill.
    BOOL WaitReply(BOOL pump);

private:
    std::unique_lock<std::recursive_mutex> m_lock;
    DWORD m_type { 0 };
};

// The shared block under its mutex, for the time this object lives.
class CHostSharedBlock {
public:
    CHostSharedBlock();
    ~CHostSharedBlock();
    CHostSharedBlock(const CHostSharedBlock&) = delete;
    CHostSharedBlock& operator=(const CHostSharedBlock&) = delete;

    // False when the block is not mapped or its mutex could not be had.
    bool IsHeld() const { return m_data != nullptr; }
    BYTE* Data() const { return m_data; }
    static constexpr DWORD Size() { return kHostSharedBlockSize; }

private:
    HANDLE m_mutex { nullptr };
    BYTE* m_data { nullptr };
};
bool IsHostBlockMapped();

// The export window and message of HostRunExports.
void SetHostExportTarget(HWND window, UINT message);
// The value the editor's last timeline-frame answer gave.
LONG GetHostTimelineFrame();
// Queued frame requests, the head first; for tests.
size_t GetHostFrameQueueLength();
HostFrameCache& GetHostFrameCache();
