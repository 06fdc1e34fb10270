// kavel_peer: the editor's end of the disc tool's editor link, for tests and
// demonstrations. It serves the pipe "\\.\pipe\plattwin_mc" (one client at a
// time), answers through the shared block "plattwin_commem" under the mutex
// "plattwin_commem_mutex", takes its script from standard input (one command
// a line) and reports on standard output (one line per event). The command
// set and the report lines are described in docs/peer-editor.md.
//
// Three threads: the main thread reads the script, the pipe thread accepts
// clients and reads their packets, the answer thread sends the answers in
// request order (so a delayed answer holds back the ones behind it, as a busy
// editor would). The pipe thread's blocking calls are ended with CancelIoEx
// whenever the script wants it to stop, hang or drop its client.

#include "peers/kavel/EditorWindow.h"
#include "peers/kavel/PeerHex.h"
#include "peers/kavel/PeerWords.h"
#include "platform/base/TextConv.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"
#include "platform/kernel/FileMapping.h"
#include "platform/kernel/Files.h"
#include "platform/kernel/Handles.h"
#include "platform/kernel/Mutexes.h"
#include "platform/kernel/Pipes.h"
#include "platform/kernel/Waits.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr LPCWSTR kPipeName = u"\\\\.\\pipe\\plattwin_mc";
constexpr LPCWSTR kBlockName = u"plattwin_commem";
constexpr LPCWSTR kMutexName = u"plattwin_commem_mutex";
// 12582912 bytes. Write refuses anything longer, and the `frames picture` command refuses a
// picture that would not fit behind its 16-byte header.
constexpr DWORD kBlockSize = 0xC00000;

// Stored low byte first, as 34 12. Packets carry it in 2 bytes; the records in the shared block
// carry it in 4, as 34 12 00 00.
constexpr WORD kMagic = 0x1234;
// Magic (2 bytes), length of the whole packet (2 bytes), type (4 bytes).
constexpr std::size_t kHeaderSize = 8;
// The disc tool's longest packet is 620 bytes; anything far beyond is noise
// and would only make the reader wait for bytes that never come.
constexpr std::size_t kLongestPacket = 4096;
// The disc tool holds the block's mutex only while it copies; a longer wait
// means something is stuck, and the script hears about it.
constexpr DWORD kMutexWaitMs = 5000;

constexpr DWORD kFrameRequest = 1;
constexpr DWORD kExport = 2;
constexpr DWORD kRunExports = 3;
// Sent by the peer, like type 8; neither is in the request table, so a client that sends one gets
// it reported and nothing more.
constexpr DWORD kEventPacket = 4;
constexpr DWORD kCommand = 5;
constexpr DWORD kClosing = 6;
constexpr DWORD kContentList = 7;
constexpr DWORD kChapterChanges = 8;
constexpr DWORD kShowTimelineFrame = 9;
constexpr DWORD kAskTimelineFrame = 10;
constexpr DWORD kLoadResume = 11;
constexpr DWORD kStoreResume = 12;
constexpr DWORD kProjectInfo = 13;

// These codes travel inside a type-4 packet and are separate from the packet types, though most
// equal the type of the request they answer.
constexpr LONG kEventFrame = 1;
constexpr LONG kEventExportsDone = 3;
constexpr LONG kEventExportProgress = 4;
constexpr LONG kEventContentList = 7;
constexpr LONG kEventTimelineFrame = 10;
constexpr LONG kEventResumeReady = 11;
constexpr LONG kEventResumeTaken = 12;
constexpr LONG kEventProjectInfo = 13;

// The frame, timeline and export payloads begin with an ID of this size; events about them send it
// back, so the client can match answer and request.
constexpr std::size_t kIdSize = 16;

// The payload size of every request the disc tool sends.
struct CRequestShape {
    DWORD type;
    std::size_t payload;
};
constexpr CRequestShape kRequestShapes[] = {
    { kFrameRequest, 532 },
    { kExport, 612 },
    { kRunExports, 4 },
    { kCommand, 4 },
    { kClosing, 0 },
    { kContentList, 0 },
    { kShowTimelineFrame, 20 },
    { kAskTimelineFrame, 16 },
    { kLoadResume, 0 },
    { kStoreResume, 0 },
    { kProjectInfo, 0 },
};

// Nullopt means an unknown type, which is not the same as 0, a known request without payload.
std::optional<std::size_t> PayloadSizeOf(DWORD type)
{
    for (const CRequestShape& shape : kRequestShapes)
        if (shape.type == type)
            return shape.payload;
    return std::nullopt;
}

// The remaining known requests get no reply: an export waits in a queue for the next run, and the
// others are just reported.
bool HasAnswer(DWORD type)
{
    switch (type) {
    case kFrameRequest:
    case kRunExports:
    case kContentList:
    case kAskTimelineFrame:
    case kLoadResume:
    case kStoreResume:
    case kProjectInfo:
        return true;
    default:
        return false;
    }
}

// ---- report lines --------------------------------------------------------

std::mutex g_reportLock;

void Report(std::string_view line)
{
    // Keeps lines from different threads whole. It is also taken while the peer's own lock is
    // held; since nothing here takes a further lock, that order cannot deadlock.
    std::lock_guard lock(g_reportLock);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    // Output into a pipe is buffered in blocks, so without the flush a waiting test would not see
    // the line.
    std::fflush(stdout);
}

// ---- little-endian records -----------------------------------------------

void PutU32(std::vector<BYTE>& out, DWORD value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<BYTE>(value >> (8 * i)));
}

// Each byte is widened before the shift, so a top byte of 0x80 or more does not run into the sign
// bit of an int.
DWORD GetU32(const BYTE* at)
{
    return static_cast<DWORD>(at[0]) | static_cast<DWORD>(at[1]) << 8 | static_cast<DWORD>(at[2]) << 16
        | static_cast<DWORD>(at[3]) << 24;
}

WORD GetU16(const BYTE* at) { return static_cast<WORD>(at[0] | at[1] << 8); }

// The zero byte ends the text for the reader, as no length is stored.
void PutText(std::vector<BYTE>& out, std::string_view text)
{
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}

void PutWideText(std::vector<BYTE>& out, std::u16string_view text)
{
    // Low byte first, then a two-byte zero as terminator; a zero byte inside a unit does not end
    // the text.
    for (char16_t unit : text) {
        out.push_back(static_cast<BYTE>(unit));
        out.push_back(static_cast<BYTE>(unit >> 8));
    }
    out.push_back(0);
    out.push_back(0);
}

std::vector<BYTE> MakePacket(DWORD type, std::span<const BYTE> payload)
{
    // The length counts the header and is stored in 16 bits, so a payload must not exceed 65527
    // bytes. An event has 32 payload bytes, so its header reads 34 12 28 00 04 00 00 00.
    const std::size_t total = kHeaderSize + payload.size();
    std::vector<BYTE> packet { static_cast<BYTE>(kMagic), static_cast<BYTE>(kMagic >> 8), static_cast<BYTE>(total),
        static_cast<BYTE>(total >> 8) };
    PutU32(packet, type);
    packet.insert(packet.end(), payload.begin(), payload.end());
    return packet;
}

// An event: content ID (or zeros), the code, and three values.
std::vector<BYTE> MakeEvent(std::span<const BYTE> id, LONG code, LONG first, LONG second, LONG third)
{
    // Starts from 16 zeros, so an empty ID gives a zero ID. In the whole packet the ID is at 8,
    // the code at 24 and the three values at 28, 32 and 36.
    std::vector<BYTE> payload(kIdSize, 0);
    std::copy_n(id.begin(), std::min(id.size(), kIdSize), payload.begin());
    for (LONG value : { code, first, second, third })
        PutU32(payload, static_cast<DWORD>(value));
    return MakePacket(kEventPacket, payload);
}

// ---- owned kernel objects --------------------------------------------------

class COwnedHandle {
public:
    COwnedHandle() = default;
    explicit COwnedHandle(HANDLE handle)
        : m_handle(handle)
    {
    }
    ~COwnedHandle()
    {
        if (IsValid())
            CloseHandle(m_handle);
    }
    // A copy would close the same handle a second time.
    COwnedHandle(const COwnedHandle&) = delete;
    COwnedHandle& operator=(const COwnedHandle&) = delete;

    HANDLE Get() const { return m_handle; }
    // Tests for both failure values: creating a mapping or mutex gives null, creating a pipe gives
    // INVALID_HANDLE_VALUE.
    bool IsValid() const { return m_handle != nullptr && m_handle != INVALID_HANDLE_VALUE; }

private:
    HANDLE m_handle { nullptr };
};

class CMappedView {
public:
    CMappedView() = default;
    explicit CMappedView(LPVOID view)
        : m_view(view)
    {
    }
    ~CMappedView()
    {
        // A failed mapping leaves null here, and there is nothing to unmap.
        if (m_view)
            UnmapViewOfFile(m_view);
    }
    CMappedView(const CMappedView&) = delete;
    CMappedView& operator=(const CMappedView&) = delete;

    BYTE* Get() const { return static_cast<BYTE*>(m_view); }

private:
    LPVOID m_view { nullptr };
};

// The shared block and its mutex, created or opened as the disc tool does.
class CSharedBlock {
public:
    // Has to succeed before Locked or Write is used, as they rely on the view and the mutex
    // without testing them. On failure `error` names the step and the system's code.
    bool Open(std::string& error)
    {
        // Backed by the paging file and not by a file of its own. If the name exists already, the
        // existing block is opened, so it does not matter which side starts first.
        m_mapping = std::make_unique<COwnedHandle>(
            CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kBlockSize, kBlockName));
        if (!m_mapping->IsValid()) {
            error = "cannot create the shared block (" + std::to_string(GetLastError()) + ")";
            return false;
        }
        m_view = std::make_unique<CMappedView>(MapViewOfFile(m_mapping->Get(), FILE_MAP_ALL_ACCESS, 0, 0, kBlockSize));
        if (!m_view->Get()) {
            error = "cannot map the shared block (" + std::to_string(GetLastError()) + ")";
            return false;
        }
        // Created without taking ownership, so neither side holds it until it waits for it.
        m_mutex = std::make_unique<COwnedHandle>(CreateMutexW(nullptr, FALSE, kMutexName));
        if (!m_mutex->IsValid()) {
            error = "cannot create the block mutex (" + std::to_string(GetLastError()) + ")";
            return false;
        }
        return true;
    }

    // Runs `use` on the whole block while holding the named mutex. An
    // abandoned mutex is ours from then on, as for the disc tool.
    bool Locked(const std::function<void(BYTE* block)>& use)
    {
        const DWORD result = WaitForSingleObject(m_mutex->Get(), kMutexWaitMs);
        // WAIT_ABANDONED_0 means that a holder ended without releasing. Ownership has passed on
        // all the same, so the mutex must be released below as usual.
        if (result != WAIT_OBJECT_0 && result != WAIT_ABANDONED_0) {
            Report("error block mutex not taken (" + std::to_string(result) + ")");
            return false;
        }
        use(m_view->Get());
        // Released before Locked returns, so an event sent afterwards finds the block free for the
        // client to read.
        ReleaseMutex(m_mutex->Get());
        return true;
    }

    // Replaces the start of the block and leaves the bytes behind it as they were; a reader must
    // go by the sizes and terminators in the data.
    bool Write(std::span<const BYTE> bytes)
    {
        if (bytes.size() > kBlockSize) {
            Report("error block data of " + std::to_string(bytes.size()) + " bytes does not fit");
            return false;
        }
        return Locked([&](BYTE* block) { std::copy(bytes.begin(), bytes.end(), block); });
    }

private:
    // Declared in this order so that the view goes before the mapping.
    std::unique_ptr<COwnedHandle> m_mapping;
    std::unique_ptr<CMappedView> m_view;
    std::unique_ptr<COwnedHandle> m_mutex;
};

// ---- the peer ------------------------------------------------------------

// What the script set; read by the answer thread under the peer's lock.
struct CSettings {
    std::string heading;
    // Number and text of each entry, in the order given; the answer keeps that order, and repeated
    // numbers stay separate entries.
    std::vector<std::pair<DWORD, std::string>> contents;
    bool framePictures { true };
    DWORD frameWidth { 32 };
    DWORD frameHeight { 24 };
    DWORD frameSelector { 0 };
    LONG exportStatus { 0 };
    // Progress events for each export; 0 goes straight to the end of the run.
    DWORD exportProgressSteps { 2 };
    DWORD exportPaceMs { 0 };
    LONG timelineFrame { 0 };
    // Set by the script, and replaced when the client stores a state, so a later load returns what
    // was stored last.
    std::vector<BYTE> resumeState;
    std::u16string projectPath;
    std::u16string userName;
    // Milliseconds by request type. Looked up when a request arrives, so a change does not affect
    // answers already queued.
    std::map<DWORD, DWORD> delays;
    std::set<DWORD> muted;
};

struct CAnswerJob {
    // Which client asked, by the count in m_connection. A job whose number is no longer current is
    // dropped, so a new client does not get an old one's answer.
    std::uint64_t connection { 0 };
    Clock::time_point due;
    DWORD type { 0 };
    std::vector<BYTE> payload;
    // m_exportStops when the request was taken. A different count later on means that a stop came
    // in after this run was asked for.
    std::uint64_t stopsBefore { 0 };
};

class CKavelPeer {
public:
    int Run();

private:
    // Script (main thread).
    void RunCommand(std::string_view line);
    bool SetCommand(std::string_view word, std::string_view rest);
    void PushChapters(std::string_view rest);
    void PushEvent(std::string_view rest);
    void Hang();
    void Unhang();
    void Disconnect();
    void Quit();
    // Cancels the pipe thread's blocking calls until `done` holds.
    void InterruptUntil(std::unique_lock<std::mutex>& lock, const std::function<bool()>& done);

    // Pipe thread.
    void ServePipe();
    void ReadClient();
    void TakePackets(std::vector<BYTE>& stream);
    void TakeRequest(DWORD type, std::vector<BYTE> payload);
    void EndConnection();

    // Answer thread.
    void SendAnswers();
    void Answer(const CAnswerJob& job);
    void AnswerFrame(const CAnswerJob& job);
    void AnswerContentList();
    void AnswerResumeLoad();
    void AnswerResumeStore();
    void AnswerProjectInfo();
    void AnswerRunExports(const CAnswerJob& job);
    bool StillWanted(const CAnswerJob& job);

    // Either thread: writes whole packets (or raw bytes) to the client.
    bool WriteToClient(std::span<const BYTE> bytes);
    bool SendEvent(std::span<const BYTE> id, LONG code, LONG first, LONG second, LONG third);

    CSharedBlock m_block;
    std::unique_ptr<COwnedHandle> m_pipe;
    CEditorWindowScript m_window { Report };

    // Guards the members from m_settings to m_pipeThreadDone. Code that needs both locks takes
    // m_writeLock first, so WriteToClient must not be called while this one is held.
    std::mutex m_lock;
    // One condition for several kinds of waiter, hence notify_all; each waiter tests its own
    // condition again.
    std::condition_variable m_changed;
    CSettings m_settings;
    std::deque<CAnswerJob> m_answers;
    // Payloads of type-2 requests since the last run; the next run takes the whole list.
    std::vector<std::vector<BYTE>> m_exports;
    std::uint64_t m_exportStops { 0 };
    std::uint64_t m_connection { 0 };
    bool m_connected { false };
    bool m_quit { false };
    bool m_hang { false };
    // True while the pipe thread rests in ReadClient; Hang waits for it, so no request is read
    // once that command has returned.
    bool m_hangParked { false };
    // Raised by the script and lowered by EndConnection, which is how Disconnect learns that the
    // client is gone.
    bool m_disconnect { false };
    bool m_pipeThreadDone { false };

    // Serialises writes, so that packets from the script and from the answer
    // thread never interleave; timed, so that a client that reads nothing
    // cannot stop a hang from taking effect.
    std::timed_mutex m_writeLock;
};

// Returns 1 when the block or the pipe cannot be set up, before any thread is started, and 0 after
// the script has ended.
int CKavelPeer::Run()
{
    std::string error;
    if (!m_block.Open(error)) {
        Report("error " + error);
        return 1;
    }
    // A single instance in byte mode: packets may arrive split or joined, and TakePackets puts
    // them together.
    m_pipe = std::make_unique<COwnedHandle>(
        CreateNamedPipeW(kPipeName, PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr));
    if (!m_pipe->IsValid()) {
        Report("error cannot create the pipe (" + std::to_string(GetLastError()) + ")");
        return 1;
    }
    // Clients that come before ConnectNamedPipe wait in the socket's queue.
    Report("ready");
    std::thread pipeThread([this] { ServePipe(); });
    std::thread answerThread([this] { SendAnswers(); });

    std::string line;
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line == "quit")
            break;
        RunCommand(line);
    }
    // The end of the script (also when the test has gone) ends the peer.
    Quit();
    pipeThread.join();
    answerThread.join();
    // Called on this thread because it ran the commands, and a window made by request-send must be
    // destroyed by its creator.
    m_window.Stop();
    m_pipe.reset();
    Report("bye");
    return 0;
}

// ---- script --------------------------------------------------------------

void CKavelPeer::RunCommand(std::string_view line)
{
    // "delay 1 500" gives the word "delay" and the rest "1 500". Without a space, substr takes the
    // whole line as the word and the rest is empty.
    const std::size_t space = line.find(' ');
    const std::string_view word = line.substr(0, space);
    const std::string_view rest = space == std::string_view::npos ? std::string_view {} : line.substr(space + 1);
    if (word.empty())
        return;
    if (word == "ping") {
        Report("pong " + std::string(rest));
    } else if (word == "crash") {
        // Ends the process on the spot: no "bye", no joined threads and no closed handles.
        std::abort();
    } else if (word == "hang") {
        Hang();
    } else if (word == "unhang") {
        Unhang();
    } else if (word == "disconnect") {
        Disconnect();
    } else if (word == "chapters") {
        PushChapters(rest);
    } else if (word == "event") {
        PushEvent(rest);
    } else if (word == "raw") {
        // Sent as given, without a header, so a script can produce packets that MakePacket would
        // not build.
        const std::optional<std::vector<BYTE>> bytes = ParsePeerHex(rest);
        if (!bytes)
            Report("error raw needs hex bytes");
        else
            WriteToClient(*bytes);
    } else if (word == "block") {
        const std::optional<std::vector<BYTE>> bytes = ParsePeerHex(rest);
        if (!bytes)
            Report("error block needs hex bytes");
        else
            m_block.Write(*bytes);
    } else if (m_window.Command(word, rest)) {
        // The main window's part.
    } else if (!SetCommand(word, rest)) {
        // Reached for an unknown word and for a known one whose arguments were refused, as both
        // return false.
        Report("error bad command: " + std::string(line));
    }
}

// The commands that only change what later answers say.
bool CKavelPeer::SetCommand(std::string_view word, std::string_view rest)
{
    const std::vector<std::string_view> args = SplitWords(rest);
    // Held for the whole command, so the answer thread sees either the old or the new settings,
    // not half of each.
    std::lock_guard lock(m_lock);
    // Most answers read these when they are sent and not when they were asked for, so a change
    // also reaches answers that are still waiting.
    CSettings& s = m_settings;
    if (word == "heading") {
        s.heading = rest;
    } else if (word == "content") {
        // "content 7 My clip" adds number 7 with the text "My clip"; "content 7" adds an empty
        // text.
        const std::size_t space = rest.find(' ');
        const std::optional<DWORD> number = ParseNumber<DWORD>(rest.substr(0, space));
        if (!number)
            return false;
        s.contents.emplace_back(*number, space == std::string_view::npos ? std::string {} : std::string(rest.substr(space + 1)));
    } else if (word == "contents-clear") {
        s.contents.clear();
    } else if (word == "frames" && args.size() == 1 && args[0] == "none") {
        s.framePictures = false;
    } else if (word == "frames" && (args.size() == 3 || args.size() == 4) && args[0] == "picture") {
        const std::optional<DWORD> width = ParseNumber<DWORD>(args[1]);
        const std::optional<DWORD> height = ParseNumber<DWORD>(args[2]);
        // A selector left out is 0, but one that does not parse is refused. The size test below is
        // done in 64 bits, so large sizes cannot wrap: 4096 x 1536 x 2 fills the block exactly and
        // fails because of the 16 header bytes.
        const std::optional<DWORD> selector = args.size() == 4 ? ParseNumber<DWORD>(args[3]) : DWORD { 0 };
        // Pixels come in pairs (Y0 U Y1 V), and the picture must fit the block.
        if (!width || !height || !selector || *width == 0 || *width % 2 != 0 || *height == 0
            || std::uint64_t { *width } * *height * 2 + 16 > kBlockSize)
            return false;
        s.framePictures = true;
        s.frameWidth = *width;
        s.frameHeight = *height;
        s.frameSelector = *selector;
    } else if (word == "exports-status" && args.size() == 1 && ParseNumber<LONG>(args[0])) {
        s.exportStatus = *ParseNumber<LONG>(args[0]);
    } else if (word == "exports-progress" && args.size() == 1 && ParseNumber<DWORD>(args[0])) {
        // Capped at 1000, which also keeps 100 * step in AnswerRunExports far from overflowing.
        s.exportProgressSteps = std::min<DWORD>(*ParseNumber<DWORD>(args[0]), 1000);
    } else if (word == "exports-pace" && args.size() == 1 && ParseNumber<DWORD>(args[0])) {
        s.exportPaceMs = std::min<DWORD>(*ParseNumber<DWORD>(args[0]), 60000);
    } else if (word == "timeline" && args.size() == 1 && ParseNumber<LONG>(args[0])) {
        s.timelineFrame = *ParseNumber<LONG>(args[0]);
    } else if (word == "resume" && args.size() == 1 && ParsePeerHex(args[0])) {
        s.resumeState = *ParsePeerHex(args[0]);
    } else if (word == "project-path" || word == "project-user") {
        std::u16string text;
        if (!Utf8ToUtf16(rest, text))
            return false;
        (word == "project-path" ? s.projectPath : s.userName) = text;
    } else if (word == "delay" && args.size() == 2 && ParseNumber<DWORD>(args[0]) && ParseNumber<DWORD>(args[1])) {
        // At most ten minutes. The key is the request type, and a later command for the same type
        // replaces the value.
        s.delays[*ParseNumber<DWORD>(args[0])] = std::min<DWORD>(*ParseNumber<DWORD>(args[1]), 600000);
    } else if ((word == "mute" || word == "unmute") && args.size() == 1 && ParseNumber<DWORD>(args[0])) {
        // Tested when a request arrives, so muting a type does not withdraw answers already
        // queued.
        if (word == "mute")
            s.muted.insert(*ParseNumber<DWORD>(args[0]));
        else
            s.muted.erase(*ParseNumber<DWORD>(args[0]));
    } else {
        return false;
    }
    return true;
}

// "chapters ID OLD NEW [ID OLD NEW ...]": one type-8 packet of those records.
void CKavelPeer::PushChapters(std::string_view rest)
{
    const std::vector<std::string_view> args = SplitWords(rest);
    if (args.empty() || args.size() % 3 != 0) {
        Report("error chapters needs records of ID, old frame, new frame");
        return;
    }
    // Built completely before anything is sent, so one bad record means that no packet goes out. A
    // record takes 16 + 4 + 4 = 24 bytes, and a single one makes a packet of 32.
    std::vector<BYTE> payload;
    for (std::size_t i = 0; i < args.size(); i += 3) {
        const std::optional<std::vector<BYTE>> id = ParsePeerHex(args[i]);
        const std::optional<DWORD> oldFrame = ParseNumber<DWORD>(args[i + 1]);
        // The word "removed" stands for 0xFFFFFFFF as the new frame.
        const std::optional<DWORD> newFrame
            = args[i + 2] == "removed" ? std::optional<DWORD> { 0xFFFFFFFF } : ParseNumber<DWORD>(args[i + 2]);
        if (!id || id->size() != kIdSize || !oldFrame || !newFrame) {
            Report("error bad chapter record " + std::to_string(i / 3));
            return;
        }
        payload.insert(payload.end(), id->begin(), id->end());
        PutU32(payload, *oldFrame);
        PutU32(payload, *newFrame);
    }
    WriteToClient(MakePacket(kChapterChanges, payload));
}

// "event CODE V28 V32 V36"
void CKavelPeer::PushEvent(std::string_view rest)
{
    std::vector<LONG> values;
    for (std::size_t at = 0; at < rest.size();) {
        const std::size_t end = std::min(rest.find(' ', at), rest.size());
        // An empty piece comes from two spaces in a row and is passed over.
        if (end > at) {
            const std::optional<LONG> value = ParseNumber<LONG>(rest.substr(at, end - at));
            if (!value)
                break;
            values.push_back(*value);
        }
        at = end + 1;
    }
    if (values.size() != 4) {
        Report("error event needs a code and three values");
        return;
    }
    // The empty ID is sent as 16 zeros. "event 7 0 0 0" announces a content list without touching
    // the block.
    SendEvent({}, values[0], values[1], values[2], values[3]);
}

void CKavelPeer::InterruptUntil(std::unique_lock<std::mutex>& lock, const std::function<bool()>& done)
{
    // A cancel reaches just the calls in progress. One that falls between the pipe thread's look
    // at the flags and its next blocking call has no effect, so it is repeated about every 10 ms
    // until `done` holds.
    while (!done()) {
        // Released because the pipe thread needs this lock to reach the awaited state, and because
        // m_writeLock must not be taken while it is held.
        lock.unlock();
        // A write in flight is left alone (the lock is only taken for a
        // moment), so that a hang never cuts a packet in two.
        if (m_writeLock.try_lock_for(100ms)) {
            CancelIoEx(m_pipe->Get(), nullptr);
            m_writeLock.unlock();
        } else {
            // After 100 ms the write counts as stuck on a client that does not read. Cancelling
            // makes it fail, and WriteToClient then gives up its lock.
            CancelIoEx(m_pipe->Get(), nullptr);
        }
        lock.lock();
        m_changed.wait_for(lock, 10ms, done);
    }
}

void CKavelPeer::Hang()
{
    std::unique_lock lock(m_lock);
    m_hang = true;
    m_changed.notify_all();
    // Without a client there is no read to stop, so this returns at once. The flag stays up, and
    // the next client is accepted but not read until unhang.
    InterruptUntil(lock, [this] { return m_hangParked || !m_connected || m_pipeThreadDone; });
}

void CKavelPeer::Unhang()
{
    std::lock_guard lock(m_lock);
    m_hang = false;
    // Wakes the parked reader and the answer thread; answers that fell due meanwhile go out at
    // once, in order.
    m_changed.notify_all();
}

void CKavelPeer::Disconnect()
{
    std::unique_lock lock(m_lock);
    if (!m_connected) {
        Report("error not connected");
        return;
    }
    m_disconnect = true;
    m_changed.notify_all();
    // Returns after EndConnection has run, so the "disconnected" line is already out and the peer
    // is free for the next client.
    InterruptUntil(lock, [this] { return !m_disconnect || m_pipeThreadDone; });
}

void CKavelPeer::Quit()
{
    std::unique_lock lock(m_lock);
    m_quit = true;
    m_changed.notify_all();
    // The pipe thread sets the flag last, after closing down any connection, so joining it
    // afterwards does not block.
    InterruptUntil(lock, [this] { return m_pipeThreadDone; });
}

// ---- pipe thread ---------------------------------------------------------

void CKavelPeer::ServePipe()
{
    for (;;) {
        {
            std::lock_guard lock(m_lock);
            if (m_quit)
                break;
        }
        if (!ConnectNamedPipe(m_pipe->Get(), nullptr)) {
            const DWORD error = GetLastError();
            // The mark of a CancelIoEx from the script; going round again tests m_quit.
            if (error == ERROR_OPERATION_ABORTED)
                continue;
            // ERROR_PIPE_CONNECTED means that the client came before the call. It is a success and
            // goes on below.
            if (error != ERROR_PIPE_CONNECTED) {
                Report("error cannot take a client (" + std::to_string(error) + ")");
                // Keeps a lasting error from filling the output in a tight loop.
                std::this_thread::sleep_for(100ms);
                continue;
            }
        }
        {
            std::lock_guard lock(m_lock);
            m_connected = true;
            // A new number for each client, set together with m_connected, so jobs of an earlier
            // client can be told apart.
            ++m_connection;
        }
        // Comes after m_connected is set: a script that waits for this line can send at once
        // without getting "not connected".
        Report("connected");
        ReadClient();
        EndConnection();
    }
    std::lock_guard lock(m_lock);
    m_pipeThreadDone = true;
    m_changed.notify_all();
}

void CKavelPeer::ReadClient()
{
    // Local to one connection, so half a packet from a client that left is not joined to the next
    // client's bytes.
    std::vector<BYTE> stream;
    for (;;) {
        {
            std::unique_lock lock(m_lock);
            // Tested before each read. Quit and disconnect take priority, so a hung peer can still
            // be ended or drop its client.
            if (m_hang && !m_quit && !m_disconnect) {
                m_hangParked = true;
                m_changed.notify_all();
                m_changed.wait(lock, [this] { return !m_hang || m_quit || m_disconnect; });
                m_hangParked = false;
            }
            if (m_quit || m_disconnect)
                return;
        }
        BYTE chunk[4096];
        DWORD got = 0;
        if (!ReadFile(m_pipe->Get(), chunk, sizeof chunk, &got, nullptr)) {
            const DWORD error = GetLastError();
            // A cancelled read took no bytes; the loop goes back to look at the flags that caused
            // it.
            if (error == ERROR_OPERATION_ABORTED)
                continue;
            // A broken pipe is how a client normally leaves, so it is not reported as an error.
            if (error != ERROR_BROKEN_PIPE)
                Report("error read failed (" + std::to_string(error) + ")");
            return;
        }
        if (got == 0)
            return;
        stream.insert(stream.end(), chunk, chunk + got);
        TakePackets(stream);
    }
}

// Takes every whole packet from the front of `stream`. Bytes that do not
// start a packet are reported and skipped up to the next magic, so that one
// bad write does not lose the requests behind it.
void CKavelPeer::TakePackets(std::vector<BYTE>& stream)
{
    const BYTE magic[] = { static_cast<BYTE>(kMagic), static_cast<BYTE>(kMagic >> 8) };
    for (;;) {
        // A single byte cannot be judged yet and stays until more arrive.
        if (stream.size() >= 2 && GetU16(stream.data()) != kMagic) {
            // Starts one byte in, so every pass removes something. From FF 34 12 the FF is
            // reported and dropped, and the magic moves to the front.
            auto next = std::search(stream.begin() + 1, stream.end(), std::begin(magic), std::end(magic));
            // A last byte 0x34 may be the first half of the next magic.
            if (next == stream.end() && stream.back() == magic[0])
                next = stream.end() - 1;
            Report("bad-packet magic " + PeerHex({ stream.data(), static_cast<std::size_t>(next - stream.begin()) }));
            stream.erase(stream.begin(), next);
            continue;
        }
        if (stream.size() < kHeaderSize)
            return;
        const std::size_t length = GetU16(stream.data() + 2);
        // A length below 8 could not even hold the header and would take too little from the
        // stream; one above 4096 would hold up everything behind it.
        if (length < kHeaderSize || length > kLongestPacket) {
            Report("bad-packet length " + std::to_string(length) + " " + PeerHex({ stream.data(), kHeaderSize }));
            // Drop the magic and look for the next one.
            stream.erase(stream.begin(), stream.begin() + 2);
            continue;
        }
        // The rest of the packet is still on its way; the bytes stay in `stream` for the next
        // read.
        if (stream.size() < length)
            return;
        const DWORD type = GetU32(stream.data() + 4);
        std::vector<BYTE> payload(stream.begin() + kHeaderSize, stream.begin() + length);
        stream.erase(stream.begin(), stream.begin() + length);
        TakeRequest(type, std::move(payload));
    }
}

void CKavelPeer::TakeRequest(DWORD type, std::vector<BYTE> payload)
{
    // Reported ahead of the checks, so a test also sees unknown types and wrong sizes.
    Report("request " + std::to_string(type) + " " + std::to_string(payload.size()) + " " + PeerHex(payload));
    const std::optional<std::size_t> expected = PayloadSizeOf(type);
    if (!expected)
        return;
    // Later code reads the ID, the frame number and the run flag at fixed places without testing
    // the size; it relies on this check.
    if (*expected != payload.size()) {
        Report("bad-packet size " + std::to_string(type) + " " + std::to_string(payload.size()));
        return;
    }
    std::lock_guard lock(m_lock);
    if (type == kExport)
        m_exports.push_back(payload);
    // Counted here and not when the answer's turn comes: the answer thread may be busy with the
    // very run that is to be stopped.
    if (type == kRunExports && GetU32(payload.data()) == 0)
        ++m_exportStops;
    if (!HasAnswer(type))
        return;
    // Comes after the bookkeeping above, so a muted stop still cuts a run and just its answer is
    // left out.
    if (m_settings.muted.contains(type)) {
        Report("muted " + std::to_string(type));
        return;
    }
    CAnswerJob job;
    job.connection = m_connection;
    job.type = type;
    job.payload = std::move(payload);
    // With the count at 0, a run stores 0. A stop then raises it to 1 and stores 1; the run sees 1
    // against its 0 and ends, and the stop is answered next.
    job.stopsBefore = m_exportStops;
    const auto delay = m_settings.delays.find(type);
    job.due = Clock::now() + std::chrono::milliseconds(delay == m_settings.delays.end() ? 0 : delay->second);
    m_answers.push_back(std::move(job));
    m_changed.notify_all();
}

void CKavelPeer::EndConnection()
{
    {
        // Waits for a write in progress, so the pipe is not disconnected in the middle of a
        // packet.
        std::lock_guard writeLock(m_writeLock);
        DisconnectNamedPipe(m_pipe->Get());
    }
    // Reported before the script's "disconnect" is released, so that the
    // line comes before anything the script does next.
    Report("disconnected");
    std::lock_guard lock(m_lock);
    m_connected = false;
    m_disconnect = false;
    // Answers for the client that left go nowhere; a new client starts afresh.
    m_answers.clear();
    m_exports.clear();
    m_changed.notify_all();
}

// ---- answer thread -------------------------------------------------------

void CKavelPeer::SendAnswers()
{
    for (;;) {
        CAnswerJob job;
        {
            std::unique_lock lock(m_lock);
            for (;;) {
                if (m_quit)
                    return;
                // A hang stops answers here, between two jobs. Just the front job's time is looked
                // at, which keeps the answers in request order.
                if (!m_hang && !m_answers.empty()) {
                    if (Clock::now() >= m_answers.front().due)
                        break;
                    m_changed.wait_until(lock, m_answers.front().due);
                } else {
                    m_changed.wait(lock);
                }
            }
            // Taken out under the lock and answered without it, since an answer may block on the
            // mutex or the pipe and takes the lock itself.
            job = std::move(m_answers.front());
            m_answers.pop_front();
            if (job.connection != m_connection || !m_connected)
                continue;
        }
        Answer(job);
    }
}

bool CKavelPeer::StillWanted(const CAnswerJob& job)
{
    std::lock_guard lock(m_lock);
    // The number is compared as well, because another client may have connected since the job was
    // taken.
    return !m_quit && m_connected && job.connection == m_connection;
}

void CKavelPeer::Answer(const CAnswerJob& job)
{
    switch (job.type) {
    case kFrameRequest:
        AnswerFrame(job);
        break;
    case kContentList:
        AnswerContentList();
        break;
    case kAskTimelineFrame: {
        LONG value = 0;
        {
            std::lock_guard lock(m_lock);
            value = m_settings.timelineFrame;
        }
        // The payload is exactly the ID, which goes back unchanged; the frame is the second value,
        // at 32 in the packet.
        SendEvent(std::span(job.payload).first(kIdSize), kEventTimelineFrame, 0, value, 0);
        break;
    }
    case kLoadResume:
        AnswerResumeLoad();
        break;
    case kStoreResume:
        AnswerResumeStore();
        break;
    case kProjectInfo:
        AnswerProjectInfo();
        break;
    case kRunExports:
        AnswerRunExports(job);
        break;
    default:
        // Not reached for queued jobs: HasAnswer lets through just the types handled above.
        return;
    }
    // Printed when the answer's method has returned, so it follows the lines that method reports.
    Report("answered " + std::to_string(job.type));
}

// The picture's luma runs diagonally and moves with the frame number, so
// that a test can tell frames and rows apart; chroma is neutral.
void CKavelPeer::AnswerFrame(const CAnswerJob& job)
{
    bool pictures = false;
    DWORD width = 0;
    DWORD height = 0;
    DWORD selector = 0;
    {
        // Copied first, so the script is not blocked while the wait for the block's mutex may last
        // 5 seconds.
        std::lock_guard lock(m_lock);
        pictures = m_settings.framePictures;
        width = m_settings.frameWidth;
        height = m_settings.frameHeight;
        selector = m_settings.frameSelector;
    }
    const DWORD frame = GetU32(job.payload.data() + kIdSize);
    // With pictures off, the header is still written, with sizes of 0, and the event still goes
    // out, so the client is answered.
    if (!pictures) {
        width = 0;
        height = 0;
    }
    // Two bytes a pixel: 32 x 24 gives 1536. The limit in SetCommand keeps this within 32 bits and
    // within the block.
    const DWORD length = width * height * 2;
    const bool written = m_block.Locked([&](BYTE* block) {
        const DWORD header[] = { selector, width, height, length };
        for (std::size_t i = 0; i < 4; ++i)
            for (int b = 0; b < 4; ++b)
                block[4 * i + b] = static_cast<BYTE>(header[i] >> (8 * b));
        // The sum is cut to a byte: x 30, y 20, frame 210 make 260, stored as 4. PeerPictureLuma
        // in EditorPeer.h uses the same formula and must change with it.
        BYTE* at = block + 16;
        for (DWORD y = 0; y < height; ++y) {
            for (DWORD x = 0; x < width; x += 2) {
                *at++ = static_cast<BYTE>(x + y + frame);
                *at++ = 0x80;
                *at++ = static_cast<BYTE>(x + 1 + y + frame);
                *at++ = 0x80;
            }
        }
    });
    // Without a successful write the block may hold an older answer, so the client is not told to
    // read it.
    if (written)
        SendEvent(std::span(job.payload).first(kIdSize), kEventFrame, 0, static_cast<LONG>(frame), 0);
}

void CKavelPeer::AnswerContentList()
{
    std::vector<BYTE> bytes;
    {
        std::lock_guard lock(m_lock);
        // Magic, heading, count, then all numbers, then all texts. Heading "A" with one entry 7
        // "B" gives 34 12 00 00, 41 00, 01 00 00 00, 07 00 00 00, 42 00. The heading's length
        // shifts what follows, so the numbers need not be aligned.
        PutU32(bytes, kMagic);
        PutText(bytes, m_settings.heading);
        PutU32(bytes, static_cast<DWORD>(m_settings.contents.size()));
        for (const auto& content : m_settings.contents)
            PutU32(bytes, content.first);
        for (const auto& content : m_settings.contents)
            PutText(bytes, content.second);
    }
    if (m_block.Write(bytes))
        SendEvent({}, kEventContentList, 0, 0, 0);
}

void CKavelPeer::AnswerResumeLoad()
{
    std::vector<BYTE> bytes;
    {
        std::lock_guard lock(m_lock);
        PutU32(bytes, kMagic);
        // The size lets the reader take a state that contains zero bytes. With no state held it is
        // 0, and the record is 8 bytes long.
        PutU32(bytes, static_cast<DWORD>(m_settings.resumeState.size()));
        bytes.insert(bytes.end(), m_settings.resumeState.begin(), m_settings.resumeState.end());
    }
    if (m_block.Write(bytes))
        SendEvent({}, kEventResumeReady, 0, 0, 0);
}

// A well-formed state replaces the one the peer holds, as the editor keeps
// what it was given; a bad block is reported with its first bytes.
void CKavelPeer::AnswerResumeStore()
{
    std::optional<std::vector<BYTE>> state;
    std::vector<BYTE> start;
    const bool read = m_block.Locked([&](const BYTE* block) {
        // Comes from the client, so it is compared with the block's size less the 8 header bytes
        // before any byte is copied.
        const DWORD length = GetU32(block + 4);
        if (GetU32(block) == kMagic && length <= kBlockSize - 8)
            state.emplace(block + 8, block + 8 + length);
        else
            start.assign(block, block + 16);
    });
    if (!read)
        return;
    // A stored state of length 0 is still a state: the optional is set and the held one becomes
    // empty.
    if (state) {
        Report("saved-resume " + PeerHex(*state));
        std::lock_guard lock(m_lock);
        m_settings.resumeState = *state;
    } else {
        Report("saved-resume-bad " + PeerHex(start));
    }
    // Sent after a malformed block too, so a client waiting for the answer goes on; the report
    // line tells the difference.
    SendEvent({}, kEventResumeTaken, 0, 0, 0);
}

void CKavelPeer::AnswerProjectInfo()
{
    std::vector<BYTE> bytes;
    {
        std::lock_guard lock(m_lock);
        // Magic, project path, user name, both texts in UTF-16 with a two-byte zero. An unset text
        // is just its terminator.
        PutU32(bytes, kMagic);
        PutWideText(bytes, m_settings.projectPath);
        PutWideText(bytes, m_settings.userName);
    }
    if (m_block.Write(bytes))
        SendEvent({}, kEventProjectInfo, 0, 0, 0);
}

// Run 1: progress for each queued export (its index at 32, percent at 36),
// then the end with the scripted status. Run 0 ends a run in progress and
// answers with status 1, so that a disc tool waiting for the stop is freed.
void CKavelPeer::AnswerRunExports(const CAnswerJob& job)
{
    std::vector<std::vector<BYTE>> exports;
    // Just the three export fields are copied into this; the other members keep their defaults and
    // are not used.
    CSettings s;
    {
        std::lock_guard lock(m_lock);
        s.exportStatus = m_settings.exportStatus;
        s.exportProgressSteps = m_settings.exportProgressSteps;
        s.exportPaceMs = m_settings.exportPaceMs;
        // Empties the queue for this run. Exports that arrive while it is going collect there for
        // the next one.
        exports.swap(m_exports);
    }
    if (GetU32(job.payload.data()) == 0) {
        // The exports taken above are dropped; the number tells how many were waiting when the
        // stop was answered.
        Report("exports-stopped " + std::to_string(exports.size()));
        SendEvent({}, kEventExportsDone, 1, 0, 0);
        return;
    }
    Report("exports-run " + std::to_string(exports.size()));
    // Takes the lock itself, so it must not be called inside the paced wait below, which repeats
    // part of the test for that reason.
    const auto stopped = [&] {
        std::lock_guard lock(m_lock);
        return m_exportStops != job.stopsBefore || m_quit || !m_connected || job.connection != m_connection;
    };
    for (std::size_t i = 0; i < exports.size(); ++i) {
        for (DWORD step = 1; step <= s.exportProgressSteps; ++step) {
            if (s.exportPaceMs) {
                std::unique_lock lock(m_lock);
                // Paces the events, but a stop, the end of the peer or a lost client cuts the wait
                // short.
                m_changed.wait_for(lock, std::chrono::milliseconds(s.exportPaceMs), [&] {
                    return m_exportStops != job.stopsBefore || m_quit || !m_connected;
                });
            }
            if (stopped()) {
                // The number is the index of the export being worked on. No end event is sent from
                // here; the stop request behind this job brings its own.
                Report("exports-cut " + std::to_string(i));
                return;
            }
            // The percentage rounds down and ends at 100: two steps give 50 and 100, three give
            // 33, 66 and 100.
            SendEvent(std::span(exports[i]).first(kIdSize), kEventExportProgress, 0, static_cast<LONG>(i),
                static_cast<LONG>(100 * step / s.exportProgressSteps));
        }
    }
    // With no exports or no steps the loop above tests nothing, so the client is checked once more
    // before the end is reported.
    if (!StillWanted(job))
        return;
    Report("exports-done " + std::to_string(exports.size()) + " " + std::to_string(s.exportStatus));
    SendEvent({}, kEventExportsDone, s.exportStatus, 0, 0);
}

// ---- writing -------------------------------------------------------------

bool CKavelPeer::WriteToClient(std::span<const BYTE> bytes)
{
    // Held for the whole buffer, so a packet that needs several writes is not mixed with another.
    std::lock_guard writeLock(m_writeLock);
    {
        // Tested after the write lock is taken, as the client may have left during the wait for
        // it. The lock is given up before WriteFile, which can block for long and would stop the
        // script and the pipe thread.
        std::lock_guard lock(m_lock);
        if (!m_connected) {
            Report("error not connected");
            return false;
        }
    }
    std::size_t done = 0;
    // Repeats until everything is written, as one call may take just a part. An empty buffer
    // counts as sent.
    while (done < bytes.size()) {
        DWORD written = 0;
        if (!WriteFile(m_pipe->Get(), bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &written, nullptr)) {
            // Also the way out for a write that the script cancelled; part of the packet may then
            // have reached the client.
            Report("error write failed (" + std::to_string(GetLastError()) + ")");
            return false;
        }
        done += written;
    }
    return true;
}

bool CKavelPeer::SendEvent(std::span<const BYTE> id, LONG code, LONG first, LONG second, LONG third)
{
    return WriteToClient(MakeEvent(id, code, first, second, third));
}

} // namespace

int main()
{
    CKavelPeer peer;
    // The exit code comes from Run: 1 for a failed setup, 0 after a normal end.
    return peer.Run();
}
