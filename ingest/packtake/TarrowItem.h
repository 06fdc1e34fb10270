#pragma once
// The items of a Tarrow medium's contents list: a clip (a clip folder with
// its clip document and media chunks) and a playlist (an edit list whose
// items name clips of the medium by name, the codec texts agreeing).
// Created and loaded by the file manager (TarrowFileManager.h), which keeps
// only the items that load; nothing changes in an item afterwards.
//
// They are the framework's items with Packtake's eight operations; frames,
// bin title, gid, information path and duration keep the framework's
// defaults.

#include "ingest/framework/IngestItem.h"
#include "ingest/packtake/TarrowItemInfo.h"

#include <vector>

class CTarrowItemClip;

class CTarrowItem : public CIngestItem {
public:
    // The information's text; a playlist has no fallback to its clips.
    CString& GetColumnText(CString& out, int index, bool sortKey) const override;
    // Only the index counts: Tarrow entries keep no frames.
    CTarrowItem* GetClip(int index, unsigned* inFrame, unsigned* outFrame) const override = 0;
    bool IsSameItem(const CIngestItem& other) const override;

    const CTarrowItemInfo& Info() const { return m_info; }

protected:
    CString m_folder;   // ends with a separator; empty for a playlist
    CString m_infoFile; // in m_folder; empty for a playlist
    CTarrowItemInfo m_info;
};

class CTarrowItemClip : public CTarrowItem {
public:
    // Reads folder + infoFile (the folder ends with a separator, or gets
    // one) and counts the chunks present in the folder.
    HRESULT Load(const CString& folder, const CString& infoFile);

    HBITMAP CreateThumbnail(int width, int height) const override;
    int GetClipCount() const override { return 1; }
    CTarrowItem* GetClip(int index, unsigned* inFrame, unsigned* outFrame) const override;
    bool IsMultiFile() const override { return m_multiFile != 0; }
    bool AreAllFilesPresent() const override { return m_allFilesPresent != 0; }
    bool IsUsable() const override { return m_usable != 0; }

    CString GetClipFolder() const override { return m_folder; }
    CString GetInfoFileName() const override { return m_infoFile; }
    // Names in the clip folder, for the copy.
    CString GetThumbnailPath() const { return m_info.ThumbnailPath(); }
    CString GetUserMetadataPath() const { return m_info.UserMetadataPath(); }
    CString GetMediaFile(int i) const { return m_info.GetMediaFile(i); }
    int GetMediaFileCount() const { return m_info.GetMediaFileCount(); }

private:
    int m_multiFile { 0 };
    int m_allFilesPresent { 0 };
    int m_usable { 1 };
};

using CTarrowClipList = std::vector<PTypedRefObject<CTarrowItemClip>>;

class CTarrowItemPlaylist : public CTarrowItem {
public:
    // Reads folder + infoFile and resolves each edit-list item against
    // `clips`: the first clip of that name whose frame rate, compression
    // type, video size, aspect ratio and audio texts equal the edit list's
    // own. Items that no clip answers are skipped.
    HRESULT Load(const CString& folder, const CString& infoFile, const CTarrowClipList& clips);

    bool IsPlaylist() const override { return true; }
    HBITMAP CreateThumbnail(int width, int height) const override;
    int GetClipCount() const override { return static_cast<int>(m_clips.size()); }
    CTarrowItem* GetClip(int index, unsigned* inFrame, unsigned* outFrame) const override;
    // Every item resolved, and each of its clips has all its files; at
    // least one clip.
    bool AreAllFilesPresent() const override;
    bool IsUsable() const override { return GetClipCount() == m_info.GetEdlItemCount(); }

private:
    CTarrowClipList m_clips;
};

// True when texts 0 to 75 of both items are equal (case counts).
bool IsSameInfo(const CTarrowItem& a, const CTarrowItem& b);
