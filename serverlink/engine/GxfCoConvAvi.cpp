/*
 * Converts a GXF stream into an AVI file, unit by unit, and signals when the output can be used
 * and when the work has ended. Run calls Convert, which opens the processor, creates the file from
 * the processor's headers and copies the units; Run then writes the remaining audio, finishes the
 * file, stamps its time and sets the result. Pictures are written as they come, while one audio
 * unit is held back in m_pending and spread in chunks between them. The running counts of pictures
 * and samples decide where the audio ends and whether the source was whole.
 */
#include "serverlink/engine/GxfCoConvAvi.h"

#include "platform/base/WinError.h"
#include "platform/kernel/Files.h"
#include "platform/kernel/Handles.h"
#include "serverlink/engine/GxfProcessor.h"
#include "serverlink/engine/ResultCodes.h"
#include "serverlink/engine/Timecode.h"
#include "skinlib/VekCoreLoaders.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cstring>

namespace {

constexpr DWORD kAviOutput = 1;
constexpr LONG kUnknownPeriod = 32;
// An error of the media core's own facilities has these bits all set.
constexpr DWORD kMediaCoreBits = 0x07000000;

// Frames a cadence of samples takes to repeat, at the integer rates whose
// samples per frame are no whole number.
LONG TabledPeriod(DWORD rate, DWORD samplesPerSecond)
{
    // The columns of kTable follow this order. At 30000/1001 frames a second, 48000 Hz gives
    // 1601.6 samples a frame, which is whole again after 5 frames (8008 samples), hence the 5 in
    // row 29.
    static constexpr DWORD kSampleRates[] { 32000, 44100, 48000, 88200, 96000, 192000 };
    static constexpr struct {
        DWORD rate;
        LONG periods[6];
    } kTable[] {
        { 23, { 12, 80, 4, 40, 2, 1 } },
        { 29, { 15, 100, 5, 100, 5, 5 } },
        { 59, { 30, 200, 10, 100, 5, 5 } },
    };
    for (const auto& row : kTable) {
        if (row.rate != rate)
            continue;
        for (size_t i = 0; i < std::size(kSampleRates); ++i) {
            if (kSampleRates[i] == samplesPerSecond)
                return row.periods[i];
        }
    }
    // No period in the table is 0, so the caller can read it as "not listed".
    return 0;
}

} // namespace

LONG AviAudioPeriod(IVekCoreVideoDescription* video, IVekCoreAudioDescription* audio)
{
    DWORD numerator = 0, denominator = 0, samplesPerSecond = 0;
    if (!video || !audio || FAILED(video->GetFrameRate(&numerator, &denominator))
        || FAILED(audio->GetSampleRate(&samplesPerSecond)))
        return kUnknownPeriod;
    // Rates come from GXF files: one that cannot be divided is no rate.
    if (numerator == 0 || denominator == 0)
        return kUnknownPeriod;
    // The division drops the fraction: 30000/1001 becomes 29 and 24000/1001 becomes 23, the keys
    // of the table.
    const DWORD rate = numerator / denominator;
    if (const LONG tabled = TabledPeriod(rate, samplesPerSecond); tabled != 0)
        return tabled;
    if (rate == 24 || rate == 25 || rate == 50 || rate == 60)
        return 6;
    // The frame rate rounded up: 25/2 gives 13. The sum is made in 64 bits so that a large
    // numerator cannot wrap, and the result is held within a LONG.
    const ULONGLONG period = (ULONGLONG { numerator } + denominator - 1) / denominator;
    return static_cast<LONG>(std::min<ULONGLONG>(period, 0x7FFFFFFF));
}

DWORD AviLargestAudioChunk(bool hasAudio, DWORD sampleRate, DWORD scale, DWORD rate)
{
    // Samples per frame, rounded up by one: (S x scale + rate) / rate.
    ULONGLONG x = 1;
    if (hasAudio && scale != 0 && rate != 0)
        x = ULONGLONG { sampleRate } * scale / rate + 1;
    // At 48000 Hz, scale 1001 and rate 30000, x is 1602 and q is 20, so the chunk is (20 + 32768)
    // / 20 = 1639 samples. Without audio x stays 1 and the result is 2.
    const ULONGLONG q = 32768 / x;
    // Below about 1.5 frames a second at 48 kHz: one sample a chunk.
    if (q == 0)
        return 1;
    return static_cast<DWORD>((q + 32768) / q);
}

boost::shared_ptr<CGxfProcessor> CGxfCoConvAvi::CreateProcessor()
{
    return boost::make_shared<CGxfProcessor>(m_stream, kAviOutput);
}

void CGxfCoConvAvi::MarkReady()
{
    m_isReady = true;
    m_ready.SetEvent();
}

bool CGxfCoConvAvi::SideFileHasContent() const
{
    const CString side = m_item->outputPath + kVekCoreAviIndexSuffix;
    // All sharing is allowed because the writer may still have the file open. A file that cannot
    // be opened or measured counts as empty, and Convert looks again later.
    const HANDLE file = CreateFileW(side, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER size {};
    const bool content = GetFileSizeEx(file, &size) && size.QuadPart > 0;
    CloseHandle(file);
    return content;
}

void CGxfCoConvAvi::SetFieldValue()
{
    if (!m_video)
        return;
    const DWORD layout = m_video->MakeFieldLayout(0, 0, 0, m_video->GetFieldOrderCode(), kVekCoreLayoutVideoProperties);
    m_writer->SetValue(m_video->GetFieldLayoutValue(layout));
}

ULONGLONG CGxfCoConvAvi::AudioSampleLimit() const
{
    // The samples of the frames the clip has: of those its map declares, and
    // at the end of those written. The GXF pads its last audio packet
    // beyond the pictures; the AVI's tracks end with them.
    const LONGLONG frames = std::max<LONGLONG>(m_declaredFrames, m_ended ? m_videoUnits : 0);
    // All bits set means "no limit"; it also stands in when a rate is missing and nothing could be
    // computed.
    if (frames <= 0 || m_sampleRate == 0 || m_rateNumerator == 0 || m_rateDenominator == 0)
        return ~0ull;
    return static_cast<ULONGLONG>(
        AudioSampleOffset(static_cast<LONG>(std::min<LONGLONG>(frames, 0x7FFFFFFF)), m_sampleRate, m_rateNumerator,
            m_rateDenominator));
}

HRESULT CGxfCoConvAvi::WritePendingAudio(bool all)
{
    if (!m_pending)
        return S_OK;
    CAviPacket& unit = *AviPacketOf(m_pending);
    // Interleaved PCM stops at the samples of the clip's frames; AC-3 goes
    // as it came.
    const ULONGLONG limit = unit.ownData ? AudioSampleLimit() : ~0ull;
    while (m_pendingWritten < unit.count) {
        DWORD left = unit.count - m_pendingWritten;
        // With 1000 samples left, a limit of 48000 and 47500 written, 500 remain. Past the limit
        // the answer must be 0, as the unsigned difference would wrap to a huge count.
        if (limit != ~0ull)
            left = static_cast<DWORD>(std::min<ULONGLONG>(left, limit > m_samplesWritten ? limit - m_samplesWritten : 0));
        if (left == 0)
            break;
        // Interleaved PCM in chunks of at most C samples; AC-3 as it came.
        const DWORD samples = unit.ownData ? std::min(left, m_largestChunk) : left;
        const HRESULT hr = m_writer->WriteAudio(unit.GetData() + ULONGLONG { unit.blockSize } * m_pendingWritten,
            unit.blockSize * samples, samples, 0);
        if (FAILED(hr))
            return hr;
        // Both counts move only after a successful write: one is the place in this unit, the other
        // the length of the whole track.
        m_pendingWritten += samples;
        m_samplesWritten += samples;
        // One chunk is enough before a picture; the rest waits for the next pictures.
        if (!all)
            break;
    }
    return S_OK;
}

void CGxfCoConvAvi::DropPendingAudio()
{
    // The packet goes back to the processor while the reference still holds it. Samples not yet
    // written are lost, so a successful copy calls WritePendingAudio(true) first.
    if (m_pending && m_processor)
        m_processor->ReleaseUnit(AviPacketOf(m_pending));
    m_pending.Release();
    m_pendingWritten = 0;
}

HRESULT CGxfCoConvAvi::Convert()
{
    const boost::shared_ptr<CGxfProcessor> processor = CreateProcessor();
    // Pairs with the atomic load in Run; the local pointer keeps the processor alive throughout
    // Convert.
    boost::atomic_store(&m_processor, processor);
    HRESULT hr = processor->Open();
    // Failures of the set-up are thrown and those of the copy loop returned; Run turns both into
    // one result.
    if (FAILED(hr))
        throw hr;
    const CGxfParserLight* parser = nullptr;
    if (SUCCEEDED(processor->GetMaterialInfo(&parser)) && parser)
        std::memcpy(m_item->movieId, &parser->m_movieId, sizeof m_item->movieId);
    hr = processor->GetDescriptions(&m_video, &m_audio);
    if (FAILED(hr))
        throw hr;

    hr = CreateVekCoreObject(IID_IVekCoreAviWriter, m_writer.ReceiveVoid());
    if (FAILED(hr))
        throw hr;
    const boost::shared_ptr<CAviHeadersBase> headers = processor->GetAviHeaders();
    if (!headers)
        throw E_FAIL;

    LONG channels = 0;
    DWORD sampleRate = 0;
    if (m_audio) {
        m_audio->GetChannelCount(&channels);
        m_audio->GetSampleRate(&sampleRate);
    }
    const bool hasAudio = channels != 0;
    const LONG period = AviAudioPeriod(m_video, m_audio);
    m_sampleRate = sampleRate;
    if (m_video) {
        m_video->GetFrameRate(&m_rateNumerator, &m_rateDenominator);
        m_declaredFrames = m_video->GetFrameCount();
    }
    // The 8 bytes skipped are the chunk's id and size. In the AVI stream header behind them
    // dwScale lies at 20 and dwRate at 24, both little-endian: E9 03 00 00 reads as 1001.
    const BYTE* videoStream = headers->VideoStreamHeader() + 8;
    const auto field = [](const BYTE* p) { return DWORD { p[0] } | DWORD { p[1] } << 8 | DWORD { p[2] } << 16 | DWORD { p[3] } << 24; };
    m_largestChunk = AviLargestAudioChunk(hasAudio, sampleRate, field(videoStream + 20), field(videoStream + 24));

    DeleteFileW(m_item->outputPath);
    hr = m_writer->Create(m_item->outputPath, kVekCoreAviOpenDml, headers->MainHeader(), headers->VideoStreamHeader(),
        headers->VideoFormat(), hasAudio ? headers->AudioStreamHeader() : nullptr,
        hasAudio ? headers->AudioFormat() : nullptr, period, 0);
    if (FAILED(hr))
        throw hr;
    SetFieldValue();

    hr = m_writer->Flush();
    if (FAILED(hr))
        throw hr;
    // A clip of known length can be used at once.
    if (m_video && m_video->GetFrameCount() > 0) {
        hr = m_writer->Flush();
        if (FAILED(hr))
            throw hr;
        MarkReady();
    }

    const bool framesAreFields = !m_video || m_video->GetFieldOrderCode() != kVekCoreOneFieldPerFrame;
    hr = S_OK;
    while (hr == S_OK) {
        CComPtr<IUnknown> held;
        hr = processor->ReadUnit(&held);
        m_item->doneBytes = m_stream->GetPosition();
        // 100 pictures count as 200, or as 100 when the field order code is one field per frame.
        m_item->progressDone = static_cast<ULONGLONG>(m_videoUnits) * (framesAreFields ? 2 : 1);
        if (hr != S_OK) {
            // A unit can come together with an end or error result and must still be given back.
            if (held)
                processor->ReleaseUnit(AviPacketOf(held));
            // The end of the clip ends the copy.
            if (hr == S_FALSE)
                hr = S_OK;
            break;
        }
        if (!held)
            continue;
        CAviPacket& unit = *AviPacketOf(held);
        if (unit.isVideo) {
            // If 4000 samples are pending and the largest chunk is 1639, the next three pictures
            // are preceded by 1639, 1639 and 722 samples.
            hr = WritePendingAudio(false);
            if (SUCCEEDED(hr))
                hr = m_writer->WriteVideo(unit.GetData(), unit.GetSize(), 0);
            if (m_videoUnits == 0)
                SetFieldValue();
            ++m_videoUnits;
            processor->ReleaseUnit(&unit);
        } else {
            // The rest of the previous unit must go out before the new one takes its place, or its
            // samples would be lost.
            hr = WritePendingAudio(true);
            DropPendingAudio();
            m_pending = held;
            ++m_audioUnits;
        }
        // Only a clip not yet marked ready gets here, one whose length was not declared: it
        // becomes usable once the index side file has content.
        if (SUCCEEDED(hr) && !m_isReady
            && (m_videoUnits % kVideoUnitsBetweenLooks == 0 || m_audioUnits % kAudioUnitsBetweenLooks == 0)) {
            hr = m_writer->Flush();
            if (SUCCEEDED(hr) && SideFileHasContent())
                MarkReady();
        }
    }
    // Set before Run writes the last audio, so that AudioSampleLimit can then count the pictures
    // really written.
    m_ended = true;
    // Checked only after a regular end, so a read or write error keeps its own code.
    if (hr == S_OK && parser != nullptr && !ClipIsWhole(*parser, m_video, m_videoUnits))
        hr = SL_E_SOURCE_INCOMPLETE;
    return hr;
}

void CGxfCoConvAvi::Run()
{
    HRESULT hr = S_OK;
    try {
        hr = Convert();
    } catch (HRESULT thrown) {
        hr = thrown;
    } catch (...) {
        hr = SL_E_CONVERSION;
    }
    try {
        if (m_writer) {
            if (SUCCEEDED(hr))
                hr = WritePendingAudio(true);
            DropPendingAudio();
            if (SUCCEEDED(hr))
                hr = m_writer->Flush();
            // The file is finished even after a failure, but an earlier error is kept as the
            // result.
            const HRESULT finished = m_writer->Finish();
            if (SUCCEEDED(hr) && FAILED(finished))
                hr = finished;
            // Released before the stamp, so that nothing the writer does while closing can change
            // the time set.
            m_writer.Release();
            // Only a finished copy carries the source's time: the worker
            // takes an output with that time as complete.
            if (SUCCEEDED(hr))
                hr = StampOutputTime(m_item->outputPath, m_item->sourceTime.load());
        }
        DropPendingAudio();
    } catch (...) {
        hr = SL_E_CONVERSION;
    }
    // All three bits must be set: 0x80070070 has none of them and passes through unchanged.
    if (FAILED(hr) && (static_cast<DWORD>(hr) & kMediaCoreBits) == kMediaCoreBits)
        hr = hr == VEKCORE_E_DISK_FULL ? SL_E_DISK_FULL : SL_E_OUTPUT_FOLDER_OR_WRITER;
    m_video.Release();
    m_audio.Release();
    if (const boost::shared_ptr<CGxfProcessor> processor = boost::atomic_load(&m_processor))
        processor->Close();
    // Stored before the event, so a thread woken by m_done reads the final result. A failed run
    // may end without m_ready ever being set, so waiting on that event alone is not enough.
    m_result = hr;
    m_done.SetEvent();
}
