/*
 * Carries window messages, window queries and plain requests between processes of one user, as
 * frames over local sockets. The asking side finds the process that owns a window, opens a fresh
 * connection, writes one question and reads one answer. The receiving side accepts connections on
 * a detached thread, serves each on a thread of its own, and answers from the window tables or by
 * handing the work to the window's thread. State() holds the request handler, the listening socket
 * and the cache of window owners under its own lock; the window tables are under WindowLock(). A
 * process answers others after BusStartListening; asking does not need it.
 */
#include "platform/ui/MessageBus.h"

#include "platform/kernel/Threads.h"
#include "platform/ui/BusSocket.h"
#include "platform/ui/Focus.h"
#include "platform/ui/LastActivePopup.h"
#include "platform/ui/MessageQueue.h"
#include "platform/ui/Messages.h"
#include "platform/ui/WindowHandles.h"
#include "platform/ui/WindowObject.h"
#include "platform/ui/WindowPlacement.h"
#include "platform/ui/WindowProperties.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include <sys/socket.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
using Lock = std::unique_lock<std::mutex>;

// A connection that stays silent this long between frames is dropped.
constexpr auto kIdleLimit = std::chrono::seconds(30);
// Lookups are quick answers; a listener that takes longer is skipped.
constexpr DWORD kLookupTimeout = 2000;
// Showing and activating wait for the window's thread to take them.
constexpr DWORD kWindowCallTimeout = 5000;
// The largest block a data request may ask the other process for.
constexpr std::uint32_t kMaxDataCapacity = 16u << 20;

// The end a CBusTimeLimit of this thread sets, if any.
thread_local BusDeadline t_timeLimit;

// An empty result means no end at all: INFINITE on a thread without a CBusTimeLimit. With a limit
// the earlier end wins, so 5000 ms asked with 2 s left ends in 2 s.
BusDeadline DeadlineAfter(DWORD milliseconds)
{
    if (milliseconds == INFINITE)
        return t_timeLimit;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(milliseconds);
    return t_timeLimit ? std::min(end, *t_timeLimit) : end;
}

// A time limit in milliseconds, cut to the thread's CBusTimeLimit.
DWORD TimeoutWithin(DWORD milliseconds)
{
    if (!t_timeLimit)
        return milliseconds;
    // Rounded up, so that 0.3 ms left becomes 1 and not 0. The clamp turns a limit already passed
    // into 0 and keeps a distant one below INFINITE. INFINITE with 1500 ms left gives 1500.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*t_timeLimit - Clock::now()).count();
    const DWORD cut = static_cast<DWORD>(std::clamp<long long>(left, 0, 0x7FFFFFFE));
    return milliseconds == INFINITE ? cut : std::min(milliseconds, cut);
}

// ReplyResult reads the fields in this order. With a nonzero error it drops the result, so callers
// pass 0 there.
CBusFrame ReplyFrame(DWORD error, std::uint64_t result)
{
    return CBusWriter().U32(error).U64(result).Frame(EBusFrame::Reply);
}

// Window messages that carry pointers into the sender: their numbers mean
// nothing in another process.
bool CarriesPointers(UINT message)
{
    // WM_COPYDATA is not in the list, although it carries a pointer: BusSendMessage sends its
    // block along, and BusPostMessage refuses it by itself.
    switch (message) {
    case 0x0001: // WM_CREATE
    case 0x000C: // WM_SETTEXT
    case 0x000D: // WM_GETTEXT
    case 0x0024: // WM_GETMINMAXINFO
    case 0x002B: // WM_DRAWITEM
    case 0x002C: // WM_MEASUREITEM
    case 0x002D: // WM_DELETEITEM
    case 0x0039: // WM_COMPAREITEM
    case 0x0046: // WM_WINDOWPOSCHANGING
    case 0x0047: // WM_WINDOWPOSCHANGED
    case 0x004E: // WM_NOTIFY
    case 0x007C: // WM_STYLECHANGING
    case 0x007D: // WM_STYLECHANGED
    case 0x0081: // WM_NCCREATE
    case 0x0083: // WM_NCCALCSIZE
        return true;
    default:
        return false;
    }
}

// ---- the receiving side ----------------------------------------------------

struct CBusState {
    // Guards the fields below. It is not recursive, so it is let go before calling anything that
    // takes it again, such as WindowsOf.
    std::mutex lock;
    // While this is empty, requests are answered with ERROR_NOT_SUPPORTED.
    BusRequestHandler requestHandler;
    // 0 while nothing listens.
    pid_t listeningPid { 0 };     // the listener belongs to this process (not a fork's parent)
    fs::path socketPath;
    // Which process last said it owns a window.
    std::map<std::uint32_t, pid_t> owners;
};

CBusState& State()
{
    static CBusState state;
    return state;
}

// Removes the socket as the process ends normally; others remove the
// leftovers of processes that did not.
struct CSocketRemover {
    ~CSocketRemover()
    {
        std::lock_guard lock(State().lock);
        // A forked child inherits this state. Without the check its exit would remove the socket
        // its parent still listens on.
        if (State().listeningPid == getpid())
            unlink(State().socketPath.c_str());
        State().listeningPid = 0;
    }
};

// Taken from the connection once, in AcceptLoop, and not from what a frame says. It goes with the
// sent message, where GetBusSenderProcessId and GetBusSenderUserId find it.
struct CServedPeer {
    DWORD pid { 0 };
    DWORD uid { 0 };
};

CBusFrame ListWindowsFrame()
{
    // Held until the last window is written, since the list keeps plain pointers into the window
    // tables.
    std::lock_guard lock(WindowLock());
    CBusWriter out;
    // Collected first because the count goes ahead of the entries and must leave out the windows
    // being destroyed.
    std::vector<const CWindowObject*> windows;
    for (HWND hwnd : TopLevelWindows()) {
        const CWindowObject* window = FindLocalWindow(hwnd);
        if (window && !window->destroying)
            windows.push_back(window);
    }
    out.U32(static_cast<std::uint32_t>(windows.size()));
    for (const CWindowObject* window : windows) {
        out.U32(WindowHandleValue(window->hwnd)).U32(window->threadId).U32(window->style);
        out.Text(window->windowClass->name.Str()).Text(window->text.Str());
    }
    return out.Frame(EBusFrame::WindowList);
}

// Children and message-only windows count as unknown to other processes. The lock is gone on
// return, so the answer can be out of date at once; RunOnWindowThread looks the window up again.
bool IsLocalTopLevel(HWND hwnd)
{
    std::lock_guard lock(WindowLock());
    const CWindowObject* window = FindLocalWindow(hwnd);
    return window && !window->parent && !window->messageOnly;
}

// Hands the message to the window's thread as a sent message and waits for
// it to be handled there. A message taken before the time ran out is waited
// for to its end: it may point at data this frame owns.
CBusFrame RunOnWindowThread(std::shared_ptr<CSentMessage> sent, const CServedPeer& peer, DWORD timeout)
{
    Lock lock(WindowLock());
    const CWindowObject* window = FindLocalWindow(sent->hwnd);
    // The shared pointer keeps the queue alive through the wait, even if its thread ends
    // meanwhile.
    const std::shared_ptr<CMessageQueue> target = window ? FindThreadQueue(window->threadId) : nullptr;
    if (!target || !target->IsAlive())
        return ReplyFrame(ERROR_INVALID_WINDOW_HANDLE, 0);
    sent->sender = CurrentThreadQueue();
    sent->busSenderPid = peer.pid;
    sent->busSenderUid = peer.uid;
    target->QueueSent(sent);
    if (!WaitForReply(lock, *sent, SMTO_BLOCK, timeout)) {
        // Withdrawing works while the message is still queued. If it fails, the window's thread
        // has already taken the message, so the wait goes on without a limit. The asker is told
        // ERROR_TIMEOUT either way, even if the window did handle it.
        if (!target->WithdrawSent(sent))
            WaitForReply(lock, *sent, SMTO_BLOCK, INFINITE);
        return ReplyFrame(ERROR_TIMEOUT, 0);
    }
    return ReplyFrame(0, static_cast<std::uint64_t>(sent->result));
}

// The length is what the window claims and the size is what is really sent, so the two can differ.
CBusFrame DataAnswerFrame(DWORD error, std::uint64_t reply, std::uint32_t length, const BYTE* bytes, std::size_t size)
{
    return CBusWriter().U32(error).U64(reply).U32(length).Bytes(bytes, size).Frame(EBusFrame::DataAnswer);
}

// The window's thread gets the message with a block of its own process's
// memory: the capacity, then the payload. The block outlives the call even
// when the asker gives up first.
CBusFrame ServeDataRequest(HWND hwnd, UINT message, WPARAM command, std::uint32_t capacity,
    const std::vector<BYTE>& payload, const CServedPeer& peer, DWORD timeout)
{
    if (!IsLocalTopLevel(hwnd))
        return DataAnswerFrame(ERROR_INVALID_WINDOW_HANDLE, 0, 0, nullptr, 0);
    // The sum is made in size_t, so that it cannot wrap in 32 bits. A capacity of 64 gives a block
    // of 68 bytes, all zero past the first four.
    auto block = std::make_shared<std::vector<BYTE>>(std::size_t { capacity } + 4, BYTE { 0 });
    std::memcpy(block->data(), &capacity, 4);
    // Fits because Serve has refused a payload larger than the capacity.
    std::copy(payload.begin(), payload.end(), block->begin() + 4);
    auto sent = std::make_shared<CSentMessage>();
    sent->hwnd = hwnd;
    // The lambda holds its own share of the block, so the memory lasts as long as the message
    // does.
    sent->call = [hwnd, message, command, block] {
        return SendMessageW(hwnd, message, command, reinterpret_cast<LPARAM>(block->data()));
    };
    const CBusFrame reply = RunOnWindowThread(sent, peer, timeout);
    CBusReader in(reply.payload);
    const auto error = in.U32();
    const auto result = in.U64();
    // The result is read after the error, so a result present means that the error below can be
    // read too.
    if (!result)
        return DataAnswerFrame(ERROR_INVALID_DATA, 0, 0, nullptr, 0);
    if (*error)
        return DataAnswerFrame(*error, 0, 0, nullptr, 0);
    // A window that did not answer has left nothing to read.
    if (*result == 0)
        return DataAnswerFrame(0, 0, 0, nullptr, 0);
    // The window overwrites the capacity with its length. With a capacity of 64, a length of 10
    // sends 10 bytes, and a length of 200 sends 64 bytes with 200 as the length. A window that
    // leaves the number alone gets the whole block sent.
    std::uint32_t length = 0;
    std::memcpy(&length, block->data(), 4);
    // The asker checks the length; the bytes never run past the block.
    return DataAnswerFrame(0, *result, length, block->data() + 4, std::min(length, capacity));
}

// A property of one of our top-level windows, or its last active popup:
// answered from the window tables, with no need of the window's thread.
std::optional<CBusFrame> ServeWindowQuery(const CBusFrame& frame);

// No value means a malformed frame, and ServeConnection then drops the connection. A failure that
// the asker should hear about goes back as a frame with an error code, which keeps the connection
// open.
std::optional<CBusFrame> Serve(const CBusFrame& frame, const CServedPeer& peer)
{
    // The cases read their fields first and check afterwards. A field may be empty until Done()
    // has held, so none may be dereferenced before that.
    CBusReader in(frame.payload);
    switch (frame.type) {
    case EBusFrame::ListWindows:
        if (!in.Done())
            return std::nullopt;
        return ListWindowsFrame();
    case EBusFrame::Post: {
        const auto hwnd = in.U32();
        const auto message = in.U32();
        const auto wParam = in.U64();
        const auto lParam = in.U64();
        if (!in.Done())
            return std::nullopt;
        std::vector<HWND> targets;
        // The handles are copied out so that WindowLock() is free again when the posting starts.
        if (WindowHandleFromValue(*hwnd) == HWND_BROADCAST) {
            std::lock_guard lock(WindowLock());
            targets = TopLevelWindows();
        } else if (IsLocalTopLevel(WindowHandleFromValue(*hwnd))) {
            targets.push_back(WindowHandleFromValue(*hwnd));
        } else {
            return ReplyFrame(ERROR_INVALID_WINDOW_HANDLE, 0);
        }
        // One window that fails does not stop the others. The last error is the one reported, and
        // a broadcast that finds no window succeeds.
        DWORD error = 0;
        for (HWND target : targets) {
            if (!PostMessageW(target, *message, static_cast<WPARAM>(*wParam), static_cast<LPARAM>(*lParam)))
                error = GetLastError();
        }
        return ReplyFrame(error, 0);
    }
    case EBusFrame::Send: {
        const auto hwnd = in.U32();
        const auto message = in.U32();
        const auto wParam = in.U64();
        const auto lParam = in.U64();
        const auto timeout = in.U32();
        const auto hasCopy = in.U32();
        const auto dwData = in.U64();
        const auto bytes = in.Bytes();
        // Bytes without the flag have no meaning, so such a frame is refused rather than half
        // used.
        if (!in.Done() || (*hasCopy == 0 && !bytes->empty()))
            return std::nullopt;
        if (!IsLocalTopLevel(WindowHandleFromValue(*hwnd)))
            return ReplyFrame(ERROR_INVALID_WINDOW_HANDLE, 0);
        // The receiver's own copy of the block, alive until the call is over.
        std::vector<BYTE> block = *bytes;
        // This structure and the block are locals that the message points at. They stay valid
        // because RunOnWindowThread does not return while the window's thread still has the
        // message.
        COPYDATASTRUCT copy { static_cast<ULONG_PTR>(*dwData), static_cast<DWORD>(block.size()),
            block.empty() ? nullptr : block.data() };
        auto sent = std::make_shared<CSentMessage>();
        sent->hwnd = WindowHandleFromValue(*hwnd);
        sent->message = *message;
        sent->wParam = static_cast<WPARAM>(*wParam);
        // A pointer from the sender would mean nothing here, so with a block lParam becomes the
        // address of the local structure.
        sent->lParam = *hasCopy ? reinterpret_cast<LPARAM>(&copy) : static_cast<LPARAM>(*lParam);
        return RunOnWindowThread(std::move(sent), peer, *timeout);
    }
    case EBusFrame::ShowWindow:
    case EBusFrame::SetForeground: {
        const auto hwnd = in.U32();
        // A SetForeground frame has no command. The 0 stands in for it and is not read.
        const auto command = frame.type == EBusFrame::ShowWindow ? in.U32() : std::optional<std::uint32_t>(0);
        if (!in.Done())
            return std::nullopt;
        const HWND target = WindowHandleFromValue(*hwnd);
        if (!IsLocalTopLevel(target))
            return ReplyFrame(ERROR_INVALID_WINDOW_HANDLE, 0);
        auto sent = std::make_shared<CSentMessage>();
        sent->hwnd = target;
        if (frame.type == EBusFrame::ShowWindow) {
            const int show = static_cast<int>(*command);
            sent->call = [target, show] { return static_cast<LRESULT>(ShowWindow(target, show)); };
        } else {
            sent->call = [target] { return static_cast<LRESULT>(SetForegroundWindow(target)); };
        }
        // The asker gives up after kWindowCallTimeout, but this thread waits on, so the call can
        // still take effect after the asker has been told that it failed.
        return RunOnWindowThread(std::move(sent), peer, INFINITE);
    }
    case EBusFrame::Request: {
        const auto command = in.U32();
        const auto bytes = in.Bytes();
        if (!in.Done())
            return std::nullopt;
        BusRequestHandler handler;
        {
            // The handler is copied and the lock released before the call, so that the handler may
            // itself use the bus or set another handler without a deadlock.
            std::lock_guard lock(State().lock);
            handler = State().requestHandler;
        }
        // Runs on the thread of this connection. Two connections can be in the handler at once, so
        // it has to do its own locking.
        const CBusAnswer answer = handler ? handler(*command, *bytes, peer.pid) : CBusAnswer { ERROR_NOT_SUPPORTED, {} };
        // The 8 bytes leave room for what goes with the block, the error code among it. The empty
        // block keeps the frame in the shape that BusRequest reads.
        if (answer.bytes.size() > kMaxBusPayload - 8)
            return CBusWriter().U32(ERROR_NOT_ENOUGH_MEMORY).Bytes(nullptr, 0).Frame(EBusFrame::Response);
        return CBusWriter().U32(answer.error).Bytes(answer.bytes.data(), answer.bytes.size()).Frame(
            EBusFrame::Response);
    }
    case EBusFrame::GetProp:
    case EBusFrame::LastActivePopup:
        return ServeWindowQuery(frame);
    case EBusFrame::DataRequest: {
        const auto hwnd = in.U32();
        const auto message = in.U32();
        const auto command = in.U64();
        const auto capacity = in.U32();
        const auto timeout = in.U32();
        const auto payload = in.Bytes();
        // Checked before anything is allocated: the limit is 16 << 20, or 16777216 bytes.
        // ServeDataRequest relies on the payload fitting the capacity when it copies.
        if (!in.Done() || *capacity > kMaxDataCapacity || payload->size() > *capacity)
            return std::nullopt;
        return ServeDataRequest(WindowHandleFromValue(*hwnd), *message, static_cast<WPARAM>(*command), *capacity,
            *payload, peer, *timeout);
    }
    default:
        // Answers are not questions: a peer that sends one is confused.
        return std::nullopt;
    }
}

void ServeConnection(CBusSocket socket, CServedPeer peer)
{
    // The time starts anew for each frame, and what Serve takes does not count against it. Our own
    // askers send one frame and hang up, which ends the loop here.
    while (const std::optional<CBusFrame> frame = socket.Read(Clock::now() + kIdleLimit)) {
        const std::optional<CBusFrame> answer = Serve(*frame, peer);
        if (!answer || !socket.Write(*answer, Clock::now() + kIdleLimit))
            return;
    }
}

void AcceptLoop(CBusSocket listener)
{
    for (;;) {
        // SOCK_CLOEXEC keeps the connection from passing to programs this process starts.
        CBusSocket connection(accept4(listener.Fd(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!connection) {
            // These errors concern one connection, or a lack of descriptors that can pass, so the
            // listener stays up. Other errors end the loop, and with it the listening.
            if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE)
                continue;
            return;
        }
        const std::optional<CBusPeer> peer = BusPeerOf(connection.Fd());
        // Another user's process gets nothing, not even an answer.
        if (!peer || peer->uid != geteuid())
            continue;
        const CServedPeer served { static_cast<DWORD>(peer->pid), static_cast<DWORD>(peer->uid) };
        // With a thread per connection, a window that is slow to answer holds up its own asker and
        // not the others.
        std::thread(ServeConnection, std::move(connection), served).detach();
    }
}

// ---- the asking side -------------------------------------------------------

// One question and its answer on a fresh connection.
std::optional<CBusFrame> Ask(pid_t pid, const CBusFrame& question, EBusFrame answerType, DWORD timeout)
{
    const std::optional<fs::path> folder = BusFolder();
    if (!folder)
        return std::nullopt;
    // Set once for connecting, writing and reading together: of 2000 ms, a connect that takes 500
    // leaves 1500 for the rest. Failures return no value without setting the last error, which is
    // left to the callers.
    const BusDeadline deadline = DeadlineAfter(timeout);
    CBusSocket socket = BusConnect(*folder, pid, deadline);
    if (!socket || !socket.Write(question, deadline))
        return std::nullopt;
    std::optional<CBusFrame> answer = socket.Read(deadline);
    if (!answer || answer->type != answerType)
        return std::nullopt;
    return answer;
}

std::optional<std::vector<CBusWindow>> WindowsOf(pid_t pid)
{
    const std::optional<CBusFrame> answer =
        Ask(pid, CBusWriter().Frame(EBusFrame::ListWindows), EBusFrame::WindowList, kLookupTimeout);
    if (!answer)
        return std::nullopt;
    CBusReader in(answer->payload);
    const std::optional<std::uint32_t> count = in.U32();
    std::vector<CBusWindow> windows;
    // The count comes from the other process. An entry takes more than one byte, so a true count
    // stays below the payload's size, and a false one cannot keep the loop going.
    for (std::uint32_t i = 0; count && i < *count && i < answer->payload.size(); ++i) {
        const auto hwnd = in.U32();
        const auto thread = in.U32();
        const auto style = in.U32();
        auto className = in.Text();
        auto title = in.Text();
        // The title is the last field of an entry, so having it means that the fields before it
        // were read as well.
        if (!title)
            return std::nullopt;
        windows.push_back(CBusWindow { WindowHandleFromValue(*hwnd), static_cast<DWORD>(pid), *thread, *style,
            std::move(*className), std::move(*title) });
    }
    if (!in.Done())
        return std::nullopt;
    // Recorded once the whole list has proved well formed, so a broken answer leaves no owners
    // behind. BusFindWindow can then go straight to this process.
    std::lock_guard lock(State().lock);
    for (const CBusWindow& window : windows)
        State().owners[WindowHandleValue(window.hwnd)] = pid;
    return windows;
}

std::vector<pid_t> OtherListeners()
{
    std::vector<pid_t> pids;
    if (const std::optional<fs::path> folder = BusFolder())
        pids = BusListenerPids(*folder);
    std::erase(pids, getpid());
    // Makes the order of asking independent of how the folder is listed. If two processes claimed
    // one handle, a full search would find the lower process id first.
    std::sort(pids.begin(), pids.end());
    return pids;
}

std::optional<CBusFrame> AskOwner(HWND hwnd, const CBusFrame& question, EBusFrame answerType, DWORD timeout)
{
    // The lookup comes on top of the timeout, which covers the question alone. It can take up to
    // kLookupTimeout for each process asked, unless a CBusTimeLimit cuts it.
    const std::optional<CBusWindow> window = BusFindWindow(hwnd);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return std::nullopt;
    }
    std::optional<CBusFrame> answer = Ask(static_cast<pid_t>(window->processId), question, answerType, timeout);
    // A silent or vanished owner is reported like a window that does not exist, whatever the cause
    // was.
    if (!answer)
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return answer;
}

// The error and result of a Reply frame.
std::optional<LRESULT> ReplyResult(const std::optional<CBusFrame>& answer)
{
    // The last error stays as AskOwner set it. An empty result means failure, while a result of 0
    // is a valid answer.
    if (!answer)
        return std::nullopt;
    CBusReader in(answer->payload);
    const auto error = in.U32();
    const auto result = in.U64();
    if (!in.Done()) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return std::nullopt;
    }
    if (*error) {
        SetLastError(*error);
        return std::nullopt;
    }
    return static_cast<LRESULT>(*result);
}

// What the reader thread of a send brings back.
struct CPendingSend {
    // Is not queued to any window. It gives WaitForReply something to wait on until the reader
    // thread marks it as replied.
    CSentMessage sent;
    std::optional<CBusFrame> answer;
};

} // namespace

CBusTimeLimit::CBusTimeLimit(Clock::time_point end)
    : m_previous(t_timeLimit)
{
    // A nested limit can shorten the time but not extend it: 5 s inside a limit with 1 s left
    // stays at 1 s.
    t_timeLimit = m_previous ? std::min(*m_previous, end) : end;
}

// Puts the outer limit back, so nested limits must end in reverse order and on the thread that
// made them.
CBusTimeLimit::~CBusTimeLimit() { t_timeLimit = m_previous; }

DWORD GetBusSenderProcessId()
{
    std::lock_guard lock(WindowLock());
    const auto& handling = CurrentThreadQueue()->handling;
    // The last entry is the innermost message being handled, so the answer holds during that
    // handling. Posted messages bring no sender with them, since Serve passes them on without the
    // peer.
    return handling.empty() ? 0 : handling.back()->busSenderPid;
}

DWORD GetBusSenderUserId()
{
    std::lock_guard lock(WindowLock());
    const auto& handling = CurrentThreadQueue()->handling;
    // 0 is also the user id of root, so the process id is the one that tells whether there is a
    // sender.
    return handling.empty() ? 0 : handling.back()->busSenderUid;
}

void SetBusRequestHandler(BusRequestHandler handler)
{
    std::lock_guard lock(State().lock);
    // Calls already running keep their copy of the old handler, so it may still be at work after
    // this returns.
    State().requestHandler = std::move(handler);
}

std::optional<CBusAnswer> BusRequest(DWORD processId, DWORD command, const std::vector<BYTE>& bytes, DWORD timeout)
{
    if (bytes.size() > kMaxBusPayload - 8) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return std::nullopt;
    }
    const std::optional<CBusFrame> answer = Ask(static_cast<pid_t>(processId),
        CBusWriter().U32(command).Bytes(bytes.data(), bytes.size()).Frame(EBusFrame::Request), EBusFrame::Response,
        timeout);
    // Any failure to get an answer counts as a timeout, even when nobody listens. An error from
    // the handler itself comes back inside the answer and leaves the last error alone.
    if (!answer) {
        SetLastError(ERROR_TIMEOUT);
        return std::nullopt;
    }
    CBusReader in(answer->payload);
    const auto error = in.U32();
    auto out = in.Bytes();
    if (!in.Done()) {
        SetLastError(ERROR_INVALID_DATA);
        return std::nullopt;
    }
    return CBusAnswer { *error, std::move(*out) };
}

std::optional<CBusDataAnswer> BusDataRequest(HWND hwnd, UINT message, WPARAM command, DWORD capacity,
    const std::vector<BYTE>& payload, DWORD timeout)
{
    // The receiver makes the same checks but would drop the connection without a word, so they are
    // made here to give a clear error.
    if (capacity > kMaxDataCapacity || payload.size() > capacity) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return std::nullopt;
    }
    const BusDeadline deadline = DeadlineAfter(timeout);
    pid_t pid = getpid();
    // BusFindWindow searches other processes, so our own windows are recognized here. The question
    // still goes through our own socket, which needs BusStartListening to have run.
    if (!IsLocalTopLevel(hwnd)) {
        const std::optional<CBusWindow> window = BusFindWindow(hwnd);
        if (!window) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return std::nullopt;
        }
        pid = static_cast<pid_t>(window->processId);
    }
    // What the lookup took counts against the time.
    DWORD left = INFINITE;
    if (deadline) {
        const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
        if (rest <= 0) {
            SetLastError(ERROR_TIMEOUT);
            return std::nullopt;
        }
        // Of 3000 ms, a lookup that took 800 leaves 2200. That number limits both the wait here
        // and the wait of the window's process.
        left = static_cast<DWORD>(rest);
    }
    const std::optional<CBusFrame> answer = Ask(pid,
        CBusWriter()
            .U32(WindowHandleValue(hwnd))
            .U32(message)
            .U64(static_cast<std::uint64_t>(command))
            .U32(capacity)
            .U32(left)
            .Bytes(payload.data(), payload.size())
            .Frame(EBusFrame::DataRequest),
        EBusFrame::DataAnswer, left);
    if (!answer) {
        SetLastError(ERROR_TIMEOUT);
        return std::nullopt;
    }
    CBusReader in(answer->payload);
    const auto error = in.U32();
    const auto reply = in.U64();
    const auto length = in.U32();
    auto bytes = in.Bytes();
    if (!in.Done() || bytes->size() > capacity) {
        SetLastError(ERROR_INVALID_DATA);
        return std::nullopt;
    }
    if (*error) {
        SetLastError(*error);
        return std::nullopt;
    }
    // The length is passed on as the window gave it and may exceed the bytes, so the caller must
    // compare the two before reading.
    return CBusDataAnswer { static_cast<LRESULT>(*reply), *length, std::move(*bytes) };
}

void BusStartListening()
{
    CBusState& state = State();
    // Made after the state, so that it goes first at exit.
    static CSocketRemover remover;
    std::lock_guard lock(state.lock);
    // A second call does nothing. In a forked child the process id differs, so the child opens a
    // socket of its own; the parent's accept thread does not exist there.
    if (state.listeningPid == getpid())
        return;
    const std::optional<fs::path> folder = BusFolder();
    if (!folder)
        return;
    const fs::path path = BusSocketPath(*folder, getpid());
    CBusSocket listener = BusListen(path);
    if (!listener)
        return;
    // Set after the socket is open, so a call that failed can be repeated later.
    state.listeningPid = getpid();
    state.socketPath = path;
    state.owners.clear();
    std::thread(AcceptLoop, std::move(listener)).detach();
}

std::vector<CBusWindow> BusForeignWindows()
{
    std::vector<CBusWindow> all;
    // Asked one after another. A process that does not answer in time is left out without an
    // error, so the list can be incomplete.
    for (pid_t pid : OtherListeners()) {
        if (std::optional<std::vector<CBusWindow>> windows = WindowsOf(pid))
            all.insert(all.end(), windows->begin(), windows->end());
    }
    return all;
}

std::optional<CBusWindow> BusFindWindow(HWND hwnd)
{
    if (!hwnd || hwnd == HWND_BROADCAST)
        return std::nullopt;
    const auto find = [hwnd](const std::vector<CBusWindow>& windows) -> std::optional<CBusWindow> {
        const auto it = std::find_if(windows.begin(), windows.end(), [&](const CBusWindow& w) { return w.hwnd == hwnd; });
        return it == windows.end() ? std::nullopt : std::optional(*it);
    };
    pid_t cached = 0;
    {
        std::lock_guard lock(State().lock);
        const auto it = State().owners.find(WindowHandleValue(hwnd));
        if (it != State().owners.end()) {
            cached = it->second;
            // Removed before asking, so that an owner that has died or lost the window does not
            // stay cached. If it still has the window, WindowsOf puts the entry back.
            State().owners.erase(it);
        }
    }
    if (cached && cached != getpid()) {
        if (const std::optional<std::vector<CBusWindow>> windows = WindowsOf(cached)) {
            if (std::optional<CBusWindow> found = find(*windows))
                return found;
        }
    }
    return find(BusForeignWindows());
}

BOOL BusPostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // A post returns without waiting for the window, so nothing would keep a WM_COPYDATA block
    // alive until it is read.
    if (CarriesPointers(message) || message == WM_COPYDATA) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const CBusFrame question = CBusWriter()
                                   .U32(WindowHandleValue(hwnd))
                                   .U32(message)
                                   .U64(static_cast<std::uint64_t>(wParam))
                                   .U64(static_cast<std::uint64_t>(lParam))
                                   .Frame(EBusFrame::Post);
    if (hwnd == HWND_BROADCAST) {
        // The answers are waited for but ignored, so a broadcast reports success whoever took it.
        // Our own windows are not reached from here.
        for (pid_t pid : OtherListeners())
            Ask(pid, question, EBusFrame::Reply, kLookupTimeout);
        return TRUE;
    }
    // Tests whether there is a result, not its value: a post that went well is answered with 0.
    return ReplyResult(AskOwner(hwnd, question, EBusFrame::Reply, kLookupTimeout)) ? TRUE : FALSE;
}

std::optional<LRESULT> BusSendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT flags,
    DWORD timeout)
{
    if (CarriesPointers(message)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return std::nullopt;
    }
    const COPYDATASTRUCT* copy = nullptr;
    if (message == WM_COPYDATA) {
        copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        // The other fields take 4 + 4 + 8 + 8 + 4 + 4 + 8 = 40 bytes, within the 64 set aside.
        if (!copy || (copy->cbData && !copy->lpData) || copy->cbData > kMaxBusPayload - 64) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return std::nullopt;
        }
    }
    const std::optional<CBusWindow> window = BusFindWindow(hwnd);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return std::nullopt;
    }
    const std::optional<fs::path> folder = BusFolder();
    // Cut here because the receiver gets the number in the frame and cannot know this thread's
    // limit. The lookup above is not counted in the timeout.
    timeout = TimeoutWithin(timeout);
    const BusDeadline deadline = DeadlineAfter(timeout);
    CBusSocket socket = folder ? BusConnect(*folder, static_cast<pid_t>(window->processId), deadline) : CBusSocket();
    CBusWriter out;
    out.U32(WindowHandleValue(hwnd)).U32(message).U64(static_cast<std::uint64_t>(wParam));
    out.U64(copy ? 0 : static_cast<std::uint64_t>(lParam)).U32(timeout).U32(copy ? 1 : 0);
    out.U64(copy ? copy->dwData : 0).Bytes(copy ? copy->lpData : nullptr, copy ? copy->cbData : 0);
    if (!socket || !socket.Write(out.Frame(EBusFrame::Send), deadline)) {
        SetLastError(socket ? ERROR_TIMEOUT : ERROR_INVALID_WINDOW_HANDLE);
        return std::nullopt;
    }

    // The answer is read on a helper thread, so that this one can go on
    // handling what is sent to it, as any sender waiting on another thread.
    CPendingSend pending;
    {
        std::lock_guard lock(WindowLock());
        pending.sent.sender = CurrentThreadQueue();
    }
    // Uses locals of this function by reference, so it must be joined on every path from here on.
    // The read has no deadline of its own: an answer, a hang-up or the Shutdown below ends it.
    std::thread reader([&] {
        std::optional<CBusFrame> answer = socket.Read(std::nullopt);
        std::lock_guard lock(WindowLock());
        pending.answer = std::move(answer);
        // Wakes the waiting thread after a failed read too. The 0 is not used, as the true result
        // is in the answer, stored under the same lock just before.
        ReplyToSender(pending.sent, 0);
    });
    bool answered = false;
    {
        // The scope frees the lock before the join. The reader needs it to finish, so joining with
        // it held would hang both threads.
        Lock lock(WindowLock());
        answered = WaitForReply(lock, pending.sent, flags, timeout);
    }
    // Must come before the join: after a timeout the reader may still be blocked in Read, and this
    // makes it return.
    socket.Shutdown();
    reader.join();
    // An answer that comes in after the wait ended is dropped, and the window may still handle the
    // message.
    if (!answered) {
        SetLastError(ERROR_TIMEOUT);
        return std::nullopt;
    }
    if (!pending.answer || pending.answer->type != EBusFrame::Reply) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return std::nullopt;
    }
    return ReplyResult(pending.answer);
}

std::optional<BOOL> BusShowWindow(HWND hwnd, int command)
{
    const CBusFrame question = CBusWriter()
                                   .U32(WindowHandleValue(hwnd))
                                   .U32(static_cast<std::uint32_t>(command))
                                   .Frame(EBusFrame::ShowWindow);
    const std::optional<LRESULT> result = ReplyResult(AskOwner(hwnd, question, EBusFrame::Reply, kWindowCallTimeout));
    // No value means that the window could not be reached. FALSE is an answer from ShowWindow
    // itself, which returns whether the window was visible before.
    return result ? std::optional<BOOL>(*result ? TRUE : FALSE) : std::nullopt;
}

BOOL BusSetForegroundWindow(HWND hwnd)
{
    const CBusFrame question = CBusWriter().U32(WindowHandleValue(hwnd)).Frame(EBusFrame::SetForeground);
    const std::optional<LRESULT> result = ReplyResult(AskOwner(hwnd, question, EBusFrame::Reply, kWindowCallTimeout));
    // FALSE covers both an unreachable window and a refusal by its process; the last error is set
    // here for the first.
    return result && *result ? TRUE : FALSE;
}

namespace {

std::optional<CBusFrame> ServeWindowQuery(const CBusFrame& frame)
{
    CBusReader in(frame.payload);
    const auto hwnd = in.U32();
    if (frame.type == EBusFrame::LastActivePopup) {
        if (!in.Done())
            return std::nullopt;
        const HWND target = WindowHandleFromValue(*hwnd);
        if (!IsLocalTopLevel(target))
            return ReplyFrame(ERROR_INVALID_WINDOW_HANDLE, 0);
        return ReplyFrame(0, WindowHandleValue(GetLastActivePopup(target)));
    }
    const auto atom = in.U32();
    const auto name = in.Text();
    // Exactly one of atom and name must be given. Atom 0 with an empty name compares true with
    // true and is refused; atom 5 with an empty name passes. An atom has 16 bits, hence the upper
    // bound.
    if (!in.Done() || *atom > 0xFFFF || (*atom == 0) == name->empty())
        return std::nullopt;
    const HWND target = WindowHandleFromValue(*hwnd);
    if (!IsLocalTopLevel(target))
        return ReplyFrame(ERROR_INVALID_WINDOW_HANDLE, 0);
    // Kept in a local because the key may point into it until GetPropW returns.
    const CString text(*name);
    const LPCWSTR key = *atom != 0 ? MAKEINTATOM(static_cast<ATOM>(*atom)) : text.GetString();
    return ReplyFrame(0, static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(GetPropW(target, key))));
}

} // namespace

std::optional<HANDLE> BusGetProp(HWND hwnd, LPCWSTR name)
{
    CBusWriter out;
    out.U32(WindowHandleValue(hwnd));
    // An integer atom is a small number in place of a pointer. It has to travel as a number, since
    // reading it as text would follow an invalid address.
    if (IsIntAtom(name))
        out.U32(static_cast<std::uint32_t>(reinterpret_cast<ULONG_PTR>(name))).Text(u"");
    else
        out.U32(0).Text(name);
    const std::optional<LRESULT> result =
        ReplyResult(AskOwner(hwnd, out.Frame(EBusFrame::GetProp), EBusFrame::Reply, kLookupTimeout));
    if (!result)
        return std::nullopt;
    // A null handle means that the window lacks the property; an empty optional means that nobody
    // could be asked.
    return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(*result));
}

std::optional<HWND> BusGetLastActivePopup(HWND hwnd)
{
    const CBusFrame question = CBusWriter().U32(WindowHandleValue(hwnd)).Frame(EBusFrame::LastActivePopup);
    const std::optional<LRESULT> result = ReplyResult(AskOwner(hwnd, question, EBusFrame::Reply, kLookupTimeout));
    if (!result)
        return std::nullopt;
    // Nothing is lost in the cast, since the other side sent a 32-bit handle value widened to 64
    // bits.
    return WindowHandleFromValue(static_cast<std::uint32_t>(*result));
}
