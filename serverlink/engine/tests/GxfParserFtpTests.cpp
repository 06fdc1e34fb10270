// The GXF parser over a clip of the loopback FTP server: a clip still in
// the making opens without a length and takes the maps the recorder writes
// later through the pump; a stream of the server is never tail-scanned.

#include "serverlink/engine/FtpLib.h"
#include "serverlink/engine/GxfParserLight.h"
#include "serverlink/engine/tests/GxfParserTestSupport.h"

#include "platform/net/tests/FtpTestServer.h"
#include "platform/net/tests/NetNamespace.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

namespace {

using namespace GxfTest;

// Holds a loopback server, a clip on it and a logged-in session. The constructor cannot use
// ASSERT, so it leaves the outcome in its members: when the server does not run it returns early
// and hr stays E_FAIL. SERVE checks both before a test goes on.
struct CServedClip {
    explicit CServedClip(const std::string& bytes)
    {
        RegisterVekCoreModule();
        if (!server.Running())
            return;
        server.AddFile("PDR/default/clip.gxf", bytes);
        hr = session.Connect(u"127.0.0.1", Utf8ToText(server.User().c_str()), Utf8ToText(server.Password().c_str()),
            FALSE, 2500);
    }
    boost::shared_ptr<CByteStream> Stream()
    {
        // The raw pointer from OpenFile goes straight into a shared_ptr, which owns it from here;
        // a failed open is reported without ending the test.
        std::shared_ptr<CFtpLibInternetFile> file(session.OpenFile(u"PDR/default/clip.gxf"));
        EXPECT_TRUE(file);
        return boost::make_shared<CFtpByteStream>(file);
    }
    // Declared before the session and so destroyed after it: the session ends while its server
    // still exists.
    CFtpTestServer server;
    CFtpLibSession session;
    HRESULT hr { E_FAIL };
};

// Several statements, one of them the declaration of `name`, so it belongs at the top level of a
// test body, where ASSERT can return.
#define SERVE(name, bytes)              \
    SUITE_NEEDS_ICMP();                 \
    CServedClip name { bytes };         \
    ASSERT_TRUE(name.server.Running()); \
    ASSERT_EQ(name.hr, S_OK)

Track Video(uint8_t type)
{
    Track track;
    track.mediaType = type;
    track.name = "ES.M0";
    track.frameRateCode = type == kDv25_625 ? kRate25 : kRate2997;
    track.mpegAuxiliary = type == kMpeg2_525 ? "Ver 1\nnl16 30\n" : "";
    return track;
}

Track Audio(uint8_t number)
{
    Track track;
    track.mediaType = kPcm16;
    track.number = number;
    track.name = "ES.A" + std::to_string(number);
    track.frameRateCode = track.linesPerFrame = track.fieldsPerFrame = 0xFFFFFFFE;
    return track;
}

TEST(GxfParserFtp, GrowingClipOpensWithoutLengthAndTakesLaterMaps)
{
    CWriter writer;
    writer.tracks = { Video(kMpeg2_525), Audio(1) };
    writer.lastField = 40;
    writer.materialAttributes = 0x00800000; // in the making
    MediaPacket picture;
    picture.payload = std::string(3000, 'v');
    writer.packets = { picture, picture };
    writer.endOfStream = false;
    // The recorder writes the map again as the clip grows, here with a
    // second audio track.
    CWriter later = writer;
    // `later` was copied while one audio track was set, so the second goes into the new map alone.
    later.tracks.push_back(Audio(2));
    later.lastField = 80;
    std::string clip = writer.Build() + later.MapPacket();
    for (int i = 0; i < 3; ++i)
        clip += MediaPacketBytes(picture);
    clip += Packet(0xFB, {});
    SERVE(served, clip);

    CGxfParserLight parser;
    boost::shared_ptr<CByteStream> stream = served.Stream();
    ASSERT_EQ(parser.Open(stream), S_OK);
    EXPECT_EQ(parser.m_growing, 1);
    // A lastField of 40 would make 20 frames in a finished clip; here the count stays 0.
    EXPECT_EQ(SeenVideoOf(parser).frames, 0);
    EXPECT_EQ(SeenAudioOf(parser).channels, 1);

    std::vector<LONG> channels;
    CComPtr<IGxfMediaPacket> packet;
    // The channel count is read after each call. Two pictures stand before the second map and give
    // 1; the third call meets that map on its way to the next picture, so it and the two after it
    // give 2.
    while (parser.GetNextMediaPacket(&packet) == S_OK) {
        channels.push_back(SeenAudioOf(parser).channels);
        parser.ReturnMediaPacket(packet);
        packet.Release();
    }
    EXPECT_EQ(channels, (std::vector<LONG> { 1, 1, 2, 2, 2 }));
    EXPECT_EQ(parser.m_endSeen, 1);
    EXPECT_EQ(SeenVideoOf(parser).frames, 0) << "still no length while it grows";
}

TEST(GxfParserFtp, FinishedClipKeepsItsLeadingMap)
{
    CWriter writer;
    Track dv = Video(kDv25_625);
    dv.umfType = 5;
    dv.umfTypeSpecific = std::string("\x20", 1); // DVCAM
    writer.tracks = { dv, Audio(1) };
    writer.lastField = 6;
    MediaPacket frame;
    frame.mediaType = kDv25_625;
    frame.payload = std::string(1000, 'd');
    writer.packets = { frame };
    // The server's stream is not scanned at its end, so the format stays as the map set it before
    // the UMF set m_dvcam. The 6 fields make 3 frames.
    SERVE(served, writer.Build());

    CGxfParserLight parser;
    ASSERT_EQ(parser.Open(served.Stream()), S_OK);
    EXPECT_EQ(parser.m_growing, 0);
    EXPECT_EQ(parser.m_dvcam, 1);
    const SeenVideo video = SeenVideoOf(parser);
    EXPECT_EQ(video.fourCC, GxfFourCC("RJQA")) << "no map after the UMF: never the DVCAM code";
    EXPECT_EQ(video.frames, 3);
    CComPtr<IGxfMediaPacket> packet;
    ASSERT_EQ(parser.GetNextMediaPacket(&packet), S_OK);
    EXPECT_EQ(GxfMediaPacketOf(packet)->GetPayloadLength(), 1000u);
    parser.ReturnMediaPacket(packet);
    packet.Release();
    EXPECT_EQ(parser.GetNextMediaPacket(&packet), S_FALSE);
}

} // namespace
