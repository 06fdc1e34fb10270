// A damaged movie file through the cut-and-join library: its video record,
// then a short edit of it (a copied stretch or an encoded one) that stops
// after a few units.

#include "makerlibs/splicewell/Splicewell.h"
#include "makerlibs/splicewell/tests/SplicewellRecords.h"
#include "platform/kernel/fuzz/FuzzFile.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <vector>

namespace {

// OnUnit answers false at the 24th unit, so a run ends early however many pictures the movie bytes
// decode to.
constexpr int kUnitLimit = 24;

struct CCounter {
    int units { 0 };
};

BOOL OnUnit(void* user, const SplicewellUnit* unit)
{
    // The null unit ends a run; it carries nothing to check and is not counted.
    if (unit == nullptr)
        return TRUE;
    // A unit that claims bytes without a data pointer is turned into a crash, so that the fuzzer
    // reports the input.
    if (unit->length > 0 && unit->data == nullptr)
        __builtin_trap();
    return ++static_cast<CCounter*>(user)->units < kUnitLimit ? TRUE : FALSE;
}

BOOL OnProgress(void*, const SplicewellProgress*) { return TRUE; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // FuzzedDataProvider takes these numbers from the end of the input, which leaves the movie as
    // one unbroken run of bytes at the front. Changing the order or ranges of the draws gives
    // saved inputs a different meaning.
    FuzzedDataProvider input(data, size);
    const bool encode = input.ConsumeBool();
    const LONG in = input.ConsumeIntegralInRange<LONG>(0, 12);
    // At least one frame is kept: in 12 with a length of 12 gives the longest reach, [12, 24).
    const LONG out = in + input.ConsumeIntegralInRange<LONG>(1, 12);
    // A seek point the caller's index gave, right or wrong.
    const bool sought = input.ConsumeBool();
    const LONGLONG seekOffset = input.ConsumeIntegralInRange<LONGLONG>(1, 1 << 16);
    // The seek frame lies at or before the in mark, while the offset may point into the middle of
    // a pack or past the end of the movie.
    const LONG seekFrame = input.ConsumeIntegralInRange<LONG>(0, in);
    const std::vector<uint8_t> movie = input.ConsumeRemainingBytes<uint8_t>();
    FuzzFolder().Write("movie.mpg", movie.data(), movie.size());
    const std::u16string path = FuzzFolder().Wide("movie.mpg");

    Mpeg2VideoParams mpeg2;
    mpeg2.isMpeg2 = 1;
    VideoEncodeParams video;
    video.mpeg2 = &mpeg2;
    // The answer is ignored, because a damaged file may rightly be refused.
    Splicewell_GetMpegVideoInfo(0, path.c_str(), &video);

    SplicewellSegment segment;
    segment.inFrame = in;
    segment.outFrame = out;
    segment.startTimeStamp = 3003LL * in;
    segment.kind = encode ? SPLICEWELL_SEGMENT_ENCODE : SPLICEWELL_SEGMENT_COPY;
    if (sought) {
        segment.seekOffset = seekOffset;
        segment.seekFrame = seekFrame;
    }
    SplicewellSource source;
    source.fileName = path;
    source.segments = &segment;

    AudioEncodeParams audio;
    Mpeg2VideoParams encodeMpeg2;
    VideoEncodeParams encodeVideo;
    // Sets a 720x480 picture first; the smaller values below have to come after this call or they
    // would be overwritten.
    FillDvdEncodeRecords(encodeVideo, encodeMpeg2, audio);
    // A small picture keeps each run short.
    encodeVideo.width = 64;
    encodeVideo.height = 48;
    encodeVideo.bitrate = 1000000;
    encodeVideo.maxBitrate = 2000000;
    encodeVideo.maxGopFrames = 6;

    CCounter counter;
    SplicewellInitParams params;
    params.sources = &source;
    // A copy run gets no encode records, so its settings have to come from the damaged movie
    // itself.
    params.videoParams = encode ? &encodeVideo : nullptr;
    params.unitCallback = OnUnit;
    params.unitUser = &counter;
    params.progressCallback = OnProgress;
    params.encoderKind = encode ? SPLICEWELL_ENCODER_SOFTWARE : SPLICEWELL_ENCODER_NONE;
    const HSPLICEWELL session = Splicewell_Init(&params);
    if (session == nullptr)
        return 0;
    // Both outcomes are fine here: bad input and the unit limit each end a run early.
    Splicewell_StartConvert(session, 0);
    Splicewell_DeInit(session);
    return 0;
}
