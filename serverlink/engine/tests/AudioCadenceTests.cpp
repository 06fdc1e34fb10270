// The audio cadence of descriptions made by VekCore, reached through the
// media-core loaders as the engine reaches it.

#include "serverlink/engine/AudioCadence.h"

#include "skinlib/VekCoreLoaders.h"

#include "platform/com/ComPtr.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Walks frame numbers from 0 through one pair of descriptions and compares each count with the
// table. Only the frame number changes between calls in a row, so a count has to follow from the
// frame's place in the cycle.
TEST(AudioCadence, SamplesForVideoFramesOfTheDescriptions)
{
    RegisterVekCoreModule();
    // At 30000/1001 frames a second, 48000 Hz gives 1601.6 samples a frame, which only comes out
    // whole over five frames: 8008. Cadence 1 spreads that as 1602, 1601, 1602, 1601, 1602,
    // cadence 0 as 1600 and four times 1602. At 25 frames a second each frame takes 1920 and the
    // cadence makes no difference.
    struct Case {
        DWORD numerator;
        DWORD denominator;
        LONG dropCadence;
        std::vector<LONG> samples; // of frames 0, 1, ...
    } const cases[] = {
        { 30000, 1001, 1, { 1602, 1601, 1602, 1601, 1602, 1602, 1601, 1602, 1601, 1602 } },
        { 30000, 1001, 0, { 1600, 1602, 1602, 1602, 1602, 1600, 1602, 1602, 1602, 1602 } },
        { 25, 1, 1, { 1920, 1920, 1920 } },
        { 25, 1, 0, { 1920, 1920, 1920 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.numerator << "/" << c.denominator << " cadence " << c.dropCadence);
        CComPtr<IVekCoreVideoFormat> videoFormat;
        CComPtr<IVekCoreAudioFormat> audioFormat;
        ASSERT_EQ(CreateVekCoreObject(IID_IVekCoreVideoFormat, videoFormat.ReceiveVoid()), S_OK);
        ASSERT_EQ(CreateVekCoreObject(IID_IVekCoreAudioFormat, audioFormat.ReceiveVoid()), S_OK);
        videoFormat->SetFrameRate(c.numerator, c.denominator);
        audioFormat->SetSampleRate(48000);
        CComPtr<IVekCoreVideoDescription> video;
        CComPtr<IVekCoreAudioDescription> audio;
        ASSERT_EQ(videoFormat->HandOut(video.ReceiveAddress()), S_OK);
        ASSERT_EQ(audioFormat->HandOut(audio.ReceiveAddress()), S_OK);
        LONGLONG sum = 0;
        for (size_t i = 0; i < c.samples.size(); ++i) {
            const LONG n = AudioSamplesForVideoFrame(video, audio, static_cast<LONG>(i), c.dropCadence);
            EXPECT_EQ(n, c.samples[i]) << "frame " << i;
            sum += n;
        }
        // Ten frames are two cycles of five, so both cadences must reach 16016 however they spread
        // the samples.
        if (c.numerator == 30000) {
            EXPECT_EQ(sum, 2 * 8008) << "two whole cycles";
        }
    }

    // A missing description, or one without a rate: no samples.
    CComPtr<IVekCoreVideoDescription> video;
    CComPtr<IVekCoreAudioDescription> audio;
    // Created directly instead of handed out by a format, so no rate was set on either.
    ASSERT_EQ(CreateVekCoreObject(IID_IVekCoreVideoDescription, video.ReceiveVoid()), S_OK);
    ASSERT_EQ(CreateVekCoreObject(IID_IVekCoreAudioDescription, audio.ReceiveVoid()), S_OK);
    EXPECT_EQ(AudioSamplesForVideoFrame(nullptr, audio, 0, 0), 0);
    EXPECT_EQ(AudioSamplesForVideoFrame(video, nullptr, 0, 0), 0);
    EXPECT_EQ(AudioSamplesForVideoFrame(video, audio, 3, 1), 0);
}

} // namespace
