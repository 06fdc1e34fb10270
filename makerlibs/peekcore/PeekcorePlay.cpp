/*
 * Plays one file on the caller's thread, from opening to the last callback. Play pulls items from
 * the decoder in a loop: sound goes straight to the resampler and device, pictures wait for their
 * time on the media clock and then go to the renderer. Reports are made between items and during
 * waits, and Deliver carries out the callback's answer at once. A call that reports can therefore
 * come back with playback stopped, paused or moved elsewhere, so callers look at m_stop and
 * m_seekSerial again afterwards.
 */
#include "makerlibs/peekcore/PeekcorePlay.h"

#include "makerlibs/ffmpeg/FfmpegMedia.h"
#include "makerlibs/ffmpeg/FfmpegOwners.h"
#include "makerlibs/ffmpeg/FfmpegTransportDecoder.h"
#include "makerlibs/frameforge/FrameforgeProgress.h"
#include "makerlibs/frameforge/TransportResult.h"
#include "makerlibs/peekcore/PeekcoreRenderer.h"
#include "makerlibs/peekcore/PeekcoreSound.h"

extern "C" {
#include <libavutil/mathematics.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <chrono>
#include <numeric>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// How often the caller hears from the library, playing or paused.
constexpr std::chrono::milliseconds kReportEvery { 50 };

// The display aspect of a picture size and its sample aspect, reduced.
CVideoShape ShapeOf(const CTransportStreamFacts& facts)
{
    CVideoShape shape { facts.width, facts.height, 1, 1 };
    // 1440 x 1080 with a 4:3 sample aspect gives 5760 and 3240, whose common divisor 360 leaves 16
    // by 9. An unset sample aspect with numerator 0 makes x zero, and the 1 by 1 above stays.
    int64_t x = static_cast<int64_t>(facts.width) * facts.sampleAspect.num;
    int64_t y = static_cast<int64_t>(facts.height) * facts.sampleAspect.den;
    const int64_t divisor = std::gcd(x, y);
    if (divisor > 0) {
        x /= divisor;
        y /= divisor;
    }
    if (x > 0 && y > 0 && x <= INT32_MAX && y <= INT32_MAX) {
        shape.aspectX = static_cast<int>(x);
        shape.aspectY = static_cast<int>(y);
    }
    return shape;
}

// Media time (90 kHz units) that runs with the monotonic clock while
// playing and stands while paused.
class CMediaClock {
public:
    // Leaves m_paused alone, so a pause ordered before playing begins outlives the start.
    void Start(int64_t at90k)
    {
        m_anchor = at90k;
        m_since = Clock::now();
    }
    int64_t Now() const
    {
        if (m_paused)
            return m_anchor;
        const auto run = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - m_since).count();
        // Microseconds to 90 kHz units: one second is 1000000 * 9 / 100 = 90000.
        return m_anchor + run * 9 / 100;
    }
    void Pause()
    {
        // The time has to be read before m_paused is set, since Now would then give the old anchor
        // and lose the run since it.
        m_anchor = Now();
        m_paused = true;
    }
    void Resume()
    {
        m_paused = false;
        // Counts again from the frozen anchor with a fresh start point, so the time spent paused
        // is not added.
        Start(m_anchor);
    }
    bool Paused() const { return m_paused; }

private:
    int64_t m_anchor { 0 };
    Clock::time_point m_since { Clock::now() };
    bool m_paused { false };
};

class CPreview {
public:
    explicit CPreview(const CPeekcoreJob& job)
        : m_job(job)
    {
    }

    CPeekcoreRun Run()
    {
        // The result is stored before the renderer is withdrawn, so the answer to that last
        // callback cannot change it.
        m_run.result = Play();
        if (m_renderer) {
            // Whatever ended the file, the caller lets go of the renderer
            // before the library returns.
            m_renderer->Withdraw();
            Deliver(PEEKCORE_RENDERER, nullptr, nullptr);
        }
        return m_run;
    }

private:
    ResultCode Play()
    {
        const TransportFault opened = m_decoder.Open(m_job.input, m_job.threads);
        if (opened != TransportFault::None)
            return ResultCodeOf(opened);
        const CTransportStreamFacts& facts = m_decoder.Facts();
        m_rate = facts.frameRate;
        // With the down-mix a six-channel or a mono source both come out as 2; without it the
        // source's count stands. 0 keeps PlaySound from doing anything.
        m_channels = facts.audioChannels == 0 ? 0 : (m_job.downMix ? 2 : facts.audioChannels);
        const CVideoShape shape = ShapeOf(facts);

        StreamInfo info {};
        info.size = sizeof(StreamInfo);
        info.width = facts.width;
        info.height = facts.height;
        info.rateNumerator = m_rate.num;
        info.rateDenominator = m_rate.den;
        info.aspectX = shape.aspectX;
        info.aspectY = shape.aspectY;
        info.progressive = facts.interlaced ? 0 : 1;
        info.duration = facts.duration90k;
        // PictureAt works from m_rate, which must be set by now. At 30000/1001 a picture lasts
        // 3003 units, so a minute (5400000) is 1798 pictures.
        info.pictures = PictureAt(facts.duration90k);
        info.channels = facts.audioChannels;
        info.sampleRate = facts.audioRate;
        info.fileBytes = facts.fileBytes;
        info.outputChannels = m_channels;

        m_renderer = MakeComObject<CVideoRenderer>(m_job.window, shape, m_job.threads);
        if (!m_renderer)
            return FRAMEFORGE_E_MEMORY;
        // The caller has the renderer before any other callback, so it can place the video area
        // before the first picture is drawn.
        Deliver(PEEKCORE_RENDERER, static_cast<IVMRWindowlessControl*>(m_renderer.p), nullptr);
        if (m_stop)
            return FRAMEFORGE_CANCELED;
        int32_t kind = PEEKCORE_STREAM_INFO;
        Deliver(PEEKCORE_STREAM, &info, &kind);
        if (m_stop)
            return FRAMEFORGE_CANCELED;

        // A provisional start: the first picture sets the clock again to its own time in
        // ShowPicture.
        m_clock.Start(0);
        CFramePtr frame(av_frame_alloc());
        if (!frame)
            return FRAMEFORGE_E_MEMORY;
        for (;;) {
            ReportIfDue();
            if (m_stop)
                return FRAMEFORGE_CANCELED;
            // Nothing is decoded while paused. The loop only sleeps from report to report, because
            // the order to resume or seek arrives as a report's answer.
            if (m_clock.Paused()) {
                SleepUntilReport(INT64_MAX);
                continue;
            }
            const TransportItem item = m_decoder.Next(frame.get());
            if (item == TransportItem::Fault)
                return ResultCodeOf(m_decoder.Fault());
            if (item == TransportItem::End) {
                // The last picture stays for its time; a seek meanwhile
                // plays on from its target.
                const uint64_t serial = m_seekSerial;
                // WaitUntil gives false for a stop as well as a seek; the changed serial tells the
                // seek, which goes back to decoding. With no picture decoded m_index is still -1,
                // the time is 0 and there is nothing to wait for.
                if (m_job.paced && !WaitUntil(PictureTime(m_index + 1)) && m_seekSerial != serial)
                    continue;
                if (m_stop)
                    return FRAMEFORGE_CANCELED;
                // Sent without regard to m_nextReport, so the caller hears of the last picture
                // even if a report has just gone out.
                Report();
                return m_stop ? FRAMEFORGE_CANCELED : FRAMEFORGE_OK;
            }
            // Empties the frame on every way out of this pass, ready for the next item. The
            // renderer holds its own reference to the picture it keeps.
            CFrameUnref unref(frame.get());
            if (item == TransportItem::Audio) {
                if (!PlaySound(*frame))
                    return FRAMEFORGE_E_MEMORY;
                continue;
            }
            const ResultCode shown = ShowPicture(*frame);
            if (shown != FRAMEFORGE_OK)
                return shown;
        }
    }

    ResultCode ShowPicture(const AVFrame& picture)
    {
        // Kept aside because m_rebase is cleared below. A first picture sets the clock itself, so
        // it is neither waited for nor dropped as late.
        const bool first = m_rebase;
        if (m_rebase) {
            // The first picture after the start or a seek: its time stamp
            // places it, the pictures after it are counted on from it.
            const int64_t at = m_decoder.PictureTime90k(picture);
            if (m_seeking && at > m_seekTarget + PictureTime(1) && m_seekAim > 0 && m_seekTries < kSeekTries) {
                // The demuxer came out past the target (its search of the
                // key pictures is not exact): aim before it again.
                ++m_seekTries;
                // Steps back by the overshoot and half a second more: aimed at 900000 and landed
                // at 990000, the next aim is 765000. An aim of 0 cannot go lower and ends the
                // tries. m_rebase stays set on the early return, so the next picture is judged
                // afresh; if the decoder refuses, this picture is taken as it is.
                m_seekAim = std::max<int64_t>(m_seekAim - (at - m_seekAim) - 45000, 0);
                if (m_decoder.Seek(m_seekAim))
                    return FRAMEFORGE_OK;
            }
            // A negative time cannot place the picture, so the old index stays, or 0 when none was
            // counted yet.
            m_index = at >= 0 ? PictureAt(at) : (m_index < 0 ? 0 : m_index);
            m_rebase = false;
            m_clock.Start(PictureTime(m_index));
        } else {
            ++m_index;
        }
        const int64_t due = PictureTime(m_index);
        if (m_job.paced && !first) {
            const uint64_t serial = m_seekSerial;
            // OK only sends Play back to its loop, where m_stop is tested. m_index has already
            // moved on, so the count holds even when the seek itself failed and decoding continues
            // from here.
            if (!WaitUntil(due) || m_seekSerial != serial)
                return FRAMEFORGE_OK; // stopped, or a picture from before a seek
        }
        // Late means more than a whole picture behind: at 3003 units a picture, one due at 30030
        // is late after 33033. Without dropLate it is still drawn.
        const bool late = m_job.paced && !first && m_clock.Now() > due + PictureTime(1);
        if (late && m_job.dropLate) {
            m_droppedSince = true;
            ++m_run.dropped;
        } else {
            if (!m_renderer->Show(picture))
                return FRAMEFORGE_E_MEMORY;
            // Not moved for a dropped picture, so reports name the picture that is really on
            // screen.
            m_shownIndex = m_index;
            ++m_run.shown;
        }
        if (first && m_seeking) {
            // Handing the renderer over again tells the caller the seek is done.
            m_seeking = false;
            Deliver(PEEKCORE_RENDERER, static_cast<IVMRWindowlessControl*>(m_renderer.p), nullptr);
        }
        return FRAMEFORGE_OK;
    }

    bool PlaySound(const AVFrame& samples)
    {
        if (m_channels == 0 || !m_job.sound || m_soundFailed)
            return true;
        if (!m_resampler) {
            // Made from the first samples, whose rate is kept on both sides: only the channels and
            // the sample format change.
            m_resampler = MakeResampler(samples, m_decoder.Facts().audioChannels, m_channels, AV_SAMPLE_FMT_S16,
                samples.sample_rate);
            if (!m_resampler || !m_sound.Open(m_channels, samples.sample_rate)) {
                m_soundFailed = true; // no device: the preview plays on the clock alone
                return true;
            }
        }
        // An upper bound that includes samples the resampler still holds; `converted` below is the
        // true number.
        const int room = swr_get_out_samples(m_resampler.get(), samples.nb_samples);
        if (room <= 0)
            return true;
        // S16 is interleaved, so one plane holds all channels: room for 1536 samples in stereo
        // takes 3072 values.
        m_pcm.resize(static_cast<size_t>(room) * m_channels);
        uint8_t* out[1] = { reinterpret_cast<uint8_t*>(m_pcm.data()) };
        const int converted = swr_convert(m_resampler.get(), out, room,
            const_cast<const uint8_t**>(samples.extended_data), samples.nb_samples);
        // Write takes what the device has room for and lets the rest go, so sound never holds up
        // the pictures.
        if (converted > 0)
            m_sound.Write(m_pcm.data(), converted);
        return true;
    }

    // Waits, reporting on the way, until the clock reaches `at90k`; false
    // when the callback stopped or seeked meanwhile.
    bool WaitUntil(int64_t at90k)
    {
        const uint64_t serial = m_seekSerial;
        for (;;) {
            ReportIfDue();
            if (m_stop || m_seekSerial != serial)
                return false;
            // A paused clock does not end the wait even when the time is already reached; the
            // picture stays back until the caller resumes.
            if (!m_clock.Paused() && m_clock.Now() >= at90k)
                return true;
            SleepUntilReport(m_clock.Paused() ? INT64_MAX : at90k - m_clock.Now());
        }
    }

    // Sleeps until the next report, or `left90k` of media time if sooner.
    void SleepUntilReport(int64_t left90k)
    {
        auto until = m_nextReport;
        // INT64_MAX stands for no media time to wait for. Otherwise units become microseconds,
        // 9000 giving 100000, and the next report still cuts the sleep short. The time may pass
        // between the caller's check and its subtraction, hence the floor of 0.
        if (left90k < INT64_MAX / 2)
            until = std::min(until, Clock::now() + std::chrono::microseconds(std::max<int64_t>(left90k, 0) * 100 / 9));
        std::this_thread::sleep_until(until);
    }

    void ReportIfDue()
    {
        if (Clock::now() >= m_nextReport)
            Report();
    }

    void Report()
    {
        // Set before calling back, so the interval runs from the start of this report and a slow
        // callback does not lengthen it.
        m_nextReport = Clock::now() + kReportEvery;
        const CTransportStreamFacts& facts = m_decoder.Facts();
        // Progress follows the picture on screen when the duration is known, else the decoder's
        // place in the file's bytes.
        const CProgressUnits units = facts.duration90k > 0
            ? ScaleProgress(static_cast<uint64_t>(PictureTime(std::max<int64_t>(m_shownIndex, 0))),
                  static_cast<uint64_t>(facts.duration90k))
            : ScaleProgress(static_cast<uint64_t>(m_decoder.Position()), static_cast<uint64_t>(facts.fileBytes));
        uint32_t position = units.position;
        uint32_t length = units.length;
        Deliver(PEEKCORE_PROGRESS, &position, &length);
        if (m_stop)
            return;
        int32_t picture[2] = { static_cast<int32_t>(std::clamp<int64_t>(m_shownIndex, 0, INT32_MAX)),
            m_droppedSince ? 1 : 0 };
        // Cleared once copied into the report, so each drop is told in one report only.
        m_droppedSince = false;
        int32_t kind = PEEKCORE_STREAM_PICTURE;
        Deliver(PEEKCORE_STREAM, picture, &kind);
    }

    // Calls back and carries out the answer.
    void Deliver(int type, void* a, void* b)
    {
        // Without a callback no order can come, and the file plays to its end.
        if (m_job.progress == nullptr)
            return;
        const int answer = m_job.progress(type, a, b, nullptr);
        if (answer == PEEKCORE_STOP) {
            m_stop = true;
        } else if (answer == PEEKCORE_TOGGLE_PAUSE) {
            if (m_clock.Paused()) {
                m_clock.Resume();
            } else {
                m_clock.Pause();
                // Otherwise the quarter second already buffered would sound on into the pause.
                // Write prepares the device again when samples next arrive.
                m_sound.Drop();
            }
        } else if (answer < 0 && type != PEEKCORE_RENDERER) {
            // -1 is the start, -501 the middle, and anything below -1001 is held to the end.
            // Answers to a renderer callback never seek: Seek itself makes that callback when it
            // fails and could otherwise call itself without end.
            Seek(std::min(-1 - static_cast<int64_t>(answer), int64_t { 1000 }));
        }
    }

    void Seek(int64_t thousandths)
    {
        // Raised even if the decoder then refuses, so a wait in progress ends either way.
        ++m_seekSerial;
        m_sound.Drop();
        // Seeking always leaves the preview playing, since a paused loop would not decode the
        // target picture.
        if (m_clock.Paused())
            m_clock.Resume();
        const int64_t length = m_decoder.Facts().duration90k;
        // Half of 5400000 is 2700000. With an unknown length of 0 each seek goes to the start.
        const int64_t target = length * thousandths / 1000;
        m_seekTarget = target;
        m_seekAim = target;
        m_seekTries = 0;
        if (!m_decoder.Seek(target)) {
            // Nothing moved: the caller hears at once that the seek is over.
            Deliver(PEEKCORE_RENDERER, static_cast<IVMRWindowlessControl*>(m_renderer.p), nullptr);
            return;
        }
        // Set only once the decoder has moved: the next picture then places index and clock, and
        // m_seeking makes it report the seek as done.
        m_rebase = true;
        m_seeking = true;
        if (m_resampler)
            swr_init(m_resampler.get());
    }

    // Pictures and their times at the stream's rate (90 kHz units).
    int64_t PictureTime(int64_t index) const { return av_rescale(index, int64_t { 90000 } * m_rate.den, m_rate.num); }
    int64_t PictureAt(int64_t at90k) const
    {
        // Nearest, not down: a stamp one unit short, 3002 where pictures last 3003, still gives
        // picture 1.
        return av_rescale_rnd(at90k, m_rate.num, int64_t { 90000 } * m_rate.den, AV_ROUND_NEAR_INF);
    }

    // Held by reference, so the job must outlive the preview.
    const CPeekcoreJob& m_job;
    CPeekcoreRun m_run;
    CTransportDecoder m_decoder;
    CComPtr<CVideoRenderer> m_renderer;
    CMediaClock m_clock;
    CSoundOut m_sound;
    CSwrContextPtr m_resampler;
    std::vector<int16_t> m_pcm;
    AVRational m_rate { 30, 1 };
    int m_channels { 0 };
    int64_t m_index { -1 };
    // The last picture drawn; it stays behind m_index while pictures are dropped.
    int64_t m_shownIndex { 0 };
    Clock::time_point m_nextReport { Clock::now() };
    // A count rather than a flag, so each wait can compare with its own earlier copy and nobody
    // has to reset it.
    uint64_t m_seekSerial { 0 };
    // A seek: where to, where the demuxer was last asked to go, and how
    // often it was asked again.
    static constexpr int kSeekTries = 4;
    int64_t m_seekTarget { 0 };
    int64_t m_seekAim { 0 };
    int m_seekTries { 0 };
    // True from the start, so the first picture of the file is placed by its time stamp as after a
    // seek.
    bool m_rebase { true };
    bool m_seeking { false };
    bool m_stop { false };
    bool m_droppedSince { false };
    bool m_soundFailed { false };
};

} // namespace

CPeekcoreRun PlayPeekcoreJob(const CPeekcoreJob& job) { return CPreview(job).Run(); }
