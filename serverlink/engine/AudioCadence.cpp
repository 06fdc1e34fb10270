/*
 * Adapts the two description objects to AudioSamplesInFrame, which works on plain numbers: both
 * rates are queried first, then passed on with the frame index and drop cadence unchanged.
 */
#include "serverlink/engine/AudioCadence.h"

#include "serverlink/engine/Timecode.h"

#include "platform/base/WinError.h"

LONG AudioSamplesForVideoFrame(IVekCoreVideoDescription* video, IVekCoreAudioDescription* audio, LONG frame,
    LONG dropCadence)
{
    if (video == nullptr || audio == nullptr)
        return 0;
    DWORD numerator = 0, denominator = 0, sampleRate = 0;
    if (FAILED(video->GetFrameRate(&numerator, &denominator)) || FAILED(audio->GetSampleRate(&sampleRate)))
        return 0;
    return AudioSamplesInFrame(frame, sampleRate, dropCadence, numerator, denominator);
}
