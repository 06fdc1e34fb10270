#pragma once
// One export: an MXF OP1a file written by libavformat's MXF muxer, video
// stream first, then one PCM stream per audio track, one frame per unit.
// The records are checked before anything of them is used.

#include "makerlibs/ffmpeg/FfmpegMedia.h"
#include "makerlibs/wrapkit/CMxfOutputFile.h"
#include "makerlibs/wrapkit/Wrapkit.h"

#include <cstdint>
#include <vector>

struct CWrapkitExport {
    // Checks the parameters, makes the file and starts the muxer.
    HRESULT Begin(const WrapkitExportParams& params);
    HRESULT WriteUnit(const WrapkitVideoFrame* video, DWORD trackCount, const WrapkitAudioFrame* audio);
    // Writes the index and footer and closes the file.
    HRESULT End();

private:
    struct CTrack {
        int bytesPerSample { 0 };
        DWORD sampleRate { 0 };
        std::int64_t samples { 0 }; // written so far
    };

    HRESULT CheckParams(const WrapkitExportParams& params, const WrapkitCropBlock*& crop,
        const WrapkitMpegBlock*& mpeg) const;
    HRESULT OpenMuxer(const WrapkitExportParams& params, const WrapkitCropBlock* crop, const WrapkitMpegBlock* mpeg);
    HRESULT WritePacket(int stream, const BYTE* data, DWORD size, std::int64_t time, std::int64_t duration, bool key);
    // A libavformat failure as Wrapkit's code: the file's own when a write failed.
    HRESULT FromAvError(int error, HRESULT otherwise) const;

    CMxfOutputFile m_file;
    CAvioContextPtr m_io;
    COutputFormatContextPtr m_muxer;
    CPacketPtr m_packet; // the one packet record, pointing at the caller's bytes
    DWORD m_codec { 0 };
    std::vector<CTrack> m_tracks;
    std::int64_t m_frames { 0 };
    HRESULT m_failure { S_OK }; // once set, every later call answers it
};
