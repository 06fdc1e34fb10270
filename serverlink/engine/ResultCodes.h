#pragma once
// Serverlink's own result codes: facility 4, code part 0xF000 and above.
// Every stage passes a code of this table on unchanged and turns any other
// failure of its callees into its own code. 0x8004F005, 0x8004F014 and
// 0x8004F020 are never produced.

#include "platform/base/WinError.h"

// The output already exists complete (its time equals the source's); nothing copied.
constexpr HRESULT SL_S_OUTPUT_COMPLETE = MakeHResult(0x0004F001);
// Aborted or skipped by the user (worker); the parser's abort flag; the ping is not open.
constexpr HRESULT SL_E_ABORTED = MakeHResult(0x8004F000);
// Unknown host (ping); the GXF processor holds no co-processor.
constexpr HRESULT SL_E_NO_HOST_OR_COPROCESSOR = MakeHResult(0x8004F001);
// No echo reply (ping); a bad leading packet or an unknown failure while the parser opens.
constexpr HRESULT SL_E_NO_REPLY_OR_BAD_LEADER = MakeHResult(0x8004F002);
// No ICMP handle (ping); a stream error reading the leading packets.
constexpr HRESULT SL_E_NO_ICMP_OR_LEADER_READ = MakeHResult(0x8004F003);
// A stream error during the tail scan.
constexpr HRESULT SL_E_TAIL_SCAN = MakeHResult(0x8004F004);
// A stream error reading a media packet.
constexpr HRESULT SL_E_MEDIA_PACKET_READ = MakeHResult(0x8004F006);
// A media packet shorter than 32 bytes.
constexpr HRESULT SL_E_MEDIA_PACKET_SHORT = MakeHResult(0x8004F007);
// UMF data without its first packet or cut short; the MXF writer refused to begin.
constexpr HRESULT SL_E_UMF_OR_EXPORT_BEGIN = MakeHResult(0x8004F008);
// A stream error collecting UMF data.
constexpr HRESULT SL_E_UMF_READ = MakeHResult(0x8004F009);
// The movie XML does not load (kept inside the parser).
constexpr HRESULT SL_E_MOVIE_XML_LOAD = MakeHResult(0x8004F00A);
// Any other movie XML error (kept inside the parser).
constexpr HRESULT SL_E_MOVIE_XML = MakeHResult(0x8004F00B);
// No free packet (parser) or unit (processor) within the wait.
constexpr HRESULT SL_E_NO_FREE_BUFFER = MakeHResult(0x8004F00C);
// The map of a growing clip failed again with a code not in this table.
constexpr HRESULT SL_E_GROWING_MAP = MakeHResult(0x8004F00D);
// A stream error looking for the next packet.
constexpr HRESULT SL_E_NEXT_PACKET = MakeHResult(0x8004F00E);
// No co-processor for the video track type; a video type the MXF writer does not take.
constexpr HRESULT SL_E_VIDEO_TYPE = MakeHResult(0x8004F00F);
// Building the unit pool raised an HRESULT; the DV read-ahead failed.
constexpr HRESULT SL_E_UNIT_POOL = MakeHResult(0x8004F010);
// Another exception building the unit pool or opening the DV co-processor.
constexpr HRESULT SL_E_UNIT_POOL_EXCEPTION = MakeHResult(0x8004F011);
// The packet source failed with a code not in this table.
constexpr HRESULT SL_E_PACKET_SOURCE = MakeHResult(0x8004F012);
// A packet handler failed; reading the source position raised an exception.
constexpr HRESULT SL_E_PACKET_HANDLER = MakeHResult(0x8004F013);
// A predicted picture in a clip that is to become AVI.
constexpr HRESULT SL_E_PREDICTED_PICTURE = MakeHResult(0x8004F015);
// PCM audio of a sample width other than 16 or 24 bits.
constexpr HRESULT SL_E_PCM_WIDTH = MakeHResult(0x8004F016);
// AC-3 or compressed audio.
constexpr HRESULT SL_E_COMPRESSED_AUDIO = MakeHResult(0x8004F017);
// The check of a video packet failed with a code not in this table.
constexpr HRESULT SL_E_VIDEO_CHECK = MakeHResult(0x8004F018);
// Another exception while the MPEG co-processor opens.
constexpr HRESULT SL_E_MPEG_OPEN = MakeHResult(0x8004F019);
// An unexpected failure during a conversion, or the output's time could not be set.
constexpr HRESULT SL_E_CONVERSION = MakeHResult(0x8004F01A);
// The clip has no video track.
constexpr HRESULT SL_E_NO_VIDEO = MakeHResult(0x8004F01B);
// The output folder could not be made (worker); the writer library's own error.
constexpr HRESULT SL_E_OUTPUT_FOLDER_OR_WRITER = MakeHResult(0x8004F01C);
// Under 128 MiB free on the output volume, or the AVI writer's disk-full error.
constexpr HRESULT SL_E_DISK_FULL = MakeHResult(0x8004F01D);
// The server could not be connected.
constexpr HRESULT SL_E_CONNECT = MakeHResult(0x8004F01E);
// An existing output could not be opened within six tries, or its time not read.
constexpr HRESULT SL_E_OUTPUT_BUSY = MakeHResult(0x8004F01F);
// The MXF writer library is missing or lacks an entry.
constexpr HRESULT SL_E_MXF_LIBRARY = MakeHResult(0x8004F021);
// The source is neither GXF nor MXF, or shorter than 16 bytes.
constexpr HRESULT SL_E_UNKNOWN_SOURCE = MakeHResult(0x8004F022);
// Reading the first 16 bytes of the source timed out.
constexpr HRESULT SL_E_SNIFF_TIMEOUT = MakeHResult(0x8004F023);
// The source ended short of what it declares: a clip still being written
// (no end-of-stream packet, or fewer frames than its map declares), or a
// server's transfer that stopped before the size the server gave. The
// output is not stamped, so the task converts the clip again.
constexpr HRESULT SL_E_SOURCE_INCOMPLETE = MakeHResult(0x8004F024);
// The server's data connection could not be made (its connection back was
// refused or never came) or was lost: not a missing folder or file.
constexpr HRESULT SL_E_DATA_CONNECTION = MakeHResult(0x8004F025);

// True for a code of this table.
constexpr bool IsServerlinkResult(HRESULT hr)
{
    const DWORD v = static_cast<DWORD>(hr);
    if (v == 0x0004F001)
        return true;
    return v >= 0x8004F000 && v <= 0x8004F025 && v != 0x8004F005 && v != 0x8004F014 && v != 0x8004F020;
}

// One of the codes above (facility 4, code part 0xF000 and above).
constexpr bool IsServerlinkCode(HRESULT hr) { return (static_cast<DWORD>(hr) & 0xFFFFF000u) == 0x8004F000u; }
