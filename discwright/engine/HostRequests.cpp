// The requests to the editor, over the link of HostLink.cpp.

#include "discwright/common/AppMessageBox.h"
#include "discwright/engine/CBlobStream.h"
#include "discwright/engine/CWriteMovieParam.h"
#include "discwright/engine/HostContent.h"
#include "discwright/engine/HostLink.h"
#include "discwright/engine/HostWorkFolder.h"
#include "platform/base/WinError.h"
#include "platform/kernel/Pipes.h"
#include "platform/kernel/Threads.h"

#include <array>
#include <cstring>
#include <vector>
#include <optional>

namespace {

// The short waits of the requests that go on without their slot.
constexpr DWORD kShortSlotWait = 1000;

// Builds one request's payload by byte offset in a buffer as large as the slot's payload. The
// setters check no bounds, so the caller must keep offset plus field size within
// kHostRequestPayload.
class CPayload {
public:
    void Word(DWORD offset, DWORD value) { HostWriteWord(m_bytes.data() + offset, value); }
    void Id(DWORD offset, const HostContentId& id) { HostWriteId(m_bytes.data() + offset, id); }
    // At most `units` - 1 units and the NUL.
    void Text(DWORD offset, const CString& text, int units)
    {
        // Leaves room for the terminator, which is not written here: it is there because m_bytes
        // starts zeroed, so a text field should be written once per payload.
        const int n = std::min(text.GetLength(), units - 1);
        for (int i = 0; i < n; ++i) {
            // Low byte first, like the words: the unit 0x0416 goes out as 16 04.
            m_bytes[offset + 2 * i] = static_cast<BYTE>(text[i]);
            m_bytes[offset + 2 * i + 1] = static_cast<BYTE>(text[i] >> 8);
        }
    }
    const BYTE* Data() const { return m_bytes.data(); }

private:
    std::array<BYTE, kHostRequestPayload> m_bytes {};
};

// Lets a caller set the error code and return FALSE in one statement.
BOOL Fail(DWORD error)
{
    SetLastError(error);
    return FALSE;
}

// Reads the answer block front to back; every read stays inside the block.
class CBlockReader {
public:
    CBlockReader(const BYTE* data, DWORD size)
        : m_data(data)
        , m_size(size)
    {
    }

    std::optional<DWORD> Word()
    {
        // m_offset never passes m_size, so this unsigned subtraction cannot wrap. Testing m_offset
        // + 4 against m_size would lose that guarantee for large values.
        if (m_size - m_offset < 4)
            return std::nullopt;
        const DWORD value = HostReadWord(m_data + m_offset);
        m_offset += 4;
        return value;
    }
    // A NUL-terminated text of the thread's code page (UTF-8).
    std::optional<CString> AnsiText()
    {
        // The search is limited to the bytes left, so a text whose NUL is missing gives nullopt
        // instead of a read past the block.
        const void* end = std::memchr(m_data + m_offset, 0, m_size - m_offset);
        if (end == nullptr)
            return std::nullopt;
        const DWORD length = static_cast<DWORD>(static_cast<const BYTE*>(end) - (m_data + m_offset));
        CString text;
        if (!CString::FromUtf8(std::string_view(reinterpret_cast<const char*>(m_data + m_offset), length), text))
            return std::nullopt;
        // Steps over the NUL as well. A text that fails to convert leaves the offset where it was.
        m_offset += length + 1;
        return text;
    }
    // A NUL-terminated text of little-endian 16-bit units. An empty text is a valid result;
    // nullopt means the block ended before the terminator.
    std::optional<CString> WideText()
    {
        CString text;
        for (;;) {
            if (m_size - m_offset < 2)
                return std::nullopt;
            const char16_t unit = static_cast<char16_t>(m_data[m_offset] | m_data[m_offset + 1] << 8);
            m_offset += 2;
            if (unit == 0)
                return text;
            text += unit;
        }
    }
    DWORD Remaining() const { return m_size - m_offset; }

private:
    const BYTE* m_data;
    DWORD m_size;
    DWORD m_offset { 0 };
};

DWORD SlotWait() { return GetHostLinkTimeouts().slotWait; }

// A request with an answer: refused at once while no editor is connected.
BOOL Ask(CHostRequest& request, DWORD type, const CPayload* payload, DWORD length, LONG replyCode)
{
    // Checked before the slot wait, so that a caller without an editor fails now and not after the
    // whole time limit. The caller owns `request` and keeps it alive while it reads the answer, so
    // no other request can start in between.
    if (!request.IsConnected())
        return Fail(ERROR_PIPE_NOT_CONNECTED);
    if (!request.WaitSlot(SlotWait()))
        return FALSE;
    request.Fill(type, payload ? payload->Data() : nullptr, length, replyCode);
    return request.WaitReply(TRUE);
}

// A request without an answer: sent once an editor is there.
BOOL Tell(CHostRequest& request, DWORD type, const CPayload* payload, DWORD length)
{
    if (!request.WaitSlot(SlotWait()))
        return FALSE;
    // With no reply code there is nothing to wait for: TRUE means the slot was filled, not that
    // the editor has read it.
    request.Fill(type, payload ? payload->Data() : nullptr, length);
    return TRUE;
}

LONG AudioCoding(LONG format) { return format == AUDIO_AC3 ? 3 : format == AUDIO_MPEG ? 1 : 2; }

} // namespace

// Queues one export and returns without waiting for it. The bitrate and audio settings are copied
// into the content first, and stay there even when a later step fails.
BOOL HostExportContent(CHostContent& content, const CWriteMovieParam& parameters)
{
    HostContentInfo& info = content.m_info;
    info.m_video.bitrate = parameters.m_video.bitrate;
    info.m_audio = parameters.m_audio;
    if (info.m_strFileName.IsEmpty())
        return Fail(ERROR_INVALID_NAME);
    // On failure the path is empty and the last error is already set, so it is passed on
    // unchanged.
    const CString path = MakeWorkFilePath(content);
    if (path.IsEmpty())
        return FALSE;
    const MpegAudioInfo& audio = info.m_audio;
    CPayload payload;
    payload.Id(0, info.m_id);
    payload.Word(16, 720);
    payload.Word(20, info.m_bNtsc ? 480 : 576);
    payload.Word(24, parameters.m_video.bitrate != parameters.m_video.maxBitrate ? 1 : 0);
    payload.Word(28, static_cast<DWORD>(parameters.m_video.bitrate));
    payload.Word(32, static_cast<DWORD>(parameters.m_video.maxBitrate));
    payload.Word(36, info.m_video.aspectX == 16 ? 3 : 2);
    payload.Word(40, info.m_bNtsc ? 1 : 0);
    payload.Word(44, 1);
    payload.Word(48, static_cast<DWORD>(AudioCoding(audio.format)));
    payload.Word(52, static_cast<DWORD>(audio.samplingRate));
    payload.Word(56, static_cast<DWORD>(audio.channels));
    payload.Word(60, static_cast<DWORD>(audio.bitrate));
    payload.Word(64, audio.channels == 1 ? 4 : 1);
    payload.Word(68, audio.emphasis != 0 ? 2 : 1);
    payload.Word(72, audio.protection != 0 ? 1 : 0);
    payload.Word(76, audio.original != 0 ? 1 : 0);
    payload.Word(80, audio.copyright != 0 ? 1 : 0);
    // This word and the next are both 0 without a channel layout. With one, a single channel gives
    // 2 and other counts give 5, and the next word is the bitrate divided by 1000: 192000 becomes
    // 192.
    payload.Word(84, audio.channelLayout != 0 ? (audio.channels == 1 ? 2 : 5) : 0);
    payload.Word(88, audio.channelLayout != 0 ? static_cast<DWORD>(audio.bitrate) / 1000 : 0);
    payload.Word(92, static_cast<DWORD>(info.m_nInFrame));
    payload.Word(96, static_cast<DWORD>(info.m_nOutFrame));
    // The last field: 100 + 256 * 2 = 612, which is kHostExportPayload. MakeWorkFilePath refuses
    // paths over 255 units, so the path is not cut short here.
    payload.Text(100, path, 256);
    CHostRequest request;
    return Tell(request, HOST_REQ_EXPORT, &payload, kHostExportPayload);
}

// With a window the call returns once the request is in the slot, and the window is told by
// `message`. Without one it blocks until the editor reports the exports done or the wait fails.
BOOL HostRunExports(HWND window, BOOL run, UINT message)
{
    CHostRequest request;
    if (!request.IsConnected())
        return Fail(ERROR_PIPE_NOT_CONNECTED);
    // Set before the request goes out, so that the first event about it already finds its target,
    // and under the request lock, so that two callers cannot mix their targets.
    SetHostExportTarget(window, message);
    CPayload payload;
    payload.Word(0, run ? 1 : 0);
    if (window != nullptr)
        return Tell(request, HOST_REQ_RUN_EXPORTS, &payload, 4);
    return Ask(request, HOST_REQ_RUN_EXPORTS, &payload, 4, HOST_EVT_EXPORTS_DONE);
}

// Returns TRUE on every path, even when the command is dropped because no editor is connected; the
// result says nothing about delivery.
BOOL HostPostCommand(BOOL wait, DWORD code)
{
    if (!IsHostLinkConnected()) {
        if (!wait)
            return TRUE;
        // Gives the link up to 10 * 100 ms, about a second, to connect. If it does not, the call
        // below with FALSE looks once more and then drops the command.
        for (int i = 0; i < 10 && !IsHostLinkConnected(); ++i)
            Sleep(100);
        if (!IsHostLinkConnected())
            return HostPostCommand(FALSE, code);
    }
    CHostRequest request;
    request.WaitSlot(kShortSlotWait);
    CPayload payload;
    payload.Word(0, code);
    // The slot wait's result is ignored on purpose: if the slot is still taken after
    // kShortSlotWait, `replace` overwrites the request pending there.
    request.Fill(HOST_REQ_COMMAND, payload.Data(), 4, 0, true);
    return TRUE;
}

// Tells the editor, then clears the work folder. Without a connection it returns before either
// step. The inner scope gives up the request lock before files are deleted.
BOOL HostNotifyClose()
{
    if (!IsHostLinkConnected())
        return TRUE;
    {
        CHostRequest request;
        request.WaitSlot(kShortSlotWait);
        request.Fill(HOST_REQ_CLOSING, nullptr, 0, 0, true);
    }
    CleanupWorkFolder();
    return TRUE;
}

// The answer is laid out as magic, heading, count n, n numbers, then n texts. `numbers` and
// `records` are appended to, while `count` and `heading` are replaced, so `count` covers this
// answer and not what the vectors held before.
BOOL HostGetContentList(std::vector<DWORD>& numbers, int& count, std::vector<CString>& records, CString& heading)
{
    if (!IsHostBlockMapped())
        return Fail(ERROR_INVALID_HANDLE);
    CHostRequest request;
    if (!Ask(request, HOST_REQ_CONTENT_LIST, nullptr, 0, HOST_EVT_CONTENT_LIST))
        return FALSE;
    CHostSharedBlock block;
    if (!block.IsHeld())
        return FALSE;
    CBlockReader reader(block.Data(), block.Size());
    if (reader.Word() != kHostPacketMagic)
        return Fail(ERROR_INVALID_DATA);
    const std::optional<CString> title = reader.AnsiText();
    const std::optional<DWORD> n = reader.Word();
    // Each number takes 4 bytes and each record at least its NUL.
    if (!title || !n || *n > reader.Remaining() / 5)
        return Fail(ERROR_INVALID_DATA);
    std::vector<DWORD> readNumbers;
    // The count check makes the dereference valid: with 100 bytes left n is at most 20, so 80
    // bytes of numbers fit. The texts may be longer than their NUL, so each of those is still
    // checked.
    for (DWORD i = 0; i < *n; ++i)
        readNumbers.push_back(*reader.Word());
    std::vector<CString> readRecords;
    for (DWORD i = 0; i < *n; ++i) {
        std::optional<CString> text = reader.AnsiText();
        if (!text)
            return Fail(ERROR_INVALID_DATA);
        readRecords.push_back(std::move(*text));
    }
    // The outputs are touched from here on, after everything has been read, so a damaged answer
    // leaves them as they were.
    heading = *title;
    count = static_cast<int>(*n);
    numbers.insert(numbers.end(), readNumbers.begin(), readNumbers.end());
    records.insert(records.end(), readRecords.begin(), readRecords.end());
    return TRUE;
}

BOOL HostShowTimelineFrame(const CHostContent& content, DWORD frame)
{
    CPayload payload;
    payload.Id(0, content.m_info.m_id);
    payload.Word(16, frame);
    CHostRequest request;
    return Tell(request, HOST_REQ_SHOW_FRAME, &payload, 20);
}

BOOL HostGetTimelineFrame(const CHostContent& content, LONG& frame)
{
    CPayload payload;
    payload.Id(0, content.m_info.m_id);
    CHostRequest request;
    if (!Ask(request, HOST_REQ_TIMELINE_FRAME, &payload, 16, HOST_EVT_TIMELINE_FRAME))
        return FALSE;
    // This answer comes from the link and not from the shared block. It is read while `request`
    // still holds the lock, before another caller can ask for a different content's frame.
    frame = GetHostTimelineFrame();
    return TRUE;
}

BOOL HostLoadResumeState(CBlobStream& blob)
{
    if (!IsHostBlockMapped())
        return Fail(ERROR_INVALID_HANDLE);
    CHostRequest request;
    if (!Ask(request, HOST_REQ_LOAD_RESUME, nullptr, 0, HOST_EVT_RESUME_READY))
        return FALSE;
    CHostSharedBlock block;
    if (!block.IsHeld())
        return FALSE;
    // The editor may change the block while we read it: the length is read
    // once, checked, and the record copied out by that length; only the
    // copy is used from then on.
    const BYTE* data = block.Data();
    const DWORD length = HostReadWordOnce(data + 4);
    // The 8 bytes are the magic and the length. Subtracting them from the block size, instead of
    // adding them to `length`, keeps a huge length from wrapping past the check.
    if (HostReadWord(data) != kHostPacketMagic || length > block.Size() - 8)
        return Fail(ERROR_INVALID_DATA);
    // The record keeps its length in front: 100 bytes in the block become a 104-byte record.
    std::vector<BYTE> record(4 + static_cast<size_t>(length));
    HostWriteWord(record.data(), length);
    std::memcpy(record.data() + 4, data + 8, length);
    // Freed after the checks, so a failed load keeps the old content. A length of 0 succeeds and
    // leaves the blob empty.
    blob.Free();
    if (length > 0)
        blob.Attach(record.data(), static_cast<DWORD>(record.size()));
    return TRUE;
}

BOOL HostSaveResumeState(const CBlobStream& blob)
{
    if (!IsHostBlockMapped())
        return Fail(ERROR_INVALID_HANDLE);
    const DWORD length = blob.GetSize();
    if (length > CHostSharedBlock::Size() - 8 || (length > 0 && blob.GetData() == nullptr))
        return Fail(ERROR_INVALID_DATA);
    // The request lock is taken before the block's mutex, as in the functions that read answers.
    // Keep this order: two threads taking them in opposite orders could block each other.
    CHostRequest request;
    {
        // The block is whole before the editor is told to take it.
        CHostSharedBlock block;
        if (!block.IsHeld())
            return FALSE;
        BYTE* data = block.Data();
        HostWriteWord(data, kHostPacketMagic);
        HostWriteWord(data + 4, length);
        if (length > 0)
            std::memcpy(data + 8, blob.GetData(), length);
    }
    request.WaitSlot(kShortSlotWait);
    // The editor's HOST_EVT_RESUME_TAKEN is not awaited; TRUE means the data is in the block and
    // the request in the slot.
    request.Fill(HOST_REQ_SAVE_RESUME, nullptr, 0, 0, true);
    return TRUE;
}

// Without a connection both texts are emptied; the other failures leave them as they were.
BOOL HostGetProjectInfo(CString& projectPath, CString& userName)
{
    CHostRequest request;
    if (!request.IsConnected()) {
        projectPath.Empty();
        userName.Empty();
        return Fail(ERROR_PIPE_NOT_CONNECTED);
    }
    if (!IsHostBlockMapped())
        return Fail(ERROR_INVALID_HANDLE);
    if (!Ask(request, HOST_REQ_PROJECT_INFO, nullptr, 0, HOST_EVT_PROJECT_INFO))
        return FALSE;
    std::optional<CString> path;
    std::optional<CString> user;
    CString dump;
    {
        CHostSharedBlock block;
        if (!block.IsHeld())
            return FALSE;
        CBlockReader reader(block.Data(), block.Size());
        if (reader.Word() == kHostPacketMagic) {
            path = reader.WideText();
            user = reader.WideText();
        } else {
            const BYTE* data = block.Data();
            dump.Format(u"%08x %08x %08x %08x", HostReadWord(data), HostReadWord(data + 4), HostReadWord(data + 8), HostReadWord(data + 12));
        }
    }
    // `dump` also marks a wrong magic: its format gives four hex words, so it is empty exactly
    // when the magic matched.
    if (!dump.IsEmpty()) {
        ShowAppMessageBox(dump, 0); // after the block is let go
        return Fail(ERROR_INVALID_DATA);
    }
    if (!path || !user)
        return Fail(ERROR_INVALID_DATA);
    projectPath = *path;
    userName = *user;
    return TRUE;
}
