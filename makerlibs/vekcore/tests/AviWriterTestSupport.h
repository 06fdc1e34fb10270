#pragma once
// What the AVI tests share: header sets made apart from the converters'
// builders, DV frames of ffmpeg's encoder and PCM, the side file's records,
// and what ffprobe and ffmpeg read of a written file.

#include "makerlibs/vekcore/VekCore.h"
#include "skinlib/VekCoreLoaders.h"

#include "platform/com/ComPtr.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestMedia.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

inline std::string RunForText(const CTempDir& folder, const std::vector<std::string>& arguments)
{
    const auto output = folder.Path() / "program.out";
    RunTestProgram(arguments, folder.Path() / "program.log", output);
    return ReadWholeFile(output);
}

// ffprobe's flat answer as a map ("streams.stream.0.codec_tag_string" ->
// "dvsd"), its packets counted.
inline std::map<std::string, std::string> ProbeAvi(const CTempDir& folder, const std::filesystem::path& file)
{
    return ProbeFlat(folder.Path(), file,
        "stream=codec_name,codec_tag_string,width,height,r_frame_rate,nb_frames,nb_read_packets,duration_ts,"
        "sample_rate,channels,bits_per_sample,sample_fmt:format=format_name");
}

// The stream's packets one after another, as ffmpeg copies them out.
inline std::string StreamBytes(const CTempDir& folder, const std::filesystem::path& file, const std::string& map,
    const std::string& format)
{
    const std::filesystem::path out = folder.Path() / ("stream-" + format + ".raw");
    RunTestProgram({ "ffmpeg", "-nostdin", "-v", "error", "-y", "-i", file.string(), "-map", map, "-c", "copy", "-f",
                       format, out.string() },
        folder.Path() / "ffmpeg-copy.log");
    return ReadWholeFile(out);
}

// ffmpeg decodes the whole file: its complaints, empty when there are none.
inline std::string DecodeComplaints(const CTempDir& folder, const std::filesystem::path& file)
{
    const std::filesystem::path log = folder.Path() / "decode.log";
    std::filesystem::remove(log);
    RunTestProgram({ "ffmpeg", "-nostdin", "-v", "error", "-i", file.string(), "-f", "null", "-" }, log);
    return ReadWholeFile(log);
}

constexpr DWORD kPalDvSize = 144000;

// The five parts as AVI RIFF has them: "avih" 56, "strh" 56, a
// BITMAPINFOHEADER, "strh" 56, a WAVEFORMATEX in 40 bytes.
struct CTestAviHeaders {
    BYTE bytes[272] {};
    const BYTE* Main() const { return bytes; }
    const BYTE* VideoStream() const { return bytes + 64; }
    const BYTE* VideoFormat() const { return bytes + 128; }
    const BYTE* AudioStream() const { return bytes + 168; }
    const BYTE* AudioFormat() const { return bytes + 232; }
    bool hasAudio { false };

    void Put(size_t at, uint32_t v) { std::memcpy(bytes + at, &v, 4); }
    void Put16(size_t at, uint16_t v) { std::memcpy(bytes + at, &v, 2); }
    void PutTag(size_t at, const char* tag) { std::memcpy(bytes + at, tag, 4); }
};

// 720 x 576 at 25 fps of `fourCC`, each frame at most `bufferSize`; with
// `channels` of 16-bit PCM at 48 kHz when not 0.
inline CTestAviHeaders DvHeaders(DWORD bufferSize, int channels, const char* fourCC = "dvsd",
    uint32_t rate = 25, uint32_t scale = 1, uint32_t height = 576)
{
    CTestAviHeaders h;
    h.PutTag(0, "avih");
    h.Put(4, 56);
    h.Put(8, 1000000 * scale / rate);
    h.Put(8 + 12, 0x10);
    h.Put(8 + 24, channels ? 2 : 1);
    h.Put(8 + 32, 720);
    h.Put(8 + 36, height);
    h.PutTag(64, "strh");
    h.Put(68, 56);
    h.PutTag(72, "vids");
    h.PutTag(76, fourCC);
    h.Put(72 + 20, scale);
    h.Put(72 + 24, rate);
    h.Put(72 + 36, bufferSize);
    h.Put(128, 40);
    h.Put(132, 720);
    h.Put(136, height);
    h.Put16(140, 1);
    h.Put16(142, 24);
    h.PutTag(144, fourCC);
    h.Put(148, bufferSize);
    h.PutTag(168, "strh");
    h.Put(172, 56);
    h.PutTag(176, "auds");
    h.Put(176 + 20, 1);
    h.Put(176 + 24, 48000);
    if (channels) {
        h.hasAudio = true;
        h.Put16(232, 1);
        h.Put16(234, static_cast<uint16_t>(channels));
        h.Put(236, 48000);
        h.Put(240, 48000 * 2 * channels);
        h.Put16(244, static_cast<uint16_t>(2 * channels));
        h.Put16(246, 16);
    }
    return h;
}

inline CComPtr<IVekCoreAviWriter> MakeAviWriter()
{
    CComPtr<IVekCoreAviWriter> writer;
    EXPECT_EQ(CreateVekCoreObject(IID_IVekCoreAviWriter, writer.ReceiveVoid()), S_OK);
    return writer;
}

inline HRESULT CreateFrom(IVekCoreAviWriter& writer, const std::u16string& path, const CTestAviHeaders& h,
    DWORD flags = kVekCoreAviOpenDml)
{
    return writer.Create(path.c_str(), flags, h.Main(), h.VideoStream(), h.VideoFormat(),
        h.hasAudio ? h.AudioStream() : nullptr, h.hasAudio ? h.AudioFormat() : nullptr, 6, 0);
}

// `count` DV25 frames at 625 lines of ffmpeg's encoder.
inline std::vector<std::string> DvFrames(const CTempDir& folder, int count)
{
    const std::string dv = ReadWholeFile(MakeDvTestMedia(folder.Path(), "frames.dv", true, false, count));
    std::vector<std::string> frames;
    for (size_t at = 0; at + kPalDvSize <= dv.size(); at += kPalDvSize)
        frames.push_back(dv.substr(at, kPalDvSize));
    EXPECT_EQ(frames.size(), static_cast<size_t>(count));
    return frames;
}

// Interleaved 16-bit samples whose values tell the chunk and the sample.
inline std::string Pcm(int samples, int channels, int chunk)
{
    std::string bytes;
    for (int s = 0; s < samples; ++s) {
        for (int c = 0; c < channels; ++c) {
            const uint16_t v = static_cast<uint16_t>(chunk * 7919 + s * channels + c);
            bytes.push_back(static_cast<char>(v & 0xFF));
            bytes.push_back(static_cast<char>(v >> 8));
        }
    }
    return bytes;
}

// One record of the side file: the chunk's id, its size and where its
// bytes lie in the AVI file.
struct CSideRecord {
    std::string chunkId;
    uint32_t size { 0 };
    uint64_t offset { 0 };
};
// The side file's records; its header is checked on the way.
inline std::vector<CSideRecord> ReadSideFile(const std::filesystem::path& path)
{
    const std::string bytes = ReadWholeFile(path);
    std::vector<CSideRecord> records;
    if (bytes.empty())
        return records;
    EXPECT_GE(bytes.size(), 16u);
    EXPECT_EQ(bytes.substr(0, 4), "VKix");
    EXPECT_EQ((bytes.size() - 16) % 16, 0u);
    for (size_t at = 16; at + 16 <= bytes.size(); at += 16) {
        CSideRecord r;
        r.chunkId = bytes.substr(at, 4);
        std::memcpy(&r.size, bytes.data() + at + 4, 4);
        std::memcpy(&r.offset, bytes.data() + at + 8, 8);
        records.push_back(r);
    }
    return records;
}
