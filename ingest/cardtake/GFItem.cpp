/*
 * Loads clips and playlists and answers what a contents list asks of them: column texts, pictures,
 * file names, sizes and sameness. The texts and frame counts come from m_info, which parses the
 * XML. A clip adds the names of its files as found on the card during Load; a playlist instead
 * holds references to clips of bins loaded earlier, and turns to its first resolved clip for what
 * its own file does not give.
 */
#include "ingest/cardtake/GFItem.h"

#include "ingest/cardtake/GFFileManager.h"
#include "ingest/framework/PathFunctions.h"
#include "ingest/framework/PictureFile.h"

#include "platform/base/WinError.h"

CString& CGFItem::GetColumnText(CString& out, int column, bool sortKey) const
{
    m_info.GetColumnText(out, column, sortKey);
    return out;
}

HRESULT CGFItemClip::Load(const CString& folder, const CString& infoFile)
{
    CString path;
    if (!FileLib::FindFileBelowFolder(folder, infoFile, path))
        return E_FAIL;
    // infoFile may name a subfolder, so the path is split at its last separator. With the folder
    // "E:/BIN001/" and "CLIP/0001.XML", the split is at 15, giving "E:/BIN001/CLIP/" and
    // "0001.XML", while m_infoFile keeps all after the first 10 characters. This relies on the
    // found path beginning with the folder.
    const int name = FileLib::FindLastSeparator(path) + 1;
    const HRESULT loaded = m_info.Load(path.Left(name), path.Mid(name));
    if (FAILED(loaded))
        return loaded;
    m_folder = FileLib::EnsureTrailingSeparator(folder);
    m_infoFile = path.Mid(m_folder.GetLength());

    const int count = m_info.GetMediaFileCount();
    int present = 0;
    for (int i = 0; i < count; ++i) {
        CString found;
        // A missing file keeps its listed name, so the indexes match those of m_info. With two of
        // three files there the clip is usable but not complete; with none there, or none listed,
        // it is neither.
        if (FileLib::FindFileBelowFolder(m_folder, m_info.GetMediaFile(i), found)) {
            ++present;
            m_mediaFiles.push_back(found.Mid(m_folder.GetLength()));
        } else {
            m_mediaFiles.push_back(m_info.GetMediaFile(i));
        }
    }
    m_thumbnailFile = m_info.ThumbnailPath();
    CString thumbnail;
    if (!m_thumbnailFile.IsEmpty() && FileLib::FindFileBelowFolder(m_folder, m_thumbnailFile, thumbnail))
        m_thumbnailFile = thumbnail.Mid(m_folder.GetLength());
    // All present means at least one listed and every one there.
    m_allFilesPresent = count > 0 && present == count ? 1 : 0;
    if (present == 0)
        m_usable = 0;
    return S_OK;
}

void CGFItemClip::GetBinTitle(CString& out) const
{
    if (m_owner != nullptr)
        out = m_owner->GetTitle();
    else
        out.Empty();
}

HBITMAP CGFItemClip::CreateThumbnail(int width, int height) const
{
    if (m_thumbnailFile.IsEmpty())
        return nullptr;
    CString path;
    if (!FileLib::FindFileBelowFolder(m_folder, m_thumbnailFile, path))
        return nullptr;
    return CreateStretchedPicture(path, width, height);
}

CGFItem* CGFItemClip::GetClip(int index, unsigned*, unsigned*) const
{
    // The frame arguments are left untouched, so the caller's own values stand for a whole clip.
    return index == 0 ? const_cast<CGFItemClip*>(this) : nullptr;
}

CString CGFItemClip::GetMediaFile(int i) const
{
    return i >= 0 && i < GetMediaFileCount() ? m_mediaFiles[static_cast<std::size_t>(i)] : CString();
}

HRESULT CGFItemPlaylist::Load(const CString& folder, const CString& infoFile)
{
    if (m_owner == nullptr || m_owner->GetOwner() == nullptr)
        return E_POINTER;
    if (!FileLib::IsPlainName(infoFile))
        return E_FAIL;
    const HRESULT loaded = m_info.Load(folder, infoFile);
    if (FAILED(loaded))
        return loaded;
    const CGFFileManager& manager = *m_owner->GetOwner();
    for (int i = 0; i < m_info.GetInOutCount(); ++i) {
        const tagPlayListInfo* entry = m_info.GetInOutEntry(i);
        // Both sides convert the same unsigned number to int, here and when the folders and clips
        // were made, so the comparison holds.
        const PTypedRefObject<CGFFolder> bin = manager.GetFolderByNumber(static_cast<int>(entry->binNo));
        if (!bin)
            continue;
        CGFItem* clip = bin->GetClipByNumber(static_cast<int>(entry->clipNo));
        // The playlist test is what makes the cast to CGFItemClip below valid.
        if (clip == nullptr || clip->IsPlaylist())
            continue;
        // The entry index is kept because unresolved entries are skipped. If entry 1 of 0, 1 and 2
        // is not found, m_clips[1] belongs to entry 2, and the count of 2 against 3 makes the
        // playlist unusable.
        m_clips.push_back({ PTypedRefObject<CGFItemClip>(static_cast<CGFItemClip*>(clip)), i });
    }
    // Has to follow the loop: a playlist's file gives no frame rate, so GetColumnText takes it
    // from the first clip.
    if (!m_clips.empty()) {
        CString dropFrame;
        CString frameRate;
        GetColumnText(dropFrame, CGFItemInfo::TEXT_DROP_FRAME, false);
        GetColumnText(frameRate, CGFItemInfo::TEXT_FRAME_RATE, false);
        // A rate or drop-frame text we do not know leaves the duration empty.
        m_info.SetDurationText(frameRate, dropFrame);
    }
    return S_OK;
}

CString& CGFItemPlaylist::GetColumnText(CString& out, int column, bool sortKey) const
{
    CGFItem::GetColumnText(out, column, sortKey);
    if (out.IsEmpty() && !m_clips.empty())
        m_clips.front().clip->GetColumnText(out, column, sortKey);
    return out;
}

void CGFItemPlaylist::GetInfoPath(CString& out) const
{
    if (m_clips.empty())
        out.Empty();
    else
        m_clips.front().clip->GetInfoPath(out);
}

HBITMAP CGFItemPlaylist::CreateThumbnail(int width, int height) const
{
    return m_clips.empty() ? nullptr : m_clips.front().clip->CreateThumbnail(width, height);
}

CGFItem* CGFItemPlaylist::GetClip(int index, unsigned* inFrame, unsigned* outFrame) const
{
    if (index < 0 || index >= GetClipCount())
        return nullptr;
    const CResolved& resolved = m_clips[static_cast<std::size_t>(index)];
    const tagPlayListInfo* entry = m_info.GetInOutEntry(resolved.entry);
    if (inFrame != nullptr && outFrame != nullptr && entry != nullptr) {
        *inFrame = entry->inFrame;
        *outFrame = entry->outFrame;
        // Unsigned, so a clip of no frames never clamps.
        const unsigned last = static_cast<unsigned>(resolved.clip->GetDurationFrames()) - 1u;
        // In a clip of 100 frames the last is 99, so an out frame of 120 becomes 99 and one of 80
        // stays.
        if (*outFrame > last)
            *outFrame = last;
    }
    return resolved.clip.Get();
}

bool CGFItemPlaylist::AreAllFilesPresent() const
{
    // An entry that was not resolved makes the counts differ, so it counts as missing files.
    if (GetClipCount() != m_info.GetInOutCount())
        return false;
    for (const CResolved& resolved : m_clips) {
        if (!resolved.clip->AreAllFilesPresent())
            return false;
    }
    return true;
}

bool IsSameInfo(const CGFItem& a, const CGFItem& b)
{
    // Compares the texts as shown, not the sort keys; the gid and the media files play no part.
    // For a playlist they include texts taken from its first clip.
    for (int column = 0; column < CGFItemInfo::kTextCount; ++column) {
        CString left;
        CString right;
        if (a.GetColumnText(left, column, false) != b.GetColumnText(right, column, false))
            return false;
    }
    return true;
}

void CGFItemClip::GetCopyFileNames(std::vector<CString>& names) const
{
    // Replaces what the caller's vector held. The names are relative to m_folder and include files
    // that were not found.
    names = m_mediaFiles;
    if (!m_thumbnailFile.IsEmpty())
        names.push_back(m_thumbnailFile);
    names.push_back(m_infoFile);
}

LONGLONG CGFItemClip::GetTotalSize() const
{
    std::vector<CString> names;
    GetCopyFileNames(names);
    LONGLONG total = 0;
    for (const CString& name : names) {
        // Measured on each call; a file that gives no positive size adds nothing.
        const LONGLONG size = FileLib::GetFileSize64(m_folder + name);
        if (size > 0)
            total += size;
    }
    return total;
}

bool CGFItem::IsSameItem(const CIngestItem& other) const
{
    const auto* clip = dynamic_cast<const CGFItem*>(&other);
    return clip != nullptr && IsSameInfo(*this, *clip);
}

bool CGFItemClip::IsSameItemAt(const CString& folder) const
{
    // A temporary clip can do without an owner, as Load does not use it. Only the information
    // file's texts decide, so a copy with missing media files can still be the same item.
    CGFItemClip copy(nullptr, m_number);
    return SUCCEEDED(copy.Load(folder, m_infoFile)) && IsSameInfo(*this, copy);
}
