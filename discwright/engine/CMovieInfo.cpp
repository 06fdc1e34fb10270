/*
 * Keeps one MPEG file open and runs up to two background jobs on it: a low-priority thread that
 * builds the seek index, and an audio reader whose samples become display peaks. The reader hands
 * blocks to PeakCallback, which passes them to ReducePeaks; that sorts the sample frames into
 * windows and lets FinishWindow store the peaks of each completed one. Both jobs work on members
 * of this object, so Close ends each job before it releases what that job uses. The queries check
 * the source kind first and give a failure value when no file is open.
 */
#include "discwright/engine/CMovieInfo.h"

#include "platform/kernel/Events.h"
#include "platform/kernel/Threads.h"
#include "platform/kernel/Waits.h"
#include "platform/ui/AppProfile.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr LONG kFullScale = 32768;
constexpr DWORD kWindowDivisor = 2304;
// Room for one window's peaks of every channel.
constexpr DWORD kPeakMargin = 5;

using StalwickInitFn = HANDLE (*)(StalwickStartRecord*);
using StalwickDeInitFn = void (*)(HANDLE);

UINT ProfileValue(LPCWSTR entry) { return CAppProfile::Current().GetProfileInt(u"Profiles", entry, 0); }

} // namespace

// Both events are manual-reset. The done event starts signalled, so a wait on it before any reader
// was started returns at once.
CMovieInfo::CMovieInfo()
    : m_hDone(CreateEventW(nullptr, TRUE, TRUE, nullptr))
    , m_hStop(CreateEventW(nullptr, TRUE, FALSE, nullptr))
{
}

// Close comes first, because the index thread still watches m_hStop and the reader's callback
// still signals m_hDone until their jobs have ended.
CMovieInfo::~CMovieInfo()
{
    Close();
    CloseHandle(m_hDone);
    CloseHandle(m_hStop);
}

BOOL CMovieInfo::Open(const CString& path, BOOL single)
{
    Close();
    if (path.GetLength() >= 4 && path.Right(4) == u".avi")
        return FALSE; // no AVI file is opened here (the comparison is exact)
    m_pMpegInfo = std::make_unique<CMpegInfo>();
    if (!m_pMpegInfo->Open(path, single))
        return FALSE;
    m_nSourceKind = kSourceMpeg;
    if (single)
        return TRUE;

    if (m_pMpegInfo->m_bHasAudio) {
        m_pStalwick = std::make_unique<CStalwickDll>();
        m_pStalwick->Load(); // throws COsException for a missing or incomplete library
        m_strPath = path;
        m_start = StalwickStartRecord {};
        m_start.path = m_strPath.GetString();
        m_start.callback = &CMovieInfo::PeakCallback;
        m_start.context = this;
        m_start.frameSize = 1152;
        // The running totals are cleared before the reader is started, since its callback adds to
        // them.
        m_dwConsumed = 0;
        m_dwWindow = 0;
        std::fill(std::begin(m_nMaximum), std::end(m_nMaximum), 0);
        std::fill(std::begin(m_llSum), std::end(m_llSum), 0);
        std::fill(std::begin(m_dwCount), std::end(m_dwCount), 0);
        // Reset before the start call, so that an end signalled by the callback is not wiped out
        // afterwards. If the start fails, the event is set again and nobody waits for a reader
        // that does not exist.
        ResetEvent(m_hDone);
        const auto init = EntryAs<StalwickInitFn>(m_pStalwick->m_pfnInit);
        m_hReader = init(&m_start);
        if (m_hReader != nullptr) {
            m_ullBitsPerSample = m_start.bitsPerSample;
            m_ullChannels = m_start.channels;
            m_dwSampleRate = m_start.sampleRate;
            m_bPeaksRunning = TRUE;
        } else {
            SetEvent(m_hDone);
            m_pStalwick.reset();
        }
    }
    // The cache is loaded before the index thread starts to work on the same CMpegInfo.
    m_pMpegInfo->LoadSeekCache();
    if (ProfileValue(u"SeekInfo") != 0)
        StartSeekInfoThread();
    return TRUE;
}

void CMovieInfo::Close()
{
    // The thread uses m_pMpegInfo without a lock here, so it has to end before the index is saved
    // and the object is destroyed.
    if (m_pMpegInfo) {
        StopSeekInfoThread();
        if (ProfileValue(u"SeekFile") == 1)
            m_pMpegInfo->SaveSeekCache();
        m_pMpegInfo->Close();
        m_pMpegInfo.reset();
    }
    m_nSourceKind = kSourceNone;
    if (m_bPeaksRunning) {
        // The reader ends before its library goes, and before the peaks it writes.
        if (m_pStalwick && m_pStalwick->m_pfnDeInit != nullptr && m_hReader != nullptr)
            EntryAs<StalwickDeInitFn>(m_pStalwick->m_pfnDeInit)(m_hReader);
        m_hReader = nullptr;
        m_pStalwick.reset();
        m_bPeaksRunning = FALSE;
    }
    // Open begins with Close, so a peak array set before Open is lost here; the window settings
    // keep their values.
    m_pPeaks.reset();
    m_dwPeakFill = 0;
    m_dwPeakCapacity = 0;
}

LONGLONG CMovieInfo::GetDuration() const
{
    if (m_nSourceKind != kSourceMpeg || !m_pMpegInfo || !m_pMpegInfo->m_bHasVideo)
        return -1;
    return m_pMpegInfo->m_llDuration;
}

LONGLONG CMovieInfo::GetDurationMs() const
{
    if (m_nSourceKind != kSourceMpeg || !m_pMpegInfo)
        return -1;
    return m_pMpegInfo->m_bHasVideo ? m_pMpegInfo->m_llDuration / 10000 : 0;
}

int CMovieInfo::GetDvdFrameRateIndex() const
{
    if (m_nSourceKind != kSourceMpeg || !m_pMpegInfo)
        return -1;
    // The period counts ticks of a 90 kHz clock: 90000 / 3003 is 29.97 frames per second and 90000
    // / 3600 is 25.
    switch (m_pMpegInfo->m_video.frameTicks) {
    case 3003: return 0;
    case 3600: return 1;
    default: return -1;
    }
}

LONGLONG CMovieInfo::GetFramePts(DWORD frame)
{
    if (m_nSourceKind != kSourceMpeg || !m_pMpegInfo)
        return -1;
    return m_pMpegInfo->GetFramePts(frame);
}

HBITMAP CMovieInfo::GetFrameBitmap(HDC dc, DWORD frame, int width, int height, LONGLONG* timeStamp)
{
    if (m_nSourceKind != kSourceMpeg || !m_pMpegInfo)
        return nullptr;
    return m_pMpegInfo->GetFrameBitmap(dc, frame, width, height, timeStamp);
}

void CMovieInfo::StartSeekInfoThread()
{
    if (m_pSeekThread != nullptr || !m_pMpegInfo)
        return;
    // The event stays set after an earlier stop and would end the new build at once.
    ResetEvent(m_hStop);
    // Created suspended so that auto-delete is off before the thread can run; otherwise it could
    // delete itself and leave m_pSeekThread dangling.
    m_pSeekThread = AfxBeginThread(SeekInfoThreadProc, this, THREAD_PRIORITY_LOWEST, 0, CREATE_SUSPENDED);
    if (m_pSeekThread == nullptr)
        return;
    m_pSeekThread->m_bAutoDelete = FALSE;
    m_pSeekThread->ResumeThread();
}

void CMovieInfo::StopSeekInfoThread()
{
    // The pointer stays set after a build that ended by itself, so this call is also what frees a
    // finished thread.
    if (m_pSeekThread == nullptr)
        return;
    SetEvent(m_hStop);
    WaitForSingleObject(m_pSeekThread->m_hThread, INFINITE);
    delete m_pSeekThread; // not auto-deleted: ours to delete once it ended
    m_pSeekThread = nullptr;
}

UINT CMovieInfo::SeekInfoThreadProc(LPVOID self)
{
    auto* info = static_cast<CMovieInfo*>(self);
    info->m_pMpegInfo->BuildSeekIndex(info->m_hStop);
    return 0;
}

int CMovieInfo::PeakCallback(void* context, const StalwickSampleBlock* block)
{
    auto* info = static_cast<CMovieInfo*>(context);
    // A null or empty block marks the end of the samples.
    if (block == nullptr || block->length == 0) {
        SetEvent(info->m_hDone);
        return 1;
    }
    info->ReducePeaks(*block);
    return 1;
}

void CMovieInfo::ReducePeaks(const StalwickSampleBlock& block)
{
    const DWORD bits = static_cast<DWORD>(m_ullBitsPerSample);
    const DWORD channels = static_cast<DWORD>(m_ullChannels);
    if (channels == 0 || bits != 16 || block.samples == nullptr)
        return;
    // A frame is one sample of each channel: 16 bits and 2 channels make 4 bytes, so a block of
    // 4608 bytes holds 1152 frames.
    const DWORD frameBytes = bits * channels / 8;
    const DWORD frames = block.length / frameBytes;
    const int used = static_cast<int>(std::min<DWORD>(channels, kMoviePeakChannels));
    const auto* samples = reinterpret_cast<const SHORT*>(block.samples);
    const ULONGLONG S = m_dwSamplesPerWindow;
    for (DWORD k = 0; k < frames && m_pPeaks != nullptr && S > 0; ++k) {
        const ULONGLONG at = static_cast<ULONGLONG>(m_dwConsumed) + k;
        bool stop = false;
        // Moves on to the window that holds this frame, storing each one passed. More than one can
        // pass at once: with S = 1152, window 0 is [base, base), empty, and is finished without a
        // sample. A fill below the capacity less 5 leaves at least six free places, enough for
        // kMoviePeakChannels.
        for (;;) {
            // The capacity is compared so that a small one never wraps.
            if (m_dwPeakCapacity <= kPeakMargin || m_dwPeakFill >= m_dwPeakCapacity - kPeakMargin) {
                stop = true;
                break;
            }
            // Multiplying before dividing spreads the remainder, so windows join without gaps: S =
            // 48000 gives window ends at 20, 41 and 62 frames after the base.
            const ULONGLONG start = m_dwWindowBase + m_dwWindow * S / kWindowDivisor;
            const ULONGLONG end = m_dwWindowBase + (m_dwWindow + 1) * S / kWindowDivisor;
            if (m_dwWindowLimit != 0 && start >= m_dwWindowLimit) {
                stop = true;
                break;
            }
            if (at < end)
                break;
            FinishWindow(used);
        }
        if (stop)
            break;
        const ULONGLONG start = m_dwWindowBase + m_dwWindow * S / kWindowDivisor;
        // Frames ahead of the window base belong to no window.
        if (at < start)
            continue;
        for (int c = 0; c < used; ++c) {
            // Widening to LONG first lets -32768 become 32768, which is exactly kFullScale.
            const LONG value = std::min<LONG>(std::abs(static_cast<LONG>(samples[k * channels + c])), kFullScale);
            m_nMaximum[c] = std::max(m_nMaximum[c], value);
            m_llSum[c] += value;
            ++m_dwCount[c];
        }
    }
    // The whole block counts even when the loop stopped early, so that later blocks keep their
    // true place in the stream.
    m_dwConsumed += frames;
}

void CMovieInfo::FinishWindow(int channels)
{
    for (int c = 0; c < channels; ++c) {
        // The power of 0.4 lifts quiet sounds. A maximum of 16384 gives about 0.758 and a step of
        // 48, which is stored as 15 in one-sided mode; silence gives 63 there and 32 otherwise.
        const double p = std::pow(static_cast<double>(m_nMaximum[c]) / kFullScale, 0.4);
        const LONGLONG scaled = static_cast<LONGLONG>(std::floor(p * 65536.0));
        const LONG step = static_cast<LONG>((scaled << 6) >> 16);
        LONG value = 0;
        if (m_bOneSided)
            value = 63 - step;
        else
            value = (c % 2 == 0) ? 32 + step : 32 - step;
        // ReducePeaks has checked that there is room. Peaks of one window lie side by side: with
        // two channels and base 0, window 0 takes positions 0 and 1, window 1 takes 2 and 3.
        MoviePeak& peak = m_pPeaks[m_dwPeakFill];
        // The first peak sits at the window base; each further one follows it.
        peak.position = m_dwPeakFill == 0 ? static_cast<LONG>(m_dwWindowBase) : m_pPeaks[m_dwPeakFill - 1].position + 1;
        peak.value = value;
        ++m_dwPeakFill;
        m_nMaximum[c] = 0;
        m_llSum[c] = 0;
        m_dwCount[c] = 0;
    }
    ++m_dwWindow;
}
