#pragma once
// One FTP connection to the video server, and the file classes the rest
// of Serverlink reads listings and files through. Texts that cross the
// internet calls (folders, names, patterns, commands, replies) are UTF-8;
// inside they are UTF-16.

#include "platform/base/CString.h"
#include "platform/net/CFile.h"
#include "platform/net/WinInet.h"
#include "serverlink/engine/Ping.h"

#include <atomic>
#include <mutex>
#include <string>

using CStringA = std::string;

// The result of Connect while the process is offline and may not go online.
constexpr HRESULT FTPLIB_E_OFFLINE = HRESULT_FROM_WIN32(ERROR_NOT_CONNECTED); // 0x800708CA

class CFtpLibFileFind;
class CFtpLibInternetFile;

class CFtpLibSession {
public:
    CFtpLibSession();
    ~CFtpLibSession();
    CFtpLibSession(const CFtpLibSession&) = delete;
    CFtpLibSession& operator=(const CFtpLibSession&) = delete;

    // Offline check, reachability ping (1500 ms, twice), then the FTP
    // connection and login; `timeout` (ms) bounds every wait on the server
    // from the connect on (the greeting, USER and PASS) and stays the
    // receive time-out. E_ABORT once the session was cut.
    HRESULT Connect(LPCWSTR server, LPCWSTR user, LPCWSTR password, BOOL allowGoingOnline, DWORD timeout);
    // PingHost on the session's own ping, which CutConnection ends too.
    HRESULT Ping(LPCWSTR server, DWORD timeout);
    int Close();

    CString GetCurrentDirectory();
    // S_OK when changed, S_FALSE (nothing sent) when already there.
    HRESULT SetCurrentDirectory(LPCWSTR folder);

    // A null or empty pattern lists the current folder. Null with the
    // thread's last error: ERROR_NO_MORE_FILES when nothing
    // matched (an empty folder), else the failure, ERROR_FTP_DROPPED when
    // the data connection failed.
    CFtpLibFileFind* FindFirstFile(LPCWSTR pattern);
    BOOL CloseFind(CFtpLibFileFind* find);
    // Null with the thread's last error, as FindFirstFile.
    CFtpLibInternetFile* OpenFile(LPCWSTR path);

    BOOL SendNoop(BOOL send);
    // -1 when the server gives no size.
    LONGLONG GetRemoteFileSize(LPCWSTR path);

    // Another thread's way to end this session at once, from the ping on:
    // a ping, a connect or a login under way and a blocked wait on the
    // server return, and the session stays cut (a later Connect gives
    // E_ABORT). The owner still closes it.
    void CutConnection();
    bool IsCut() const { return m_bCut; }

    HINTERNET ConnectionHandle() const { return m_hConnection; }
    DWORD Context() const { return m_dwContext; }
    const CString& LastErrorText() const { return m_strLastError; }
    const CString& Server() const { return m_strServer; }
    const CString& UserName() const { return m_strUser; }

private:
    void CloseHandles();
    // Sets a handle under the cut lock, so that a cut never meets a stale one.
    void SetHandle(HINTERNET& slot, HINTERNET value);

    HINTERNET m_hInternet { nullptr };
    HINTERNET m_hConnection { nullptr };
    CString m_strServer;
    CString m_strUser;
    CString m_strPassword;
    CString m_strLastError;
    DWORD m_dwContext { 0 };
    CString m_strCurrentFolder;
    std::mutex m_cutLock; // the handles, between the owner's changes and a cut
    std::atomic<bool> m_bCut { false };
    CPing m_ping;
};

class CFtpLibFileFind : public CFileFind {
public:
    explicit CFtpLibFileFind(CFtpLibSession* session)
        : m_pSession(session)
    {
    }
    ~CFtpLibFileFind() override;

    CString GetFileName() const override;
    BOOL FindFile(LPCWSTR pattern = nullptr, DWORD flags = INTERNET_FLAG_RELOAD) override;
    BOOL FindNextFile() override;

protected:
    void CloseContext() override;

private:
    void CloseSearch();

    CFtpLibSession* m_pSession { nullptr };
    WIN32_FIND_DATAA* m_pFound { nullptr };
    WIN32_FIND_DATAA* m_pNext { nullptr };
};

class CFtpLibInternetFile : public CFile {
public:
    CFtpLibInternetFile(HINTERNET file, LPCWSTR path, CFtpLibSession* session);
    ~CFtpLibInternetFile() override;

    void SetFilePath(LPCWSTR path) override;
    ULONGLONG Seek(LONGLONG offset, UINT origin) override;
    // The bytes that can be read now without waiting; not the file's size.
    ULONGLONG GetLength() const override;
    // 0 at the end. Throws CInternetException: 1460 for a receive time-out,
    // else the real error.
    UINT Read(void* buffer, UINT count) override;
    void Abort() override;
    void Close() override;

private:
    CFtpLibSession* m_pSession { nullptr };
    BOOL m_bOpen { 1 };
};

BOOL IsOffline();
HRESULT GoOnline();
CString Utf8ToText(const char* utf8);
CStringA TextToUtf8(LPCWSTR text);
// Sockets need no start here: always 0.
int StartupWinsock();
