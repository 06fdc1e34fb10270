#pragma once
// The audio samples of a video frame, for a clip described by the media
// core's description objects.

#include "makerlibs/vekcore/VekCore.h"

// AudioSamplesInFrame with the video description's frame rate and the
// audio description's sample rate; 0 when either description is missing
// or cannot give its rate.
LONG AudioSamplesForVideoFrame(IVekCoreVideoDescription* video, IVekCoreAudioDescription* audio, LONG frame,
    LONG dropCadence);
