#pragma once
// One TCP connection to the storage server: requests go out under a lock
// of their own, a reader thread matches the answers to their callers by
// serial and hands events to a sink. Every call waits a bounded time; once
// the connection is lost (the server closed it, a frame that does not
// read, a write that could not finish) every call fails.

#include "makerlibs/q7storage/SanWire.h"

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class CSanLink {
public:
    using EventSink = std::function<void(CSanEvent&&)>;

    // Connects to `host` (a name or an IPv4 address) within `waitMs`.
    static HRESULT Open(const std::string& host, WORD port, DWORD waitMs, EventSink sink,
        std::unique_ptr<CSanLink>& link);
    ~CSanLink();
    CSanLink(const CSanLink&) = delete;
    CSanLink& operator=(const CSanLink&) = delete;

    // Sends the request and waits for its answer. SAN_E_NOT_CONNECTED once
    // lost, SAN_E_TIMEOUT after the bound, SAN_E_BAD_ANSWER for an answer
    // that does not read; otherwise S_OK with the answer filled in.
    HRESULT Call(SanOp op, const std::vector<BYTE>& body, CSanAnswer& answer);
    // Ends the connection and waits for the reader; calls then fail.
    void Close();

private:
    CSanLink(int fd, DWORD waitMs, EventSink sink);
    void Read();
    void Lose();
    bool Write(const std::vector<BYTE>& bytes);

    int m_fd { -1 };
    DWORD m_waitMs { 0 };
    EventSink m_sink;
    std::thread m_reader;
    std::mutex m_writeLock;
    std::mutex m_lock;
    std::condition_variable m_answered;
    std::map<DWORD, std::optional<CSanFrame>> m_pending; // by serial; filled by the reader
    DWORD m_nextSerial { 1 };
    bool m_lost { false };
    bool m_closed { false };
};
