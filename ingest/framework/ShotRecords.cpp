/*
 * Builds the binary register and play records and sends each to the editor in one call. Register
 * entries are gathered first: BuildEntry turns an item into an entry or fails as a whole, and
 * Execute later measures and writes what was gathered. A play request keeps only its item and
 * reads the clips from it anew at each step. In both, GetDataSize and FillData must walk the same
 * fields under the same conditions, because the buffer is sized before writing and the writer
 * drops whatever does not fit.
 */
#include "ingest/framework/ShotRecords.h"

#include <limits>

namespace {

// Writes little-endian fields one after another into a buffer of fixed
// size; nothing is written past its end.
class CRecordWriter {
public:
    CRecordWriter(BYTE* buffer, DWORD size) : m_begin(buffer), m_at(buffer), m_end(buffer + size) {}

    void Int32(std::int32_t value)
    {
        // Unsigned, so the shifts bring down plain bits for negative values too; 1 goes out as 01
        // 00 00 00.
        const auto bits = static_cast<std::uint32_t>(value);
        for (int shift = 0; shift < 32; shift += 8)
            Byte(static_cast<BYTE>(bits >> shift));
    }
    // The UTF-16 units and their zero.
    void Text(const CString& text)
    {
        for (int i = 0; i < text.GetLength(); ++i)
            Unit(static_cast<char16_t>(text[i]));
        Unit(0);
    }
    void Zero() { Unit(0); }
    DWORD Written() const { return static_cast<DWORD>(m_at - m_begin); }

private:
    void Unit(char16_t unit)
    {
        Byte(static_cast<BYTE>(unit & 0xFF));
        Byte(static_cast<BYTE>(unit >> 8));
    }
    void Byte(BYTE value)
    {
        // A full buffer drops the byte and leaves m_at in place, so Written() never exceeds the
        // buffer's size.
        if (m_at < m_end)
            *m_at++ = value;
    }

    BYTE* m_begin;
    BYTE* m_at;
    BYTE* m_end;
};

// Counts bytes, two per UTF-16 unit and two for the closing zero: "AB" takes 6, an empty text 2.
DWORD TextSize(const CString& text) { return 2 * static_cast<DWORD>(text.GetLength()) + 2; }

CString ClipFilePath(const CIngestItem& clip) { return clip.GetClipFolder() + clip.GetInfoFileName(); }

CString ItemName(const CIngestItem& item)
{
    CString name;
    item.GetColumnText(name, 0, false);
    return name;
}

// Builds the request's record in a zeroed buffer of its size and sends it;
// 0 for a size of 0.
template <class Request>
int SendFilled(const Request& request, LRESULT (*send)(const void*, DWORD))
{
    const DWORD size = request.GetDataSize();
    if (size == 0)
        return 0;
    std::vector<BYTE> buffer(size, 0);
    request.FillData(buffer.data(), size);
    // The whole buffer is sent, not just the bytes FillData reports, so whatever stays unwritten
    // goes out as zeros.
    return static_cast<int>(send(buffer.data(), size));
}

} // namespace

std::optional<std::int32_t> ClipFrameLength(unsigned inFrame, unsigned outFrame)
{
    if (inFrame == kNoFrame || outFrame == kNoFrame || inFrame > outFrame)
        return std::nullopt;
    const unsigned span = outFrame - inFrame;
    // The length is span + 1, so a span of 0x7FFFFFFF is already one too many. Frames 10 to 19
    // give a span of 9 and a length of 10.
    if (span >= static_cast<unsigned>(std::numeric_limits<std::int32_t>::max()))
        return std::nullopt;
    return static_cast<std::int32_t>(span + 1);
}

LRESULT SendRegisterShots(const void* buffer, DWORD size) { return SendToEditor(COPYDATA_REGISTER_SHOTS, buffer, size); }

LRESULT SendPlayShots(const void* buffer, DWORD size) { return SendToEditor(COPYDATA_PLAY_SHOTS, buffer, size); }

bool CShotRegister::AddItem(const CIngestItem& item, const CString& extraName)
{
    PTypedRefObject<CItem> entry = BuildEntry(item, nullptr, extraName);
    if (!entry)
        return false;
    m_items.push_back(std::move(entry));
    return true;
}

bool CShotRegister::AddCopiedItem(const CIngestItem& item, CCopyWorker::CCommand& command, const CString& extraName)
{
    std::vector<CString> copied;
    if (!command.GetDestinationFiles(copied) || copied.empty())
        return false;
    PTypedRefObject<CItem> entry = BuildEntry(item, &copied, extraName);
    if (!entry)
        return false;
    // Done only once the entry is built, so a failed call leaves the command's name alone, and
    // before the move below gives the entry away.
    if (!extraName.IsEmpty())
        command.SetRegisteredName(entry->name);
    m_items.push_back(std::move(entry));
    return true;
}

PTypedRefObject<CShotRegister::CItem> CShotRegister::BuildEntry(
    const CIngestItem& item, const std::vector<CString>* copied, const CString& extraName) const
{
    const int count = item.GetClipCount();
    if (count <= 0)
        return {};
    // Paths are matched to clips by index, so the counts must agree before the loop reads them.
    if (copied != nullptr && copied->size() != static_cast<std::size_t>(count))
        return {};
    PTypedRefObject<CItem> entry(new CItem);
    entry->name = ItemName(item);
    entry->extraName = extraName;
    entry->playlist = item.IsPlaylist() ? 1 : 0;
    // Depends on the playlist flag, which therefore has to be set first.
    const bool frames = HasFrames(*entry);
    for (int i = 0; i < count; ++i) {
        unsigned inFrame = kNoFrame;
        unsigned outFrame = kNoFrame;
        const CIngestItem* clip = item.GetClip(i, frames ? &inFrame : nullptr, frames ? &outFrame : nullptr);
        if (clip == nullptr)
            return {};
        if (frames) {
            const std::optional<std::int32_t> length = ClipFrameLength(inFrame, outFrame);
            if (!length)
                return {};
            entry->inFrames.push_back(static_cast<std::int32_t>(inFrame));
            entry->lengths.push_back(*length);
        }
        if (copied != nullptr) {
            entry->files.push_back((*copied)[static_cast<std::size_t>(i)]);
        } else if (m_form == IngestToolForm::Cardtake) {
            CString path;
            clip->GetInfoPath(path);
            entry->files.push_back(path);
        } else {
            entry->files.push_back(ClipFilePath(*clip));
        }
    }
    return entry;
}

bool CShotRegister::HasFrames(const CItem& entry) const
{
    return m_form == IngestToolForm::Cardtake && entry.playlist != 0;
}

// A Cardtake playlist gets the closing zero even with a single clip; a Packtake entry needs two
// files for it, whatever its playlist flag says. Size and fill both ask here, which keeps them in
// step.
bool CShotRegister::HasListEnd(const CItem& entry) const
{
    return m_form == IngestToolForm::Cardtake ? entry.playlist != 0 : entry.files.size() >= 2;
}

int CShotRegister::Execute()
{
    // Even without entries the size is 4, so SendFilled would not hold back an empty record.
    if (m_items.empty())
        return 0;
    return SendFilled(*this, &SendRegisterShots);
}

DWORD CShotRegister::GetDataSize() const
{
    // Starts with the 4 bytes of the final zero. A Packtake entry "A" with one file "B" and no
    // extra name adds 8 + 4 + 4, making 20, of which FillData writes 18.
    DWORD size = 4;
    for (const PTypedRefObject<CItem>& entry : m_items) {
        size += TextSize(entry->name) + 4;
        const bool frames = HasFrames(*entry);
        for (const CString& file : entry->files)
            size += TextSize(file) + (frames ? 8 : 0);
        if (HasListEnd(*entry))
            size += 2;
        // Counted whether or not the extra name is written.
        size += TextSize(entry->extraName) + 2;
    }
    return size;
}

DWORD CShotRegister::FillData(BYTE* buffer, DWORD size) const
{
    CRecordWriter out(buffer, size);
    for (const PTypedRefObject<CItem>& entry : m_items) {
        const bool frames = HasFrames(*entry);
        if (m_form == IngestToolForm::Cardtake)
            out.Int32(entry->playlist != 0 ? 4 : 1);
        else
            out.Int32(entry->files.size() >= 2 ? 2 : 1);
        out.Text(entry->name);
        for (std::size_t i = 0; i < entry->files.size(); ++i) {
            out.Text(entry->files[i]);
            if (frames && i < entry->inFrames.size() && i < entry->lengths.size()) {
                out.Int32(entry->inFrames[i]);
                out.Int32(entry->lengths[i]);
            }
        }
        if (HasListEnd(*entry))
            out.Zero();
        if (!entry->extraName.IsEmpty())
            out.Text(entry->extraName);
        out.Zero();
    }
    // Entry kinds are 1, 2 or 4, so a zero in the place of the next kind ends the record.
    out.Int32(0);
    return out.Written();
}

bool CShotPlayItem::HasFrames() const
{
    return m_form == IngestToolForm::Cardtake && m_item != nullptr && m_item->IsPlaylist();
}

// Where BuildEntry gives up on the whole item, this skips the unusable clip and keeps the rest.
// Size and fill each call it, so the item must give the same clips both times for the record to
// match its size.
std::vector<CShotPlayItem::CClipEntry> CShotPlayItem::Clips() const
{
    std::vector<CClipEntry> clips;
    if (m_item == nullptr)
        return clips;
    const bool frames = HasFrames();
    const int count = m_item->GetClipCount();
    for (int i = 0; i < count; ++i) {
        unsigned inFrame = kNoFrame;
        unsigned outFrame = kNoFrame;
        const CIngestItem* clip = m_item->GetClip(i, frames ? &inFrame : nullptr, frames ? &outFrame : nullptr);
        if (clip == nullptr)
            continue;
        CClipEntry entry { ClipFilePath(*clip) };
        if (frames) {
            const std::optional<std::int32_t> length = ClipFrameLength(inFrame, outFrame);
            if (!length)
                continue;
            entry.inFrame = static_cast<std::int32_t>(inFrame);
            entry.length = *length;
        }
        clips.push_back(std::move(entry));
    }
    return clips;
}

int CShotPlayItem::Execute() { return SendFilled(*this, &SendPlayShots); }

DWORD CShotPlayItem::GetDataSize() const
{
    if (m_item == nullptr)
        return 0;
    const std::vector<CClipEntry> clips = Clips();
    DWORD size = TextSize(ItemName(*m_item)) + 4;
    for (const CClipEntry& clip : clips)
        size += TextSize(clip.path);
    // Any playlist has the two-byte list end, but only a Cardtake one adds 8 bytes of frames per
    // clip: for three clips 26 there, otherwise 2.
    if (m_item->IsPlaylist())
        size += HasFrames() ? 8 * static_cast<DWORD>(clips.size()) + 2 : 2;
    return size + 4;
}

DWORD CShotPlayItem::FillData(BYTE* buffer, DWORD size) const
{
    if (m_item == nullptr)
        return 0;
    CRecordWriter out(buffer, size);
    const bool playlist = m_item->IsPlaylist();
    const bool frames = HasFrames();
    // The kind follows the playlist flag in both forms, while a Packtake register entry goes by
    // its number of files.
    if (m_form == IngestToolForm::Cardtake)
        out.Int32(playlist ? 4 : 1);
    else
        out.Int32(playlist ? 2 : 1);
    out.Text(ItemName(*m_item));
    for (const CClipEntry& clip : Clips()) {
        out.Text(clip.path);
        if (frames) {
            out.Int32(clip.inFrame);
            out.Int32(clip.length);
        }
    }
    if (playlist)
        out.Zero();
    out.Int32(1);
    return out.Written();
}
