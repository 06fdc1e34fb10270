/*
 * Turns clip bytes into streams and copies the parser's format objects into plain structs that a
 * test can compare. A stream is made over a file in the caller's temporary folder, the parser
 * opens it, and the Seen functions then ask its video and audio formats for their values. The byte
 * walkers read the same clip without the parser, so their results can serve as expected values for
 * it.
 */
#include "serverlink/engine/tests/GxfParserTestSupport.h"

#include "platform/testing/TestMedia.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

boost::shared_ptr<CByteStream> StreamOver(const CTempDir& folder, const std::string& bytes, bool seekable)
{
    // The name is fixed, so a second call with the same folder writes over the clip of the first.
    const std::filesystem::path path = folder.Path() / "clip.gxf";
    WriteWholeFile(path, bytes);
    auto file = std::make_shared<CFile>();
    EXPECT_TRUE(file->Open(path.u16string().c_str(), CFile::modeRead | CFile::shareDenyNone));
    if (seekable)
        return boost::make_shared<CByteStream>(file);
    return boost::make_shared<CForwardOnlyStream>(file);
}

SeenVideo SeenVideoOf(CGxfParserLight& parser)
{
    SeenVideo seen;
    CComPtr<IVekCoreVideoDescription> video;
    // Without a format the defaults come back: rate and aspect are empty, where a format with no
    // aspect set gives "0:0".
    if (!parser.m_videoFormat || FAILED(parser.m_videoFormat->HandOut(&video)))
        return seen;
    video->GetFourCC(&seen.fourCC);
    video->GetFrameSize(&seen.width, &seen.height);
    DWORD numerator = 0, denominator = 0;
    video->GetFrameRate(&numerator, &denominator);
    seen.rate = std::to_string(numerator) + "/" + std::to_string(denominator);
    LONG x = 0, y = 0;
    video->GetAspectRatio(&x, &y);
    seen.aspect = std::to_string(x) + ":" + std::to_string(y);
    seen.fieldOrder = video->GetFieldOrderCode();
    video->GetBitCount(&seen.bits);
    video->GetTimecode(&seen.timecode);
    seen.frames = video->GetFrameCount();
    return seen;
}

SeenAudio SeenAudioOf(CGxfParserLight& parser)
{
    SeenAudio seen;
    CComPtr<IVekCoreAudioDescription> audio;
    if (!parser.m_audioFormat || FAILED(parser.m_audioFormat->HandOut(&audio)))
        return seen;
    LPCWSTR name = nullptr;
    if (SUCCEEDED(audio->GetFormatName(&name)) && name)
        seen.name = name;
    audio->GetChannelCount(&seen.channels);
    audio->GetBitsPerSample(&seen.bits);
    audio->GetSampleRate(&seen.rate);
    return seen;
}

namespace {

uint32_t U8(const std::string& bytes, size_t at) { return at < bytes.size() ? static_cast<unsigned char>(bytes[at]) : 0u; }
uint32_t Be16(const std::string& bytes, size_t at) { return U8(bytes, at) << 8 | U8(bytes, at + 1); }
uint32_t Be32(const std::string& bytes, size_t at) { return Be16(bytes, at) << 16 | Be16(bytes, at + 2); }

} // namespace

std::vector<uint64_t> MediaPacketStarts(const std::string& bytes)
{
    std::vector<uint64_t> starts;
    // Steps from header to header by the declared length. A length below 16 would not lead past
    // its own header, and 0 would loop forever, so the walk stops there.
    for (size_t at = 0; at + 16 <= bytes.size();) {
        const uint32_t length = Be32(bytes, at + 6);
        if (U8(bytes, at + 5) == 0xBF)
            starts.push_back(at);
        if (length < 16)
            break;
        at += length;
    }
    return starts;
}

DWORD FirstAudioTrackOf(const std::string& bytes)
{
    // Behind the 16-byte packet header and 2 more bytes stands the material section's length;
    // stepping over that section reaches the track section's length.
    size_t at = 16 + 2;
    at += 2 + Be16(bytes, at);
    const size_t end = at + 2 + Be16(bytes, at);
    DWORD first = 0x7FFFFFFF;
    for (at += 2; at + 4 <= end; at += 4 + Be16(bytes, at + 2)) {
        // The type byte carries 0x80 and the number byte 0xC0: 0x8A gives type 10, and 0xC1 + 0x40
        // = 0x101 gives number 1 after the mask.
        const uint32_t type = (U8(bytes, at) - 0x80) & 0xFF;
        if (type == 9 || type == 10 || type == 17 || type == 18)
            first = std::min<DWORD>(first, (U8(bytes, at + 1) + 0x40) & 0xFF);
    }
    return first;
}

const CGxfParserLight& ParserOf(const CGxfProcessor& processor)
{
    const CGxfParserLight* parser = nullptr;
    EXPECT_EQ(processor.GetMaterialInfo(&parser), S_OK);
    if (!parser)
        throw std::runtime_error("the processor holds no parser");
    return *parser;
}

GxfTest::Track AudioTrack(uint8_t type, uint8_t number)
{
    GxfTest::Track track;
    track.mediaType = type;
    track.number = number;
    track.name = "ES.A" + std::to_string(number);
    track.frameRateCode = track.linesPerFrame = track.fieldsPerFrame = 0xFFFFFFFE;
    track.umfType = 0;
    return track;
}

GxfTest::Track TimecodeTrack()
{
    GxfTest::Track track;
    track.mediaType = GxfTest::kTimecode525;
    track.number = 9;
    track.name = "ES.T0";
    track.auxiliary = std::string(8, '\0');
    track.umfType = 0;
    return track;
}
