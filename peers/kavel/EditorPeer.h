#pragma once
// Runs the editor peer (the program kavel_peer) for a test: the peer is a
// second process started from an argument vector with the test's
// environment, so XDG_RUNTIME_DIR and SUITE_OBJECT_NAMESPACE must be set
// before Start. Commands go to its standard input; its report lines are
// collected on a reader thread. The command set and the lines are described
// in docs/peer-editor.md.

#include "peers/kavel/PeerHex.h"
#include "platform/base/WinTypes.h"

#include <sys/types.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// A "request TYPE LENGTH HEX" line, decoded.
struct CPeerRequest {
    DWORD type { 0 };
    std::vector<BYTE> payload;
};

class CEditorPeer {
public:
    CEditorPeer() = default;
    // Stops the peer (see Stop).
    ~CEditorPeer();
    CEditorPeer(const CEditorPeer&) = delete;
    CEditorPeer& operator=(const CEditorPeer&) = delete;

    // False when the program could not be started (or already runs).
    bool Start();
    // True once the peer listens on the pipe.
    bool WaitReady(int milliseconds = 5000);

    // One command line; the newline is added.
    void Send(std::string_view command);
    // The first line not taken yet that starts with `prefix`, which is then
    // taken. Lines that do not match stay for later waits, so the order in
    // which a test waits for lines does not matter. Nullopt when none came
    // in time or the peer's output ended.
    std::optional<std::string> WaitLine(std::string_view prefix, int milliseconds = 5000);
    // Sends a ping and waits for its answer: every command sent before has
    // then taken effect.
    bool Sync(int milliseconds = 5000);
    // The next "request TYPE ..." line, decoded.
    std::optional<CPeerRequest> WaitRequest(DWORD type, int milliseconds = 5000);
    // Every line so far, taken or not (for failure messages).
    std::vector<std::string> Lines() const;
    // Those lines, each cut to `width`, for a failure message.
    std::string Transcript(std::size_t width = 200) const;

    // Makes the peer abort at once (a SIGKILL when it does not) and reaps it.
    void Crash();
    // Quits the peer, waits up to 5 s, then kills it. The exit code, 128 +
    // the signal that ended it, or -1 when it never ran.
    int Stop();
    pid_t Pid() const { return m_pid; }

private:
    void ReadOutput();
    // Waits for the process to end for up to `milliseconds`, else kills it.
    void Reap(int milliseconds);

    pid_t m_pid { -1 };
    int m_input { -1 };
    int m_output { -1 };
    std::optional<int> m_exitCode;
    std::thread m_reader;
    int m_pings { 0 };

    mutable std::mutex m_lock;
    std::condition_variable m_arrived;
    std::vector<std::string> m_lines;
    std::vector<bool> m_taken;
    bool m_ended { false };
};

// Decodes a "request" line; nullopt for any other line or a malformed one.
std::optional<CPeerRequest> ParseRequestLine(std::string_view line);


// The luma of pixel (x, y) in the peer's picture for `frame`; the chroma
// bytes are all 0x80.
inline BYTE PeerPictureLuma(DWORD x, DWORD y, DWORD frame) { return static_cast<BYTE>(x + y + frame); }
