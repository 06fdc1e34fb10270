#pragma once
// The sound of a preview: 16-bit interleaved samples to ALSA's default
// device, never blocking the playback (what does not fit the device's
// buffer is left out). No device is no failure: the preview then plays
// silently.

#include <cstdint>
#include <memory>

class CSoundOut {
public:
    CSoundOut();
    ~CSoundOut();
    CSoundOut(const CSoundOut&) = delete;
    CSoundOut& operator=(const CSoundOut&) = delete;

    // False when no device opens for that shape; then Write does nothing.
    bool Open(int channels, int rate);
    bool IsOpen() const;
    void Write(const int16_t* samples, int frames);
    // Drops what is buffered (pause, seek); writing starts it again.
    void Drop();

private:
    struct CDevice;
    std::unique_ptr<CDevice> m_device;
};
