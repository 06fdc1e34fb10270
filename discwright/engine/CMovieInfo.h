#pragma once
// The open state of one movie file: its CMpegInfo, the seek-index cache,
// the background seek-index build, and Stalwick's audio reader, whose
// samples a callback reduces to display peaks. Single mode (the source
// model) opens the stream only; full mode (the preview) starts the reader
// for a file with audio and, when the profile asks, the index build.

#include "discwright/engine/CMpegInfo.h"
#include "discwright/engine/MakerLibraries.h"
#include "makerlibs/stalwick/Stalwick.h"
#include "platform/ui/CWinThread.h"

#include <memory>

// One display peak: its position and its value (0..63).
struct MoviePeak {
    LONG position { 0 };
    LONG value { 0 };
};

constexpr int kMoviePeakChannels = 6;
constexpr LONG kSourceMpeg = 0;
constexpr LONG kSourceNone = 2;

class CMovieInfo {
public:
    CMovieInfo();
    virtual ~CMovieInfo();
    CMovieInfo(const CMovieInfo&) = delete;
    CMovieInfo& operator=(const CMovieInfo&) = delete;

    // FALSE for an ".avi" path and for files CMpegInfo cannot open. A full
    // open of a file with audio throws COsException when Stalwick is
    // missing or incomplete.
    BOOL Open(const CString& path, BOOL single);
    void Close();

    // 100-ns units; -1 when no file with video is open.
    LONGLONG GetDuration() const;
    // Milliseconds; 0 for a file without video, -1 when nothing is open.
    LONGLONG GetDurationMs() const;
    // 0 for 29.97 frames per second, 1 for 25, else -1.
    int GetDvdFrameRateIndex() const;
    LONGLONG GetFramePts(DWORD frame);
    HBITMAP GetFrameBitmap(HDC dc, DWORD frame, int width, int height, LONGLONG* timeStamp);

    void StartSeekInfoThread();
    void StopSeekInfoThread();
    bool IsSeekInfoThreadRunning() const { return m_pSeekThread != nullptr; }
    HANDLE GetDoneEvent() const { return m_hDone; }

    // Stalwick's samples, reduced to peaks; `context` is the CMovieInfo.
    static int PeakCallback(void* context, const StalwickSampleBlock* block);

    std::unique_ptr<CMpegInfo> m_pMpegInfo;
    LONG m_nSourceKind { kSourceNone };
    BOOL m_bPeaksRunning { FALSE };

    // The peak array and the windows, set by the user of the object. Window
    // w holds the sample frames [base + w x S / 2304, base + (w + 1) x S /
    // 2304) of the stream (S the samples-per-window setting), while its start
    // lies below the limit (0: no limit); each finished window stores one
    // peak per channel. The step is kept for the user; the callback does not
    // use it.
    std::unique_ptr<MoviePeak[]> m_pPeaks;
    DWORD m_dwPeakFill { 0 };
    DWORD m_dwPeakCapacity { 0 };
    DWORD m_dwSamplesPerWindow { 0 };
    DWORD m_dwWindowBase { 0 };
    DWORD m_dwWindowLimit { 0 };
    DWORD m_dwWindowStep { 0 };
    BOOL m_bOneSided { FALSE };

    // What Stalwick reported at start.
    ULONGLONG m_ullBitsPerSample { 0 };
    ULONGLONG m_ullChannels { 0 };
    DWORD m_dwSampleRate { 0 };

private:
    static UINT SeekInfoThreadProc(LPVOID self);
    void ReducePeaks(const StalwickSampleBlock& block);
    void FinishWindow(int channels);

    // The peak callback's running state.
    DWORD m_dwConsumed { 0 };
    DWORD m_dwWindow { 0 };
    LONG m_nMaximum[kMoviePeakChannels] {};
    LONGLONG m_llSum[kMoviePeakChannels] {};
    DWORD m_dwCount[kMoviePeakChannels] {};

    HANDLE m_hDone { nullptr };
    HANDLE m_hStop { nullptr };
    CWinThread* m_pSeekThread { nullptr }; // owned; not auto-deleted
    std::unique_ptr<CStalwickDll> m_pStalwick;
    HANDLE m_hReader { nullptr };
    CString m_strPath; // Stalwick reads the path it was given while it runs
    StalwickStartRecord m_start;
};
