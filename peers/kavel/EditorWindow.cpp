/*
 * Runs a window of the editor's class on its own thread and plays the editor's side of the message
 * exchange with Serverlink. Commands come in on the script's thread and store in CState how to
 * answer; the window procedure reads those settings under the same lock when a message arrives,
 * and reports what it got. Its waits sleep on one condition variable, which the release commands
 * and Stop wake. Download requests go the other way: a shared block is filled, the window's thread
 * announces it by name, and the block is read back after the reply. The window command has to come
 * before request-send.
 */
#include "peers/kavel/EditorWindow.h"

#include "peers/kavel/PeerHex.h"
#include "peers/kavel/PeerWords.h"
#include "platform/base/TextConv.h"
#include "platform/ui/MessageBus.h"
#include "platform/ui/Windows.h"
#include "serverlink/engine/EditorLink.h"
#include "serverlink/engine/SharedMem.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr UINT kStopMessage = WM_APP + 0x49;
// Asks the window's thread to send the prepared download request.
constexpr UINT kSendRequestMessage = WM_APP + 0x4A;
// The block a running Serverlink names its main window's title in.
constexpr LPCWSTR kServerlinkTitleBlock = u"ORVANE_KAVEL_Q7SELECT_APPNAME";
constexpr DWORD kServerlinkTitleBytes = 256;
// A second window of the peer's, of a class that is not the editor's.
constexpr LPCWSTR kOtherWindowClass = u"Orvane.Kavel.Other";
// The fields below leave bytes 0-7, 1052-1055, 1068-1071 and 1100-1119 unnamed; a block keeps
// kUnusedFill there, so a write into a gap shows up in ReadRequest.
constexpr DWORD kRequestSize = 1120;

// The DownloadRequest fields, counted from the start of the block's data.
constexpr std::size_t kStatusAt = 8;
constexpr std::size_t kRemotePathAt = 12;
constexpr std::size_t kOutputPathAt = 532;
// Room for 260 UTF-16 units, terminator included: the remote path starts at 12 and ends where the
// output path starts, at 12 + 520 = 532.
constexpr std::size_t kPathBytes = 520;
constexpr std::size_t kResultAt = 1056;
// An 8-byte value at an offset that is not a multiple of 8; PutLE stores it byte by byte, so the
// alignment does not matter.
constexpr std::size_t kSourceTimeAt = 1060;
constexpr std::size_t kSizeAt = 1072;
constexpr std::size_t kProgressTotalAt = 1080;
constexpr std::size_t kMovieIdAt = 1084;
constexpr std::size_t kMovieIdBytes = 16;
// The bytes nobody else may change are set to this, to see a stray write.
constexpr BYTE kUnusedFill = 0xA5;

// Text gives the true byte count, Length gives a scripted count with the same text, Unterminated
// fills the whole capacity, Zero returns 0 at once, and Hang returns 0 after a release or Stop.
enum class EAnswer { Text, Length, Unterminated, Zero, Hang };

// Stores the low `bytes` bytes, lowest first: 0x1234 in 4 bytes becomes 34 12 00 00. `bytes` must
// not exceed 8, the width of the value being shifted.
void PutLE(BYTE* at, std::uint64_t value, std::size_t bytes)
{
    for (std::size_t i = 0; i < bytes; ++i)
        at[i] = static_cast<BYTE>(value >> (8 * i));
}

// The inverse of PutLE. Each byte is widened to 64 bits before the shift, since a plain int could
// not hold the upper half of an 8-byte value.
std::uint64_t GetLE(const BYTE* at, std::size_t bytes)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < bytes; ++i)
        value |= std::uint64_t { at[i] } << (8 * i);
    return value;
}

// Reads little-endian UTF-16 up to the first zero unit or the end of the field, so a path that
// fills its field without a terminator is still read within bounds. An odd last byte is ignored.
std::string Utf8Of(const BYTE* at, std::size_t bytes)
{
    std::u16string text;
    for (std::size_t i = 0; i + 1 < bytes; i += 2) {
        const char16_t unit = static_cast<char16_t>(at[i] | at[i + 1] << 8);
        if (unit == 0)
            break;
        text.push_back(unit);
    }
    std::string out;
    Utf16ToUtf8(text, out);
    return out;
}

} // namespace

struct CEditorWindowScript::CState {
    // Called from both the script's thread and the window's thread, so the reporter has to cope
    // with concurrent calls.
    Reporter report;
    // Guards the answer settings, the window handle and `send`, which two threads share. The
    // request blocks, `locked` and `otherWindow` are used on the script's thread alone and need no
    // lock.
    std::mutex lock;
    std::condition_variable changed;
    // The answer to the data request.
    EAnswer answer { EAnswer::Text };
    std::u16string answerText;
    DWORD answerLength { 0 };
    bool hangReleased { false };
    // Set by Stop and not cleared again. The waits test it, so that a hung or held reply cannot
    // keep the window's thread from ending.
    bool stopping { false };
    LRESULT copyReply { 1 };
    // The reply to WM_COPYDATA goes out this long after it came, or, held,
    // once released (or the peer ends).
    DWORD copyDelayMs { 0 };
    bool copyHold { false };
    bool copyReleased { false };
    // The window and its thread.
    std::thread thread;
    HWND window { nullptr };
    // Kept apart from `window` because a null handle also stands for a failed creation; the window
    // command waits for this flag and so returns in both cases.
    bool windowReady { false };
    // The DownloadRequests this side made, by name, each with its bytes as
    // made; the last one made is the one read when no name is given.
    struct CRequest {
        std::unique_ptr<CSharedMem> block;
        // What ReadRequest compares the block with to find bytes changed outside the fields
        // Serverlink writes.
        std::vector<BYTE> asMade;
    };
    std::map<std::string, CRequest> requests;
    std::string lastRequest;
    // A block whose lock is held.
    std::unique_ptr<CSharedMem> locked;
    // The download request being sent from the window's thread: to whom,
    // as what, and the reply once it came.
    struct CSend {
        HWND target { nullptr };
        WPARAM sender { 0 };
        // Goes out as dwData of the WM_COPYDATA record; `kind N` in request-send replaces the 1.
        ULONG_PTR kind { 1 };
        std::vector<char16_t> name;
        // Empty when the send itself failed; `error` then holds the code. A reply of 0 is still a
        // reply and is stored as one.
        std::optional<LRESULT> reply;
        DWORD error { 0 };
        bool done { false };
    };
    CSend send;
    HWND otherWindow { nullptr };

    void SendRequest();
    void RequestCommand(const std::vector<std::string_view>& args);

    LRESULT AnswerDataRequest(WPARAM command, BYTE* block);
    void RunWindow();
    void ReadRequest(const std::string& name);
};

namespace {

// A window procedure receives no object, so it finds its state here. That allows one
// CEditorWindowScript at a time.
CEditorWindowScript::CState* g_state = nullptr;

LRESULT MainWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    CEditorWindowScript::CState& s = *g_state;
    // A message ID of 0 would mean that no ID was obtained; without the second test, WM_NULL would
    // then be taken for a data request and its lParam for a block.
    if (message == EditorDataMessage() && message != 0)
        return s.AnswerDataRequest(wParam, reinterpret_cast<BYTE*>(lParam));
    if (message == WM_COPYDATA) {
        const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        const auto* bytes = static_cast<const BYTE*>(copy->lpData);
        // Reported before the wait below, so a script can see that the record came while its reply
        // is still held. With null data the size is taken as 0 and no byte is read.
        s.report("copydata " + std::to_string(copy->dwData) + " " + std::to_string(static_cast<std::uintptr_t>(wParam))
            + " " + PeerHex(std::span<const BYTE>(bytes, bytes ? copy->cbData : 0)));
        std::unique_lock lock(s.lock);
        // A hold wins over a delay. The wait gives up the lock, so the script can still change
        // settings and release the reply.
        if (s.copyHold)
            s.changed.wait(lock, [&s] { return s.copyReleased || s.stopping; });
        else if (s.copyDelayMs > 0)
            s.changed.wait_for(lock, std::chrono::milliseconds(s.copyDelayMs), [&s] { return s.stopping; });
        return s.copyReply;
    }
    if (message == kSendRequestMessage) {
        s.SendRequest();
        return 0;
    }
    if (message == kStopMessage) {
        // A window can be destroyed only by the thread that created it, which is why Stop posts a
        // message instead of destroying it. The quit message then ends the loop in RunWindow.
        DestroyWindow(hwnd);
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

} // namespace

LRESULT CEditorWindowScript::CState::AnswerDataRequest(WPARAM command, BYTE* block)
{
    // On entry the block's first 4 bytes hold the capacity in bytes of the text area that starts
    // at byte 4; on a return of 1 they hold the byte count of the answer.
    DWORD capacity = 0;
    std::memcpy(&capacity, block, 4);
    report("getdata " + std::to_string(command) + " " + std::to_string(capacity));
    std::unique_lock guard(lock);
    switch (answer) {
    case EAnswer::Zero:
        return 0;
    case EAnswer::Hang:
        changed.wait(guard, [this] { return hangReleased || stopping; });
        return 0;
    case EAnswer::Unterminated: {
        // Every byte of the capacity is text: no terminator anywhere.
        for (DWORD i = 0; i + 1 < capacity; i += 2)
            PutLE(block + 4 + i, u'a', 2);
        PutLE(block, capacity, 4);
        return 1;
    }
    case EAnswer::Length:
    case EAnswer::Text: {
        // The count includes the terminator: "abc" with a capacity of 520 gives 4 units and a
        // count of 8. With a capacity of 4 just "ab" fits, without terminator, and the count is 4.
        const std::size_t units = std::min<std::size_t>(answerText.size() + 1, capacity / 2);
        for (std::size_t i = 0; i < units; ++i)
            PutLE(block + 4 + 2 * i, i < answerText.size() ? answerText[i] : 0, 2);
        PutLE(block, answer == EAnswer::Length ? answerLength : static_cast<DWORD>(units * 2), 4);
        return 1;
    }
    }
    return 0;
}

void CEditorWindowScript::CState::RunWindow()
{
    EditorDataMessage();
    WNDCLASSW wc {};
    wc.lpfnWndProc = &MainWindowProc;
    wc.lpszClassName = kEditorWindowClass;
    RegisterClassW(&wc);
    const HWND hwnd = CreateWindowExW(0, kEditorWindowClass, u"Kavel", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 640,
        480, nullptr, nullptr, nullptr, nullptr);
    {
        std::lock_guard guard(lock);
        window = hwnd;
        windowReady = true;
    }
    // Wakes the window command before the report below, so the "window" line can come out after
    // that command has returned.
    changed.notify_all();
    if (!hwnd) {
        report("error cannot create the main window (" + std::to_string(GetLastError()) + ")");
        return;
    }
    report("window " + std::to_string(reinterpret_cast<std::uintptr_t>(hwnd)));
    MSG msg;
    // GetMessageW returns 0 for the quit message and -1 for an error; both end the loop and with
    // it the thread.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0)
        DispatchMessageW(&msg);
}

// On the window's thread: the request goes out from there, so the thread
// keeps answering the data request while it waits for the reply.
void CEditorWindowScript::CState::SendRequest()
{
    CSend request;
    {
        std::lock_guard guard(lock);
        // Works on a copy so that the lock is free during the send. The window procedure may be
        // entered meanwhile to answer Serverlink, and it takes the same lock. The copy also owns
        // the name that lpData points at.
        request = send;
    }
    COPYDATASTRUCT copy;
    copy.dwData = request.kind;
    copy.cbData = static_cast<DWORD>(request.name.size() * sizeof(char16_t));
    copy.lpData = request.name.data();
    // Clears an older error, so that the code reported after a failed send is not left over from
    // another call.
    SetLastError(0);
    DWORD_PTR answer = 0;
    // The return value says whether the message was handled within 60 seconds; the receiver's
    // reply comes back separately in `answer`.
    const LRESULT sent = SendMessageTimeoutW(request.target, WM_COPYDATA, request.sender,
        reinterpret_cast<LPARAM>(&copy), SMTO_NORMAL, 60000, &answer);
    {
        std::lock_guard guard(lock);
        send.reply = sent != 0 ? std::optional<LRESULT>(static_cast<LRESULT>(answer)) : std::nullopt;
        send.error = sent != 0 ? 0 : GetLastError();
        send.done = true;
    }
    changed.notify_all();
}

// request-send NAME [kind N] [from other] [wparam HANDLE] [unterminated]
void CEditorWindowScript::CState::RequestCommand(const std::vector<std::string_view>& args)
{
    // Blocks the script's thread until the reply or the failure is known, so later commands,
    // release commands included, are not read before that.
    HWND own = nullptr;
    {
        std::lock_guard guard(lock);
        own = window;
    }
    if (!own) {
        report("error no main window");
        return;
    }
    CSend request;
    std::u16string name;
    if (args.empty() || !Utf8ToUtf16(args[0], name)) {
        report("error bad request-send");
        return;
    }
    request.sender = reinterpret_cast<WPARAM>(own);
    bool terminated = true;
    for (std::size_t i = 1; i < args.size(); ++i) {
        // A number that does not parse fails this test and ends in the error branch below; `++i`
        // steps over the value that was used.
        if (args[i] == "kind" && i + 1 < args.size() && ParseNumber<DWORD>(args[i + 1])) {
            request.kind = *ParseNumber<DWORD>(args[++i]);
        } else if (args[i] == "from" && i + 1 < args.size() && args[i + 1] == "other") {
            ++i;
            // Created once and used again by later requests, then destroyed in Stop.
            if (!otherWindow) {
                WNDCLASSW wc {};
                wc.lpfnWndProc = &DefWindowProcW;
                wc.lpszClassName = kOtherWindowClass;
                RegisterClassW(&wc);
                // Made on the script thread; only its handle is sent.
                otherWindow = CreateWindowExW(0, kOtherWindowClass, u"Kavel other", WS_OVERLAPPEDWINDOW, 0, 0, 100,
                    100, nullptr, nullptr, nullptr, nullptr);
            }
            request.sender = reinterpret_cast<WPARAM>(otherWindow);
        } else if (args[i] == "wparam" && i + 1 < args.size() && ParseNumber<std::uintptr_t>(args[i + 1])) {
            request.sender = static_cast<WPARAM>(*ParseNumber<std::uintptr_t>(args[++i]));
        } else if (args[i] == "unterminated") {
            terminated = false;
        } else {
            report("error bad request-send");
            return;
        }
    }
    // The size of this vector gives cbData, so "unterminated" really sends one unit less and does
    // not merely hide the zero.
    request.name.assign(name.begin(), name.end());
    if (terminated)
        request.name.push_back(u'\0');
    // Serverlink's main window, by the title its running instance names.
    CSharedMem titleBlock;
    std::u16string title;
    if (titleBlock.OpenNamed(kServerlinkTitleBlock, kServerlinkTitleBytes, 0)) {
        const auto* units = static_cast<const char16_t*>(titleBlock.GetData());
        // The search is bounded to the block's 128 units; a title without terminator is taken at
        // full length.
        title.assign(units, std::find(units, units + kServerlinkTitleBytes / 2, u'\0'));
    }
    // An empty title is not looked up, since FindWindowW could match some other window that has no
    // title.
    request.target = title.empty() ? nullptr : FindWindowW(nullptr, title.c_str());
    if (!request.target) {
        report("error no Serverlink window");
        return;
    }
    {
        std::unique_lock guard(lock);
        // The request must be in place before the message is posted, because the window's thread
        // reads it from there. Copying it also resets `done` and the reply of an earlier send.
        send = request;
        guard.unlock();
        PostMessageW(own, kSendRequestMessage, 0, 0);
        guard.lock();
        // `done` may already be set when this wait begins; the predicate then lets it return at
        // once, so the notification cannot be missed.
        changed.wait(guard, [this] { return send.done || stopping; });
        request = send;
    }
    if (!request.done)
        return;
    report(request.reply ? "request-sent " + std::to_string(*request.reply)
                         : "request-send-failed " + std::to_string(request.error));
    // For a name made with request-block, the state after the reply is reported too; any other
    // name was sent without a block of this side's behind it.
    if (requests.count(std::string(args[0])) != 0)
        ReadRequest(std::string(args[0]));
}

void CEditorWindowScript::CState::ReadRequest(const std::string& name)
{
    // An empty name stands for the block made last. The name must match the one given to
    // request-block.
    const auto found = requests.find(name.empty() ? lastRequest : name);
    if (found == requests.end()) {
        report("error no request block");
        return;
    }
    CSharedMem& request = *found->second.block;
    const std::vector<BYTE>& requestAsMade = found->second.asMade;
    // Compares one copy of the block, so the comparison and the report describe the same bytes
    // even if Serverlink writes meanwhile.
    std::vector<BYTE> now(kRequestSize);
    request.Read(request.GetData(), now.data(), now.size());
    // Every byte outside the fields Serverlink writes must be as made.
    bool otherChanged = false;
    for (std::size_t i = 0; i < now.size(); ++i) {
        const bool written = (i >= kStatusAt && i < kStatusAt + 4) || (i >= kResultAt && i < kResultAt + 4)
            || (i >= kOutputPathAt && i < kOutputPathAt + kPathBytes)
            || (i >= kMovieIdAt && i < kMovieIdAt + kMovieIdBytes);
        if (!written && now[i] != requestAsMade[i])
            otherChanged = true;
    }
    char result[16];
    std::snprintf(result, sizeof result, "0x%08x", static_cast<unsigned>(GetLE(now.data() + kResultAt, 4)));
    // The output path goes last because it may contain spaces; the fields before it do not.
    report("request-state " + std::to_string(GetLE(now.data() + kStatusAt, 4)) + " " + result + " "
        + PeerHex(std::span<const BYTE>(now.data() + kMovieIdAt, kMovieIdBytes)) + " "
        + (otherChanged ? "changed" : "unchanged") + " " + Utf8Of(now.data() + kOutputPathAt, kPathBytes));
}

CEditorWindowScript::CEditorWindowScript(Reporter report)
    : m_state(std::make_unique<CState>())
{
    m_state->report = std::move(report);
    // Set before any window can exist, since MainWindowProc uses it without a null test.
    g_state = m_state.get();
}

CEditorWindowScript::~CEditorWindowScript()
{
    // The window's thread uses g_state, so it has to be joined before the pointer is cleared.
    Stop();
    g_state = nullptr;
}

void CEditorWindowScript::Stop()
{
    CState& s = *m_state;
    HWND window = nullptr;
    {
        std::lock_guard guard(s.lock);
        s.stopping = true;
        window = s.window;
    }
    // Wakes a window procedure that hangs or holds a reply. It must return first, or the loop
    // would not get to the stop message.
    s.changed.notify_all();
    if (window)
        PostMessageW(window, kStopMessage, 0, 0);
    if (s.thread.joinable())
        s.thread.join();
    // Has to run on the thread that handled request-send, as that one created the window. The
    // exchange leaves null behind, so a second Stop, as from the destructor, skips this.
    if (s.otherWindow)
        DestroyWindow(std::exchange(s.otherWindow, nullptr));
    s.requests.clear();
    s.locked.reset();
}

bool CEditorWindowScript::Command(std::string_view word, std::string_view rest)
{
    CState& s = *m_state;
    const std::vector<std::string_view> args = SplitWords(rest);
    if (word == "window") {
        if (s.thread.joinable()) {
            s.report("error the main window exists");
            return true;
        }
        // The wait below makes the handle known before the command returns, so a request-send or
        // Stop that follows finds it.
        s.thread = std::thread([&s] { s.RunWindow(); });
        std::unique_lock guard(s.lock);
        s.changed.wait(guard, [&s] { return s.windowReady; });
    } else if (word == "getdata") {
        // Cut from `rest` and not from the split words, so the text keeps its spaces. "length 40
        // My project" gives the mode "length", the count 40 and the text "My project".
        const std::string_view mode = rest.substr(0, rest.find(' '));
        const std::string_view text = mode.size() < rest.size() ? rest.substr(mode.size() + 1) : std::string_view {};
        std::lock_guard guard(s.lock);
        if (mode == "text" || mode == "length") {
            std::string_view shown = text;
            if (mode == "length") {
                const std::string_view number = text.substr(0, text.find(' '));
                const std::optional<DWORD> length = ParseNumber<DWORD>(number);
                if (!length)
                    return false;
                s.answerLength = *length;
                shown = number.size() < text.size() ? text.substr(number.size() + 1) : std::string_view {};
            }
            if (!Utf8ToUtf16(shown, s.answerText))
                return false;
            s.answer = mode == "text" ? EAnswer::Text : EAnswer::Length;
        } else if (mode == "unterminated") {
            s.answer = EAnswer::Unterminated;
        } else if (mode == "zero") {
            s.answer = EAnswer::Zero;
        } else if (mode == "hang") {
            s.answer = EAnswer::Hang;
            // Forgets an earlier release; otherwise the next data request would pass straight
            // through the wait.
            s.hangReleased = false;
        } else {
            return false;
        }
    } else if (word == "getdata-release") {
        {
            std::lock_guard guard(s.lock);
            s.hangReleased = true;
        }
        s.changed.notify_all();
    } else if (word == "copydata-delay" && args.size() == 1 && ParseNumber<DWORD>(args[0])) {
        std::lock_guard guard(s.lock);
        s.copyDelayMs = *ParseNumber<DWORD>(args[0]);
        s.copyHold = false;
    } else if (word == "copydata-hold") {
        std::lock_guard guard(s.lock);
        s.copyHold = true;
        // Cleared with each new hold, so that a release given before it does not count.
        s.copyReleased = false;
    } else if (word == "copydata-release") {
        {
            std::lock_guard guard(s.lock);
            s.copyReleased = true;
        }
        s.changed.notify_all();
    } else if (word == "copydata-reply" && args.size() == 1 && ParseNumber<long>(args[0])) {
        std::lock_guard guard(s.lock);
        s.copyReply = *ParseNumber<long>(args[0]);
    } else if (word == "request-block" && args.size() == 5) {
        // NAME REMOTE-PATH SOURCE-TIME SIZE PROGRESS-TOTAL
        std::u16string name;
        std::u16string remote;
        const auto sourceTime = ParseNumber<std::uint64_t>(args[2]);
        const auto size = ParseNumber<std::uint64_t>(args[3]);
        const auto total = ParseNumber<DWORD>(args[4]);
        // A path of 260 units or more is refused, which leaves room for the terminator. Returning
        // false makes the peer report a bad command.
        if (!Utf8ToUtf16(args[0], name) || !Utf8ToUtf16(args[1], remote) || remote.size() >= kPathBytes / 2
            || !sourceTime || !size || !total)
            return false;
        auto request = std::make_unique<CSharedMem>(name.c_str(), kRequestSize, 0);
        if (!request->GetData()) {
            s.report("error cannot create the request block (" + std::to_string(GetLastError()) + ")");
            return true;
        }
        // Begins with the fill in all 1120 bytes, then sets the fields. The paths are zeroed
        // whole, so the text written into them is terminated.
        std::vector<BYTE> made(kRequestSize, kUnusedFill);
        PutLE(made.data() + kStatusAt, 0, 4);
        std::fill_n(made.data() + kRemotePathAt, kPathBytes, BYTE { 0 });
        for (std::size_t i = 0; i < remote.size(); ++i)
            PutLE(made.data() + kRemotePathAt + 2 * i, remote[i], 2);
        std::fill_n(made.data() + kOutputPathAt, kPathBytes, BYTE { 0 });
        PutLE(made.data() + kResultAt, 0, 4);
        PutLE(made.data() + kSourceTimeAt, *sourceTime, 8);
        PutLE(made.data() + kSizeAt, *size, 8);
        PutLE(made.data() + kProgressTotalAt, *total, 4);
        std::fill_n(made.data() + kMovieIdAt, kMovieIdBytes, BYTE { 0 });
        // Writes the whole block, so nothing from an earlier use of the same name shows through.
        request->Write(request->GetData(), made.data(), made.size());
        // Keeps the block open after the command, for Serverlink to find it by name. The same name
        // given again replaces the earlier entry.
        s.requests[std::string(args[0])] = CState::CRequest { std::move(request), made };
        s.lastRequest = args[0];
        s.report("request-block " + std::string(args[0]));
    } else if (word == "request-send") {
        s.RequestCommand(args);
    } else if (word == "request-read" && args.size() <= 1) {
        s.ReadRequest(args.empty() ? std::string() : std::string(args[0]));
    } else if (word == "lock-block" && args.size() == 2 && ParseNumber<DWORD>(args[1])) {
        std::u16string name;
        if (!Utf8ToUtf16(args[0], name))
            return false;
        s.locked = std::make_unique<CSharedMem>(name.c_str(), *ParseNumber<DWORD>(args[1]), 0);
        // The object stays in `locked` after the command returns, so the lock is held until
        // unlock-block.
        const bool ok = s.locked->GetData() && SUCCEEDED(s.locked->Lock());
        s.report(ok ? "locked " + std::string(args[0]) : "error cannot lock " + std::string(args[0]));
    } else if (word == "broadcast" && args.size() == 2 && ParseNumber<std::uint64_t>(args[1])) {
        // As the editor pauses (0) and resumes (1) the ingest tools while it
        // plays: a registered message posted to every top-level window.
        std::u16string name;
        if (!Utf8ToUtf16(args[0], name))
            return false;
        // Registering the same name in two processes gives both the same message ID, so no ID has
        // to be agreed on beforehand. A result of 0 is a failure and nothing is posted.
        const UINT message = RegisterWindowMessageW(name.c_str());
        const BOOL posted = message != 0
            && PostMessageW(HWND_BROADCAST, message, static_cast<WPARAM>(*ParseNumber<std::uint64_t>(args[1])), 0);
        s.report("broadcast " + std::string(args[0]) + " " + std::string(args[1]) + (posted ? " 1" : " 0"));
    } else if (word == "unlock-block") {
        // Says 0 when no block was ever locked as well as when the unlock failed.
        s.report(std::string("unlocked ") + (s.locked && s.locked->Unlock() ? "1" : "0"));
    } else {
        return false;
    }
    return true;
}
