/*
 * Writes an AVI file front to back, plus a side file that records where each chunk lies. Create
 * fixes the header's size and opens both files; WriteVideo and WriteAudio then append to a memory
 * buffer through AddChunk, which closes a segment and starts another when the size limit nears.
 * Flush writes out what is buffered and rewrites the header in place with the counts so far;
 * Finish first adds the last segment's indexes, and closes both files whether or not that worked.
 * They share one state struct, in which bufferStart plus the buffer's size equals end between
 * steps.
 */
#include "makerlibs/vekcore/AviWriter.h"

#include "platform/base/WinError.h"
#include "platform/com/UnknownImpl.h"
#include "platform/kernel/Files.h"
#include "platform/kernel/Handles.h"

#include <algorithm>
#include <cerrno>
#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Packs four characters in file order, first one in the low byte: "00dc" gives 0x63643030, which
// Put32 writes out as 30 30 64 63. The array of five takes exactly four characters and the
// terminator.
constexpr DWORD Tag(const char (&text)[5])
{
    return static_cast<DWORD>(static_cast<BYTE>(text[0])) | static_cast<DWORD>(static_cast<BYTE>(text[1])) << 8
        | static_cast<DWORD>(static_cast<BYTE>(text[2])) << 16 | static_cast<DWORD>(static_cast<BYTE>(text[3])) << 24;
}

// One RIFF segment ends before it would pass 1 GiB, the first one included
// (the legacy index reaches only that far, and 32-bit readers stop there).
constexpr ULONGLONG kSegmentLimit = ULONGLONG { 1 } << 30;
// Entries of each stream's super index: segments a file can have.
constexpr DWORD kSuperIndexEntries = 256;
// A chunk alone may take a quarter of a segment.
constexpr DWORD kMaxChunk = 1u << 28;
// Bytes gathered before they go to the file.
constexpr size_t kBufferLimit = size_t { 4 } << 20;

constexpr DWORD kVideoChunk = Tag("00dc");
constexpr DWORD kAudioChunk = Tag("01wb");
constexpr DWORD kKeyFrameFlag = 0x10; // AVIIF_KEYFRAME of the legacy index
constexpr DWORD kInterleaved = 0x100; // AVIF_ISINTERLEAVED

constexpr size_t kHeaderBody = 56; // avih and strh
constexpr size_t kVideoFormatSize = 40;
constexpr size_t kFieldInfoSize = 32;
// Nine DWORDs, then two field records of eight DWORDs: 36 + 2 * 32 = 100 bytes, even when one
// field record is left empty.
constexpr size_t kVideoPropertiesSize = 36 + 2 * kFieldInfoSize;
constexpr size_t kOdmlHeaderSize = 248;
// The side file: its header, then one record a chunk.
constexpr DWORD kSideTag = Tag("VKix");
constexpr DWORD kSideVersion = 1;

DWORD Get32(const BYTE* p) { return DWORD { p[0] } | DWORD { p[1] } << 8 | DWORD { p[2] } << 16 | DWORD { p[3] } << 24; }
WORD Get16(const BYTE* p) { return static_cast<WORD>(p[0] | p[1] << 8); }

void Put32(BYTE* p, DWORD v)
{
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
    p[2] = static_cast<BYTE>(v >> 16);
    p[3] = static_cast<BYTE>(v >> 24);
}

// A growing little-endian byte buffer. Chunks nest: Open or OpenList leaves a zero size behind,
// and Close fills it in once the content is there.
class CBytes {
public:
    void Add32(DWORD v)
    {
        BYTE b[4];
        Put32(b, v);
        Add(b, 4);
    }
    void Add16(WORD v)
    {
        m_bytes.push_back(static_cast<BYTE>(v));
        m_bytes.push_back(static_cast<BYTE>(v >> 8));
    }
    void Add8(BYTE v) { m_bytes.push_back(v); }
    void Add64(ULONGLONG v)
    {
        Add32(static_cast<DWORD>(v));
        Add32(static_cast<DWORD>(v >> 32));
    }
    void Add(const void* data, size_t size)
    {
        const auto* p = static_cast<const BYTE*>(data);
        m_bytes.insert(m_bytes.end(), p, p + size);
    }
    void Zeros(size_t size) { m_bytes.resize(m_bytes.size() + size, 0); }
    // A chunk header whose size Close fills in; gives its position.
    size_t Open(DWORD tag)
    {
        Add32(tag);
        Add32(0);
        // A position and not a pointer, because later additions may move the vector's storage.
        return m_bytes.size() - 8;
    }
    size_t OpenList(DWORD type)
    {
        const size_t at = Open(Tag("LIST"));
        Add32(type);
        return at;
    }
    // Counts everything added since `at`, less the 8 bytes of tag and size, so inner chunks have
    // to be closed before the list around them. Padding to an even length first keeps the next
    // chunk aligned.
    void Close(size_t at)
    {
        if (m_bytes.size() & 1)
            m_bytes.push_back(0);
        Put32(m_bytes.data() + at + 4, static_cast<DWORD>(m_bytes.size() - at - 8));
    }
    size_t Size() const { return m_bytes.size(); }
    const BYTE* Data() const { return m_bytes.data(); }
    // The pointer holds until the next addition, which may reallocate.
    BYTE* At(size_t at) { return m_bytes.data() + at; }
    void Clear() { m_bytes.clear(); }

private:
    std::vector<BYTE> m_bytes;
};

// Format tags for which WriteAudio can check bytes against samples through the block size. 0xFFFE
// belongs here although Create keeps its extra format bytes, unlike those of 1 and 3.
bool IsPcm(WORD tag) { return tag == 1 || tag == 3 || tag == 0xFFFE; }

// One object writes one file at a time: Create, then writes and flushes in any order, then Finish.
// After Finish the object can be given to Create again, which resets all counts.
class CVekCoreAviWriter final : public CUnknownImpl<IVekCoreAviWriter> {
public:
    explicit CVekCoreAviWriter(CInprocServer& server)
        : m_alive(server)
    {
    }
    // Releases the handles without writing anything: chunks still in the buffer and the indexes of
    // the open segment reach the file through Finish, not here.
    ~CVekCoreAviWriter() override { CloseFiles(); }

    // Needs no open file: the counts outlast Finish and go back to zero at the next Create.
    HRESULT GetCounts(LONGLONG* frames, LONGLONG* samples) override
    {
        if (!frames || !samples)
            return E_POINTER;
        *frames = m_s.frames;
        *samples = m_s.samples;
        return S_OK;
    }

    // The logical end, including bytes still in the buffer. The open segment's indexes are not
    // counted until CloseSegment adds them.
    HRESULT GetFileSize(ULONGLONG* bytes) override
    {
        if (!bytes)
            return E_POINTER;
        *bytes = m_s.end;
        return S_OK;
    }

    HRESULT Create(LPCWSTR path, DWORD flags, const BYTE* mainHeader, const BYTE* videoStreamHeader,
        const BYTE* videoFormat, const BYTE* audioStreamHeader, const BYTE* audioFormat, LONG audioPeriod,
        DWORD reserved) override
    {
        // The audio pair may be null for a file without sound, but line by line below, either both
        // pointers are given or neither.
        if (!path || !mainHeader || !videoStreamHeader || !videoFormat)
            return E_POINTER;
        if (m_file != INVALID_HANDLE_VALUE)
            return E_UNEXPECTED;
        if ((flags & ~kVekCoreAviOpenDml) != 0 || reserved != 0 || audioPeriod < 1
            || (audioStreamHeader == nullptr) != (audioFormat == nullptr))
            return E_INVALIDARG;
        // The headers come as whole chunks, tag and size first, while the formats come as bare
        // structures. That is why the copies below skip 8 bytes for the headers and none for the
        // formats.
        if (!IsChunk(mainHeader, "avih") || !IsStreamHeader(videoStreamHeader, "vids")
            || Get32(videoFormat) < kVideoFormatSize)
            return E_INVALIDARG;
        // The reset happens before the audio arguments are checked, so a refused audio format also
        // clears the counts of the previous file. No handle is open at this point.
        m_s = CFileState {};
        std::memcpy(m_s.main.data(), mainHeader + 8, kHeaderBody);
        std::memcpy(m_s.videoHeader.data(), videoStreamHeader + 8, kHeaderBody);
        std::memcpy(m_s.videoFormat.data(), videoFormat, kVideoFormatSize);
        if (audioStreamHeader) {
            if (!IsStreamHeader(audioStreamHeader, "auds"))
                return E_INVALIDARG;
            const WORD tag = Get16(audioFormat);
            // Tags 1 and 3 carry no extra bytes whatever their size field says; the others say how
            // many at offset 16. The stored copy is 18 + extra bytes, so the caller must supply at
            // least 18 readable ones.
            const WORD extra = tag == 1 || tag == 3 ? 0 : Get16(audioFormat + 16);
            if (extra > 22)
                return E_INVALIDARG;
            m_s.hasAudio = true;
            std::memcpy(m_s.audioHeader.data(), audioStreamHeader + 8, kHeaderBody);
            m_s.audioFormat.assign(audioFormat, audioFormat + 18 + extra);
            // Writes the extra size back, so that for tags 1 and 3 the stored field is zero and
            // agrees with the length kept.
            m_s.audioFormat[16] = static_cast<BYTE>(extra);
            m_s.audioFormat[17] = static_cast<BYTE>(extra >> 8);
            m_s.formatTag = tag;
            m_s.blockAlign = Get16(audioFormat + 12);
            // With a block size of zero, WriteAudio's check would accept nothing but empty chunks.
            if (IsPcm(tag) && m_s.blockAlign == 0)
                return E_INVALIDARG;
        }
        m_s.flags = flags;
        m_s.audioPeriod = static_cast<DWORD>(audioPeriod);

        // Others may read the file while it is written, but not write to it.
        m_file = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (m_file == INVALID_HANDLE_VALUE)
            return LastError();
        const std::u16string side = std::u16string(path) + kVekCoreAviIndexSuffix;
        m_side = CreateFileW(side.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
            nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (m_side == INVALID_HANDLE_VALUE) {
            // Taken before CloseFiles, whose calls could replace the last error.
            const HRESULT hr = LastError();
            CloseFiles();
            return hr;
        }
        // The header's size is fixed from here on; the first segment's
        // list of chunks follows it.
        BuildHeader();
        // The 'movi' list header goes to the buffer, not the header, so it starts right where the
        // header ends and BuildHeader can be repeated without touching it.
        m_s.moviStart = m_s.header.Size();
        m_s.end = m_s.moviStart;
        m_s.bufferStart = m_s.end;
        AddListHeader(Tag("movi"));
        return Fail(WriteAt(0, m_s.header.Data(), m_s.header.Size()));
    }

    HRESULT WriteVideo(const void* data, DWORD bytes, DWORD flags) override
    {
        if (const HRESULT hr = CheckWrite(data, bytes, flags); FAILED(hr))
            return hr;
        // The buffer size the caller put in the stream header. When not zero it is a promise to
        // readers, so a larger frame is refused; zero means no such limit, and BuildHeader fills
        // in the largest frame seen.
        const DWORD told = Get32(m_s.videoHeader.data() + 36);
        if (bytes > kMaxChunk || (told != 0 && bytes > told))
            return VEKCORE_E_CHUNK_TOO_LARGE;
        // The counts are raised after AddChunk because it may close the segment first. If 500
        // frames are in and the next one opens segment 1, the closed segment must get a duration
        // of 500, and the new frame must not enter firstSegmentFrames.
        const HRESULT hr = AddChunk(0, data, bytes);
        if (SUCCEEDED(hr)) {
            ++m_s.frames;
            if (m_s.segment == 0)
                m_s.firstSegmentFrames = m_s.frames;
            m_s.maxVideo = std::max(m_s.maxVideo, bytes);
        }
        return hr;
    }

    HRESULT WriteAudio(const void* data, DWORD bytes, DWORD samples, DWORD flags) override
    {
        if (const HRESULT hr = CheckWrite(data, bytes, flags); FAILED(hr))
            return hr;
        if (!m_s.hasAudio)
            return VEKCORE_E_NO_AUDIO_STREAM;
        // Widened to 64 bits so the product cannot wrap. With a block size of 4, 1024 samples must
        // come as 4096 bytes.
        if (IsPcm(m_s.formatTag) && ULONGLONG { samples } * m_s.blockAlign != bytes)
            return VEKCORE_E_SAMPLE_MISMATCH;
        if (bytes > kMaxChunk)
            return VEKCORE_E_CHUNK_TOO_LARGE;
        const HRESULT hr = AddChunk(1, data, bytes);
        if (SUCCEEDED(hr)) {
            // Raised after AddChunk for the same reason as the frame count: StartSegment may just
            // have set segmentSamples to zero, and these samples belong to the new segment.
            m_s.samples += samples;
            m_s.segmentSamples += samples;
            m_s.maxAudio = std::max(m_s.maxAudio, bytes);
        }
        return hr;
    }

    // Brings the file up to date without ending the segment. Its chunks get no standard or legacy
    // index yet, and the super indexes do not list it until CloseSegment runs.
    HRESULT Flush() override
    {
        if (const HRESULT hr = CheckOpen(); FAILED(hr))
            return hr;
        return Fail(Commit(false));
    }

    HRESULT Finish() override
    {
        if (const HRESULT hr = CheckOpen(); FAILED(hr)) {
            CloseFiles();
            return hr;
        }
        // Writes the indexes and patches the sizes itself, which is why Commit is told not to
        // patch them again.
        HRESULT hr = CloseSegment();
        if (SUCCEEDED(hr))
            hr = Commit(true);
        CloseFiles();
        return hr;
    }

    HRESULT Reserved10() override { return E_NOTIMPL; }
    HRESULT Reserved11() override { return E_NOTIMPL; }
    HRESULT Reserved12() override { return E_NOTIMPL; }
    HRESULT Reserved13() override { return E_NOTIMPL; }
    HRESULT Reserved14() override { return E_NOTIMPL; }
    HRESULT Reserved15() override { return E_NOTIMPL; }
    HRESULT Reserved16() override { return E_NOTIMPL; }

    // Sets the field layout used by AddVideoProperties; it shows up in the file when the header is
    // next rewritten. It has to come after Create, which clears it.
    HRESULT SetValue(DWORD value) override
    {
        if (const HRESULT hr = CheckOpen(); FAILED(hr))
            return hr;
        const DWORD first = value & 0xFF;
        const DWORD fields = (value >> 8) & 0xFF;
        if (value != 0 && !(first == 2 ? fields == 1 : first < 2 && fields == 2))
            return E_INVALIDARG;
        m_s.layout = value;
        return S_OK;
    }

private:
    struct CEntry {
        BYTE stream;
        DWORD size;
        ULONGLONG offset; // of the chunk's data in the file
    };
    // Locates one standard index. Unlike CEntry, the offset is that of the index's own chunk
    // header, and the size includes those 8 bytes.
    struct CSuperEntry {
        ULONGLONG offset;
        DWORD size;
        DWORD duration;
    };
    // The size test matters as much as the tag: Create copies kHeaderBody bytes from behind the
    // chunk header.
    static bool IsChunk(const BYTE* chunk, const char (&tag)[5])
    {
        return Get32(chunk) == Tag(tag) && Get32(chunk + 4) == kHeaderBody;
    }
    static bool IsStreamHeader(const BYTE* chunk, const char (&type)[5])
    {
        return IsChunk(chunk, "strh") && Get32(chunk + 8) == Tag(type);
    }

    static HRESULT LastError()
    {
        const DWORD error = GetLastError();
        if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL)
            return VEKCORE_E_DISK_FULL;
        // HRESULT_FROM_WIN32(0) would be S_OK and turn a failure into success.
        return error == 0 ? E_FAIL : HRESULT_FROM_WIN32(error);
    }
    // A write that failed: the file can take no more when the disk is full,
    // when the file has reached the size the process may write (the
    // system's EFBIG, which has no error code of its own in the platform),
    // or when the write stopped short.
    static HRESULT WriteError(DWORD written)
    {
        const int cause = errno;
        if (written > 0 || cause == EFBIG)
            return VEKCORE_E_DISK_FULL;
        return LastError();
    }

    // Passing this check means the file is open and no earlier file operation has failed.
    HRESULT CheckOpen() const
    {
        if (m_file == INVALID_HANDLE_VALUE)
            return VEKCORE_E_NOT_OPEN;
        return m_s.failure;
    }

    HRESULT CheckWrite(const void* data, DWORD bytes, DWORD flags) const
    {
        if (const HRESULT hr = CheckOpen(); FAILED(hr))
            return hr;
        if (!data && bytes > 0)
            return E_POINTER;
        return flags == 0 ? S_OK : E_INVALIDARG;
    }

    // A failure of the file stays: every later call gives it.
    HRESULT Fail(HRESULT hr)
    {
        if (FAILED(hr) && SUCCEEDED(m_s.failure))
            m_s.failure = hr;
        return hr;
    }

    HRESULT WriteAt(ULONGLONG offset, const void* data, size_t size)
    {
        return WriteFileAt(m_file, offset, data, size);
    }
    // Sets the position on every call, so appending and patching earlier bytes can alternate
    // freely. It serves both files.
    static HRESULT WriteFileAt(HANDLE file, ULONGLONG offset, const void* data, size_t size)
    {
        LARGE_INTEGER at {};
        at.QuadPart = static_cast<LONGLONG>(offset);
        if (!SetFilePointerEx(file, at, nullptr, FILE_BEGIN))
            return LastError();
        DWORD written = 0;
        // Cleared so that WriteError does not take an old EFBIG for the cause of this failure.
        errno = 0;
        if (size > 0 && (!WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr) || written != size))
            return WriteError(written);
        return S_OK;
    }

    // Writes the list with size zero; PatchSizes fills it in at moviStart + 4, so moviStart must
    // equal the end before this call.
    void AddListHeader(DWORD type)
    {
        m_s.buffer.Add32(Tag("LIST"));
        m_s.buffer.Add32(0);
        m_s.buffer.Add32(type);
        m_s.end += 12;
    }

    // What the segment's indexes take when it holds `extra` more chunks.
    ULONGLONG IndexBytes(size_t extra) const
    {
        ULONGLONG bytes = 0;
        // Counts the extra chunks for both streams, since the next chunk's stream is not known
        // here; the estimate is at most slightly high. With 100 video and 100 audio chunks in the
        // first segment, one extra gives 2 * (32 + 808) + 8 + 16 * 201 = 4904 bytes.
        for (int s = 0; s < (m_s.hasAudio ? 2 : 1); ++s)
            bytes += 8 + 24 + 8 * (m_s.segmentChunks[s] + extra);
        if (m_s.segment == 0)
            bytes += 8 + 16 * (m_s.entries.size() + extra);
        return bytes;
    }

    HRESULT AddChunk(BYTE stream, const void* data, DWORD bytes)
    {
        const ULONGLONG need = 8 + ULONGLONG { bytes } + (bytes & 1);
        // Room for the indexes is kept back, so closing the segment cannot push it past the limit.
        // A segment without chunks takes the chunk anyway, which avoids closing an empty one.
        if (m_s.end + need - m_s.riffStart + IndexBytes(1) > kSegmentLimit && !m_s.entries.empty()) {
            // A stream gets at most one super index entry a segment, so stopping at 256 segments
            // keeps the fixed table from overflowing. This refusal does not go through Fail: the
            // writer stays usable and Finish can still complete the file.
            if ((m_s.flags & kVekCoreAviOpenDml) == 0 || m_s.segment + 1 >= kSuperIndexEntries)
                return VEKCORE_E_FILE_TOO_LARGE;
            if (const HRESULT hr = Fail(CloseSegment()); FAILED(hr))
                return hr;
            StartSegment();
        }
        m_s.buffer.Add32(stream == 0 ? kVideoChunk : kAudioChunk);
        // The true size, without the pad byte: a 5-byte chunk says 5 and takes 8 + 5 + 1 = 14
        // bytes.
        m_s.buffer.Add32(bytes);
        m_s.buffer.Add(data, bytes);
        if (bytes & 1)
            m_s.buffer.Add8(0);
        // The offset points past the chunk header, hence the 8; it must be taken before the end
        // moves on.
        const CEntry entry { stream, bytes, m_s.end + 8 };
        m_s.entries.push_back(entry);
        ++m_s.segmentChunks[stream];
        m_s.sidePending.push_back(entry);
        m_s.end += need;
        // Checked after the chunk is added, so the buffer may exceed the limit by one chunk before
        // it is written.
        if (m_s.buffer.Size() >= kBufferLimit)
            return Fail(WriteBuffer());
        return S_OK;
    }

    HRESULT WriteBuffer()
    {
        if (m_s.buffer.Size() == 0)
            return S_OK;
        const HRESULT hr = WriteAt(m_s.bufferStart, m_s.buffer.Data(), m_s.buffer.Size());
        if (FAILED(hr))
            return hr;
        // Moved on only after a write that worked, which keeps bufferStart plus the buffer's size
        // equal to end.
        m_s.bufferStart += m_s.buffer.Size();
        m_s.buffer.Clear();
        return S_OK;
    }

    // The segment's standard indexes (inside its list of chunks) and, for
    // the first, the legacy index after that list; then its sizes.
    HRESULT CloseSegment()
    {
        const DWORD chunkIds[2] { kVideoChunk, kAudioChunk };
        const DWORD indexIds[2] { Tag("ix00"), Tag("ix01") };
        const LONGLONG durations[2] { m_s.frames - m_s.segmentFramesStart, m_s.segmentSamples };
        for (BYTE s = 0; s < (m_s.hasAudio ? 2 : 1); ++s) {
            const DWORD count = static_cast<DWORD>(m_s.segmentChunks[s]);
            // A stream silent in this segment gets neither a standard index nor a super index
            // entry.
            if (count == 0)
                continue;
            // Where this index's chunk header will lie, for the super index entry below.
            const ULONGLONG at = m_s.end;
            m_s.buffer.Add32(indexIds[s]);
            m_s.buffer.Add32(24 + 8 * count);
            m_s.buffer.Add16(2);      // longs an entry
            m_s.buffer.Add8(0);       // sub-type
            m_s.buffer.Add8(1);       // an index of chunks
            m_s.buffer.Add32(count);
            m_s.buffer.Add32(chunkIds[s]);
            m_s.buffer.Add64(m_s.riffStart); // the base of the entries' offsets
            m_s.buffer.Add32(0);
            for (const CEntry& e : m_s.entries) {
                if (e.stream != s)
                    continue;
                // Fits 32 bits because the segment stays within its limit. In a later segment the
                // first chunk's data lies 12 + 12 + 8 = 32 bytes from the base.
                m_s.buffer.Add32(static_cast<DWORD>(e.offset - m_s.riffStart));
                m_s.buffer.Add32(e.size); // bit 31 clear: every chunk is a key frame
            }
            m_s.end += 8 + 24 + 8 * ULONGLONG { count };
            // For 3 chunks the size is 8 + 24 + 24 = 56 bytes. The duration is in frames for video
            // and samples for audio, within this segment.
            m_s.super[s].push_back({ at, 8 + 24 + 8 * count, static_cast<DWORD>(durations[s]) });
        }
        // Taken before the legacy index, which lies outside the 'movi' list but inside the RIFF.
        const ULONGLONG moviEnd = m_s.end;
        if (m_s.segment == 0) {
            m_s.buffer.Add32(Tag("idx1"));
            m_s.buffer.Add32(static_cast<DWORD>(16 * m_s.entries.size()));
            for (const CEntry& e : m_s.entries) {
                m_s.buffer.Add32(chunkIds[e.stream]);
                m_s.buffer.Add32(kKeyFrameFlag);
                // From the list's type ('movi') to the chunk's header.
                m_s.buffer.Add32(static_cast<DWORD>(e.offset - 8 - (m_s.moviStart + 8)));
                m_s.buffer.Add32(e.size);
            }
            m_s.end += 8 + 16 * ULONGLONG { m_s.entries.size() };
            m_s.firstSegmentEnd = m_s.end;
        }
        // The buffer may still hold the list header with its zero size, so it must go out before
        // PatchSizes, or it would overwrite the patched value.
        if (const HRESULT hr = WriteBuffer(); FAILED(hr))
            return hr;
        return PatchSizes(moviEnd);
    }

    void StartSegment()
    {
        ++m_s.segment;
        // CloseSegment has counted its indexes into the end, so the new RIFF begins directly
        // behind them.
        m_s.riffStart = m_s.end;
        m_s.buffer.Add32(Tag("RIFF"));
        m_s.buffer.Add32(0);
        m_s.buffer.Add32(Tag("AVIX"));
        m_s.end += 12;
        m_s.moviStart = m_s.end;
        AddListHeader(Tag("movi"));
        // Clears the segment's entries but not sidePending, whose records still wait for the next
        // Commit.
        m_s.entries.clear();
        m_s.segmentChunks[0] = m_s.segmentChunks[1] = 0;
        m_s.segmentFramesStart = m_s.frames;
        m_s.segmentSamples = 0;
    }

    // The RIFF and 'movi' sizes of the segment being written, as if the
    // file ended at `moviEnd` (and the RIFF at the end of the file).
    HRESULT PatchSizes(ULONGLONG moviEnd)
    {
        BYTE size[4];
        // Neither size counts its own tag and size field. A list holding one 100-byte chunk takes
        // 12 + 108 = 120 bytes and says 112.
        Put32(size, static_cast<DWORD>(m_s.end - m_s.riffStart - 8));
        if (const HRESULT hr = WriteAt(m_s.riffStart + 4, size, 4); FAILED(hr))
            return hr;
        Put32(size, static_cast<DWORD>(moviEnd - m_s.moviStart - 8));
        return WriteAt(m_s.moviStart + 4, size, 4);
    }

    // Everything to the file: the buffer, the current sizes, the headers,
    // and the side file's records.
    HRESULT Commit(bool finished)
    {
        HRESULT hr = WriteBuffer();
        // After WriteBuffer, for the same reason as in CloseSegment: buffered zero sizes must not
        // land on top of the patched ones.
        if (SUCCEEDED(hr) && !finished)
            hr = PatchSizes(m_s.end);
        if (SUCCEEDED(hr)) {
            BuildHeader();
            hr = WriteAt(0, m_s.header.Data(), m_s.header.Size());
        }
        // Last, so that the records name chunks whose bytes have already been written to the main
        // file.
        if (SUCCEEDED(hr))
            hr = WriteSideRecords();
        return hr;
    }

    // From the first video frame in the file on: the side file's header
    // once, then the records of the chunks written since the last time.
    HRESULT WriteSideRecords()
    {
        // Audio that comes before the first frame stays in sidePending and is written, in order,
        // once a frame exists.
        if (m_s.frames == 0)
            return S_OK;
        CBytes bytes;
        if (!m_s.sideStarted) {
            bytes.Add32(kSideTag);
            bytes.Add32(kSideVersion);
            bytes.Add32(m_s.hasAudio ? 2 : 1);
            bytes.Add32(m_s.audioPeriod);
        }
        for (const CEntry& e : m_s.sidePending) {
            bytes.Add32(e.stream == 0 ? kVideoChunk : kAudioChunk);
            bytes.Add32(e.size);
            bytes.Add64(e.offset);
        }
        if (bytes.Size() == 0)
            return S_OK;
        const HRESULT hr = WriteFileAt(m_side, m_s.sideEnd, bytes.Data(), bytes.Size());
        if (FAILED(hr))
            return hr;
        // Header and record are 16 bytes each, so three chunks after the first commit put the end
        // at 64. The state changes only after a good write.
        m_s.sideEnd += bytes.Size();
        m_s.sideStarted = true;
        m_s.sidePending.clear();
        return S_OK;
    }

    void AddSuperIndex(BYTE stream)
    {
        const size_t at = m_s.header.Open(Tag("indx"));
        m_s.header.Add16(4);  // longs an entry
        m_s.header.Add8(0);   // sub-type
        m_s.header.Add8(0);   // an index of indexes
        m_s.header.Add32(static_cast<DWORD>(m_s.super[stream].size()));
        m_s.header.Add32(stream == 0 ? kVideoChunk : kAudioChunk);
        m_s.header.Zeros(12);
        for (const CSuperEntry& e : m_s.super[stream]) {
            m_s.header.Add64(e.offset);
            m_s.header.Add32(e.size);
            m_s.header.Add32(e.duration);
        }
        // Fills the unused places, so the chunk's content stays at 24 + 16 * 256 = 4120 bytes
        // however many segments exist.
        m_s.header.Zeros(16 * (kSuperIndexEntries - m_s.super[stream].size()));
        m_s.header.Close(at);
    }

    // The video properties when a layout with that option was set, else a
    // filler of the same size: the header's size never changes.
    void AddVideoProperties()
    {
        const bool wanted = (m_s.layout & kVekCoreLayoutVideoProperties) != 0;
        const size_t at = m_s.header.Open(Tag(wanted ? "vprp" : "JUNK"));
        if (!wanted) {
            m_s.header.Zeros(kVideoPropertiesSize);
            m_s.header.Close(at);
            return;
        }
        const DWORD width = Get32(m_s.videoFormat.data() + 4);
        const DWORD height = Get32(m_s.videoFormat.data() + 8);
        const DWORD scale = Get32(m_s.videoHeader.data() + 20);
        const DWORD rate = Get32(m_s.videoHeader.data() + 24);
        const DWORD first = m_s.layout & 0xFF;
        const DWORD fields = (m_s.layout >> 8) & 0xFF;
        const bool pal = width == 720 && height == 576;
        const bool ntsc = width == 720 && (height == 480 || height == 486);
        m_s.header.Add32(pal ? 2 : ntsc ? 4 : 0); // CCIR 601 at 625 or 525 lines, else unknown
        m_s.header.Add32(pal ? 1 : ntsc ? 2 : 0); // PAL, NTSC, unknown
        // Fields a second, rounded to the nearest: rate 30000 over scale 1001 with two fields
        // gives (60000 + 500) / 1001 = 60.
        m_s.header.Add32(scale != 0 ? static_cast<DWORD>((ULONGLONG { rate } * fields + scale / 2) / scale) : 0);
        m_s.header.Add32(0);                      // horizontal total, not known
        m_s.header.Add32(pal ? 625 : ntsc ? 525 : 0);
        m_s.header.Add32(0);                      // frame aspect ratio, not known here
        m_s.header.Add32(width);
        m_s.header.Add32(height);
        m_s.header.Add32(fields);
        // One record a field, in the order they are shown; the valid start
        // line is the field's first line of the frame (0 upper, 1 lower).
        for (DWORD f = 0; f < 2; ++f) {
            if (f >= fields) {
                m_s.header.Zeros(kFieldInfoSize);
                continue;
            }
            // `fields` is 1 or 2 here: this part needs a layout that is not zero, and SetValue
            // accepts no other counts for one.
            m_s.header.Add32(height / fields);
            m_s.header.Add32(width);
            m_s.header.Add32(height / fields);
            m_s.header.Add32(width);
            m_s.header.Add32(0);
            m_s.header.Add32(0);
            m_s.header.Add32(0);
            // With two fields and first = 1, the records say 1 and then 0; a single field starts
            // at 0.
            m_s.header.Add32(fields == 1 ? 0 : f == 0 ? first : 1 - first);
        }
        m_s.header.Close(at);
    }

    void AddHeaderChunk(DWORD tag, const BYTE* data, size_t size)
    {
        const size_t at = m_s.header.Open(tag);
        m_s.header.Add(data, size);
        m_s.header.Close(at);
    }
    void AddStream(const std::array<BYTE, kHeaderBody>& header, const BYTE* format, size_t formatSize)
    {
        AddHeaderChunk(Tag("strh"), header.data(), header.size());
        AddHeaderChunk(Tag("strf"), format, formatSize);
    }

    // The whole header, 'RIFF' to the list of chunks, with the counts so far.
    void BuildHeader()
    {
        m_s.header.Clear();
        m_s.header.Add32(Tag("RIFF"));
        m_s.header.Add32(0); // the first segment's size, patched apart
        m_s.header.Add32(Tag("AVI "));
        const size_t hdrl = m_s.header.OpenList(Tag("hdrl"));

        std::array<BYTE, kHeaderBody> main = m_s.main;
        const DWORD largest = std::max(m_s.maxVideo, m_s.maxAudio);
        Put32(main.data() + 12, Get32(main.data() + 12) | (m_s.hasAudio ? kInterleaved : 0));
        // The main header counts the first segment's frames, while the extended header below
        // counts those of the whole file.
        Put32(main.data() + 16, static_cast<DWORD>(m_s.segment == 0 ? m_s.frames : m_s.firstSegmentFrames));
        Put32(main.data() + 24, m_s.hasAudio ? 2 : 1);
        // Raises the caller's buffer size to the largest chunk written, but does not lower it.
        Put32(main.data() + 28, std::max(Get32(main.data() + 28), largest));
        AddHeaderChunk(Tag("avih"), main.data(), main.size());

        const size_t video = m_s.header.OpenList(Tag("strl"));
        // Works on a copy: if the largest frame so far were stored in m_s.videoHeader, WriteVideo
        // would take it for a limit set by the caller and refuse bigger frames.
        std::array<BYTE, kHeaderBody> strh = m_s.videoHeader;
        Put32(strh.data() + 32, static_cast<DWORD>(m_s.frames));
        if (Get32(strh.data() + 36) == 0)
            Put32(strh.data() + 36, m_s.maxVideo);
        AddStream(strh, m_s.videoFormat.data(), m_s.videoFormat.size());
        AddSuperIndex(0);
        AddVideoProperties();
        m_s.header.Close(video);

        if (m_s.hasAudio) {
            const size_t audio = m_s.header.OpenList(Tag("strl"));
            strh = m_s.audioHeader;
            // The block size stands in when the caller left the sample size at zero; other formats
            // keep what they were given.
            if (IsPcm(m_s.formatTag) && Get32(strh.data() + 44) == 0)
                Put32(strh.data() + 44, m_s.blockAlign);
            Put32(strh.data() + 32, static_cast<DWORD>(m_s.samples));
            if (Get32(strh.data() + 36) == 0)
                Put32(strh.data() + 36, m_s.maxAudio);
            AddStream(strh, m_s.audioFormat.data(), m_s.audioFormat.size());
            AddSuperIndex(1);
            m_s.header.Close(audio);
        }

        const size_t odml = m_s.header.OpenList(Tag("odml"));
        const size_t at = m_s.header.Open(Tag("dmlh"));
        m_s.header.Add32(static_cast<DWORD>(m_s.frames));
        m_s.header.Zeros(kOdmlHeaderSize - 4);
        m_s.header.Close(at);
        m_s.header.Close(odml);
        m_s.header.Close(hdrl);
        // The first segment's size, as PatchSizes writes it.
        const ULONGLONG firstEnd = m_s.segment == 0 ? m_s.end : m_s.firstSegmentEnd;
        // During Create the end is still zero, and subtracting 8 would wrap; the size then stays
        // zero until the first Flush or CloseSegment.
        Put32(m_s.header.At(4), firstEnd > 8 ? static_cast<DWORD>(firstEnd - 8) : 0);
    }

    // Can be called repeatedly, since both handles are reset. An invalid m_file is also what marks
    // the writer as not open and lets Create run again.
    void CloseFiles()
    {
        if (m_file != INVALID_HANDLE_VALUE)
            CloseHandle(m_file);
        if (m_side != INVALID_HANDLE_VALUE)
            CloseHandle(m_side);
        m_file = INVALID_HANDLE_VALUE;
        m_side = INVALID_HANDLE_VALUE;
    }

    CServerObject m_alive;
    HANDLE m_file { INVALID_HANDLE_VALUE };
    HANDLE m_side { INVALID_HANDLE_VALUE };
    // What one file's writing keeps; Create starts it afresh.
    struct CFileState {
        ULONGLONG sideEnd { 0 };
        CBytes header;
        CBytes buffer;
        ULONGLONG firstSegmentEnd { 0 };
        std::array<BYTE, kHeaderBody> main {};
        std::array<BYTE, kHeaderBody> videoHeader {};
        std::array<BYTE, kVideoFormatSize> videoFormat {};
        std::array<BYTE, kHeaderBody> audioHeader {};
        std::vector<BYTE> audioFormat;
        bool hasAudio { false };
        WORD formatTag { 0 };
        DWORD blockAlign { 0 };
        DWORD flags { 0 };
        DWORD audioPeriod { 1 };
        // As given to SetValue; zero means the header carries the filler chunk.
        DWORD layout { 0 };
        // The first failure of a file operation, which CheckOpen hands to later calls.
        HRESULT failure { S_OK };
        // Where the next byte goes in the file, buffered bytes included.
        ULONGLONG end { 0 };
        // File position of the buffer's first byte.
        ULONGLONG bufferStart { 0 };
        ULONGLONG riffStart { 0 };
        ULONGLONG moviStart { 0 };
        DWORD segment { 0 };
        LONGLONG frames { 0 };
        LONGLONG firstSegmentFrames { 0 };
        LONGLONG samples { 0 };
        LONGLONG segmentFramesStart { 0 };
        LONGLONG segmentSamples { 0 };
        DWORD maxVideo { 0 };
        DWORD maxAudio { 0 };
        // The open segment's chunks, from which CloseSegment builds the indexes.
        std::vector<CEntry> entries;
        ULONGLONG segmentChunks[2] {}; // of each stream among the entries
        std::vector<CSuperEntry> super[2];
        // Chunks not yet recorded in the side file; they may span several segments.
        std::vector<CEntry> sidePending;
        bool sideStarted { false };
    };
    CFileState m_s;
};

} // namespace

HRESULT MakeVekCoreAviWriter(CInprocServer& server, REFIID iid, void** out)
{
    // The local pointer holds its own reference while QueryInterface runs. If the interface is
    // refused, releasing that reference at return destroys the object.
    CComPtr<CVekCoreAviWriter> writer = MakeComObject<CVekCoreAviWriter>(server);
    return writer->QueryInterface(iid, out);
}
