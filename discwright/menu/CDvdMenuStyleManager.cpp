/*
 * Fills the style library from a folder, taking a style from its binary cache where that is
 * current and from its text file otherwise. A scan empties the library and passes the files it
 * finds to LoadStyle, which tries LoadFromCache and then AddFromFile; both paths end in File,
 * which puts the style in its group. m_groupNames and m_groups run in parallel, so index i must
 * mean the same group in both. A cache is matched by time alone, which is why WriteCacheFile
 * stamps the style file's time on it.
 */
#include "discwright/menu/CDvdMenuStyleManager.h"

#include "discwright/engine/CBlobStream.h"
#include "discwright/engine/EngineExceptions.h"
#include "discwright/engine/FileUtils.h"
#include "platform/kernel/Files.h"

#include <algorithm>
#include <exception>
#include <new>

CDvdMenuStyleManager g_DvdMenuStyleManager;

namespace {

// A style's cache holds a few kilobytes; anything far larger is not one.
constexpr LONGLONG kMaxCacheBytes = 16 * 1024 * 1024;

// Closes its handle when the scope ends, so the early returns in the functions that use it leak
// nothing. It must not be copied, or two owners would close one handle.
class CFileHandle {
public:
    explicit CFileHandle(HANDLE handle)
        : m_handle(handle)
    {
    }
    CFileHandle(const CFileHandle&) = delete;
    CFileHandle& operator=(const CFileHandle&) = delete;
    ~CFileHandle() { Close(); }
    bool IsOpen() const { return m_handle != INVALID_HANDLE_VALUE && m_handle != nullptr; }
    HANDLE Get() const { return m_handle; }
    // Close can be called twice: the handle is reset, so the destructor finds nothing left to
    // close after WriteCacheFile has closed early.
    void Close()
    {
        if (IsOpen())
            CloseHandle(m_handle);
        m_handle = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE m_handle;
};

bool LastWriteTime(const CString& path, FILETIME& time)
{
    // Access 0 is enough to ask for times, and full sharing lets the open succeed while another
    // program has the file open for writing.
    CFileHandle file(CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return file.IsOpen() && GetFileTime(file.Get(), nullptr, nullptr, &time);
}

// Equality, not "newer than": a style file replaced by an older one also makes its cache stale.
bool SameTime(const FILETIME& a, const FILETIME& b)
{
    return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

bool WriteAll(HANDLE file, const void* data, DWORD bytes)
{
    DWORD written = 0;
    // A short write counts as a failure, even when WriteFile itself succeeds.
    return WriteFile(file, data, bytes, &written, nullptr) && written == bytes;
}

} // namespace

void CDvdMenuStyleManager::Clear()
{
    m_groups.clear();
    m_groupNames.clear();
}

int CDvdMenuStyleManager::FindGroup(const CString& name) const
{
    for (size_t i = 0; i < m_groupNames.size(); ++i)
        if (m_groupNames[i].CompareNoCase(name) == 0)
            return static_cast<int>(i);
    return -1;
}

void CDvdMenuStyleManager::ScanStyleFolder() { ScanStyleFolder(GetStyleFolder()); }

void CDvdMenuStyleManager::ScanStyleFolder(const CString& folder)
{
    Clear();
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW(JoinPath(folder, u"*.style"), &found);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        const CString name(found.cFileName);
        // In a do-while loop, continue jumps to the condition, so FindNextFileW still moves on.
        if (name == u"." || name == u".." || (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            continue;
        // MFC-style exceptions arrive as pointers and must be freed with Delete. Catching here,
        // inside the loop, also makes sure FindClose is reached.
        try {
            LoadStyle(JoinPath(folder, name));
        } catch (CException* e) {
            e->Delete();
        } catch (const std::exception&) {
            // Out of memory for this style (or the like): the next may load.
        }
    } while (FindNextFileW(find, &found));
    FindClose(find);
}

CString CDvdMenuStyleManager::GetCachePath(const CString& stylePath)
{
    const CString folder = GetStyleCacheFolder();
    if (folder.IsEmpty() || stylePath.GetLength() < 5)
        return CString();
    // "styles/Blue.style" loses its last five characters and becomes "styles/Blue.bin"; the folder
    // is then cut off. Without a slash ReverseFind gives -1, and Mid(0) keeps the whole name.
    const CString cache = stylePath.Left(stylePath.GetLength() - 5) + u"bin";
    const int slash = std::max(cache.ReverseFind(u'/'), cache.ReverseFind(u'\\'));
    return folder + cache.Mid(slash + 1);
}

void CDvdMenuStyleManager::LoadStyle(const CString& path)
{
    // Without a cache folder a cache name would stand alone, in whatever
    // folder is current: no cache is used then.
    const CString cachePath = GetCachePath(path);
    FILETIME styleTime {};
    // The time is taken before the file is parsed. If the file changes in between, the cache
    // carries the older time and fails the next comparison.
    const bool timed = !cachePath.IsEmpty() && LastWriteTime(path, styleTime);
    if (timed && LoadFromCache(path, cachePath, styleTime))
        return;
    const CDvdMenuStyle* style = AddFromFile(path);
    if (style != nullptr && timed)
        WriteCacheFile(*style, cachePath, styleTime);
}

BOOL CDvdMenuStyleManager::LoadFromCache(const CString& path, const CString& cachePath, const FILETIME& styleTime)
{
    std::unique_ptr<BYTE[]> bytes;
    DWORD size = 0;
    {
        CFileHandle cache(CreateFileW(cachePath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        FILETIME cacheTime {};
        LARGE_INTEGER length {};
        if (!cache.IsOpen() || !GetFileTime(cache.Get(), nullptr, nullptr, &cacheTime)
            || !SameTime(cacheTime, styleTime) || !GetFileSizeEx(cache.Get(), &length) || length.QuadPart <= 0
            || length.QuadPart > kMaxCacheBytes)
            return FALSE;
        // The size limit checked above also guarantees that the length fits a DWORD.
        size = static_cast<DWORD>(length.QuadPart);
        bytes.reset(new (std::nothrow) BYTE[size]);
        DWORD read = 0;
        if (bytes == nullptr || !ReadFile(cache.Get(), bytes.get(), size, &read, nullptr) || read != size)
            return FALSE;
    }
    // A damaged cache (cut short, a length beyond its bytes) is read again
    // from the style file, and rewritten.
    try {
        // AddFromCache files the style as its last step, so a record that fails to read leaves no
        // half-read style behind when LoadStyle turns to the text file.
        return AddFromCache(path, bytes.get(), size);
    } catch (CException* e) {
        e->Delete();
    } catch (const std::bad_alloc&) {
    }
    return FALSE;
}

void CDvdMenuStyleManager::WriteCacheFile(const CDvdMenuStyle& style, const CString& cachePath,
    const FILETIME& styleTime)
{
    CBlobStream record;
    const DWORD bytes = style.WriteCache(&record, TRUE);
    if (bytes == 0)
        return;
    CFileHandle cache(CreateFileW(cachePath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    if (!cache.IsOpen())
        return;
    // The length goes out low byte first on any machine: 0x1234 is written as 34 12 00 00.
    BYTE length[4] = { static_cast<BYTE>(bytes), static_cast<BYTE>(bytes >> 8), static_cast<BYTE>(bytes >> 16),
        static_cast<BYTE>(bytes >> 24) };
    // The time is set last: a cache cut short keeps its own time and is
    // never taken as current.
    if (WriteAll(cache.Get(), length, 4) && WriteAll(cache.Get(), record.GetData(), bytes)
        && SetFileTime(cache.Get(), nullptr, nullptr, &styleTime))
        return;
    // The file was opened without sharing, so it has to be closed before it can be deleted.
    cache.Close();
    DeleteFileW(cachePath);
}

BOOL CDvdMenuStyleManager::AddFromCache(const CString& path, const BYTE* bytes, DWORD size)
{
    CBlobStream stream;
    stream.Attach(bytes, size);
    auto style = std::make_unique<CDvdMenuStyle>();
    style->SetPath(path);
    if (!style->ReadCache(&stream))
        return FALSE;
    File(std::move(style));
    return TRUE;
}

CDvdMenuStyle* CDvdMenuStyleManager::AddFromFile(const CString& path)
{
    auto style = std::make_unique<CDvdMenuStyle>();
    if (!style->Load(path))
        return nullptr;
    return File(std::move(style));
}

// Takes ownership and returns a borrowed pointer, good until Clear. Growing the vectors moves the
// unique_ptrs, not the styles they hold.
CDvdMenuStyle* CDvdMenuStyleManager::File(std::unique_ptr<CDvdMenuStyle> style)
{
    int group = FindGroup(style->m_strGroup);
    if (group < 0) {
        m_groupNames.push_back(style->m_strGroup);
        m_groups.emplace_back();
        group = static_cast<int>(m_groupNames.size()) - 1;
    }
    m_groups[static_cast<size_t>(group)].push_back(std::move(style));
    return m_groups[static_cast<size_t>(group)].back().get();
}
