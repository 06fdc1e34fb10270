/*
 * Turns loaded documents into list items and answers the list's questions about them. A clip reads
 * its document through m_info and then looks for its chunks on disk. A playlist reads an edit list
 * and keeps references to clips from the list it is given, so the clips have to be loaded first.
 * Its thumbnail and file presence come from those clips, while its texts are its own.
 */
#include "ingest/packtake/TarrowItem.h"

#include "ingest/framework/PathFunctions.h"
#include "ingest/framework/PictureFile.h"

#include "platform/base/WinError.h"
#include "platform/kernel/Files.h"

namespace {

bool IsFile(const CString& path)
{
    // A folder that bears a chunk's name does not count as that chunk.
    const DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The texts an edit list's item and its clip must share besides the name:
// frame rate, compression type, video size, aspect ratio and the three
// audio texts.
constexpr int kMatchedTexts[] = { CTarrowItemInfo::TEXT_FPS, CTarrowItemInfo::TEXT_COMPRESSION,
    CTarrowItemInfo::TEXT_VIDEO_SIZE, CTarrowItemInfo::TEXT_ASPECT_RATIO, CTarrowItemInfo::TEXT_CHANNELS,
    CTarrowItemInfo::TEXT_BITS_PER_SAMPLE, CTarrowItemInfo::TEXT_SAMPLES_PER_SECOND };

bool Answers(const CTarrowItemInfo& clip, const CString& name, const CTarrowItemInfo& editList)
{
    if (clip.Text(CTarrowItemInfo::TEXT_NAME) != name)
        return false;
    for (const int text : kMatchedTexts) {
        if (clip.Text(text) != editList.Text(text))
            return false;
    }
    return true;
}

} // namespace

CString& CTarrowItem::GetColumnText(CString& out, int index, bool sortKey) const
{
    m_info.GetColumnText(out, index, sortKey);
    return out;
}

bool CTarrowItem::IsSameItem(const CIngestItem& other) const
{
    const auto* item = dynamic_cast<const CTarrowItem*>(&other);
    return item != nullptr && IsSameInfo(*this, *item);
}

HRESULT CTarrowItemClip::Load(const CString& folder, const CString& infoFile)
{
    const CString clipFolder = FileLib::EnsureTrailingSeparator(folder);
    const HRESULT loaded = m_info.Load(clipFolder, infoFile);
    if (FAILED(loaded))
        return loaded;
    // Set only once the document has loaded, so a failed load leaves both members as they were.
    m_folder = clipFolder;
    m_infoFile = infoFile;

    const int count = m_info.GetMediaFileCount();
    int present = 0;
    for (int i = 0; i < count; ++i) {
        if (IsFile(m_folder + m_info.GetMediaFile(i)))
            ++present;
    }
    // All present means at least one chunk listed and every one there, for
    // a single chunk as for many.
    m_multiFile = count > 1 ? 1 : 0;
    m_allFilesPresent = count > 0 && present == count ? 1 : 0;
    // With three chunks listed and two found, the clip is incomplete but stays usable; with none
    // found, or none listed, it is not usable. The load succeeds either way.
    if (present == 0)
        m_usable = 0;
    return S_OK;
}

HBITMAP CTarrowItemClip::CreateThumbnail(int width, int height) const
{
    const CString& thumbnail = m_info.ThumbnailPath();
    if (thumbnail.IsEmpty())
        return nullptr;
    return CreateStretchedPicture(m_folder + thumbnail, width, height);
}

CTarrowItem* CTarrowItemClip::GetClip(int index, unsigned*, unsigned*) const
{
    // A clip is its own single entry; the cast is needed because this const method returns a
    // non-const pointer.
    return index == 0 ? const_cast<CTarrowItemClip*>(this) : nullptr;
}

HRESULT CTarrowItemPlaylist::Load(const CString& folder, const CString& infoFile, const CTarrowClipList& clips)
{
    const HRESULT loaded = m_info.Load(folder, infoFile);
    if (FAILED(loaded))
        return loaded;
    // Clips keep the edit list's order, and a clip named twice is added twice. For items A, B, A
    // with no answer for B, m_clips holds A, A: two clips against three items, so IsUsable returns
    // false, and index 1 is the third item.
    for (int i = 0; i < m_info.GetEdlItemCount(); ++i) {
        const CString name = m_info.GetEdlItem(i);
        for (const PTypedRefObject<CTarrowItemClip>& clip : clips) {
            if (Answers(clip->Info(), name, m_info)) {
                m_clips.push_back(clip);
                // Without this, two clips that both answer would be added for one item, and the
                // clip count could no longer be compared with the item count.
                break;
            }
        }
    }
    return S_OK;
}

HBITMAP CTarrowItemPlaylist::CreateThumbnail(int width, int height) const
{
    return m_clips.empty() ? nullptr : m_clips.front()->CreateThumbnail(width, height);
}

CTarrowItem* CTarrowItemPlaylist::GetClip(int index, unsigned*, unsigned*) const
{
    return index >= 0 && index < GetClipCount() ? m_clips[static_cast<std::size_t>(index)].Get() : nullptr;
}

bool CTarrowItemPlaylist::AreAllFilesPresent() const
{
    // An edit list without items passes IsUsable, as 0 equals 0, so the empty case needs its own
    // test.
    if (m_clips.empty() || !IsUsable())
        return false;
    for (const PTypedRefObject<CTarrowItemClip>& clip : m_clips) {
        if (!clip->AreAllFilesPresent())
            return false;
    }
    return true;
}

bool IsSameInfo(const CTarrowItem& a, const CTarrowItem& b)
{
    // Folder and chunk names take no part, so items in two folders with equal texts count as the
    // same.
    for (int index = 0; index < CTarrowItemInfo::kTextCount; ++index) {
        if (a.Info().Text(index) != b.Info().Text(index))
            return false;
    }
    return true;
}
