#pragma once
// What the parser's tests read back: a stream over a clip's bytes (one that
// cannot seek stands for a server's), the format objects' values, and
// what a test finds in a clip's bytes on its own.

#include "serverlink/engine/GxfParserLight.h"
#include "serverlink/engine/GxfProcessor.h"
#include "serverlink/engine/tests/GxfTestWriter.h"
#include "skinlib/VekCoreLoaders.h"

#include "platform/testing/TempDir.h"

#include <boost/shared_ptr.hpp>

#include <string>
#include <vector>

// A local file read as the server's are: forward only.
class CForwardOnlyStream : public CByteStream {
public:
    using CByteStream::CByteStream;
    BOOL CanSeek() const override { return FALSE; }
};

boost::shared_ptr<CByteStream> StreamOver(const CTempDir& folder, const std::string& bytes, bool seekable);

struct SeenVideo {
    DWORD fourCC { 0 };
    LONG width { 0 };
    LONG height { 0 };
    std::string rate;   // "30000/1001"
    std::string aspect; // "4:3"; "0:0" when never set
    LONG fieldOrder { 0 };
    LONG bits { 0 };
    DWORD timecode { 0 };
    LONGLONG frames { 0 };
};
SeenVideo SeenVideoOf(CGxfParserLight& parser);

struct SeenAudio {
    std::u16string name;
    LONG channels { 0 };
    LONG bits { 0 };
    DWORD rate { 0 };
};
SeenAudio SeenAudioOf(CGxfParserLight& parser);

// The parser of an opened processor, whose members are the material
// information; a test failure when it has none.
const CGxfParserLight& ParserOf(const CGxfProcessor& processor);

// An audio track of the map: no rate, lines or fields, named by its number.
GxfTest::Track AudioTrack(uint8_t type, uint8_t number);
// A 525-line time-code track of the map, number 9.
GxfTest::Track TimecodeTrack();

// Read from the bytes alone: the starts of the media packets in file
// order, and the lowest track number of an audio track of the first map.
std::vector<uint64_t> MediaPacketStarts(const std::string& bytes);
DWORD FirstAudioTrackOf(const std::string& bytes);
