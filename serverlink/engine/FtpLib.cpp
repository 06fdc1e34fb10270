/*
 * Runs one FTP connection over WinINet and wraps its listings and open files as objects. Connect
 * must succeed before the calls that need the server; without a connection handle they fail at
 * once. The session owns both internet handles, while finds and files keep a plain pointer to it
 * and use its context number, so they must not outlive it. One thread owns the session, and
 * another may call CutConnection; the lock and the cut flag shared by SetHandle and CutConnection
 * keep the two in step. Once set, the flag is not cleared, so a cut session cannot connect again.
 */
#include "serverlink/engine/FtpLib.h"

#include "platform/kernel/Interlocked.h"
#include "platform/net/InternetException.h"
#include "serverlink/engine/PathUtils.h"
#include "serverlink/engine/Ping.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Incremented before use, so the first session gets context 1, and sessions made on different
// threads still get different numbers.
LONG volatile g_contextCounter = 0;

constexpr DWORD kPingTimeout = 1500;

// The blank-separated tokens of a reply (line ends count as blanks).
std::vector<std::u16string_view> Tokens(const CString& text)
{
    std::vector<std::u16string_view> tokens;
    std::u16string_view rest = text.Str();
    size_t pos = 0;
    while (pos < rest.size()) {
        while (pos < rest.size() && (rest[pos] == u' ' || rest[pos] == u'\t' || rest[pos] == u'\r' || rest[pos] == u'\n'))
            ++pos;
        size_t start = pos;
        while (pos < rest.size() && rest[pos] != u' ' && rest[pos] != u'\t' && rest[pos] != u'\r' && rest[pos] != u'\n')
            ++pos;
        // Blanks at the end of the text leave an empty span, which is no token: "213 1024" with
        // its line end gives just "213" and "1024".
        if (pos > start)
            tokens.push_back(rest.substr(start, pos - start));
    }
    return tokens;
}

// The whole token must be a number: "213" passes, while "213-" stops at the dash and fails, as
// does a value beyond 64 bits. Characters above 0x7F are refused before the cast, which would
// otherwise turn U+0132 into the digit 2.
bool ToInt64(std::u16string_view token, LONGLONG& value)
{
    std::string ascii;
    for (char16_t c : token) {
        if (c > 0x7F)
            return false;
        ascii += static_cast<char>(c);
    }
    auto [end, error] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    return error == std::errc() && end == ascii.data() + ascii.size();
}

// Sends a command as the raw commands do and gives the last reply, or
// FALSE when the command failed.
BOOL SendCommand(HINTERNET connection, DWORD context, const CStringA& command, DWORD replyLimit, CString& reply)
{
    try {
        if (!FtpCommandA(connection, FALSE, FTP_TRANSFER_TYPE_BINARY, command.c_str(), context, nullptr))
            AfxThrowInternetException(context);
    } catch (CInternetException* e) {
        e->Delete();
        return FALSE;
    }
    // The reply up to the limit.
    DWORD error = 0;
    DWORD length = 0;
    // The first call has no buffer and serves to learn the length; the extra byte leaves room for
    // a terminator.
    InternetGetLastResponseInfoA(&error, nullptr, &length);
    std::vector<char> buffer(length + 1);
    length = static_cast<DWORD>(buffer.size());
    if (!InternetGetLastResponseInfoA(&error, buffer.data(), &length))
        return FALSE;
    length = std::min(length, replyLimit);
    reply = Utf8ToText(std::string(buffer.data(), length).c_str());
    return TRUE;
}

} // namespace

// A null pointer and bytes that cannot be converted both give an empty text, so a caller cannot
// tell them from a text that was empty.
CString Utf8ToText(const char* utf8)
{
    CString text;
    if (utf8 == nullptr || !CString::FromUtf8(utf8, text))
        return CString();
    return text;
}

CStringA TextToUtf8(LPCWSTR text)
{
    std::string utf8;
    if (text == nullptr || !CString(text).ToUtf8(utf8))
        return CStringA();
    return utf8;
}

int StartupWinsock() { return 0; }

BOOL IsOffline()
{
    DWORD state = 0;
    DWORD size = sizeof state;
    // A failed query counts as offline, so Connect then either gives up or tries to go online.
    if (!InternetQueryOptionW(nullptr, INTERNET_OPTION_CONNECTED_STATE, &state, &size))
        return TRUE;
    return (state & INTERNET_STATE_CONNECTED) == 0;
}

HRESULT GoOnline()
{
    INTERNET_CONNECTED_INFO info { INTERNET_STATE_CONNECTED, 0 };
    if (!InternetSetOptionW(nullptr, INTERNET_OPTION_CONNECTED_STATE, &info, sizeof info))
        return HRESULT_FROM_WIN32(GetLastError());
    return S_OK;
}

CFtpLibSession::CFtpLibSession()
    : m_dwContext(static_cast<DWORD>(InterlockedIncrement(&g_contextCounter)))
{
}

CFtpLibSession::~CFtpLibSession()
{
    m_strLastError.Empty();
    m_strCurrentFolder.Empty();
    CloseHandles();
}

void CFtpLibSession::SetHandle(HINTERNET& slot, HINTERNET value)
{
    std::lock_guard lock(m_cutLock);
    slot = value;
    // A cut that came while WinINet was still making this handle found the slot empty, so it is
    // made up for here, as soon as the handle is stored.
    if (value != nullptr && m_bCut)
        InternetCutConnection(value);
}

void CFtpLibSession::CloseHandles()
{
    // The slots are emptied under the lock before the handles are closed, so a cut from another
    // thread finds either a live handle or null. The connection is closed before the internet
    // handle it was opened from.
    HINTERNET connection = m_hConnection;
    HINTERNET internet = m_hInternet;
    SetHandle(m_hConnection, nullptr);
    SetHandle(m_hInternet, nullptr);
    if (connection != nullptr)
        InternetCloseHandle(connection);
    if (internet != nullptr)
        InternetCloseHandle(internet);
}

HRESULT CFtpLibSession::Ping(LPCWSTR server, DWORD timeout)
{
    // Connect comes through here as well, so a cut made during its offline check stops it before
    // the ping.
    if (m_bCut)
        return E_ABORT;
    return PingHost(m_ping, server, timeout);
}

HRESULT CFtpLibSession::Connect(LPCWSTR server, LPCWSTR user, LPCWSTR password, BOOL allowGoingOnline, DWORD timeout)
{
    m_strLastError.Empty();
    m_strCurrentFolder.Empty();
    // The old connection goes first: a Connect that fails at a later step leaves the session
    // closed and not still on the previous server.
    CloseHandles();
    if (m_bCut)
        return E_ABORT;
    try {
        if (IsOffline()) {
            if (!allowGoingOnline)
                return FTPLIB_E_OFFLINE;
            // The result is not used; the ping that follows decides whether the server can be
            // reached.
            GoOnline();
        }
        HRESULT hr = Ping(server, kPingTimeout);
        if (FAILED(hr))
            return hr;
        try {
            HINTERNET internet = InternetOpenW(nullptr, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
            if (internet == nullptr)
                AfxThrowInternetException(m_dwContext);
            SetHandle(m_hInternet, internet);
            // Before the connection, so that the greeting and the login
            // wait no longer than every later reply.
            DWORD value = timeout;
            InternetSetOptionW(m_hInternet, INTERNET_OPTION_RECEIVE_TIMEOUT, &value, sizeof value);
            HINTERNET connection = InternetConnectW(m_hInternet, server, INTERNET_INVALID_PORT_NUMBER, user, password,
                INTERNET_SERVICE_FTP, 0, m_dwContext);
            if (connection == nullptr) {
                // The error is read before the clean-up, which could replace it, and then passed
                // on explicitly. The slot is emptied before the handle is closed, as in
                // CloseHandles.
                DWORD error = GetLastError();
                SetHandle(m_hInternet, nullptr);
                InternetCloseHandle(internet);
                AfxThrowInternetException(m_dwContext, error);
            }
            SetHandle(m_hConnection, connection);
        } catch (CInternetException* e) {
            char16_t text[1025];
            if (e->GetErrorMessage(text, 1025))
                m_strLastError = text;
            e->Delete();
            // A cut makes the connect fail like any other internet error; the flag tells the two
            // apart. The message text is kept in either case, whereas a failed ping leaves it
            // empty.
            return m_bCut ? E_ABORT : E_FAIL;
        }
        // Stored only after success, so after a failed Connect these still name the last server
        // that was reached.
        m_strServer = server;
        m_strUser = user != nullptr ? CString(user) : CString();
        m_strPassword = password != nullptr ? CString(password) : CString();
        return hr;
    } catch (CException* e) {
        e->Delete();
        CloseHandles();
        return E_FAIL;
    } catch (...) {
        CloseHandles();
        return E_FAIL;
    }
}

int CFtpLibSession::Close()
{
    m_strLastError.Empty();
    m_strCurrentFolder.Empty();
    CloseHandles();
    return 0;
}

void CFtpLibSession::CutConnection()
{
    // SetHandle takes the same lock, so a handle is either in its slot now and cut here, or stored
    // later and cut there. The handles are cut but not closed, since the owner may be inside a
    // call that uses them.
    std::lock_guard lock(m_cutLock);
    m_bCut = true;
    m_ping.Cut();
    if (m_hInternet != nullptr)
        InternetCutConnection(m_hInternet);
    if (m_hConnection != nullptr)
        InternetCutConnection(m_hConnection);
}

CString CFtpLibSession::GetCurrentDirectory()
{
    if (m_hConnection == nullptr)
        return CString();
    char folder[MAX_PATH];
    DWORD length = sizeof folder;
    if (!FtpGetCurrentDirectoryA(m_hConnection, folder, &length))
        return CString();
    return Utf8ToText(folder);
}

HRESULT CFtpLibSession::SetCurrentDirectory(LPCWSTR folder)
{
    if (m_hConnection == nullptr || folder == nullptr)
        return E_FAIL;
    // Compared with the folder text last accepted, not with what the server reports. Connect and
    // Close empty that text, because a new connection starts in a folder of the server's choosing.
    if (StripTrailingSlash(folder) == StripTrailingSlash(m_strCurrentFolder))
        return S_FALSE;
    CStringA utf8 = TextToUtf8(folder);
    if (!FtpSetCurrentDirectoryA(m_hConnection, utf8.c_str()))
        return E_FAIL;
    // Set only after the server agreed; otherwise a retry after a failure would be taken as
    // already done.
    m_strCurrentFolder = folder;
    return S_OK;
}

// The caller owns the find and gives it back through CloseFind.
CFtpLibFileFind* CFtpLibSession::FindFirstFile(LPCWSTR pattern)
{
    auto* find = new CFtpLibFileFind(this);
    if (!find->FindFile(pattern, INTERNET_FLAG_RELOAD | INTERNET_FLAG_EXISTING_CONNECT)) {
        // Saved around the delete, which closes handles and could replace the error the caller is
        // to read.
        const DWORD error = GetLastError();
        delete find;
        SetLastError(error);
        return nullptr;
    }
    return find;
}

BOOL CFtpLibSession::CloseFind(CFtpLibFileFind* find)
{
    if (find != nullptr) {
        find->Close();
        delete find;
    }
    return TRUE;
}

CFtpLibInternetFile* CFtpLibSession::OpenFile(LPCWSTR path)
{
    if (m_hConnection == nullptr || path == nullptr)
        return nullptr;
    try {
        HINTERNET file = FtpOpenFileA(m_hConnection, TextToUtf8(path).c_str(), GENERIC_READ,
            FTP_TRANSFER_TYPE_BINARY | INTERNET_FLAG_NO_CACHE_WRITE, m_dwContext);
        if (file == nullptr)
            AfxThrowInternetException(m_dwContext);
        return new CFtpLibInternetFile(file, path, this);
    } catch (CInternetException* e) {
        // Copied before Delete frees the exception, and set as the last error after it so that the
        // clean-up cannot overwrite it.
        const DWORD error = e->m_dwError;
        e->Delete();
        SetLastError(error);
        return nullptr;
    }
}

BOOL CFtpLibSession::SendNoop(BOOL send)
{
    if (m_hConnection == nullptr)
        return FALSE;
    // Without sending, the answer says only that a connection handle exists, not that the server
    // still responds.
    if (!send)
        return TRUE;
    CString reply;
    if (!SendCommand(m_hConnection, m_dwContext, TextToUtf8(u"NOOP"), 512, reply))
        return FALSE;
    std::vector<std::u16string_view> tokens = Tokens(reply);
    LONGLONG code = 0;
    // The code must be a token of its own: "200 OK" gives TRUE, "200-OK" does not.
    return !tokens.empty() && ToInt64(tokens[0], code) && code == 200;
}

LONGLONG CFtpLibSession::GetRemoteFileSize(LPCWSTR path)
{
    if (m_hConnection == nullptr || path == nullptr)
        return -1;
    CString reply;
    if (!SendCommand(m_hConnection, m_dwContext, "SIZE " + TextToUtf8(path), 1024, reply))
        return -1;
    std::vector<std::u16string_view> tokens = Tokens(reply);
    LONGLONG code = 0;
    LONGLONG size = 0;
    // "213 1048576" gives 1048576; a refusal such as "550 Not found" fails on the code and gives
    // -1.
    if (tokens.size() < 2 || !ToInt64(tokens[0], code) || code != 213 || !ToInt64(tokens[1], size))
        return -1;
    // A negative size is read as a 33-bit count that wrapped.
    if (size < 0)
        size += 0x200000000LL;
    // For example, -4294967296 comes out as 4294967296.
    return size;
}

CFtpLibFileFind::~CFtpLibFileFind()
{
    // Called here because the base destructor can no longer reach this class's CloseContext.
    Close();
    delete m_pFound;
    delete m_pNext;
}

// Unlike the destructor it also resets the pointers, since the object can be used for another
// search and FindNextFile goes by them.
void CFtpLibFileFind::CloseSearch()
{
    Close();
    delete m_pFound;
    delete m_pNext;
    m_pFound = nullptr;
    m_pNext = nullptr;
}

BOOL CFtpLibFileFind::FindFile(LPCWSTR pattern, DWORD flags)
{
    if (m_pSession == nullptr || (pattern != nullptr && CString(pattern).GetLength() >= static_cast<int>(MAX_PATH)))
        return FALSE;
    CloseSearch();
    // No pattern, or an empty one, lists the current folder.
    const bool wholeFolder = pattern == nullptr || *pattern == 0;
    CString text = wholeFolder ? CString(u"*") : CString(pattern);
    CStringA utf8 = TextToUtf8(text);
    // The search call already delivers the first entry; it waits here until FindNextFile makes it
    // the current one.
    m_pNext = new WIN32_FIND_DATAA;
    HINTERNET search = nullptr;
    if (m_pSession->ConnectionHandle() != nullptr && !utf8.empty())
        search = FtpFindFirstFileA(m_pSession->ConnectionHandle(), utf8.c_str(), m_pNext, flags, m_pSession->Context());
    if (search == nullptr) {
        // When no call was made, the thread's last error would be an unrelated one, so a fixed
        // code is used. It is read before CloseSearch, which could change it.
        const DWORD error = m_pSession->ConnectionHandle() != nullptr && !utf8.empty() ? GetLastError()
                                                                                        : ERROR_INTERNET_CANNOT_CONNECT;
        CloseSearch();
        SetLastError(error);
        return FALSE;
    }
    m_hContext = search;

    int slash = std::max(text.ReverseFind(u'\\'), text.ReverseFind(u'/'));
    if (wholeFolder) {
        m_strRoot = m_pSession->GetCurrentDirectory();
    } else if (slash >= 0) {
        // "/clips/a*" has its last slash at 6 and gives "/clips"; "/a*" has it at 0, and the
        // minimum of 1 keeps the root "/".
        m_strRoot = text.Left(std::max(slash, 1));
    } else {
        // A name without a slash may be a folder or a file pattern. Changing into it tells which:
        // if that works, its full path is the root and the session goes back to where it was, else
        // the root is the current folder.
        CString remembered = m_pSession->GetCurrentDirectory();
        HRESULT hr = m_pSession->SetCurrentDirectory(text);
        if (hr == S_OK || hr == S_FALSE) {
            m_strRoot = m_pSession->GetCurrentDirectory();
            m_pSession->SetCurrentDirectory(remembered);
        } else {
            m_strRoot = remembered;
        }
    }
    return TRUE;
}

BOOL CFtpLibFileFind::FindNextFile()
{
    if (m_hContext == nullptr || m_pNext == nullptr)
        return FALSE;
    if (m_pFound == nullptr)
        m_pFound = new WIN32_FIND_DATAA;
    // The listing is read one entry ahead: the swap makes the waiting entry current and frees the
    // other block for the next one. The result therefore tells whether another entry follows. With
    // a single match the first call returns FALSE, yet GetFileName gives that match, so a caller
    // must handle the entry before it stops.
    std::swap(m_pFound, m_pNext);
    SetFoundEntry(m_pFound->dwFileAttributes, m_pFound->ftLastWriteTime, m_pFound->nFileSizeHigh,
        m_pFound->nFileSizeLow);
    return InternetFindNextFileA(m_hContext, m_pNext);
}

CString CFtpLibFileFind::GetFileName() const
{
    if (m_pFound == nullptr || !m_found.valid)
        return CString();
    return Utf8ToText(m_pFound->cFileName);
}

void CFtpLibFileFind::CloseContext()
{
    if (m_hContext != nullptr && m_hContext != INVALID_HANDLE_VALUE)
        InternetCloseHandle(m_hContext);
}

CFtpLibInternetFile::CFtpLibInternetFile(HINTERNET file, LPCWSTR path, CFtpLibSession* session)
    : m_pSession(session)
{
    m_hFile = file;
    m_strFileName = path != nullptr ? CString(path) : CString();
}

CFtpLibInternetFile::~CFtpLibInternetFile()
{
    // Repeats the work of Close, as a virtual call from the base destructor would not reach this
    // class.
    if (m_hFile != nullptr && m_hFile != INVALID_HANDLE_VALUE)
        InternetCloseHandle(m_hFile);
    m_hFile = INVALID_HANDLE_VALUE; // nothing left for the base to close
}

void CFtpLibInternetFile::SetFilePath(LPCWSTR path)
{
    if (path == nullptr)
        AfxThrowInvalidArgException();
    m_strFileName = path;
}

ULONGLONG CFtpLibInternetFile::Seek(LONGLONG offset, UINT origin)
{
    if (m_hFile == nullptr || !m_bOpen)
        AfxThrowInternetException(m_pSession != nullptr ? m_pSession->Context() : 0, ERROR_INVALID_HANDLE);
    DWORD_PTR context = m_pSession != nullptr ? m_pSession->Context() : 0;
    // The position is passed as a signed 32-bit LONG; an offset of 3000000000 is refused here, as
    // the cast would make it negative. Origins 0 to 2 count from the start, the current position
    // and the end.
    if (origin > 2 || offset < std::numeric_limits<LONG>::min() || offset > std::numeric_limits<LONG>::max())
        AfxThrowInternetException(context, ERROR_INVALID_PARAMETER);
    DWORD position = InternetSetFilePointer(m_hFile, static_cast<LONG>(offset), nullptr, origin, context);
    // This value is WinINet's failure mark, so it cannot be returned as a position.
    if (position == 0xFFFFFFFF)
        AfxThrowInternetException(context);
    return position;
}

ULONGLONG CFtpLibInternetFile::GetLength() const
{
    if (m_hFile == nullptr)
        return 0;
    DWORD available = 0;
    if (!InternetQueryDataAvailable(m_hFile, &available, 0, m_pSession != nullptr ? m_pSession->Context() : 0))
        return 0;
    return available;
}

UINT CFtpLibInternetFile::Read(void* buffer, UINT count)
{
    DWORD_PTR context = m_pSession != nullptr ? m_pSession->Context() : 0;
    if (m_hFile == nullptr || !m_bOpen)
        AfxThrowInternetException(context, ERROR_INVALID_HANDLE);
    DWORD read = 0;
    if (!InternetReadFile(m_hFile, buffer, count, &read)) {
        DWORD error = GetLastError();
        AfxThrowInternetException(context, error == ERROR_INTERNET_TIMEOUT ? ERROR_TIMEOUT : error);
    }
    return read;
}

void CFtpLibInternetFile::Close()
{
    if (m_hFile != nullptr && m_hFile != INVALID_HANDLE_VALUE)
        InternetCloseHandle(m_hFile);
    // With null here a second Close and the destructor do nothing, and a later Read or Seek throws
    // ERROR_INVALID_HANDLE.
    m_hFile = nullptr;
}

void CFtpLibInternetFile::Abort()
{
    if (m_hFile != nullptr)
        Close();
    m_strFileName.Empty();
}
