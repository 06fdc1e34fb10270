#pragma once
// Items and a copy command standing in for a tool's own, for the editor
// records' tests, and the bytes those tests expect, written out by hand.

#include "ingest/framework/CopyWorker.h"
#include "ingest/framework/IngestItem.h"

#include "platform/base/CString.h"

#include <cstdint>
#include <string>
#include <vector>

namespace shottest {

// A clip, or a playlist of clips with the frames of each of its entries;
// an entry without a clip stands for one that did not resolve.
class CItemDouble : public CIngestItem {
public:
    struct CEntry {
        PTypedRefObject<CItemDouble> clip;
        unsigned inFrame { 0 };
        unsigned outFrame { 0 };
    };

    CString name;
    CString folder;   // ends with "/"
    CString file;     // the clip's information or clip file, below folder
    CString infoPath; // what GetInfoPath gives
    CString binTitle;
    bool playlist { false };
    std::vector<CEntry> entries;

    CString& GetColumnText(CString& out, int column, bool /*sortKey*/) const override
    {
        out = column == 0 ? name : CString();
        return out;
    }
    bool IsPlaylist() const override { return playlist; }
    void GetBinTitle(CString& out) const override { out = binTitle; }
    void GetInfoPath(CString& out) const override { out = infoPath; }
    int GetClipCount() const override { return playlist ? static_cast<int>(entries.size()) : 1; }
    CIngestItem* GetClip(int index, unsigned* inFrame, unsigned* outFrame) const override
    {
        if (!playlist)
            return index == 0 ? const_cast<CItemDouble*>(this) : nullptr;
        if (index < 0 || index >= GetClipCount())
            return nullptr;
        const CEntry& entry = entries[static_cast<std::size_t>(index)];
        if (inFrame != nullptr && outFrame != nullptr) {
            *inFrame = entry.inFrame;
            *outFrame = entry.outFrame;
        }
        return entry.clip.Get();
    }
    CString GetClipFolder() const override { return folder; }
    CString GetInfoFileName() const override { return file; }
};

using PItem = PTypedRefObject<CItemDouble>;

// A clip whose information path differs from its folder and file, so that
// a record shows which of the two it took.
inline PItem MakeClip(const char16_t* name)
{
    PItem clip(new CItemDouble);
    clip->name = name;
    clip->folder = CString(u"/card/") + name + u"/";
    clip->file = CString(name) + u".XML";
    clip->infoPath = CString(u"/card/info/") + name + u".XML";
    clip->binTitle = CString(u"Bin ") + name;
    return clip;
}

inline PItem MakePlaylist(const char16_t* name, std::vector<CItemDouble::CEntry> entries)
{
    PItem playlist(new CItemDouble);
    playlist->name = name;
    playlist->playlist = true;
    playlist->entries = std::move(entries);
    return playlist;
}

// A copy command that names the given destination files.
class CListedCommand : public CCopyWorker::CCommand {
public:
    CListedCommand(PTypedRefObject<CIngestItem> item, std::vector<CString> files)
        : CCommand(std::move(item), u"/work"), m_files(std::move(files))
    {
    }
    int GetKind() const override { return 0; }
    bool GetDestinationFiles(std::vector<CString>& files) const override
    {
        files = m_files;
        return !files.empty();
    }
    bool CheckDestination() const override { return true; }
    LONGLONG GetTotalSize() const override { return 0; }
    bool Execute() override { return true; }

private:
    std::vector<CString> m_files;
};

// Record bytes as the tables give them: little-endian 32-bit integers,
// UTF-16LE texts each with its zero unit.
class CBytes {
public:
    CBytes& I32(std::int32_t value)
    {
        const auto bits = static_cast<std::uint32_t>(value);
        for (int shift = 0; shift < 32; shift += 8)
            m_bytes.push_back(static_cast<BYTE>((bits >> shift) & 0xFF));
        return *this;
    }
    CBytes& T(const CString& text)
    {
        for (int i = 0; i < text.GetLength(); ++i) {
            m_bytes.push_back(static_cast<BYTE>(text[i] & 0xFF));
            m_bytes.push_back(static_cast<BYTE>((text[i] >> 8) & 0xFF));
        }
        return Z();
    }
    CBytes& Z()
    {
        m_bytes.push_back(0);
        m_bytes.push_back(0);
        return *this;
    }
    // `count` zero bytes that the size counts beyond what is written.
    CBytes& Slack(std::size_t count)
    {
        m_bytes.insert(m_bytes.end(), count, 0);
        return *this;
    }
    const std::vector<BYTE>& Get() const { return m_bytes; }

private:
    std::vector<BYTE> m_bytes;
};

} // namespace shottest
