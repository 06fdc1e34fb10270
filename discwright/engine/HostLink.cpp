/*
 * Runs the program's end of the connection to the editor: a background thread keeps a named pipe
 * open, sends requests and handles the packets that come back, while timeline pictures travel
 * through a shared memory block guarded by a named mutex. Caller requests go through a one-entry
 * slot under a request lock, then wait on a reply event. Frame wishes wait in a list and use the
 * same slot when no caller wants it; arriving pictures go into a cache, from which HostGetFrame
 * serves them. Acquire must come before the block is used, and the last Release stops the thread
 * before freeing what it uses.
 */
#include "discwright/engine/HostLink.h"

#include "discwright/common/WindowHelpers.h"
#include "discwright/engine/HostWorkFolder.h"
#include "platform/base/WinError.h"
#include "platform/kernel/Events.h"
#include "platform/kernel/FileMapping.h"
#include "platform/kernel/Files.h"
#include "platform/kernel/Mutexes.h"
#include "platform/kernel/Pipes.h"
#include "platform/kernel/Threads.h"
#include "platform/kernel/Waits.h"
#include "platform/ui/Messages.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <list>
#include <utility>

namespace {

constexpr char16_t kPipeName[] = u"\\\\.\\pipe\\plattwin_mc";
constexpr char16_t kMappingName[] = u"plattwin_commem";
constexpr char16_t kMutexName[] = u"plattwin_commem_mutex";

// Milliseconds between polls. The thread naps this long when it has nothing to do, and callers
// waiting for the slot or a reply look again at the same pace, so a closed connection is noticed
// within about one such step.
constexpr DWORD kIdlePass = 50;
constexpr DWORD kReopenPause = 500;
// A count of posted pictures the main window has not yet dealt with, not a time. At five or more
// the link thread stops taking further packets until the count drops.
constexpr DWORD kStallLimit = 5;
// A packet whose header arrived but whose rest does not follow in this
// time is taken as a broken connection.
constexpr DWORD kPacketBodyTime = 2000;

using CRequestPtr = std::unique_ptr<HostFrameRequest>;

class CHostLink {
public:
    // Link state shared with the request operations.
    std::recursive_mutex requestLock;
    HostFrameCache cache;
    HostLinkTimeouts timeouts;
    std::mutex timeoutsLock;

    void Acquire();
    void Release();
    void Restart(const CString& pipeName);
    void Start();
    void Stop();

    bool IsThreadRunning()
    {
        std::lock_guard thread(m_threadLock);
        return m_thread != nullptr;
    }
    bool IsConnected() const { return m_connected.load(); }
    DWORD Attempts() const { return m_attempts.load(); }
    DWORD Generation() const { return m_generation.load(); }
    // Null before the first Acquire and after the last Release, so users of the handle test it
    // first.
    HANDLE ReplyEvent() const { return m_replyEvent; }
    BYTE* View() const { return m_view; }
    HANDLE SharedMutex() const { return m_sharedMutex; }
    LONG TimelineFrame() const { return m_timelineFrame.load(); }

    // The slot, for callers.
    bool SlotFreeForCaller();
    void RaiseSlotWaiter() { m_slotWaiter = true; }
    void LowerSlotWaiter() { m_slotWaiter = false; }
    void FillSlot(DWORD type, const void* payload, DWORD length, LONG replyCode, bool replace);
    void ExpectReply(LONG code) { m_expectedReply = code; }
    void ClearSlotIf(DWORD type);

    // Drops the connection (a wait timed out) before the next request goes
    // out, so that a late answer cannot meet it.
    void Resync();

    // A null window makes the end of the exports wake a waiting caller instead of posting a
    // notice; a zero message suppresses the notices altogether.
    void SetExportTarget(HWND window, UINT message)
    {
        m_exportWindow = window;
        m_exportMessage = message;
    }

    // The frame-request list.
    void QueueFrame(const HostContentId& id, DWORD frame);
    bool FramesSettled();
    size_t QueueLength();
    void FreeQueue();

private:
    // With m_threadLock held.
    void StartLocked();
    void StopLocked();
    static DWORD ThreadProc(LPVOID self);
    void Run();
    bool OpenPipe();
    void ClosePipe();
    bool ReadExact(BYTE* buffer, DWORD bytes);
    void ReadPacket();
    void Dispatch(DWORD type, const BYTE* packet, DWORD length);
    void OnChapters(const BYTE* payload, DWORD length);
    void OnEvent(const BYTE* packet);
    void OnFrameArrived();
    bool WriteHostRequest();
    bool StartFrameRequest();
    void CheckFrameInFlight();
    void Signal(LONG code);
    void Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool& posted);

    int m_references { 0 };
    std::mutex m_lifeLock;
    HANDLE m_replyEvent { nullptr };
    HANDLE m_mapping { nullptr };
    BYTE* m_view { nullptr };
    HANDLE m_sharedMutex { nullptr };
    CString m_pipeNameText { kPipeName };

    // Held over every start, stop and restart of the link thread, so that
    // one thread at most runs whoever starts or stops it.
    std::mutex m_threadLock;
    HANDLE m_thread { nullptr };
    std::atomic<bool> m_stop { false };
    // Replaced only under m_pipeLock, so that StopLocked cannot cancel I/O on a handle that has
    // just been closed.
    HANDLE m_pipe { INVALID_HANDLE_VALUE }; // the link thread's; CancelIoEx reaches it
    std::mutex m_pipeLock;
    std::atomic<bool> m_connected { false };
    // Counts passes of the thread that tried to open or use the pipe. Zero means the first try has
    // not ended yet, which is what CHostRequest::IsConnected waits out.
    std::atomic<DWORD> m_attempts { 0 };
    // Goes up on every open and every close. A waiter that remembers the number can therefore tell
    // that its connection has gone even if a new one was opened between two polls: 1 while
    // connected, 2 after the loss, 3 after the reopening.
    std::atomic<DWORD> m_generation { 0 };
    std::atomic<bool> m_resync { false };

    std::mutex m_slotLock;
    // Written last, with release order, when the slot is filled, and read with acquire order by
    // the thread, so a type other than HOST_REQ_NONE means payload and length are complete.
    std::atomic<DWORD> m_slotType { HOST_REQ_NONE };
    std::array<BYTE, kHostRequestPayload> m_slotPayload {};
    DWORD m_slotLength { 0 };
    // Set while a caller waits for the slot. StartFrameRequest then holds back, otherwise a long
    // frame list could keep taking the slot ahead of the caller.
    std::atomic<bool> m_slotWaiter { false };
    std::atomic<LONG> m_expectedReply { 0 };

    std::atomic<LONG> m_timelineFrame { 0 };
    std::atomic<HWND> m_exportWindow { nullptr };
    std::atomic<UINT> m_exportMessage { 0 };

    std::mutex m_frameListLock;
    std::list<CRequestPtr> m_frames;
    // Stays set from the moment a frame request enters the slot until its answer has been handled,
    // it timed out, a caller replaced it or the pipe closed. The request itself remains at the
    // head of m_frames meanwhile.
    std::atomic<bool> m_frameInFlight { false };
    ULONGLONG m_frameSentAt { 0 };
};

CHostLink& Link()
{
    static CHostLink link;
    return link;
}

// The reply event doubles as the mark that the shared objects exist, so they are created once per
// run of references. The mapping and the mutex are named: if the other process made them first,
// these calls open the existing ones. Start runs on every call and so also revives a thread that
// was stopped in between.
void CHostLink::Acquire()
{
    std::lock_guard life(m_lifeLock);
    if (m_replyEvent == nullptr) {
        m_replyEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        m_mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kHostSharedBlockSize, kMappingName);
        if (m_mapping != nullptr)
            m_view = static_cast<BYTE*>(MapViewOfFile(m_mapping, FILE_MAP_ALL_ACCESS, 0, 0, kHostSharedBlockSize));
        m_sharedMutex = CreateMutexW(nullptr, FALSE, kMutexName);
        cache.Clear();
        m_pipeNameText = kPipeName;
    }
    Start();
    ++m_references;
}

// A call without a matching Acquire is ignored. With two references the first Release only lowers
// the count to 1; the second tears everything down. The thread has to end first, because it
// signals the event, reads the view and fills both cache and list.
void CHostLink::Release()
{
    std::lock_guard life(m_lifeLock);
    if (m_references == 0 || --m_references > 0)
        return;
    Stop();
    CloseHandle(m_replyEvent);
    m_replyEvent = nullptr;
    if (m_view != nullptr)
        UnmapViewOfFile(m_view);
    m_view = nullptr;
    if (m_mapping != nullptr)
        CloseHandle(m_mapping);
    m_mapping = nullptr;
    if (m_sharedMutex != nullptr)
        CloseHandle(m_sharedMutex);
    m_sharedMutex = nullptr;
    cache.Clear();
    FreeQueue();
    CleanupWorkFolder();
}

void CHostLink::Restart(const CString& pipeName)
{
    // Comparing, stopping and starting happen under one hold of the lock, so no other start can
    // slip a thread in between. The Locked forms are needed because this mutex is not recursive.
    std::lock_guard thread(m_threadLock);
    if (pipeName == m_pipeNameText)
        return;
    m_pipeNameText = pipeName;
    StopLocked();
    StartLocked();
}

void CHostLink::Start()
{
    std::lock_guard thread(m_threadLock);
    StartLocked();
}

void CHostLink::Stop()
{
    std::lock_guard thread(m_threadLock);
    StopLocked();
}

// Does nothing while a thread exists. Slot, expected reply, event and attempt count are reset
// before the thread is created, so it cannot send a request left from an earlier run or meet a
// stale signal.
void CHostLink::StartLocked()
{
    if (m_thread != nullptr)
        return;
    m_stop = false;
    {
        std::lock_guard slot(m_slotLock);
        m_slotType = HOST_REQ_NONE;
        m_slotLength = 0;
        m_slotPayload.fill(0);
    }
    m_expectedReply = 0;
    if (m_replyEvent != nullptr)
        ResetEvent(m_replyEvent);
    m_attempts = 0;
    m_thread = CreateThread(nullptr, 0, ThreadProc, this, 0, nullptr);
}

// The flag is set before the I/O is cancelled, so a thread whose read or write is broken off finds
// m_stop set and leaves its loop. As this waits for the thread without limit, the link thread
// itself must not call it.
void CHostLink::StopLocked()
{
    if (m_thread != nullptr) {
        m_stop = true;
        {
            std::lock_guard pipe(m_pipeLock);
            if (m_pipe != INVALID_HANDLE_VALUE)
                CancelIoEx(m_pipe, nullptr);
        }
        // Every wait of the thread is short or cancelled above.
        WaitForSingleObject(m_thread, INFINITE);
        CloseHandle(m_thread);
        m_thread = nullptr;
    }
    ClosePipe();
}

DWORD CHostLink::ThreadProc(LPVOID self)
{
    SetThreadName(GetCurrentThreadId(), "editor link");
    static_cast<CHostLink*>(self)->Run();
    return 0;
}

// One pass does, in order: a requested resync, opening the pipe, reading one packet, sending the
// slot, checking the frame timeout and starting a frame request. After a packet or a sent request
// it loops without a nap, so bursts are drained quickly; only an idle pass sleeps.
void CHostLink::Run()
{
    while (!m_stop) {
        bool seen = false;
        if (m_resync) {
            ClosePipe();
            m_resync = false;
        }
        if (!m_connected && !OpenPipe()) {
            ++m_attempts;
            // The pause of 500 ms is slept as ten naps of 50 ms, so that a stop is noticed after
            // one nap instead of the whole pause.
            for (DWORD slept = 0; slept < kReopenPause && !m_stop; slept += kIdlePass)
                Sleep(kIdlePass);
            continue;
        }
        ++m_attempts;
        DWORD available = 0;
        // Peeking does not block, unlike a read on an empty pipe, and it fails once the other end
        // has gone, which is how a lost editor is detected while idle.
        if (!PeekNamedPipe(m_pipe, nullptr, 0, nullptr, &available, nullptr)) {
            ClosePipe();
            continue;
        }
        if (available > 0) {
            ReadPacket();
            seen = true;
        }
        if (m_stop)
            break;
        const DWORD type = m_slotType.load(std::memory_order_acquire);
        // The event and chapter types are what the editor sends, so they are kept from going out
        // as requests even where their numbers fall within the request range.
        if (m_connected && type != HOST_REQ_NONE && type != HOST_PKT_EVENT && type != HOST_PKT_CHAPTERS
            && type <= HOST_REQ_PROJECT_INFO) {
            WriteHostRequest();
            continue;
        }
        CheckFrameInFlight();
        if (seen)
            continue;
        // A frame request placed in the slot skips the nap and is written on the very next pass.
        if (!StartFrameRequest())
            Sleep(kIdlePass);
    }
    ClosePipe();
}

bool CHostLink::OpenPipe()
{
    const HANDLE pipe = CreateFileW(kPipeName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE)
        return false;
    {
        std::lock_guard lock(m_pipeLock);
        m_pipe = pipe;
    }
    ++m_generation;
    m_connected = true;
    return true;
}

// May be called at any time and more than once: the exchange hands the handle to one call, and
// later ones return early. The new generation number tells WaitHostRequest that its answer is
// lost. Callers must not hold m_slotLock, since ClearSlotIf takes it.
void CHostLink::ClosePipe()
{
    HANDLE pipe = INVALID_HANDLE_VALUE;
    {
        std::lock_guard lock(m_pipeLock);
        pipe = std::exchange(m_pipe, INVALID_HANDLE_VALUE);
    }
    if (pipe == INVALID_HANDLE_VALUE)
        return;
    CloseHandle(pipe);
    m_connected = false;
    ++m_generation;
    // A frame request the editor will never answer now: the head is asked
    // again after the next connection.
    ClearSlotIf(HOST_REQ_FRAME);
    m_frameInFlight = false;
}

// Reads no more than the peek reported, so ReadFile does not wait for missing bytes. The deadline
// covers the whole call and is not renewed per piece: with 100 bytes wanted and 60 there, the
// other 40 must follow within the same two seconds. A stop request ends the wait early.
bool CHostLink::ReadExact(BYTE* buffer, DWORD bytes)
{
    const ULONGLONG deadline = GetTickCount64() + kPacketBodyTime;
    DWORD done = 0;
    while (done < bytes) {
        DWORD available = 0;
        if (!PeekNamedPipe(m_pipe, nullptr, 0, nullptr, &available, nullptr))
            return false;
        if (available == 0) {
            if (m_stop || GetTickCount64() > deadline)
                return false;
            Sleep(2);
            continue;
        }
        DWORD read = 0;
        if (!ReadFile(m_pipe, buffer + done, std::min(available, bytes - done), &read, nullptr) || read == 0)
            return false;
        done += read;
    }
    return true;
}

void CHostLink::ReadPacket()
{
    std::array<BYTE, kHostPacketBuffer> packet {};
    if (!ReadExact(packet.data(), kHostPacketHeader)) {
        ClosePipe();
        return;
    }
    // Header fields are little-endian and the length includes the header, so the bytes 28 00 (hex)
    // mean 40 bytes in all, 32 of them after the 8-byte header.
    const DWORD magic = packet[0] | packet[1] << 8;
    const DWORD length = packet[2] | packet[3] << 8;
    const DWORD type = HostReadWord(packet.data() + 4);
    // A header that is not one is dropped; reading goes on with the next 8 bytes.
    if (magic != kHostPacketMagic || length < kHostPacketHeader)
        return;
    if (length > kHostPacketBuffer) {
        // Longer than any packet of the link: skipped whole, so the next
        // header is read where it starts.
        std::vector<BYTE> skipped(length - kHostPacketHeader);
        if (!ReadExact(skipped.data(), static_cast<DWORD>(skipped.size())))
            ClosePipe();
        return;
    }
    if (!ReadExact(packet.data() + kHostPacketHeader, length - kHostPacketHeader)) {
        ClosePipe();
        return;
    }
    Dispatch(type, packet.data(), length);
}

// Packets of other types, and event packets too short for the fields OnEvent reads, are dropped
// silently. Chapter packets vary in length, so OnChapters checks that itself.
void CHostLink::Dispatch(DWORD type, const BYTE* packet, DWORD length)
{
    if (type == HOST_PKT_CHAPTERS)
        OnChapters(packet + kHostPacketHeader, length - kHostPacketHeader);
    else if (type == HOST_PKT_EVENT && length >= kHostEventPacket)
        OnEvent(packet);
}

void CHostLink::Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool& posted)
{
    posted = window != nullptr && PostMessageW(window, message, wParam, lParam);
}

void CHostLink::OnChapters(const BYTE* payload, DWORD length)
{
    // While the disc is made the records are dropped: the model is merged
    // with the editor's contents afterwards.
    if (length % kHostChapterRecord != 0 || HostLinkFlags().FramesSynchronous)
        return;
    // One packet may carry several records, and each is posted as its own message. Ownership
    // passes to the window only if the post succeeded; otherwise the unique_ptr frees the change
    // here.
    for (DWORD offset = 0; offset < length; offset += kHostChapterRecord) {
        auto change = std::make_unique<HostChapterChange>();
        change->id = HostReadId(payload + offset);
        change->oldFrame = HostReadWord(payload + offset + 16);
        change->newFrame = HostReadWord(payload + offset + 20);
        bool posted = false;
        Post(HostLinkFlags().MainWindow.load(), WM_DVDMENU_HOSTRECORD, 0, reinterpret_cast<LPARAM>(change.get()), posted);
        if (posted)
            change.release(); // the main window deletes it
    }
}

void CHostLink::Signal(LONG code)
{
    // Only the answer a caller waits for wakes it.
    if (m_expectedReply.load() == code && m_replyEvent != nullptr)
        SetEvent(m_replyEvent);
}

// Offsets count from the start of the packet, header included, so the code at 24 is byte 16 of the
// payload.
void CHostLink::OnEvent(const BYTE* packet)
{
    const LONG code = static_cast<LONG>(HostReadWord(packet + 24));
    const LONG value28 = static_cast<LONG>(HostReadWord(packet + 28));
    const LONG value32 = static_cast<LONG>(HostReadWord(packet + 32));
    const LONG value36 = static_cast<LONG>(HostReadWord(packet + 36));
    switch (code) {
    case HOST_EVT_FRAME:
        OnFrameArrived();
        break;
    case HOST_EVT_EXPORTS_DONE:
        // Without a window someone is blocked waiting for the end, so the reply event is set; with
        // one the result travels in a notice that the receiver owns after a successful post.
        if (m_exportWindow.load() == nullptr)
            Signal(code);
        else if (m_exportMessage.load() != 0) {
            auto notice = std::make_unique<HostExportNotice>();
            notice->kind = value28 == 1 ? HOST_EXPORT_FAILED : HOST_EXPORT_DONE;
            bool posted = false;
            Post(m_exportWindow.load(), m_exportMessage.load(), reinterpret_cast<WPARAM>(notice.get()), 0, posted);
            if (posted)
                notice.release();
        }
        break;
    case HOST_EVT_EXPORT_PROGRESS:
        if (m_exportMessage.load() != 0) {
            auto notice = std::make_unique<HostExportNotice>();
            notice->kind = HOST_EXPORT_PROGRESS;
            notice->first = value32;
            notice->second = value36;
            bool posted = false;
            Post(m_exportWindow.load(), m_exportMessage.load(), reinterpret_cast<WPARAM>(notice.get()), 0, posted);
            if (posted)
                notice.release();
        }
        break;
    case HOST_EVT_TIMELINE_FRAME:
        // The frame is stored before the signal, so the caller that wakes up reads the new value.
        m_timelineFrame = value32;
        Signal(code);
        break;
    case HOST_EVT_CONTENT_LIST:
    case HOST_EVT_RESUME_READY:
    case HOST_EVT_RESUME_TAKEN:
    case HOST_EVT_PROJECT_INFO:
        Signal(code);
        break;
    default:
        break;
    }
}

// Takes the head request off the list, copies its picture out of the shared block and stores it in
// the cache. The list lock is held across all of this, so FramesSettled cannot report an empty
// list before the picture can be found. A block that cannot be locked or fails the checks loses
// the request without a cache entry.
void CHostLink::OnFrameArrived()
{
    std::unique_lock frames(m_frameListLock);
    if (m_frames.empty() || !m_frameInFlight) {
        // Nothing asked (or asked on a connection that has gone): no one's answer.
        m_frameInFlight = false;
        return;
    }
    CRequestPtr request = std::move(m_frames.front());
    m_frames.pop_front();
    std::vector<BYTE> picture;
    SIZE size {};
    {
        CHostSharedBlock block;
        if (block.IsHeld()) {
            const BYTE* data = block.Data();
            const DWORD width = HostReadWord(data + 4);
            const DWORD height = HostReadWord(data + 8);
            const DWORD n = HostReadWord(data + 12);
            // Only a whole YUY2 picture inside the block is taken.
            const ULONGLONG expected = static_cast<ULONGLONG>(width) * height * 2;
            if (n != 0 && n == expected && n <= CHostSharedBlock::Size() - 16) {
                picture.resize(n + 4);
                std::memcpy(picture.data(), data, 4);
                std::memcpy(picture.data() + 4, data + 16, n);
                size = SIZE { static_cast<LONG>(width), static_cast<LONG>(height) };
            }
        }
    }
    if (picture.empty()) {
        m_frameInFlight = false;
        return; // the request goes with `request`
    }
    cache.Store(request->id, static_cast<LONG>(request->frame), picture.data(), size, static_cast<DWORD>(picture.size()));
    HostLinkFlagSet& flags = HostLinkFlags();
    if (!flags.FramesSynchronous) {
        const DWORD frame = request->frame;
        bool posted = false;
        Post(flags.MainWindow.load(), WM_DVDMENU_HOSTDATA, frame, reinterpret_cast<LPARAM>(request.get()), posted);
        if (posted) {
            request.release(); // the main window frees it
            ++flags.PendingData;
        }
        // Released before the stall below, so that other threads can still queue frames and the
        // main window cannot block on this lock while the thread waits for it.
        frames.unlock();
        // Let the main window catch up before more pictures come.
        while (posted && flags.PendingData.load() >= static_cast<LONG>(kStallLimit) && !m_stop)
            Sleep(kIdlePass);
    }
    m_frameInFlight = false;
}

// Copies the request under the slot lock but writes without it, so callers are not held up by a
// slow pipe. That is why the slot is compared again afterwards before it is freed.
bool CHostLink::WriteHostRequest()
{
    std::array<BYTE, kHostPacketHeader + kHostRequestPayload> packet {};
    DWORD type = 0;
    DWORD length = 0;
    {
        std::lock_guard slot(m_slotLock);
        type = m_slotType.load(std::memory_order_acquire);
        if (type == HOST_REQ_NONE)
            return true;
        length = m_slotLength;
        packet[0] = kHostPacketMagic & 0xFF;
        packet[1] = kHostPacketMagic >> 8;
        // The length field counts the header too: a payload of 20 bytes is sent with the length
        // 28.
        packet[2] = static_cast<BYTE>(length + kHostPacketHeader);
        packet[3] = static_cast<BYTE>((length + kHostPacketHeader) >> 8);
        HostWriteWord(packet.data() + 4, type);
        std::memcpy(packet.data() + kHostPacketHeader, m_slotPayload.data(), length);
    }
    DWORD written = 0;
    if (!WriteFile(m_pipe, packet.data(), length + kHostPacketHeader, &written, nullptr)) {
        // Kept for the next connection.
        ClosePipe();
        return false;
    }
    std::lock_guard slot(m_slotLock);
    // Free the slot unless a caller replaced the request meanwhile.
    if (m_slotType.load() == type && m_slotLength == length
        && std::memcmp(m_slotPayload.data(), packet.data() + kHostPacketHeader, length) == 0)
        m_slotType.store(HOST_REQ_NONE, std::memory_order_release);
    // The answer time starts at the actual write, so time spent in the slot does not count against
    // the editor.
    if (type == HOST_REQ_FRAME)
        m_frameSentAt = GetTickCount64();
    return true;
}

// Moves the head of the list into the slot, but only if connected, with no caller waiting and no
// other frame outstanding. FramesHeld pauses this except in synchronous mode. The list lock is
// taken before the slot lock; code needing both must keep that order.
bool CHostLink::StartFrameRequest()
{
    HostLinkFlagSet& flags = HostLinkFlags();
    if (!m_connected || m_slotWaiter || m_frameInFlight || (flags.FramesHeld && !flags.FramesSynchronous))
        return false;
    std::lock_guard frames(m_frameListLock);
    if (m_frames.empty())
        return false;
    std::lock_guard slot(m_slotLock);
    // Tested again under the lock, because a caller may have filled the slot or announced itself
    // since the first test.
    if (m_slotType.load() != HOST_REQ_NONE || m_slotWaiter)
        return false;
    const HostFrameRequest& head = *m_frames.front();
    m_slotPayload.fill(0);
    HostWriteId(m_slotPayload.data(), head.id);
    HostWriteWord(m_slotPayload.data() + 16, head.frame);
    m_slotLength = kHostFramePayload;
    m_frameInFlight = true;
    m_frameSentAt = GetTickCount64();
    m_slotType.store(HOST_REQ_FRAME, std::memory_order_release);
    return true;
}

void CHostLink::CheckFrameInFlight()
{
    // While the slot still holds the frame request it has not been written, so there is no answer
    // to time.
    if (!m_frameInFlight || m_slotType.load() == HOST_REQ_FRAME)
        return;
    DWORD limit = 0;
    {
        std::lock_guard lock(timeoutsLock);
        limit = timeouts.frameAnswer;
    }
    if (GetTickCount64() - m_frameSentAt < limit)
        return;
    // The editor does not answer this frame: drop it, and the connection
    // with it, so that its late answer cannot be taken for the next frame.
    {
        std::lock_guard frames(m_frameListLock);
        if (!m_frames.empty())
            m_frames.pop_front();
    }
    ClosePipe();
}

// Asks the thread to close the pipe at the top of its next pass and waits up to a second for that.
// The thread does the closing because it may be in the middle of using the handle; without a
// thread the caller closes it directly.
void CHostLink::Resync()
{
    if (m_thread == nullptr) {
        ClosePipe();
        return;
    }
    m_resync = true;
    const ULONGLONG deadline = GetTickCount64() + 1000;
    while (m_resync && GetTickCount64() < deadline)
        Sleep(5);
}

// The slot type is cleared as soon as a frame request is written, so the in-flight flag is needed
// as well to tell that its answer is still due.
bool CHostLink::SlotFreeForCaller()
{
    std::lock_guard slot(m_slotLock);
    return m_slotType.load() == HOST_REQ_NONE && !m_frameInFlight;
}

// Expected code and event are set up before the type is published; the other way round, a quick
// answer could arrive unrecognised or have its signal wiped. The length must fit the payload
// array. Lowering the waiter mark lets frame requests compete for the slot again.
void CHostLink::FillSlot(DWORD type, const void* payload, DWORD length, LONG replyCode, bool replace)
{
    std::lock_guard slot(m_slotLock);
    if (replace && m_slotType.load() == HOST_REQ_FRAME)
        m_frameInFlight = false; // the replaced frame request is asked again
    m_expectedReply = replyCode;
    if (m_replyEvent != nullptr)
        ResetEvent(m_replyEvent);
    if (length > 0)
        std::memcpy(m_slotPayload.data(), payload, length);
    m_slotLength = length;
    m_slotType.store(type, std::memory_order_release);
    m_slotWaiter = false;
}

// Clears only a request of the given type, so that a different one filled in meanwhile survives.
void CHostLink::ClearSlotIf(DWORD type)
{
    std::lock_guard slot(m_slotLock);
    if (m_slotType.load() == type)
        m_slotType.store(HOST_REQ_NONE, std::memory_order_release);
}

// The head may already be with the editor and must keep its place, as OnFrameArrived matches an
// answer to it by position alone. With A, B, C queued, a wish for C gives A, C, B; a new D then
// gives A, D, C, B; a wish for A changes nothing. No frame is listed twice.
void CHostLink::QueueFrame(const HostContentId& id, DWORD frame)
{
    std::lock_guard frames(m_frameListLock);
    auto found = std::find_if(m_frames.begin(), m_frames.end(),
        [&](const CRequestPtr& request) { return request->id == id && request->frame == frame; });
    if (found == m_frames.begin() && found != m_frames.end())
        return; // being served
    // The newest wish is served next, right behind the head.
    auto second = m_frames.empty() ? m_frames.end() : std::next(m_frames.begin());
    if (found != m_frames.end()) {
        m_frames.splice(second, m_frames, found);
        return;
    }
    auto request = std::make_unique<HostFrameRequest>();
    request->id = id;
    request->frame = frame;
    m_frames.insert(second, std::move(request));
}

// Both tests are needed: the last request leaves the list before its picture has been handled.
// Settled does not mean success, since requests that timed out or brought a bad picture are gone
// too.
bool CHostLink::FramesSettled()
{
    std::lock_guard frames(m_frameListLock);
    return m_frames.empty() && !m_frameInFlight;
}

size_t CHostLink::QueueLength()
{
    std::lock_guard frames(m_frameListLock);
    return m_frames.size();
}

// Each record is handed to FreeHostDataRecord instead of being deleted by its unique_ptr; the
// emptied pointers are then removed from the list.
void CHostLink::FreeQueue()
{
    std::lock_guard frames(m_frameListLock);
    for (CRequestPtr& request : m_frames)
        FreeHostDataRecord(request.release());
    m_frames.clear();
    m_frameInFlight = false;
}

// Returns a copy, so the lock is not held during the waits that use the values.
HostLinkTimeouts CurrentTimeouts()
{
    std::lock_guard lock(Link().timeoutsLock);
    return Link().timeouts;
}

} // namespace

HostLinkFlagSet& HostLinkFlags()
{
    static HostLinkFlagSet flags;
    return flags;
}

HostLinkTimeouts GetHostLinkTimeouts() { return CurrentTimeouts(); }

void SetHostLinkTimeouts(const HostLinkTimeouts& timeouts)
{
    std::lock_guard lock(Link().timeoutsLock);
    Link().timeouts = timeouts;
}

void HostLinkAcquire() { Link().Acquire(); }
void HostLinkRelease() { Link().Release(); }
void RestartHostLinkFor(const CString& pipeName) { Link().Restart(pipeName); }
void StartHostPipeThread() { Link().Start(); }
void StopHostPipeThread() { Link().Stop(); }
bool IsHostLinkConnected() { return Link().IsConnected(); }
bool IsHostBlockMapped() { return Link().View() != nullptr; }
void SetHostExportTarget(HWND window, UINT message) { Link().SetExportTarget(window, message); }
LONG GetHostTimelineFrame() { return Link().TimelineFrame(); }
size_t GetHostFrameQueueLength() { return Link().QueueLength(); }
HostFrameCache& GetHostFrameCache() { return Link().cache; }

// A null handle waits for a free slot; any other waits for that handle and gives up early when the
// connection changes. A failed reply wait also drops the connection, so a late answer cannot be
// taken for that of the next request. Waiting messages are pumped once after the wait, not during
// it.
BOOL WaitHostRequest(HANDLE handle, DWORD timeout, BOOL pump)
{
    CHostLink& link = Link();
    const ULONGLONG deadline = GetTickCount64() + timeout;
    const DWORD generation = link.Generation();
    BOOL done = FALSE;
    DWORD error = ERROR_TIMEOUT;
    if (handle == nullptr) {
        // Stays raised after success, which keeps frame requests out until FillSlot uses the slot;
        // if the caller gives up, the CHostRequest destructor lowers it.
        link.RaiseSlotWaiter();
        while (!(done = link.SlotFreeForCaller() ? TRUE : FALSE) && GetTickCount64() < deadline)
            Sleep(kIdlePass);
    } else {
        for (;;) {
            if (WaitForSingleObject(handle, kIdlePass) == WAIT_OBJECT_0) {
                done = TRUE;
                break;
            }
            if (link.Generation() != generation) {
                error = ERROR_BROKEN_PIPE; // the editor went; its answer will not come
                break;
            }
            if (GetTickCount64() >= deadline)
                break;
        }
        if (!done)
            link.Resync();
        if (pump)
            PumpWaitingMessages();
    }
    if (link.ReplyEvent() != nullptr)
        ResetEvent(link.ReplyEvent());
    // Set last, because the calls above may change the thread's last error.
    if (!done)
        SetLastError(error);
    return done;
}

// Holding requestLock for the object's lifetime is what keeps requests one at a time. The mutex is
// recursive, so a thread that already has a request may open another.
CHostRequest::CHostRequest()
    : m_lock(Link().requestLock)
{
    Link().Start();
}

// Runs before the members, and with them the lock, are destroyed, so the next request starts with
// no waiter mark and no expected code; a late answer then wakes nobody.
CHostRequest::~CHostRequest()
{
    Link().LowerSlotWaiter();
    Link().ExpectReply(0);
}

// Right after a start the thread has not tried the pipe yet, and a plain look would report no
// editor. This waits, up to firstConnect, for the first try to finish.
bool CHostRequest::IsConnected() const
{
    CHostLink& link = Link();
    if (link.IsThreadRunning() && link.Attempts() == 0) {
        const ULONGLONG deadline = GetTickCount64() + CurrentTimeouts().firstConnect;
        while (link.Attempts() == 0 && GetTickCount64() < deadline)
            Sleep(5);
    }
    return link.IsConnected();
}

BOOL CHostRequest::WaitSlot(DWORD timeout) { return WaitHostRequest(nullptr, timeout, FALSE); }

void CHostRequest::Fill(DWORD type, const void* payload, DWORD length, LONG replyCode, bool replace)
{
    m_type = type;
    Link().FillSlot(type, payload, length, replyCode, replace);
}

BOOL CHostRequest::WaitReply(BOOL pump)
{
    const BOOL done = WaitHostRequest(Link().ReplyEvent(), CurrentTimeouts().replyWait, pump);
    if (!done) {
        // A request given up on is not sent to the next editor.
        const DWORD error = GetLastError();
        Link().ClearSlotIf(m_type);
        SetLastError(error);
    }
    return done;
}

// Members are set only once the mutex is owned, so IsHeld must be checked before Data is used, and
// the destructor releases only what was taken. The object has to be destroyed on the thread that
// created it, as a mutex belongs to its thread.
CHostSharedBlock::CHostSharedBlock()
{
    CHostLink& link = Link();
    if (link.View() == nullptr || link.SharedMutex() == nullptr)
        return;
    const DWORD result = WaitForSingleObject(link.SharedMutex(), CurrentTimeouts().sharedMutex);
    // A holder that died left the block as it was: we own the mutex now.
    if (result != WAIT_OBJECT_0 && result != WAIT_ABANDONED) {
        SetLastError(ERROR_TIMEOUT);
        return;
    }
    m_mutex = link.SharedMutex();
    m_data = link.View();
}

CHostSharedBlock::~CHostSharedBlock()
{
    if (m_mutex != nullptr)
        ReleaseMutex(m_mutex);
}

// Looks in the cache, queues the frame on a miss, then either returns a placeholder at once or
// waits for the list to settle and looks again. The deadline spans all rounds, so a frame that
// keeps failing is queued again until time runs out.
BOOL HostGetFrame(const HostContentId& id, DWORD frameGiven, DWORD inPoint, std::vector<BYTE>& data, SIZE& size,
    BOOL placeholder)
{
    CHostLink& link = Link();
    HostLinkFlagSet& flags = HostLinkFlags();
    data.clear();
    size = SIZE {};
    CHostRequest request;
    const ULONGLONG deadline = GetTickCount64() + CurrentTimeouts().frameWait;
    for (;;) {
        // In relative mode frame 10 of a content with in point 300 becomes timeline frame 310, the
        // number used for both cache and request.
        const DWORD frame = flags.FramesRelative ? frameGiven + inPoint : frameGiven;
        if (link.cache.Find(id, static_cast<LONG>(frame), data, size))
            return TRUE;
        link.QueueFrame(id, frame);
        if (!flags.FramesSynchronous && placeholder) {
            // Four leading bytes stay zero, as real pictures carry four bytes ahead of their
            // pixels; the rest is YUY2 with luma 0x60 and neutral chroma 0x80, a plain grey. TRUE
            // is returned although the real picture is still to come.
            data.assign(kHostPlaceholderBytes, 0);
            for (DWORD i = 4; i < kHostPlaceholderBytes; i += 2) {
                data[i] = 0x60;
                data[i + 1] = 0x80;
            }
            size = SIZE { kHostPlaceholderSide, kHostPlaceholderSide };
            return TRUE;
        }
        if (!request.IsConnected()) {
            SetLastError(ERROR_PIPE_NOT_CONNECTED);
            return FALSE;
        }
        while (!link.FramesSettled()) {
            // The list holds everyone's wishes, so the wait covers frames queued by others too.
            if (GetTickCount64() >= deadline) {
                SetLastError(ERROR_TIMEOUT);
                return FALSE;
            }
            if (!link.IsConnected()) {
                SetLastError(ERROR_BROKEN_PIPE);
                return FALSE;
            }
            Sleep(100);
        }
        if (GetTickCount64() >= deadline) {
            SetLastError(ERROR_TIMEOUT);
            return FALSE;
        }
        placeholder = FALSE;
    }
}

BOOL HostFrameCache::Find(const HostContentId& id, LONG frame, std::vector<BYTE>& data, SIZE& size) const
{
    std::lock_guard lock(m_lock);
    for (const CEntry& entry : m_entries) {
        if (entry.frame == frame && entry.id == id) {
            data = entry.bytes;
            size = entry.size;
            return TRUE;
        }
    }
    return FALSE;
}

// An entry with the same content and frame is overwritten in place and keeps its position.
// Otherwise the entry inserted longest ago makes room; lookups do not reorder, so a frame in
// frequent use can still be the next to go.
BOOL HostFrameCache::Store(const HostContentId& id, LONG frame, const BYTE* bytes, SIZE size, DWORD length)
{
    if (bytes == nullptr || length == 0)
        return FALSE;
    std::lock_guard lock(m_lock);
    auto entry = std::find_if(
        m_entries.begin(), m_entries.end(), [&](const CEntry& e) { return e.frame == frame && e.id == id; });
    if (entry == m_entries.end()) {
        while (m_entries.size() >= kCapacity)
            m_entries.erase(m_entries.begin());
        entry = m_entries.insert(m_entries.end(), CEntry {});
    }
    entry->id = id;
    entry->frame = frame;
    entry->size = size;
    entry->bytes.assign(bytes, bytes + length);
    return TRUE;
}

size_t HostFrameCache::GetCount() const
{
    std::lock_guard lock(m_lock);
    return m_entries.size();
}

void HostFrameCache::Clear()
{
    std::lock_guard lock(m_lock);
    m_entries.clear();
}
