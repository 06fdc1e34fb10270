#pragma once
// The frame-accurate edit engine: cuts and joins a title's movies at any
// frame through Splicewell, re-encoding where the output needs it with
// one of the maker's encoders. Prepare builds the source list and the
// init record from the document model; the conversion runs on a worker
// thread and reaches the listener through Splicewell's callbacks.

#include "discwright/engine/CPinoDocModel.h"
#include "discwright/engine/CWriteMovieParam.h"
#include "discwright/engine/IMpegEdit.h"
#include "makerlibs/splicewell/Splicewell.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class CException;
class CWinThread;

// Audio rule modes (DvdCompliance.h).
constexpr LONG FRAME_EDIT_AUDIO_RULE_NONE = 0;
constexpr LONG FRAME_EDIT_AUDIO_RULE_DVD = 1;
constexpr LONG FRAME_EDIT_AUDIO_RULE_STRICT = 2;

// Splicewell's entries, bound by name through the module table.
class CSplicewellLibrary {
public:
    CSplicewellLibrary() = default;
    CSplicewellLibrary(const CSplicewellLibrary&) = delete;
    CSplicewellLibrary& operator=(const CSplicewellLibrary&) = delete;
    ~CSplicewellLibrary();

    // Once; throws COsException when the module or an entry is missing.
    void Load();

    PfnSplicewellGetEncoderCount GetEncoderCount { nullptr };
    PfnSplicewellGetEncoderDescription GetEncoderDescription { nullptr };
    PfnSplicewellGetMpegVideoInfo GetMpegVideoInfo { nullptr };
    PfnSplicewellInit Init { nullptr };
    PfnSplicewellStartConvert StartConvert { nullptr };
    PfnSplicewellGetLastError GetLastError { nullptr };
    PfnSplicewellGetCurrentInfo GetCurrentInfo { nullptr };
    PfnSplicewellStopConvert StopConvert { nullptr };
    PfnSplicewellDeInit DeInit { nullptr };

private:
    HMODULE m_hModule { nullptr };
};

// The init record with the three parameter records it points to; the
// engine's lists hang below it.
struct CFrameEditInit {
    SplicewellInitParams params;
    VideoEncodeParams video;
    Mpeg2VideoParams mpeg2;
    AudioEncodeParams audio;
};

class CFrameEdit : public IMpegEdit {
public:
    explicit CFrameEdit(IPinoDocModel* model);
    ~CFrameEdit() override;
    CFrameEdit(const CFrameEdit&) = delete;
    CFrameEdit& operator=(const CFrameEdit&) = delete;

    // Throws COsException when Splicewell cannot be bound.
    BOOL Prepare(LONG part) override;
    void Start(IMpegEditCallback* listener) override;
    void Stop() override;
    LONG Result() const override { return m_nResult; }
    void Wait() override;
    void MapFrame(LONG frame, CMovieItem** movie, LONG* sourceFrame, LONG* editMode) const override;
    // Stop's first half, from any thread: the run ends soon, nobody waits.
    void AskStop();

    // Set by the owner before Prepare: FRAME_EDIT_AUDIO_RULE_...
    LONG m_nAudioRuleMode { FRAME_EDIT_AUDIO_RULE_NONE };

    // What Prepare handed over, for the owner's checks.
    const CFrameEditInit& GetInitRecord() const { return m_init; }

private:
    // What one source entry owns; the library sees the linked records.
    struct CSourceBlock {
        SplicewellSource source;
        std::vector<std::unique_ptr<SplicewellSegment>> segments;
        std::vector<std::unique_ptr<SplicewellCrop>> crops;
        std::vector<std::unique_ptr<SplicewellChapter>> chapters;
    };

    void ReleaseHandle();
    void FreeLists();
    void BuildWholeTitle();
    void BuildPart(LONG part, int& movieIndex);
    void AddSource(CMovieItem& movie, LONG onlyStretch);
    void FindSeekPoints(const CMovieItem& movie, std::vector<std::unique_ptr<SplicewellSegment>>& segments) const;
    void LinkSources();
    void BuildInitRecord(LONG part, int partMovie);
    void FillEncodeRecords(CWriteMovieParam& parameters, CMovieItem* base);
    void FillCopyRecords(CWriteMovieParam& parameters, CMovieItem* base, LONG part);
    void ApplyAudioRule();
    void MatchEncoder(const CWriteMovieParam& parameters);

    static UINT WorkerProc(LPVOID self);
    void Run();
    BOOL Convert();
    LONG CurrentEncoderKind() const;
    BOOL ListenerWantsUnits() const;

    static BOOL UnitCallback(void* user, const SplicewellUnit* unit);
    static BOOL ProgressCallback(void* user, const SplicewellProgress* progress);
    static BOOL QueryCallback(void* user, LONG a, LONG b);
    BOOL OnUnit(const SplicewellUnit* unit);
    BOOL OnProgress(const SplicewellProgress* progress);

    IPinoDocModel* m_pModel { nullptr };
    CFrameEditInit m_init {};
    LONG m_nResult { 0 };
    LONG m_nPictures { 0 };
    IMpegEditCallback* m_pListener { nullptr };
    std::atomic<HSPLICEWELL> m_hSplicewell { nullptr };
    std::unique_ptr<CWinThread> m_pThread;
    std::atomic<LONG> m_nRunning { 0 };
    CStoredEditException m_stored;
    std::atomic<LONG> m_nStop { 0 };

    CSplicewellLibrary m_library;
    std::vector<std::unique_ptr<CSourceBlock>> m_sources;
};
