/*
 * Mirrors the matching files of one local folder as connection items. Connect fills them through
 * Refresh and notifies the main window; Refresh compares the disk with the known items by path ID
 * and passes the differences to the list's window through a change report; Disconnect empties the
 * map and has the list update itself. The items are guarded by the manager's lock, which Refresh
 * takes again while Connect holds it, so the lock must be re-entrant.
 */
#include "serverlink/app/LocalConnMan.h"

#include "serverlink/app/LocalDoc.h"
#include "serverlink/app/ServerlinkDlg.h"
#include "serverlink/app/common/PathJoin.h"
#include "serverlink/engine/PathUtils.h"
#include "serverlink/engine/TextFormats.h"

#include "platform/base/WinError.h"
#include "platform/kernel/Files.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Window.h"

#include <cstring>

namespace {

// The extension the folder is searched for: the setting, else its default.
CString FindExtension()
{
    IServerlinkApp* app = GetServerlinkApp();
    if (app != nullptr) {
        // An empty setting counts as not set and falls through to the default.
        const AppSettings settings = app->Settings();
        if (settings.FindExt[0] != 0)
            return CString(settings.FindExt);
    }
    return CString(kDefaultFindExt);
}

// One file of a folder listing.
struct CListedFile {
    CString name;
    CString path;
    ULONGLONG size { 0 };
    FILETIME lastWrite {};
};

// The files directly in `folder` whose extension is `extension` (ignoring
// case); empty for a missing folder or one that cannot be searched.
std::vector<CListedFile> ListFolder(const CString& folder, const CString& extension)
{
    std::vector<CListedFile> files;
    const CString base = AppendSeparator(folder, u'/');
    const CString pattern = base + u"*" + extension;
    WIN32_FIND_DATAW found;
    const HANDLE find = FindFirstFileW(pattern, &found);
    if (find == INVALID_HANDLE_VALUE)
        return files;
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            continue;
        const CString name(found.cFileName);
        // The pattern alone is not exact: Windows also matches short 8.3 names, so "*.htm" can
        // find "a.html". Comparing the real extension removes such hits.
        if (GetPathExtension(name).CompareNoCase(extension) != 0)
            continue;
        // The size comes in two 32-bit halves; high 1 and low 5 make 4294967301. The cast has to
        // precede the shift, or the high half would be lost.
        files.push_back(CListedFile { name, base + name,
            (static_cast<ULONGLONG>(found.nFileSizeHigh) << 32) | found.nFileSizeLow, found.ftLastWriteTime });
    } while (FindNextFileW(find, &found));
    // A search handle is closed with FindClose, not CloseHandle; the early return above has no
    // handle to close.
    FindClose(find);
    return files;
}

} // namespace

CString LocalSizeText(ULONGLONG size)
{
    if (size == ~0ULL)
        return {};
    CString units;
    units.LoadString(IDS_BYTE_UNITS);
    return FormatByteSize(units, size);
}

CString LocalItemText(const CQ7ConnManItem& item, int metadataId)
{
    // The record is stored untyped, so the kind is checked before GetData treats it as a file's.
    if (item.m_nKind != kConnItemFile || !item.m_spData)
        return {};
    const auto* file = item.GetData<tagLOCALFILEITEM>();
    switch (metadataId) {
    case 10:
        return file->name;
    case 12:
        return file->timeText; // FormatFileTime of the write time, made when it changed
    case 23:
        return LocalSizeText(file->size);
    case 1:
        // Builds the combined text from the three single ones, each closed by a line break even
        // when it is empty.
        return LocalItemText(item, 10) + u"\n" + LocalItemText(item, 12) + u"\n" + LocalItemText(item, 23) + u"\n";
    default:
        return {};
    }
}

HRESULT CLocalConnMan::Connect()
{
    const Lock lock = LockItems();
    // Runs under the lock already held, so others who take the lock see the new items and
    // m_bConnected change together. Its result is not used: a missing folder still connects, with
    // no files.
    Refresh(0, 0);
    if (IServerlinkApp* app = GetServerlinkApp()) {
        if (const HWND main = app->GetMainWindow()) {
            PostMessageW(main, UM_CHILDRENCHANGED, GetDoc()->GetPathId(u"", TRUE), 0);
            PostMessageW(main, UM_CONNECTSTATE, 0, 0);
        }
    }
    m_bConnected = TRUE;
    return S_OK;
}

HRESULT CLocalConnMan::Disconnect(int)
{
    // Declared outside the locked block so that the swapped-out items outlive the lock.
    ItemMap dropped;
    {
        const Lock lock = LockItems();
        m_bConnected = FALSE;
        dropped.swap(m_items);
    }
    const auto& list = GetDoc()->GetListCtrl();
    if (list && list->GetSafeHwnd() != nullptr && IsWindow(list->GetSafeHwnd()))
        PostMessageW(list->GetSafeHwnd(), UM_LISTUPDATEITEM, 0, 0);
    return S_OK; // the items go here, outside the lock
}

HRESULT CLocalConnMan::Refresh(DWORD, int)
{
    const Lock lock = LockItems();
    const auto& list = GetDoc()->GetListCtrl();
    // Without a list window nothing is read from disk, and the items known so far stay; the caller
    // still gets S_OK.
    if (!list || list->GetSafeHwnd() == nullptr || !IsWindow(list->GetSafeHwnd()))
        return S_OK;
    const CLocalProp* prop = GetDocument()->GetTypedProp();
    const CString folder(prop != nullptr ? prop->m_path : u"");
    // A document without a folder lists nothing: the process's current
    // folder is no folder of the user's choosing.
    const CString extension = FindExtension();
    const std::vector<CListedFile> files = folder.IsEmpty() ? std::vector<CListedFile>() : ListFolder(folder, extension);
    ItemPtr root;
    GetRootItem(root);
    CQ7ConnChangeReport report(*this, root);
    for (const CListedFile& listed : files) {
        const DWORD id = GetDoc()->GetPathId(listed.name, FALSE);
        ItemPtr item = report.Find(id);
        const bool isNew = !item;
        if (isNew) {
            CString path;
            GetDoc()->MakeVirtualPath(path, listed.name, FALSE);
            item.reset(new CLocalFileItem(path, id));
            auto* data = item->GetData<tagLOCALFILEITEM>();
            data->name = listed.name;
            data->path = listed.path;
            // The zero time differs from a file's real write time, so a new item takes the branch
            // below that fills in timeText and size.
            data->lastWrite = FILETIME {};
        }
        auto* data = item->GetData<tagLOCALFILEITEM>();
        // Both comparisons must be made before lastWrite is overwritten, or a changed time would
        // never show.
        const bool timeChanged = LocalTimeValue(data->lastWrite) != LocalTimeValue(listed.lastWrite);
        // A size that changes under the same time is a change too: the row
        // would keep a stale size otherwise.
        const bool sizeChanged = data->size != listed.size;
        data->lastWrite = listed.lastWrite;
        if (timeChanged || sizeChanged) {
            data->timeText = FormatFileTime(listed.lastWrite);
            data->size = listed.size;
        }
        // A new file is reported as added and not also as changed; a file with the same time and
        // size is not reported. If one of three known files has grown, that gives a single Change.
        if (isNew)
            report.Add(item);
        else if (timeChanged || sizeChanged)
            report.Change(id);
    }
    report.Finish(list->GetSafeHwnd());
    return S_OK;
}

BOOL CLocalConnMan::Check()
{
    const CLocalProp* prop = GetDocument()->GetTypedProp();
    // A document with no folder set passes the check; FALSE is kept for a folder that is set but
    // cannot be found.
    if (prop == nullptr || prop->m_path[0] == 0)
        return TRUE;
    return FolderExists(prop->m_path);
}

void CLocalConnMan::CreateEnumerator(boost::shared_ptr<CQ7ConnEnumHierarchy>& out)
{
    ItemPtr root;
    GetRootItem(root);
    out.reset(new CLocalEnumHierarchy(this, root));
    // An enumerator that cannot be reset is dropped, so callers must expect `out` to be null.
    if (FAILED(out->Reset()))
        out.reset();
}

CQ7ConnConnMan::ItemPtr CLocalConnMan::MakeRootItem(DWORD id, const CString& text)
{
    // This object is the item itself, with its record reached through Data(); the returned ItemPtr
    // takes ownership of it.
    auto* folder = new CLOCALFOLDERDATA(text, id);
    folder->Data()->first = u"/";
    folder->Data()->second = u"/";
    return ItemPtr(folder);
}
