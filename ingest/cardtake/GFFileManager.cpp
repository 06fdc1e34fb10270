/*
 * Reads a card's bin list into folders, has each folder read its own clip list, and then puts a
 * folder of playlists in front. Load on the manager drives it all: both kinds of list go through
 * ReadList, which hands each entry to a lambda that builds and loads one object. Playlists are
 * loaded after the bins, because their entries are looked up by number in the folders already
 * held. An object that does not load is left out, while an entry with a missing value ends its
 * list with a failure.
 */
#include "ingest/cardtake/GFFileManager.h"

#include "ingest/framework/PathFunctions.h"
#include "ingest/framework/XmlReader.h"

#include "platform/base/WinError.h"
#include "platform/kernel/Files.h"

namespace {

constexpr bool kRequired = true;

// Success codes other than S_OK become E_FAIL, since callers test with FAILED or SUCCEEDED and
// would otherwise take a list that was cut short for a good one.
#define GF_LIST_READ(call)                                  \
    do {                                                    \
        if (const HRESULT read_ = (call); read_ != S_OK)    \
            return FAILED(read_) ? read_ : E_FAIL;          \
    } while (false)

// The document element of `name` below `folder` (its case as on the card).
HRESULT LoadListFile(const CString& folder, const char16_t* name, CComPtr<IXMLDOMElement>& root)
{
    CString path;
    if (!FileLib::FindFileBelowFolder(folder, name, path))
        return E_FAIL;
    return XmlLoadDocument(path, root) == S_OK ? S_OK : E_FAIL;
}

// The entries of a bin or clip list: the root's tag (ignoring case), the
// first "List" below it with its count, then the i-th `entryTag` element
// for each i below the count, an index without one skipped. `read` gives
// each entry's status; the first that is not S_OK ends the list.
template <typename FRead>
HRESULT ReadList(IXMLDOMElement* root, const char16_t* tag, const char16_t* entryTag, FRead read)
{
    if (XmlGetTagName(root).CompareNoCase(tag) != 0)
        return E_FAIL;
    const CComPtr<IXMLDOMElement> list = XmlGetElement(root, u"List", 0);
    if (!list)
        return E_FAIL;
    DWORD count = 0;
    GF_LIST_READ(XmlGetAttributeNumber(list, u"count", count, kRequired, 10));
    // The count rules, not the elements: a count of 3 over two entries reads both and succeeds, a
    // count of 1 reads only the first, and 0 gives an empty list with S_OK.
    for (DWORD i = 0; i < count; ++i) {
        const CComPtr<IXMLDOMElement> entry = XmlGetElement(list, entryTag, static_cast<long>(i));
        if (entry)
            GF_LIST_READ(read(entry.p));
    }
    return S_OK;
}

// A bin path as the list gives it: every '.' and '/' removed.
CString CleanBinPath(const CString& path)
{
    // What is left is one name rather than a nested path: "./BIN001/" becomes "BIN001", and "A/B"
    // becomes "AB".
    CString cleaned;
    for (int i = 0; i < path.GetLength(); ++i) {
        if (path[i] != u'.' && path[i] != u'/')
            cleaned += path[i];
    }
    return cleaned;
}

// A clip's information file as the list gives it: without what comes up to
// the first '/', when there is one.
CString CleanInfoFile(const CString& name)
{
    // For "./CLIP/0001.XML" the first slash is at 1, so "CLIP/0001.XML" is left; later slashes
    // stay, and the result may still name a subfolder.
    const int slash = name.Find(u'/');
    return slash < 0 ? name : name.Mid(slash + 1);
}

} // namespace

HRESULT CGFFolder::LoadBin(const CString& path, const CString& title)
{
    if (path.IsEmpty())
        return E_INVALIDARG;
    const CString folder = FileLib::EnsureTrailingSeparator(path);
    try {
        CComPtr<IXMLDOMElement> root;
        if (LoadListFile(folder, u"CLIPLIST.XML", root) != S_OK)
            return E_FAIL;
        // Must be set before the clip list is read, as each clip is loaded from m_path.
        m_path = folder;
        m_title = title;
        return ReadClipList(root);
    } catch (const _com_error& error) {
        // Caught here so that an XML error in one bin fails that bin only; further up it would end
        // the whole bin list.
        return error.Error();
    }
}

HRESULT CGFFolder::ReadClipList(IXMLDOMElement* root)
{
    return ReadList(root, u"ClipList", u"Clip", [this](IXMLDOMElement* entry) -> HRESULT {
        DWORD number = 0;
        CString infoFile;
        // A missing number or file name fails the clip list, and ReadBinList then drops the whole
        // bin. A clip whose own file does not load costs only that clip.
        GF_LIST_READ(XmlGetChildNumber(entry, u"clp:No.", number, kRequired, 10));
        GF_LIST_READ(XmlGetChildText(entry, u"ClipInfFile", infoFile, kRequired));
        PTypedRefObject<CGFItemClip> clip(new CGFItemClip(this, static_cast<int>(number)));
        if (SUCCEEDED(clip->Load(m_path, CleanInfoFile(infoFile))))
            m_items.push_back(PTypedRefObject<CGFItem>(clip.Get()));
        return S_OK;
    });
}

HRESULT CGFFolder::LoadPlaylists(const CString& path)
{
    if (path.IsEmpty())
        return E_INVALIDARG;
    m_path = FileLib::EnsureTrailingSeparator(path);
    m_title = u"PlayList";
    WIN32_FIND_DATAW found {};
    const HANDLE find = FindFirstFileW(m_path + u"*", &found);
    if (find == INVALID_HANDLE_VALUE)
        return S_OK;
    do {
        // Also passes over the "." and ".." entries. In a do-while loop, continue goes to the
        // FindNextFileW condition, so the search still moves on.
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            continue;
        PTypedRefObject<CGFItemPlaylist> playlist(new CGFItemPlaylist(this));
        if (SUCCEEDED(playlist->Load(m_path, CString(found.cFileName))))
            m_items.push_back(PTypedRefObject<CGFItem>(playlist.Get()));
    } while (FindNextFileW(find, &found));
    FindClose(find);
    return S_OK;
}

CGFItem* CGFFolder::GetItem(int index) const
{
    return index >= 0 && index < GetItemCount() ? m_items[static_cast<std::size_t>(index)].Get() : nullptr;
}

CGFItem* CGFFolder::GetClipByNumber(int number) const
{
    for (const PTypedRefObject<CGFItem>& item : m_items) {
        if (item->GetNumber() == number)
            return item.Get();
    }
    return nullptr;
}

HRESULT CGFFileManager::Load(const CString& root)
{
    // Cleared before the root is checked, so a failed load, even one with an empty root, leaves
    // nothing of the previous card.
    m_root.Empty();
    m_folders.clear();
    if (root.IsEmpty())
        return E_INVALIDARG;
    m_root = FileLib::EnsureTrailingSeparator(root);
    HRESULT parsed = S_OK;
    try {
        CComPtr<IXMLDOMElement> list;
        if (LoadListFile(m_root, u"BINLIST.XML", list) != S_OK)
            return E_FAIL;
        parsed = ReadBinList(list);
    } catch (const _com_error& error) {
        parsed = error.Error();
    }
    if (FAILED(parsed))
        return parsed;
    // The name as found on the card replaces the default. When there is no such folder,
    // LoadPlaylists still returns S_OK, so an empty playlist folder takes index 0.
    CString playlists = u"PLAYLIST";
    CString found;
    if (FileLib::FindBelowFolder(m_root, playlists, found))
        playlists = found;
    // Needs the bins in m_folders, where playlists look up their clips. Inserting in front
    // afterwards moves each bin up by one: with two bins, index 0 is the playlists and 1 and 2 are
    // the bins.
    PTypedRefObject<CGFFolder> folder(new CGFFolder(this, -1));
    if (SUCCEEDED(folder->LoadPlaylists(m_root + playlists + u"/")))
        m_folders.insert(m_folders.begin(), folder);
    return S_OK;
}

HRESULT CGFFileManager::ReadBinList(IXMLDOMElement* root)
{
    return ReadList(root, u"BinList", u"Bin", [this](IXMLDOMElement* bin) -> HRESULT {
        DWORD number = 0;
        CString title;
        CString path;
        GF_LIST_READ(XmlGetChildNumber(bin, u"No.", number, kRequired, 10));
        GF_LIST_READ(XmlGetChildText(bin, u"BinTitle", title, kRequired));
        GF_LIST_READ(XmlGetChildText(bin, u"BinPath", path, kRequired));
        // The path is the card's: it is found below the root or the bin is
        // left out.
        CString below;
        // A bin that is listed but not on the card returns S_OK, so the bins after it are still
        // read.
        if (!FileLib::FindBelowFolder(m_root, CleanBinPath(path), below))
            return S_OK;
        PTypedRefObject<CGFFolder> folder(new CGFFolder(this, static_cast<int>(number)));
        if (SUCCEEDED(folder->LoadBin(m_root + below + u"/", title)))
            m_folders.push_back(folder);
        return S_OK;
    });
}

PTypedRefObject<CGFFolder> CGFFileManager::GetFolder(int index) const
{
    return index >= 0 && index < GetFolderCount() ? m_folders[static_cast<std::size_t>(index)]
                                                  : PTypedRefObject<CGFFolder>();
}

PTypedRefObject<CGFFolder> CGFFileManager::GetFolderByNumber(int number) const
{
    for (const PTypedRefObject<CGFFolder>& folder : m_folders) {
        if (folder->GetNumber() == number)
            return folder;
    }
    return PTypedRefObject<CGFFolder>();
}
