/*
 * Reads a medium's two folders into lists of clips and playlists. Load clears what was there,
 * fixes the root, then runs LoadClips before LoadPlaylists, because each playlist is given the
 * clips already read. Both go through one directory walk and keep only the items whose own Load
 * succeeds.
 */
#include "ingest/packtake/TarrowFileManager.h"

#include "ingest/framework/PathFunctions.h"

#include "platform/base/WinError.h"
#include "platform/kernel/Files.h"

namespace {

// Calls `take` with each entry of `folder` (not "." or "..") and whether
// it is a folder, in the file system's order; nothing when the folder is
// not there.
template <typename FTake>
void ForEachEntry(const CString& folder, FTake take)
{
    // The "*" is appended directly, so `folder` must end in a separator.
    WIN32_FIND_DATAW found {};
    const HANDLE find = FindFirstFileW(folder + u"*", &found);
    if (find == INVALID_HANDLE_VALUE)
        return;
    // FindFirstFileW has already filled in the first entry, so it is handled before the next is
    // asked for.
    do {
        const CString name(found.cFileName);
        if (name != u"." && name != u"..")
            take(name, (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
    } while (FindNextFileW(find, &found));
    FindClose(find);
}

} // namespace

HRESULT CTarrowFileManager::Load(const CString& folder)
{
    // Cleared before the argument is checked, so even a refused call leaves nothing of an earlier
    // medium.
    root.Empty();
    clips.clear();
    playlists.clear();
    if (folder.IsEmpty())
        return E_INVALIDARG;
    root = FileLib::EnsureTrailingSeparator(folder);
    if (const HRESULT loaded = LoadClips(); FAILED(loaded))
        return loaded;
    if (const HRESULT loaded = LoadPlaylists(); FAILED(loaded))
        return loaded;
    return S_OK;
}

HRESULT CTarrowFileManager::LoadClips()
{
    const CString folder = root + u"Clips/";
    ForEachEntry(folder, [&](const CString& name, bool isFolder) {
        if (!isFolder)
            return;
        // A folder "A1.tqz" is read through the document "A1.xml" inside it; a name without ".tqz"
        // is used unchanged.
        CString document = name;
        document.Replace(u".tqz", u".xml");
        PTypedRefObject<CTarrowItemClip> clip(new CTarrowItemClip);
        if (SUCCEEDED(clip->Load(folder + name + u"/", document)))
            clips.push_back(clip);
    });
    // Success even when the folder is missing or a clip was left out: one unreadable clip does not
    // stop the medium from loading.
    return S_OK;
}

HRESULT CTarrowFileManager::LoadPlaylists()
{
    const CString folder = root + u"Playlists/";
    ForEachEntry(folder, [&](const CString& name, bool isFolder) {
        if (isFolder)
            return;
        PTypedRefObject<CTarrowItemPlaylist> playlist(new CTarrowItemPlaylist);
        // The playlist gets its folder and file name apart, and the clips to resolve against.
        if (SUCCEEDED(playlist->Load(folder, name, clips)))
            playlists.push_back(playlist);
    });
    return S_OK;
}
