#include "makerlibs/peekcore/PeekcoreSound.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cstdarg>

namespace {

// ALSA's own messages (a machine without a sound card has many) stay out
// of the caller's error output: a missing device is told by Open's answer.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) { }

} // namespace

struct CSoundOut::CDevice {
    snd_pcm_t* pcm { nullptr };
    int channels { 0 };
    ~CDevice()
    {
        if (pcm != nullptr)
            snd_pcm_close(pcm);
    }
};

CSoundOut::CSoundOut() = default;
CSoundOut::~CSoundOut() = default;

bool CSoundOut::Open(int channels, int rate)
{
    m_device.reset();
    snd_lib_error_set_handler(&QuietAlsa);
    auto device = std::make_unique<CDevice>();
    if (snd_pcm_open(&device->pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) {
        device->pcm = nullptr;
        return false;
    }
    // A quarter of a second buffered: enough to ride over a slow picture,
    // short enough that the sound keeps to the pictures.
    constexpr unsigned kLatencyMicroseconds = 250000;
    if (snd_pcm_set_params(device->pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED,
            static_cast<unsigned>(channels), static_cast<unsigned>(rate), 1, kLatencyMicroseconds)
        < 0)
        return false;
    device->channels = channels;
    m_device = std::move(device);
    return true;
}

bool CSoundOut::IsOpen() const { return m_device != nullptr; }

void CSoundOut::Write(const int16_t* samples, int frames)
{
    if (!m_device || frames <= 0)
        return;
    snd_pcm_t* pcm = m_device->pcm;
    const snd_pcm_state_t state = snd_pcm_state(pcm);
    if (state == SND_PCM_STATE_XRUN || state == SND_PCM_STATE_SETUP)
        snd_pcm_prepare(pcm);
    const snd_pcm_sframes_t room = snd_pcm_avail_update(pcm);
    if (room < 0) {
        // The device went away or broke: the preview goes on silently.
        if (snd_pcm_recover(pcm, static_cast<int>(room), 1) < 0)
            m_device.reset();
        return;
    }
    const snd_pcm_sframes_t fit = std::min<snd_pcm_sframes_t>(room, frames);
    if (fit > 0) {
        const snd_pcm_sframes_t written = snd_pcm_writei(pcm, samples, static_cast<snd_pcm_uframes_t>(fit));
        if (written < 0 && snd_pcm_recover(pcm, static_cast<int>(written), 1) < 0)
            m_device.reset();
    }
}

void CSoundOut::Drop()
{
    if (m_device)
        snd_pcm_drop(m_device->pcm);
}
