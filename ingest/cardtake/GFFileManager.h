#pragma once
// A GF card read into memory: its bins as BINLIST.XML lists them, the clips
// of each bin as its CLIPLIST.XML lists them, and the playlists of the
// card's PLAYLIST folder, which comes first. Loaded on a worker thread that
// has called CoInitialize, then only read.

#include "ingest/cardtake/GFItem.h"

#include <vector>

class CGFFileManager;

class CGFFolder : public CRefObject {
public:
    CGFFolder(CGFFileManager* owner, int number) : m_owner(owner), m_number(number) {}

    // The bin at `path` (its CLIPLIST.XML); the clips that do not load are
    // left out. E_INVALIDARG for an empty path, E_FAIL for a missing or bad
    // clip list (the clips read before a bad entry stay).
    HRESULT LoadBin(const CString& path, const CString& title);
    // Every file of the folder at `path` as a playlist; S_OK also when the
    // folder is not there.
    HRESULT LoadPlaylists(const CString& path);

    CString GetTitle() const { return m_title; }
    CString GetPath() const { return m_path; }
    int GetNumber() const { return m_number; }
    CGFFileManager* GetOwner() const { return m_owner; }
    int GetItemCount() const { return static_cast<int>(m_items.size()); }
    CGFItem* GetItem(int index) const;
    // The first item of that clip number, borrowed; null when none.
    CGFItem* GetClipByNumber(int number) const;

private:
    HRESULT ReadClipList(IXMLDOMElement* root);

    CGFFileManager* m_owner;
    int m_number;
    CString m_path;
    CString m_title;
    std::vector<PTypedRefObject<CGFItem>> m_items;
};

class CGFFileManager : public CRefObject {
public:
    // E_INVALIDARG for an empty root, E_FAIL for a missing or bad bin list
    // (the bins read before a bad entry stay, with no playlist folder).
    HRESULT Load(const CString& root);

    int GetFolderCount() const { return static_cast<int>(m_folders.size()); }
    PTypedRefObject<CGFFolder> GetFolder(int index) const;
    // The first folder of that bin number.
    PTypedRefObject<CGFFolder> GetFolderByNumber(int number) const;
    CString GetRoot() const { return m_root; }

private:
    HRESULT ReadBinList(IXMLDOMElement* root);

    CString m_root;
    std::vector<PTypedRefObject<CGFFolder>> m_folders;
};
