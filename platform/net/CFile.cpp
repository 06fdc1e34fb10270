/*
 * Carries file access, folder listing and file status in MFC's style over to the kernel layer's
 * calls. An opened CFile keeps its handle and name, and a failing operation takes the last error
 * code, maps it to a cause and throws it together with that name. CFileFind reads one entry ahead:
 * FindFile fetches the first, and each FindNextFile makes the fetched entry current and fetches
 * another. The listing getters answer from the current entry, so they have nothing to tell before
 * the first FindNextFile. GetStatus needs no open file and asks the system by path.
 */
#include "platform/net/CFile.h"

#include "platform/kernel/Paths.h"

#include <algorithm>
#include <string>

#include <sys/stat.h>

IMPLEMENT_DYNAMIC(CFileException, CException)
IMPLEMENT_DYNAMIC(CFile, CObject)
IMPLEMENT_DYNAMIC(CFileFind, CObject)

namespace {

// Each text must hold "%1", because GetErrorMessage replaces it without checking that it was
// found. Causes without a case of their own, such as removeCurrentDir, get the general text.
const char16_t* CauseText(int cause)
{
    switch (cause) {
    case CFileException::fileNotFound:
        return u"%1 was not found.";
    case CFileException::badPath:
        return u"%1 contains an incorrect path.";
    case CFileException::tooManyOpenFiles:
        return u"%1 could not be opened because there are too many open files.";
    case CFileException::accessDenied:
        return u"Access to %1 was denied.";
    case CFileException::invalidFile:
        return u"An incorrect file handle was associated with %1.";
    case CFileException::directoryFull:
        return u"%1 could not be created because the directory is full.";
    case CFileException::badSeek:
        return u"Seek failed on %1";
    case CFileException::hardIO:
        return u"A hardware I/O error was reported while accessing %1.";
    case CFileException::sharingViolation:
        return u"A sharing violation occurred while accessing %1.";
    case CFileException::lockViolation:
        return u"A locking violation occurred while accessing %1.";
    case CFileException::diskFull:
        return u"Disk full while accessing %1.";
    case CFileException::endOfFile:
        return u"An attempt was made to access %1 past its end.";
    default:
        return u"A general error occurred while accessing %1.";
    }
}

} // namespace

CFileException::CFileException(int cause, LONG osError, LPCWSTR fileName)
    : m_cause(cause)
    , m_lOsError(osError)
    , m_strFileName(fileName != nullptr ? CString(fileName) : CString())
{
}

// Cuts a long message to fit and always terminates it: with maxChars 10, "Access to a.txt was
// denied." becomes "Access to". A null or zero-length buffer gives FALSE, though helpContext has
// been zeroed by then.
BOOL CFileException::GetErrorMessage(LPWSTR error, UINT maxChars, UINT* helpContext) const
{
    if (helpContext != nullptr)
        *helpContext = 0;
    if (error == nullptr || maxChars == 0)
        return FALSE;
    std::u16string text = CauseText(m_cause);
    std::u16string name = m_strFileName.IsEmpty() ? std::u16string(u"an unnamed file") : m_strFileName.Str();
    size_t at = text.find(u"%1");
    text.replace(at, 2, name);
    size_t n = std::min<size_t>(text.size(), maxChars - 1);
    std::copy_n(text.data(), n, error);
    error[n] = 0;
    return TRUE;
}

// Folds many system codes into few causes, so m_lOsError is kept beside the cause for the exact
// reason. An already existing file counts as accessDenied, and a code not listed becomes
// genericException.
int CFileException::OsErrorToException(LONG osError)
{
    switch (static_cast<DWORD>(osError)) {
    case ERROR_SUCCESS:
        return none;
    case ERROR_FILE_NOT_FOUND:
        return fileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
        return badPath;
    case ERROR_TOO_MANY_OPEN_FILES:
        return tooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return accessDenied;
    case ERROR_INVALID_HANDLE:
        return invalidFile;
    case ERROR_SEEK:
    case ERROR_NEGATIVE_SEEK:
        return badSeek;
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_GEN_FAILURE:
        return hardIO;
    case ERROR_SHARING_VIOLATION:
        return sharingViolation;
    case ERROR_LOCK_VIOLATION:
        return lockViolation;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return diskFull;
    case ERROR_HANDLE_EOF:
        return endOfFile;
    default:
        return genericException;
    }
}

// Throws a pointer to a heap object, as MFC does, so handlers catch CFileException* and become
// responsible for deleting it.
void AfxThrowFileException(int cause, LONG osError, LPCWSTR fileName)
{
    throw new CFileException(cause, osError, fileName);
}

CFile::CFile(LPCWSTR fileName, UINT openFlags)
{
    // Only collects the details from Open; the exception thrown is a new object, since this one
    // ends with the constructor.
    CFileException error;
    if (!Open(fileName, openFlags, &error))
        AfxThrowFileException(error.m_cause, error.m_lOsError, error.m_strFileName);
}

// Ignores a failing close, unlike Close, because an exception leaving a destructor would end the
// program.
CFile::~CFile()
{
    if (m_hFile != INVALID_HANDLE_VALUE)
        CloseHandle(m_hFile);
}

// Reports failure through the return value and the optional error object and does not throw for a
// failed open. For example, modeCreate | modeWrite gives GENERIC_WRITE, no sharing and
// CREATE_ALWAYS. The text, binary and inherit flags have no effect here.
BOOL CFile::Open(LPCWSTR fileName, UINT openFlags, CFileException* error)
{
    if (fileName == nullptr) {
        if (error != nullptr) {
            error->m_cause = CFileException::badPath;
            error->m_lOsError = ERROR_INVALID_PARAMETER;
        }
        return FALSE;
    }
    m_hFile = INVALID_HANDLE_VALUE;
    m_strFileName = fileName;
    DWORD access = 0;
    switch (openFlags & 3) {
    case modeRead:
        access = GENERIC_READ;
        break;
    case modeWrite:
        access = GENERIC_WRITE;
        break;
    default:
        access = GENERIC_READ | GENERIC_WRITE;
        break;
    }
    DWORD share = 0;
    // The share mode is a number within these bits, not a set of flags: shareDenyRead (0x30)
    // equals shareExclusive | shareDenyWrite, so the whole field has to be compared.
    switch (openFlags & 0x70) {
    case shareDenyWrite:
        share = FILE_SHARE_READ;
        break;
    case shareDenyRead:
        share = FILE_SHARE_WRITE;
        break;
    case shareDenyNone:
        share = FILE_SHARE_READ | FILE_SHARE_WRITE;
        break;
    default: // compatibility and exclusive both deny everything
        break;
    }
    // modeNoTruncate counts only together with modeCreate: it then keeps the content of an
    // existing file, where modeCreate alone empties it.
    DWORD disposition = OPEN_EXISTING;
    if ((openFlags & modeCreate) != 0)
        disposition = (openFlags & modeNoTruncate) != 0 ? OPEN_ALWAYS : CREATE_ALWAYS;
    HANDLE file = CreateFileW(fileName, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        if (error != nullptr) {
            // The code is read before the string assignment, which might change the last error.
            error->m_lOsError = static_cast<LONG>(GetLastError());
            error->m_cause = CFileException::OsErrorToException(error->m_lOsError);
            error->m_strFileName = fileName;
        }
        return FALSE;
    }
    m_hFile = file;
    return TRUE;
}

// Changes only the stored name, which later exceptions report; the open handle and the file on
// disk stay as they are.
void CFile::SetFilePath(LPCWSTR newName)
{
    if (newName == nullptr)
        AfxThrowInvalidArgException();
    m_strFileName = newName;
}

// SeekPosition has the same numbers as FILE_BEGIN, FILE_CURRENT and FILE_END, so `from` is passed
// straight on and larger values are refused first. Seek(-10, end) in a 100-byte file returns 90.
ULONGLONG CFile::Seek(LONGLONG offset, UINT from)
{
    LARGE_INTEGER distance {};
    distance.QuadPart = offset;
    LARGE_INTEGER position {};
    if (from > end || !SetFilePointerEx(m_hFile, distance, &position, from)) {
        LONG error = from > end ? static_cast<LONG>(ERROR_INVALID_PARAMETER) : static_cast<LONG>(GetLastError());
        AfxThrowFileException(CFileException::OsErrorToException(error), error, m_strFileName);
    }
    return static_cast<ULONGLONG>(position.QuadPart);
}

ULONGLONG CFile::GetPosition() const
{
    // A move by zero from the current position changes nothing but reports where the file stands.
    LARGE_INTEGER zero {};
    LARGE_INTEGER position {};
    if (!SetFilePointerEx(m_hFile, zero, &position, FILE_CURRENT)) {
        LONG error = static_cast<LONG>(GetLastError());
        AfxThrowFileException(CFileException::OsErrorToException(error), error, m_strFileName);
    }
    return static_cast<ULONGLONG>(position.QuadPart);
}

ULONGLONG CFile::GetLength() const
{
    LARGE_INTEGER size {};
    if (!GetFileSizeEx(m_hFile, &size)) {
        LONG error = static_cast<LONG>(GetLastError());
        AfxThrowFileException(CFileException::OsErrorToException(error), error, m_strFileName);
    }
    return static_cast<ULONGLONG>(size.QuadPart);
}

// May return less than count near the end of the file, and 0 at the end, without throwing. A count
// of 0 returns before the handle is touched.
UINT CFile::Read(void* buffer, UINT count)
{
    if (count == 0)
        return 0;
    DWORD read = 0;
    if (!ReadFile(m_hFile, buffer, count, &read, nullptr)) {
        LONG error = static_cast<LONG>(GetLastError());
        AfxThrowFileException(CFileException::OsErrorToException(error), error, m_strFileName);
    }
    return read;
}

// Either writes all of count or throws, so callers have no partial result to handle.
void CFile::Write(const void* buffer, UINT count)
{
    if (count == 0)
        return;
    DWORD written = 0;
    if (!WriteFile(m_hFile, buffer, count, &written, nullptr) || written != count) {
        // A short write that left no error code is reported as a full disk, so the exception still
        // carries a cause.
        LONG error = written != count && GetLastError() == 0 ? static_cast<LONG>(ERROR_DISK_FULL)
                                                             : static_cast<LONG>(GetLastError());
        AfxThrowFileException(CFileException::OsErrorToException(error), error, m_strFileName);
    }
}

// Drops the file without reporting a failed close, so it suits clean-up while another error is
// being handled.
void CFile::Abort()
{
    if (m_hFile != INVALID_HANDLE_VALUE) {
        CloseHandle(m_hFile);
        m_hFile = INVALID_HANDLE_VALUE;
    }
    m_strFileName.Empty();
}

void CFile::Close()
{
    BOOL ok = TRUE;
    if (m_hFile != INVALID_HANDLE_VALUE)
        ok = CloseHandle(m_hFile);
    // Forgotten before the possible throw, so the destructor does not close the same handle again.
    // The name is saved for the exception because the member is emptied too.
    m_hFile = INVALID_HANDLE_VALUE;
    CString name = m_strFileName;
    m_strFileName.Empty();
    if (!ok) {
        LONG error = static_cast<LONG>(GetLastError());
        AfxThrowFileException(CFileException::OsErrorToException(error), error, name);
    }
}

CFileFind::~CFileFind() { Close(); }

// May be called repeatedly and before any search, as deleting null does nothing and the context is
// checked. The root of the last search is kept.
void CFileFind::Close()
{
    delete m_pFoundInfo;
    delete m_pNextInfo;
    m_pFoundInfo = nullptr;
    m_pNextInfo = nullptr;
    m_found = FoundEntry {};
    if (m_hContext != nullptr) {
        CloseContext();
        m_hContext = nullptr;
    }
}

// Virtual, so that a derived class with another kind of handle can release it its own way. Close
// sets the member to null afterwards.
void CFileFind::CloseContext()
{
    if (m_hContext != nullptr && m_hContext != INVALID_HANDLE_VALUE)
        FindClose(m_hContext);
}

BOOL CFileFind::FindFile(LPCWSTR name, DWORD)
{
    Close();
    std::u16string pattern = name != nullptr ? std::u16string(name) : std::u16string(u"*.*");
    m_pNextInfo = new WIN32_FIND_DATAW;
    HANDLE find = FindFirstFileW(pattern.c_str(), m_pNextInfo);
    if (find == INVALID_HANDLE_VALUE) {
        // Saved across Close, whose own calls could replace the code the caller is to see.
        DWORD error = GetLastError();
        Close();
        SetLastError(error);
        return FALSE;
    }
    m_hContext = find;
    size_t slash = pattern.find_last_of(u"/\\");
    m_strRoot = slash == std::u16string::npos ? CString() : CString(pattern.substr(0, slash == 0 ? 1 : slash));
    return TRUE;
}

BOOL CFileFind::FindNextFile()
{
    if (m_hContext == nullptr || m_pNextInfo == nullptr)
        return FALSE;
    if (m_pFoundInfo == nullptr)
        m_pFoundInfo = new WIN32_FIND_DATAW;
    // Swaps the two buffers instead of copying. With entries a and b, the first call makes a
    // current, fetches b and returns TRUE; the second makes b current, finds nothing more and
    // returns FALSE, so a caller's loop must still handle b.
    std::swap(m_pFoundInfo, m_pNextInfo);
    SetFoundEntry(m_pFoundInfo->dwFileAttributes, m_pFoundInfo->ftLastWriteTime, m_pFoundInfo->nFileSizeHigh,
        m_pFoundInfo->nFileSizeLow);
    return FindNextFileW(m_hContext, m_pNextInfo);
}

CString CFileFind::GetFileName() const
{
    return m_pFoundInfo != nullptr && m_found.valid ? CString(m_pFoundInfo->cFileName) : CString();
}

void CFileFind::SetFoundEntry(DWORD attributes, const FILETIME& lastWrite, DWORD sizeHigh, DWORD sizeLow)
{
    m_found.attributes = attributes;
    m_found.lastWrite = lastWrite;
    // Widened before the shift, because shifting a 32-bit value by 32 is undefined. A high part of
    // 1 and a low part of 5 give 4294967301.
    m_found.size = (static_cast<ULONGLONG>(sizeHigh) << 32) | sizeLow;
    m_found.valid = true;
}

// One matching bit is enough; the entry need not have the whole mask.
BOOL CFileFind::MatchesMask(DWORD mask) const { return m_found.valid && (m_found.attributes & mask) != 0; }

ULONGLONG CFileFind::GetLength() const { return m_found.valid ? m_found.size : 0; }

BOOL CFileFind::GetLastWriteTime(FILETIME* time) const
{
    if (time == nullptr || !m_found.valid)
        return FALSE;
    *time = m_found.lastWrite;
    return TRUE;
}

BOOL CFileFind::IsDots() const
{
    CString name = GetFileName();
    return IsDirectory() && (name == CString(u".") || name == CString(u".."));
}

BOOL CFile::GetStatus(LPCWSTR fileName, CFileStatus& status)
{
    status = CFileStatus {};
    std::string native;
    struct stat info {};
    // stat follows symbolic links, so the status describes the target and a dangling link gives
    // FALSE.
    if (fileName == nullptr || !WidePathToNative(fileName, native) || stat(native.c_str(), &info) != 0)
        return FALSE;
    const std::u16string_view name(fileName);
    // The longest name accepted is 259 characters. The copy writes no terminator; the zeroed array
    // supplies it.
    if (name.size() >= std::size(status.m_szFullName))
        return FALSE;
    name.copy(status.m_szFullName, name.size());
    status.m_size = S_ISDIR(info.st_mode) ? 0 : static_cast<ULONGLONG>(info.st_size);
    status.m_mtime = static_cast<LONGLONG>(info.st_mtime);
    // A folder gets 0x10 and anything without write permission for its owner gets 0x01, so a
    // write-protected folder ends up as 0x11.
    BYTE attribute = S_ISDIR(info.st_mode) ? 0x10 : 0x00;
    if ((info.st_mode & S_IWUSR) == 0)
        attribute |= 0x01;
    status.m_attribute = attribute;
    return TRUE;
}
