#pragma once
// The editor's register and play records, in the forms of both ingest
// tools, and the requests that build and send them: a register request
// makes the clips of the user's items known to the editor's bin, a play
// request opens one item in the editor's player. Every byte of the two
// records is written here and nowhere else.

#include "ingest/framework/CopyWorker.h"
#include "ingest/framework/IngestItem.h"
#include "ingest/framework/RefObject.h"
#include "ingest/framework/RegisterQueue.h"

#include "platform/base/CString.h"
#include "platform/base/WinTypes.h"

#include <cstdint>
#include <optional>
#include <vector>

// A frame the item does not know (GetClip's -1).
inline constexpr unsigned kNoFrame = 0xFFFFFFFFu;

// The length in frames of a clip from `inFrame` to `outFrame`, both
// included; none when a frame is unknown, the in frame lies after the out
// frame, or the length does not fit the record's 32-bit integer.
std::optional<std::int32_t> ClipFrameLength(unsigned inFrame, unsigned outFrame);

// Send the records as COPYDATA_REGISTER_SHOTS / COPYDATA_PLAY_SHOTS: the
// editor's reply, 0 when there is no editor or it did not answer in time.
LRESULT SendRegisterShots(const void* buffer, DWORD size);
LRESULT SendPlayShots(const void* buffer, DWORD size);

class CShotRegister : public CRegQueueItem {
public:
    // One entry. Packtake's entries keep no frames; their playlist flag is
    // kept but not written.
    class CItem : public CRefObject {
    public:
        CString name;
        CString extraName;
        std::vector<CString> files;
        std::vector<std::int32_t> inFrames; // Cardtake playlists only
        std::vector<std::int32_t> lengths;  // beside the in frames
        std::int32_t playlist { 0 };
    };

    explicit CShotRegister(IngestToolForm form) : m_form(form) {}

    // An entry naming the item's clips where they are now (Cardtake: each
    // clip's information path; Packtake: its folder and file name). False,
    // and nothing added, for an item without clips, a clip the item does
    // not give, or a playlist clip whose frames are unknown or reversed.
    bool AddItem(const CIngestItem& item, const CString& extraName);
    // The same entry with the paths the command names (the copies where
    // they are already there). False, nothing added, when that list is
    // empty or not one path per clip. With an extra name, the command's
    // registered name becomes the entry's name.
    bool AddCopiedItem(const CIngestItem& item, CCopyWorker::CCommand& command, const CString& extraName);

    // 0 without entries; else the editor's reply to the record.
    int Execute() override;
    // The record's size as the editor expects it: an entry without an extra
    // name counts 2 bytes more than it writes (left zero).
    DWORD GetDataSize() const;
    // Writes the record into a zeroed buffer of GetDataSize bytes; the bytes
    // written.
    DWORD FillData(BYTE* buffer, DWORD size) const;

    IngestToolForm Form() const { return m_form; }
    const std::vector<PTypedRefObject<CItem>>& Items() const { return m_items; }

private:
    // The entry, or none when it cannot be built; `copied` gives the
    // paths when the item is being copied.
    PTypedRefObject<CItem> BuildEntry(
        const CIngestItem& item, const std::vector<CString>* copied, const CString& extraName) const;
    bool HasFrames(const CItem& entry) const;
    bool HasListEnd(const CItem& entry) const;

    IngestToolForm m_form;
    std::vector<PTypedRefObject<CItem>> m_items;
};

class CShotPlayItem : public CRegQueueItem {
public:
    // `item` is borrowed: the contents view keeps it alive while the request
    // lives.
    CShotPlayItem(IngestToolForm form, const CIngestItem* item) : m_form(form), m_item(item) {}

    // 0 when there is nothing to send; else the editor's reply. Sent on the
    // calling thread.
    int Execute() override;
    // 0 without an item. Counts exactly the clips written: a clip the item
    // does not give, or one whose frames are unknown or reversed, is left
    // out.
    DWORD GetDataSize() const;
    DWORD FillData(BYTE* buffer, DWORD size) const;

private:
    struct CClipEntry {
        CString path;
        std::int32_t inFrame { 0 };
        std::int32_t length { 0 };
    };
    bool HasFrames() const;
    std::vector<CClipEntry> Clips() const;

    IngestToolForm m_form;
    const CIngestItem* m_item;
};
