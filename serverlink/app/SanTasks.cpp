/*
 * Does the SAN manager's slow work on two worker threads, one for clip thumbnails and one for bin
 * listings and clip properties. Both receive item IDs through Process, look the item up in the
 * manager and leave other kinds alone. Record fields and the thumbnail cache are touched under the
 * manager's LockItems, while server calls, file access and drawing run between two short locks.
 * Finished work on a clip is announced to the list window by a posted UM_LISTUPDATEITEM.
 */
#include "serverlink/app/SanTasks.h"

#include "serverlink/app/SanConnMan.h"
#include "serverlink/engine/WindowUtils.h"

#include "platform/base/TextConv.h"
#include "platform/com/VarDate.h"
#include "platform/gdi/CImage.h"
#include "platform/gdi/DeviceContext.h"
#include "platform/kernel/Environment.h"
#include "platform/kernel/Files.h"
#include "platform/kernel/Paths.h"
#include "platform/kernel/Threads.h"
#include "platform/shell/ShellPaths.h"
#include "platform/ui/Windows.h"

#include <boost/make_shared.hpp>

#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>

#include <stdlib.h>

std::atomic<int> SanListViewStyle { 1 };

namespace {

constexpr DWORD kDefaultCacheLimit = 128;
constexpr DWORD kDefaultThumbnailWidth = 108;
constexpr DWORD kDefaultThumbnailHeight = 60;
// The system keeps the first three characters: "q7c".
constexpr const char16_t* kThumbnailPrefix = u"q7conn.thmnl";

// The run's export folder; removed with what is left in it at exit.
class CThumbnailFolder {
public:
    // An early return leaves both members empty, which MakeExportName reads as no folder and the
    // destructor as nothing to remove. m_native is set only after mkdtemp succeeded, so the
    // clean-up at exit cannot hit a folder this run did not make.
    CThumbnailFolder()
    {
        WCHAR temp[MAX_PATH] {};
        const DWORD length = GetTempPathW(MAX_PATH, temp);
        std::string native;
        // GetTempPathW gives the needed size instead of the written length when the buffer is too
        // small, so MAX_PATH or more is a failure too.
        if (length == 0 || length >= MAX_PATH || !WidePathToNative(temp, native))
            return;
        // mkdtemp makes it 0700, and only if the name is new.
        std::string pattern = native + "q7c-thumbnails-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr)
            return;
        m_native = pattern;
        std::u16string wide;
        Utf8ToUtf16(m_native.c_str(), wide);
        m_path = CString(wide.c_str());
    }
    ~CThumbnailFolder()
    {
        if (!m_native.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(m_native, ignored);
        }
    }
    CThumbnailFolder(const CThumbnailFolder&) = delete;
    CThumbnailFolder& operator=(const CThumbnailFolder&) = delete;

    const CString& Path() const { return m_path; }

private:
    std::string m_native;
    CString m_path;
};

struct CThumbnailSettings {
    DWORD limit { kDefaultCacheLimit };
    int width { static_cast<int>(kDefaultThumbnailWidth) };
    int height { static_cast<int>(kDefaultThumbnailHeight) };
};

CThumbnailSettings ThumbnailSettings()
{
    CThumbnailSettings out;
    if (IServerlinkApp* app = GetServerlinkApp()) {
        const AppSettings settings = app->Settings();
        out.limit = settings.ThmnlCacheLimit;
        out.width = static_cast<int>(settings.ThmnlWidth);
        out.height = static_cast<int>(settings.ThmnlHeight);
    }
    return out;
}

// A name in the run's folder that is free now; only this user can make
// one there, and the storage object creates the file exclusively.
bool MakeExportName(CString& out)
{
    const CString folder = SanThumbnailFolder();
    if (folder.IsEmpty())
        return false;
    WCHAR name[MAX_PATH] {};
    // The 0 makes GetTempFileNameW pick a number and create the file, which proves the name free.
    // It is deleted again because an exclusive create would fail on an existing file.
    if (GetTempFileNameW(folder, kThumbnailPrefix, 0, name) == 0)
        return false;
    DeleteFileW(name);
    out = name;
    return true;
}

// Whether the file opens as a regular file and starts with "BM". The file
// layer never waits on what it opens: a FIFO or device fails at once.
bool StartsAsBmp(const CString& path)
{
    const HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    BYTE magic[2] {};
    DWORD read = 0;
    const BOOL ok = ReadFile(file, magic, sizeof(magic), &read, nullptr);
    CloseHandle(file);
    // The byte count is checked as well because ReadFile succeeds at the end of a file: an empty
    // or one-byte file gets here with ok set.
    return ok && read == sizeof(magic) && magic[0] == 0x42 && magic[1] == 0x4D;
}

// The server's modified text as UTC; zero when it does not read.
FILETIME ModifiedTime(const CString& text)
{
    DATE date = 0;
    SYSTEMTIME local;
    FILETIME localTime {};
    FILETIME universal {};
    if (FAILED(VarDateFromStr(text, LOCALE_USER_DEFAULT, 0, &date)) || !VariantTimeToSystemTime(date, &local)
        || !SystemTimeToFileTime(&local, &localTime) || !LocalFileTimeToFileTime(&localTime, &universal))
        return FILETIME {};
    return universal;
}

} // namespace

void StretchSanPicture(const CImage& picture, CImage& target, int mode)
{
    const HDC source = picture.GetDC();
    const HDC dc = target.GetDC();
    // StretchBlt scales by the target's mode. The old modes go back before the DCs are released,
    // so later drawing on either image is not affected. Width and height scale separately: 720x576
    // onto 108x60 fills the whole target and changes the proportions.
    const int oldSource = SetStretchBltMode(source, mode);
    const int oldTarget = SetStretchBltMode(dc, mode);
    StretchBlt(dc, 0, 0, target.GetWidth(), target.GetHeight(), source, 0, 0, picture.GetWidth(), picture.GetHeight(),
        SRCCOPY);
    SetStretchBltMode(dc, oldTarget);
    SetStretchBltMode(source, oldSource);
    target.ReleaseDC();
    picture.ReleaseDC();
}

CString SanThumbnailFolder()
{
    // Built once, on the first call from whichever thread, since C++ guards a local static. A
    // failed attempt is kept too: the path then stays empty for the rest of the run.
    static const CThumbnailFolder folder;
    return folder.Path();
}

HRESULT CSanBGTask::Process(unsigned long* id)
{
    if (id == nullptr)
        return S_OK;
    CQ7ConnManItem::Ptr item;
    m_pOwner->GetItem(*id, item);
    if (const auto* clip = dynamic_cast<const CSanClipItem*>(item.get())) {
        try {
            FetchThumbnail(*clip);
        } catch (...) {
            // Nothing of a failed picture reaches the user.
        }
    }
    return S_OK;
}

HRESULT CSanBGTask::FetchThumbnail(const CSanClipItem& item)
{
    if (SanListViewStyle.load() == 1)
        return S_OK;
    const DWORD id = item.m_dwId;
    tagSANCLIPDATA* record = item.GetRecord();
    CString file;
    CString serverPath;
    {
        // The strings are copied under the lock so that the file and server work below can run
        // without it. A clip already cached ends here and posts nothing.
        const CQ7ConnConnMan::Lock lock = m_pOwner->LockItems();
        if (record->Properties.UnderConstruction)
            return S_FALSE;
        if (m_pOwner->m_thumbnails.count(id) != 0)
            return S_OK;
        file = record->ThumbnailFile;
        serverPath = record->Path;
    }
    const CThumbnailSettings settings = ThumbnailSettings();
    const auto thumbnail = boost::make_shared<CImage>();
    if (!thumbnail->Create(settings.width, settings.height, 24))
        return E_FAIL;

    bool exported = false;
    if (file.IsEmpty() || !PathFileExistsW(file)) {
        CString name;
        CComPtr<Q7StorageAccess> storage;
        m_pOwner->GetServer(storage);
        if (storage && MakeExportName(name)
            && SUCCEEDED(storage->SaveThumbnail(CComBSTR(serverPath.View()), CComBSTR(name.View())))) {
            const CQ7ConnConnMan::Lock lock = m_pOwner->LockItems();
            record->ThumbnailFile = name;
            file = name;
            exported = true;
        }
    }
    // Catches just a clip without any name. A recorded name whose file is gone and whose export
    // failed gets past this, and StartsAsBmp then fails to open it.
    if (file.IsEmpty())
        return E_FAIL;
    const bool bmp = StartsAsBmp(file);
    if (bmp) {
        // Scoped so that the picture is destroyed before the exported file is deleted.
        CImage picture;
        if (SUCCEEDED(picture.Load(file)))
            StretchSanPicture(picture, *thumbnail, COLORONCOLOR);
    }
    // The name stays in the record: a later request exports again.
    if (exported && PathFileExistsW(file))
        DeleteFileW(file);
    if (!bmp)
        return E_FAIL;

    {
        const CQ7ConnConnMan::Lock lock = m_pOwner->LockItems();
        // emplace adds nothing when the ID came in meanwhile, and the order list grows only with
        // the map, which keeps the two in step. The front is the oldest insertion, not the least
        // used: at a limit of 128 the 129th picture pushes out the first. A limit lowered later
        // stops the growth but does not shrink the cache.
        if (m_pOwner->m_thumbnails.emplace(id, thumbnail).second)
            m_pOwner->m_thumbnailOrder.push_back(id);
        // One entry out for each one in.
        if (m_pOwner->m_thumbnails.size() > settings.limit && !m_pOwner->m_thumbnailOrder.empty()) {
            m_pOwner->m_thumbnails.erase(m_pOwner->m_thumbnailOrder.front());
            m_pOwner->m_thumbnailOrder.erase(m_pOwner->m_thumbnailOrder.begin());
        }
    }
    if (const HWND list = m_pOwner->GetListWindow())
        PostMessageW(list, UM_LISTUPDATEITEM, id, kItemPictureChanged);
    return S_OK;
}

void CSanBGTask::OnThreadStart()
{
    SetThreadNameForDebugger(GetCurrentThreadId(), "SanBGTask");
}

HRESULT CSanAsyncParser::Process(unsigned long* id)
{
    if (id == nullptr)
        return S_OK;
    CQ7ConnManItem::Ptr item;
    m_pOwner->GetItem(*id, item);
    if (const auto* clip = dynamic_cast<const CSanClipItem*>(item.get()))
        ApplyClipProperties(*clip);
    else if (item && IsSanBin(item->m_nKind))
        ListBin(*id);
    return S_OK;
}

HRESULT CSanAsyncParser::ListBin(DWORD id)
{
    // The refresh runs before the lock is taken here, and the item is looked up afterwards, so a
    // bin gone by then is not marked. m_bListed is set after a failed refresh as well; hr carries
    // the failure.
    const HRESULT hr = m_pOwner->Refresh(id, 1);
    const CQ7ConnConnMan::Lock lock = m_pOwner->LockItems();
    CQ7ConnManItem::Ptr item;
    m_pOwner->GetItem(id, item);
    if (auto* bin = dynamic_cast<CSanItem*>(item.get()))
        bin->m_bListed = TRUE;
    return hr;
}

HRESULT CSanAsyncParser::ApplyClipProperties(const CSanClipItem& item)
{
    const int style = SanListViewStyle.load();
    if (style != 1 && style != 3)
        return S_OK;
    tagSANCLIPDATA* record = item.GetRecord();
    CString path;
    {
        const CQ7ConnConnMan::Lock lock = m_pOwner->LockItems();
        if (record->PropertiesRead)
            return S_OK;
        path = record->Path;
    }
    // The server is asked without the lock.
    SanClipProperties properties;
    m_pOwner->ReadClipProperties(path, properties);
    const FILETIME modified = ModifiedTime(properties.ModifiedDate);
    {
        const CQ7ConnConnMan::Lock lock = m_pOwner->LockItems();
        // The three fields change under one lock, so a reader holding it does not see
        // PropertiesRead without the values. The flag is set whatever the server answered, so a
        // clip with empty properties is not asked for again.
        record->Properties = properties;
        record->Modified = modified;
        record->PropertiesRead = TRUE;
    }
    if (const HWND list = m_pOwner->GetListWindow())
        PostMessageW(list, UM_LISTUPDATEITEM, item.m_dwId, kItemChanged);
    ++m_updateCount;
    return S_OK;
}

HRESULT CSanAsyncParser::OnQueueIdle()
{
    // Forty clips read before the queue ran empty give one timer, not forty. The count returns to
    // 0 even when there is no list window to set it on.
    if (m_updateCount > 0) {
        if (const HWND list = m_pOwner->GetListWindow()) {
            SetTimer(list, kSanPropertiesTimer, kSanPropertiesTimerMs, nullptr);
            ++m_timersSet;
        }
    }
    m_updateCount = 0;
    return 0;
}

void CSanAsyncParser::OnThreadStart()
{
    SetThreadNameForDebugger(GetCurrentThreadId(), "SanAsyncParser");
}
