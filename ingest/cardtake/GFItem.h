#pragma once
// The items of a GF card's contents list: a clip (an information file in a
// bin with its media files) and a playlist (an information file whose
// InOut entries name clips of the card's bins by bin and clip number).
// Created and loaded by the folder readers (GFFileManager.h), which keep
// only the items that load; nothing changes in an item afterwards.

#include "ingest/cardtake/GFItemInfo.h"
#include "ingest/framework/IngestItem.h"

#include <vector>

class CGFFolder;

class CGFItem : public CIngestItem {
public:
    CGFItem(CGFFolder* owner, int number) : m_owner(owner), m_number(number) {}

    CString& GetColumnText(CString& out, int column, bool sortKey) const override;
    int GetDurationFrames() const override { return m_info.DurationFrames(); }
    CGFItem* GetClip(int index, unsigned* inFrame, unsigned* outFrame) const override = 0;
    bool IsSameItem(const CIngestItem& other) const override;

    // The folder that made the item; valid only while its file manager keeps
    // it (until the manager's next load or its end).
    CGFFolder* GetOwner() const { return m_owner; }
    // The clip list's number of a clip; -1 for a playlist.
    int GetNumber() const { return m_number; }
    const CGFItemInfo& Info() const { return m_info; }

protected:
    CString m_folder;   // ends with a separator; empty for a playlist
    CString m_infoFile; // below m_folder; empty for a playlist
    CGFItemInfo m_info;
    CGFFolder* m_owner;
    int m_number;
};

class CGFItemClip : public CGFItem {
public:
    CGFItemClip(CGFFolder* owner, int number) : CGFItem(owner, number) {}

    // Reads folder + infoFile, a name from the card: one that could leave the
    // folder, or is not there, fails as a damaged file does.
    HRESULT Load(const CString& folder, const CString& infoFile);

    void GetBinTitle(CString& out) const override;
    void GetGid(CString& out) const override { out = m_info.Gid(); }
    void GetInfoPath(CString& out) const override { out = m_folder + m_infoFile; }
    HBITMAP CreateThumbnail(int width, int height) const override;
    int GetClipCount() const override { return 1; }
    CGFItem* GetClip(int index, unsigned* inFrame, unsigned* outFrame) const override;
    bool AreAllFilesPresent() const override { return m_allFilesPresent != 0; }
    bool IsUsable() const override { return m_usable != 0; }

    CString GetFolder() const { return m_folder; }
    CString GetInfoFileName() const override { return m_infoFile; }
    CString GetClipFolder() const override { return m_folder; }
    // Media files (video, then audio), the thumbnail when one is named, the
    // information file.
    void GetCopyFileNames(std::vector<CString>& names) const override;
    LONGLONG GetTotalSize() const override;
    bool IsSameItemAt(const CString& folder) const override;
    // Below the folder, as found on the card when it is there.
    CString GetThumbnailFile() const { return m_thumbnailFile; }
    int GetMediaFileCount() const { return static_cast<int>(m_mediaFiles.size()); }
    CString GetMediaFile(int i) const;

private:
    CString m_thumbnailFile;
    std::vector<CString> m_mediaFiles;
    int m_allFilesPresent { 0 };
    int m_usable { 1 };
};

class CGFItemPlaylist : public CGFItem {
public:
    explicit CGFItemPlaylist(CGFFolder* owner) : CGFItem(owner, -1) {}

    // E_POINTER without an owner folder or file manager.
    HRESULT Load(const CString& folder, const CString& infoFile);

    // Its own text, else (when that is empty) the first clip's.
    CString& GetColumnText(CString& out, int column, bool sortKey) const override;
    bool IsPlaylist() const override { return true; }
    void GetInfoPath(CString& out) const override;
    HBITMAP CreateThumbnail(int width, int height) const override;
    int GetClipCount() const override { return static_cast<int>(m_clips.size()); }
    // Clip `index` with the frames of its own InOut entry, the out frame
    // held within the clip.
    CGFItem* GetClip(int index, unsigned* inFrame, unsigned* outFrame) const override;
    bool AreAllFilesPresent() const override;
    bool IsUsable() const override { return GetClipCount() == m_info.GetInOutCount(); }

private:
    struct CResolved {
        PTypedRefObject<CGFItemClip> clip;
        int entry; // its InOut entry
    };
    std::vector<CResolved> m_clips;
};

// True when columns 0 to 24 of both items have the same texts (case counts).
bool IsSameInfo(const CGFItem& a, const CGFItem& b);
