/*
 * Interleaves one video stream with audio and sub-pictures into the fixed-size sectors of a DVD
 * video object, and fills in its navigation packs afterwards. Refill pulls from the caller's
 * callbacks, stamps every unit on a common 90 kHz timeline and queues it by stream. Write then
 * repeatedly picks the queue with the earliest decode time whose modelled decoder buffer has room,
 * and sends one pack from it. Each GOP becomes one VOBU, opened by a navigation pack holding only
 * headers. Finish derives the layout from the recorded VOBUs, so UpdateNavigation, which rewrites
 * those packs with real data, must follow Write.
 */
#include "makerlibs/calvex/CVobWriter.h"

#include "makerlibs/calvex/CAudioFrames.h"
#include "makerlibs/calvex/CByteWriter.h"
#include "makerlibs/calvex/CSubPictureUnit.h"
#include "makerlibs/calvex/CSystemStreamReader.h"
#include "makerlibs/calvex/CVideoPictures.h"
#include "makerlibs/flowkit/CPesSplitter.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <thread>

namespace {

// A sector of 2048 bytes is 16384 bits, and 16384 / 10080000 * 27000000 = 43885.7. Rounding up
// keeps the packs from running faster than the rate stated in their headers.
constexpr LONGLONG kPackTicks = 43886;      // one pack at 10.08 Mbit/s, in 27 MHz
// 25200 * 50 = 1260000 bytes per second, the same 10.08 Mbit/s that kPackTicks is derived from, so
// the two must change together.
constexpr DWORD kMuxRate = 25200;           // in 50 bytes/s
constexpr LONGLONG kStartDts = 36000;       // 90 kHz: room to deliver the first picture
constexpr size_t kVideoBuffer = 232 * 1024;
constexpr size_t kMpegAudioBuffer = 4 * 1024;
constexpr size_t kPrivateAudioBuffer = 16 * 1024;
constexpr size_t kSubPictureBuffer = 58 * 1024;
constexpr size_t kLookAheadGops = 2;
constexpr LONGLONG kAudioLead = 45000;      // 90 kHz read beyond the video or the clock
// On the program-stream path: the bytes of one stream held unread while
// the other is looked for; past them the other counts as missing for now.
constexpr size_t kSystemLookAheadBytes = 4u << 20;
constexpr DWORD kNoEntry = 0x3FFFFFFF;
constexpr DWORD kVideoFlag = 0x80000000;

// Navigation pack layout: the PCI data after its sub-stream byte, the DSI data likewise.
constexpr size_t kPci = 45;
// The offsets follow from the packets before them: 14 bytes of pack header, 24 of system header
// and a 7-byte PCI header give 45. Then 979 bytes of PCI data and a 7-byte DSI header give 1031,
// and the 1017 bytes of DSI data end exactly at 2048.
constexpr size_t kDsi = 1031;

// Search intervals in half seconds, as the forward table lists them.
constexpr DWORD kSearchSteps[19] = { 240, 120, 60, 20, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1 };

constexpr BYTE kSystemHeader[24] = { 0x00, 0x00, 0x01, 0xBB, 0x00, 0x12, 0x80, 0xC4, 0xE1, 0x04, 0xE1, 0xFF,
    0xB9, 0xE0, 0xE8, 0xB8, 0xC0, 0x20, 0xBD, 0xE0, 0x3A, 0xBF, 0xE0, 0x02 };

enum class CStreamKind { Video, MpegAudio, Ac3, Lpcm, SubPicture };

// One coded picture, audio frame or sub-picture unit waiting in a stream's queue. The type, gop
// and flag fields are set for video only.
struct CUnit {
    std::vector<BYTE> bytes;
    LONGLONG pts { 0 }; // 90 kHz
    LONGLONG dts { 0 };
    bool opensVobu { false };
    bool endsSequence { false }; // video: the bytes end with a sequence end code
    int type { 0 };
    // Index into CState::gops, from which WriteNavPack ties a VOBU to its times and its cell.
    size_t gop { 0 };
};

// One output stream: its identity in the packs, the units still to send and a model of how full
// the player's buffer for it is.
struct CMuxStream {
    CStreamKind kind { CStreamKind::Video };
    BYTE pesId { 0xE0 };
    BYTE subId { 0 };
    size_t bufferSize { kVideoBuffer };
    std::deque<CUnit> units;
    size_t offset { 0 };           // into the front unit
    // Bytes sent but not yet decoded, oldest first. The byte counts add up to `occupancy`, so both
    // must be changed together, as Drain and WritePack do.
    std::deque<std::pair<LONGLONG, size_t>> inBuffer; // removal time (90 kHz), bytes
    size_t occupancy { 0 };
    BYTE lpcmFormat { 0 };
    // The smallest run of LPCM bytes that may not be split between packs; QueueAudio replaces the
    // default with the framer's value.
    DWORD groupBytes { 4 };
    DWORD frameNumber { 0 };
    size_t index { 0 };            // among the streams of its kind
};

// Times in 27 MHz counted from the first picture shown, without base90. The end of one GOP is the
// start of the next.
struct CGop {
    LONGLONG start27 { 0 };
    LONGLONG end27 { 0 };
    DWORD cell { 0 };
};

// What is learned about a VOBU while its packs go out and is needed again when its navigation pack
// is filled.
struct CVobuRecord {
    DWORD sector { 0 };
    // Kept so that UpdateNavigation can rebuild the pack header with the clock the pack was first
    // written with.
    LONGLONG scr { 0 };
    size_t gop { 0 };
    // Absolute sectors in which the first reference pictures end, three at most; FillNavPack makes
    // them relative to the VOBU.
    std::vector<DWORD> referenceEnds;
    // By audio stream, the distance in sectors from the navigation pack to the first stamped pack,
    // or -1 while there is none.
    std::vector<LONG> audioSync;
    std::vector<LONG> subPictureSync;
    bool sequenceEnd { false };
};

DWORD Bcd(DWORD value) { return ((value / 10) << 4) | (value % 10); }

} // namespace

// Packs a duration as BCD hours, minutes, seconds and frames, with the frame rate in the top two
// bits of the last byte. For 93093 ticks without `pal`, 93093 / 3003 = 31 frames, which is 1
// second and 1 frame, so the result is 0x000001C1. Negative times count as zero.
DWORD DvdTime(LONGLONG ticks90, bool pal)
{
    if (ticks90 < 0)
        ticks90 = 0;
    // Counted seconds hold 30 whole frames although the real rate is 29.97, so this time falls
    // slightly behind the clock over a long cell.
    const LONGLONG fps = pal ? 25 : 30;
    const LONGLONG frameTicks = pal ? 3600 : 3003;
    const LONGLONG frames = ticks90 / frameTicks;
    const LONGLONG seconds = frames / fps;
    const DWORD frame = static_cast<DWORD>(frames % fps);
    // Bcd has room for two digits only, so hours stop at 99.
    const DWORD hours = static_cast<DWORD>(std::min<LONGLONG>(seconds / 3600, 99));
    return (Bcd(hours) << 24) | (Bcd(static_cast<DWORD>(seconds / 60 % 60)) << 16)
        | (Bcd(static_cast<DWORD>(seconds % 60)) << 8) | (pal ? 0x40u : 0xC0u) | Bcd(frame);
}

namespace {

// Length of one frame in 27 MHz ticks, exact for the eight MPEG-2 rate codes; code 4, for example,
// is 27000000 * 1001 / 30000 = 900900. For other codes the caller's 90 kHz frame length is scaled
// by 300, and when that is zero too, 29.97 frames per second is assumed.
LONGLONG FramePeriod27(const CVideoSequence& sequence, DWORD descriptionTicks)
{
    switch (sequence.frameRateCode) {
    case 1: return 1126125;
    case 2: return 1125000;
    case 3: return 1080000;
    case 4: return 900900;
    case 5: return 900000;
    case 6: return 540000;
    case 7: return 450450;
    case 8: return 450000;
    default: return descriptionTicks != 0 ? static_cast<LONGLONG>(descriptionTicks) * 300 : 900900;
    }
}

// Button-group display types: 4:3 normal, or the 16:9 wide, letterbox and pan-scan bits.
DWORD GroupDisplayType(BYTE mode)
{
    switch (mode) {
    case DVDV_DISPLAY_WIDE: return 4;
    case DVDV_DISPLAY_LETTERBOX: return 2;
    case DVDV_DISPLAY_PAN_SCAN: return 1;
    default: return 0;
    }
}

// The MPEG-2 pack header for a system clock value in 27 MHz.
void PutPackHeader(BYTE* at, LONGLONG scr)
{
    at[0] = 0x00;
    at[1] = 0x00;
    at[2] = 0x01;
    at[3] = 0xBA;
    WriteSystemClock(at, scr);
    // The rate is a 22-bit field followed by two marker bits, spread over three bytes: 25200
    // becomes 01 89 C3.
    at[10] = static_cast<BYTE>(kMuxRate >> 14);
    at[11] = static_cast<BYTE>(kMuxRate >> 6);
    // Reserved bits set and a stuffing length of zero, so the header is 14 bytes long, which the
    // pack layouts rely on.
    at[12] = static_cast<BYTE>(((kMuxRate & 0x3F) << 2) | 0x03);
    at[13] = 0xF8;
}

// A navigation pack's headers: the pack and system headers, then those of
// its PCI and DSI packets, whose data FillNavPack writes.
void PutNavPackHeaders(BYTE* sector, LONGLONG scr)
{
    PutPackHeader(sector, scr);
    std::memcpy(sector + 14, kSystemHeader, sizeof kSystemHeader);
    const BYTE pciHeader[7] = { 0x00, 0x00, 0x01, 0xBF, 0x03, 0xD4, 0x00 };
    const BYTE dsiHeader[7] = { 0x00, 0x00, 0x01, 0xBF, 0x03, 0xFA, 0x01 };
    // Both packet headers are placed backwards from their data, and their last byte is the
    // sub-stream number. The lengths 0x03D4 and 0x03FA are 980 and 1018, the data sizes plus that
    // byte.
    std::memcpy(sector + kPci - sizeof pciHeader, pciHeader, sizeof pciHeader);
    std::memcpy(sector + kDsi - sizeof dsiHeader, dsiHeader, sizeof dsiHeader);
}

} // namespace

// Everything one run of Write builds up and UpdateNavigation reads again. The model and the sector
// files are held by reference and must outlive the writer.
struct CVobWriter::CState {
    CVobModel& vob;
    CSectorFiles& files;
    CPictureProgress progress;

    // Inputs.
    CVideoSplitter splitter;
    CVideoSequence sequence;
    bool videoEnded { false };
    // Set only on the path with a separate video callback; Finish uses it to lengthen a single
    // still picture.
    LONGLONG videoEndPts { DVDV_NO_TIME };  // the times of the call that ended the stream
    // The picture that opened the next GOP. It had to be read to learn that the current GOP was
    // complete, and ReadGop starts from it the next time.
    std::optional<CVideoPicture> pendingPicture;
    std::vector<CVideoPicture> building;   // the GOP being read, while its video is late
    size_t pictureCount { 0 };
    std::unique_ptr<CSystemStreamReader> systemReader;
    bool systemEnded { false };

    struct CAudioInput {
        CAudioSource source;
        std::unique_ptr<CAudioFramer> framer;
        std::unique_ptr<CMpegToLpcm> converter;
        // Made only once the converter knows its sampling rate. From then on QueueAudio takes the
        // stream's format from it instead of from `framer`.
        std::unique_ptr<CAudioFramer> lpcmFramer; // after conversion
        bool ended { false };
        // `ended` means the source has no more bytes; `finished` means the framer has been flushed
        // as well, after which Refill no longer reads this input.
        bool finished { false };
        // The caller's 27 MHz time of the first record with data. Later records' times are not
        // used, since the sample count carries the timing on.
        LONGLONG firstGiven { DVDV_NO_TIME };
        LONGLONG samples { 0 };
        // Where the audio starts relative to the first picture shown; negative when it starts
        // earlier.
        LONGLONG offset27 { 0 };
        bool offsetKnown { false };
        LONGLONG lastPts { 0 };
        size_t stream { 0 };
    };
    std::vector<CAudioInput> audio;
    struct CSubPictureInput {
        CSubPictureSource source;
        bool ended { false };
        LONGLONG lastPts { 0 };
        size_t stream { 0 };
    };
    std::vector<CSubPictureInput> subPictures;

    // Timeline.
    bool originKnown { false };
    LONGLONG origin27 { 0 };               // the caller's time of the first picture shown
    LONGLONG period27 { 900900 };
    // The 27 MHz time at which the next GOP to be stamped begins, relative to the first picture.
    LONGLONG clock27 { 0 };
    // The 90 kHz output time of the first picture shown, added to every stamp. At 29.97 frames per
    // second it is 36000 + 3003 = 39003.
    LONGLONG base90 { 0 };
    std::vector<CGop> gops;
    size_t nextCellStart { 0 };
    DWORD cellCount { 0 };
    // StampGop raises this and Write lowers it when a VOBU opens, so Refill stops at
    // kLookAheadGops instead of reading the whole video.
    size_t queuedGops { 0 };               // GOPs queued and not yet begun
    LONGLONG videoHorizon { 0 };           // 90 kHz: the latest picture time read
    bool endCodeAdded { false };

    // Output.
    std::vector<CMuxStream> streams;
    // The 27 MHz system clock of the next pack. It goes up by kPackTicks with each pack and jumps
    // ahead when every waiting stream's buffer is full; it never goes back.
    LONGLONG scr { 0 };
    std::vector<CVobuRecord> vobus;
    LONGLONG picturesSent { 0 };
    std::array<BYTE, kSectorBytes> pack {};

    CState(CVobModel& v, CSectorFiles& f, CPictureProgress p) : vob(v), files(f), progress(std::move(p)) {}

    void Setup();
    bool VideoDone() const;
    bool InputsEnded() const;
    LONGLONG ReadHorizon() const;
    bool ReadVideoUnit();
    bool ReadSystemChunk();
    bool ReadSystemBytes();
    bool NextPicture(CVideoPicture& picture);
    bool ReadGop();
    void StampGop(std::vector<CVideoPicture>& gop);
    bool ReadAudioFrame(CAudioInput& input);
    void QueueAudio(CAudioInput& input, CAudioUnit& frame);
    bool ReadSubPicture(CSubPictureInput& input);
    bool Refill(bool beforeVideo = false);
    void Drain(CMuxStream& stream);
    void WriteNavPack();
    void WritePack(CMuxStream& stream);
    void Finish();
    void FillNavPack(size_t index, std::array<BYTE, kSectorBytes>& sector);
};

CVobWriter::CVobWriter(CVobModel& vob, CSectorFiles& files, CPictureProgress progress)
    : m_state(std::make_unique<CState>(vob, files, std::move(progress)))
{
}

// Defined here because the unique_ptr can delete CState only where that type is complete.
CVobWriter::~CVobWriter() = default;

// Creates the output streams and their inputs. It only appends to the lists, so it may run just
// once for each CState, and Write with it.
void CVobWriter::CState::Setup()
{
    CMuxStream video;
    streams.push_back(std::move(video));
    const auto addAudio = [this](const CAudioSource& source) {
        CAudioInput input;
        input.source = source;
        const DvdvAudioDescription& d = source.description;
        CAudioCoding coding = CAudioCoding::Mpeg;
        // An AC-3 or LPCM stream is recognised either by its declared type or by a private stream
        // number 0xBD with a sub-stream in 0x80 to 0x87 or 0xA0 to 0xA7. Everything else is taken
        // as MPEG audio.
        if (d.streamType == DVDV_AUDIO_AC3 || (d.streamId == 0xBD && (d.subStreamId & 0xF8) == 0x80))
            coding = CAudioCoding::Ac3;
        else if (d.streamType == DVDV_AUDIO_LPCM || (d.streamId == 0xBD && (d.subStreamId & 0xF8) == 0xA0))
            coding = CAudioCoding::Lpcm;
        input.framer = std::make_unique<CAudioFramer>(coding, d.samplingRate, d.channels, d.bitsPerSample);
        CMuxStream stream;
        const size_t number = audio.size();
        stream.index = number;
        if (coding == CAudioCoding::Mpeg && source.toLpcm)
            input.converter = std::make_unique<CMpegToLpcm>();
        // MPEG audio that will be converted is declared as LPCM from the start, because the packs
        // carry only the converted samples.
        if (coding == CAudioCoding::Lpcm || input.converter != nullptr) {
            stream.kind = CStreamKind::Lpcm;
            stream.pesId = 0xBD;
            // The stream number follows the order in which audio was added: the second track gets
            // 0xA1 as LPCM, 0x81 as AC-3 or 0xC1 as MPEG audio.
            stream.subId = static_cast<BYTE>(0xA0 + number);
            stream.bufferSize = kPrivateAudioBuffer;
        } else if (coding == CAudioCoding::Ac3) {
            stream.kind = CStreamKind::Ac3;
            stream.pesId = 0xBD;
            stream.subId = static_cast<BYTE>(0x80 + number);
            stream.bufferSize = kPrivateAudioBuffer;
        } else {
            stream.kind = CStreamKind::MpegAudio;
            stream.pesId = static_cast<BYTE>(0xC0 + number);
            stream.bufferSize = kMpegAudioBuffer;
        }
        input.stream = streams.size();
        streams.push_back(std::move(stream));
        audio.push_back(std::move(input));
    };
    if (vob.system) {
        // The audio inside the program stream has to be added first, since the reader's callback
        // and the system-stream methods find it as audio.front().
        if (vob.systemAudio)
            addAudio(*vob.systemAudio);
        const BYTE videoId = static_cast<BYTE>(vob.systemStream.description.streamId != 0
                ? vob.systemStream.description.streamId : 0xE0);
        const BYTE audioId = vob.systemAudio ? vob.systemAudio->description.streamId : 0;
        const BYTE audioSubId = vob.systemAudio ? vob.systemAudio->description.subStreamId : 0;
        systemReader = std::make_unique<CSystemStreamReader>(videoId, audioId, audioSubId,
            [this](const BYTE* data, size_t size) { splitter.Feed(data, size, DVDV_NO_TIME); },
            [this](const BYTE* data, size_t size) {
                // The input is looked up at each call rather than captured, because adding further
                // audio below may move the vector's elements.
                if (!audio.empty())
                    audio.front().framer->Feed(data, size);
            });
    }
    for (const CAudioSource& source : vob.audio)
        addAudio(source);
    for (const CSubPictureSource& source : vob.subPictures) {
        CMuxStream stream;
        stream.kind = CStreamKind::SubPicture;
        stream.pesId = 0xBD;
        stream.index = subPictures.size();
        stream.subId = static_cast<BYTE>(0x20 + subPictures.size());
        stream.bufferSize = kSubPictureBuffer;
        CSubPictureInput input;
        input.source = source;
        input.stream = streams.size();
        streams.push_back(std::move(stream));
        subPictures.push_back(std::move(input));
    }
    if (streams.size() > 1 + 8 + 32)
        throw CBuildStop { DVDV_E_INVALID_PARAMETER };
}

// Feeds the splitter with one more record. False means late or ended, and `videoEnded` tells the
// two apart; a callback that returns zero stops the whole build.
bool CVobWriter::CState::ReadVideoUnit()
{
    if (vob.system)
        return ReadSystemChunk();
    if (videoEnded)
        return false;
    DvdvReadRecord record;
    record.user = vob.video->user;
    if (!vob.video->callback(&record))
        throw CBuildStop { DVDV_S_READ_STOPPED };
    if (record.size == 0 || record.data == nullptr) {
        // An empty record with this flag means nothing for now, and without it the end of the
        // stream.
        if ((record.flags & DVDV_READ_LATER) != 0)
            return false;
        videoEnded = true;
        videoEndPts = record.pts;
        // Finish comes after `videoEnded` is set. NextPicture then looks at the splitter once
        // more, so a last picture released here is still taken.
        splitter.Finish();
        return false;
    }
    splitter.Feed(record.data, record.size, record.pts);
    return true;
}

// The video side's way into the program stream. ReadAudioFrame calls ReadSystemBytes directly and
// applies the matching limit to the video bytes held.
bool CVobWriter::CState::ReadSystemChunk()
{
    if (systemEnded)
        return false;
    // Audio held unread past the look-ahead: the video is missing for now.
    if (!audio.empty() && audio.front().framer->HeldBytes() > kSystemLookAheadBytes)
        return false;
    return ReadSystemBytes();
}

// One record of the program stream can bring both video and audio, whichever of them asked for it,
// so its end has to be passed on to both.
bool CVobWriter::CState::ReadSystemBytes()
{
    DvdvReadRecord record;
    record.user = vob.systemStream.user;
    if (!vob.systemStream.callback(&record))
        throw CBuildStop { DVDV_S_READ_STOPPED };
    if (record.size == 0 || record.data == nullptr) {
        if ((record.flags & DVDV_READ_LATER) != 0)
            return false;
        systemEnded = true;
        videoEnded = true;
        splitter.Finish();
        if (!audio.empty())
            audio.front().ended = true;
        return false;
    }
    if (!systemReader->Feed(record.data, record.size))
        throw CBuildStop { DVDV_E_STREAM };
    return true;
}

// Gives the next picture in coded order, reading as much as it takes. On false the caller must
// check `videoEnded` to tell the end from a late stream.
bool CVobWriter::CState::NextPicture(CVideoPicture& picture)
{
    for (;;) {
        if (splitter.HasPicture()) {
            picture = CVideoPicture();
            picture.bytes = splitter.TakePicture(picture.givenPts);
            if (!ParsePicture(picture, sequence))
                continue; // bytes without a picture header: nothing to show
            return true;
        }
        if (videoEnded)
            return false;
        // When this very read ended the stream, the loop runs again, since the splitter may now
        // hold a final picture.
        if (!ReadVideoUnit() && !videoEnded)
            return false; // nothing for now
    }
}

// False with no GOP queued, when the stream has ended or its next pictures
// are late; the pictures read so far wait in `building`.
bool CVobWriter::CState::ReadGop()
{
    // Pictures left here by an earlier call that ran out of data are continued. Only a fresh GOP
    // takes the pending picture or reads a first one.
    if (building.empty()) {
        if (pendingPicture) {
            building.push_back(std::move(*pendingPicture));
            pendingPicture.reset();
        } else {
            CVideoPicture first;
            if (!NextPicture(first))
                return false;
            building.push_back(std::move(first));
        }
    }
    for (;;) {
        CVideoPicture picture;
        if (!NextPicture(picture)) {
            // At the end of the stream there is no next opener to close the GOP, so what has been
            // collected is stamped as the last one.
            if (!videoEnded)
                return false;
            break;
        }
        if (picture.opensGop) {
            pendingPicture = std::move(picture);
            break;
        }
        building.push_back(std::move(picture));
    }
    StampGop(building);
    building.clear();
    return true;
}

// Gives the pictures of one complete GOP their display and decode times, assigns the GOP to a cell
// and queues the pictures in coded order. The first GOP also fixes the frame rate, the origin and
// base90 for the whole timeline.
void CVobWriter::CState::StampGop(std::vector<CVideoPicture>& gop)
{
    if (gops.empty()) {
        if (!sequence.valid)
            throw CBuildStop { DVDV_E_STREAM };
        period27 = FramePeriod27(sequence, vob.system ? vob.systemStream.description.frameTicks
                                                      : vob.video->description.frameTicks);
        // 1080000 ticks is exactly 25 frames per second; every other rate is laid out as NTSC.
        vob.layout.pal = period27 == 1080000;
        base90 = kStartDts + period27 / 300;
        // The minimum works only because DVDV_NO_TIME compares greater than any real time; Write
        // relies on the same for `wake`.
        LONGLONG earliest = DVDV_NO_TIME;
        // The first picture in coded order need not be the first one shown, so the origin is the
        // smallest time given anywhere in the GOP.
        for (const CVideoPicture& picture : gop) {
            if (picture.givenPts != DVDV_NO_TIME)
                earliest = std::min(earliest, picture.givenPts);
        }
        originKnown = earliest != DVDV_NO_TIME;
        origin27 = originKnown ? earliest : 0;
    }
    // Every VOBU opens with a sequence header.
    if (!gop.front().hasSequenceHeader && !sequence.header.empty())
        gop.front().bytes.insert(gop.front().bytes.begin(), sequence.header.begin(), sequence.header.end());

    std::vector<size_t> order(gop.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Display order follows the temporal references; pictures with equal ones keep their coded
    // order.
    std::stable_sort(order.begin(), order.end(),
        [&gop](size_t a, size_t b) { return gop[a].temporalReference < gop[b].temporalReference; });
    const LONGLONG field27 = period27 / 2;
    CGop record;
    record.start27 = clock27;
    LONGLONG t = clock27;
    std::vector<LONGLONG> shown(gop.size());
    for (size_t index : order) {
        shown[index] = base90 + t / 300;
        // A picture lasts as many fields as it is shown for. Three fields at 29.97 frames per
        // second advance the time by 3 * 450450 = 1351350 ticks.
        t += gop[index].fields * field27;
    }
    record.end27 = t;
    clock27 = t;

    // Cells begin at the GOP nearest their start time.
    const LONGLONG middle = (record.start27 + record.end27) / 2;
    // The first GOP always opens cell 0, and any start times before its middle are used up by it
    // without adding a cell.
    if (gops.empty()) {
        cellCount = 1;
        while (nextCellStart < vob.cellStarts.size() && vob.cellStarts[nextCellStart] < middle)
            ++nextCellStart;
    } else if (nextCellStart < vob.cellStarts.size() && vob.cellStarts[nextCellStart] < middle) {
        // A GOP opens at most one cell. For a GOP from 0 to 13513500 the middle is 6756750, so a
        // start at 6000000 falls to it and one at 7000000 waits for the next. Several starts
        // before the same middle merge, so there can be fewer cells than start times.
        ++cellCount;
        while (nextCellStart < vob.cellStarts.size() && vob.cellStarts[nextCellStart] < middle)
            ++nextCellStart;
    }
    record.cell = cellCount - 1;

    // The decode times are the display times in rising order, moved back by one frame. With coded
    // pictures shown as frames 2, 0 and 1 at 3003 ticks each from 39003, the first gets PTS 45009
    // and DTS 36000, the second 39003 for both. Decoding thus never falls after display, and equal
    // times let WritePack leave out the DTS.
    std::vector<LONGLONG> sorted = shown;
    std::sort(sorted.begin(), sorted.end());
    const LONGLONG delay90 = period27 / 300;
    const size_t gopIndex = gops.size();
    gops.push_back(record);
    for (size_t i = 0; i < gop.size(); ++i) {
        CUnit unit;
        unit.bytes = std::move(gop[i].bytes);
        unit.pts = shown[i];
        unit.dts = sorted[i] - delay90;
        unit.type = gop[i].type;
        // Only the first picture opens a VOBU, which is what makes GOPs and VOBUs correspond one
        // to one.
        unit.opensVobu = i == 0;
        unit.endsSequence = gop[i].endsSequence;
        unit.gop = gopIndex;
        // Coded order is not display order, so the horizon takes the maximum rather than the last
        // picture's time.
        videoHorizon = std::max(videoHorizon, unit.pts);
        streams[0].units.push_back(std::move(unit));
        ++pictureCount;
    }
    ++queuedGops;
}

// Reads until at least one output unit has gone through QueueAudio. False means the source is late
// or finished. Frames already in the framer are taken first, so the callback is asked only when
// they run out.
bool CVobWriter::CState::ReadAudioFrame(CAudioInput& input)
{
    CAudioFramer& framer = *input.framer;
    CAudioUnit frame;
    for (;;) {
        if (framer.Take(frame)) {
            if (input.converter == nullptr) {
                QueueAudio(input, frame);
                return true;
            }
            std::vector<BYTE> pcm;
            if (!input.converter->Decode(frame, pcm))
                throw CBuildStop { DVDV_E_STREAM };
            if (input.lpcmFramer == nullptr && input.converter->SamplingRate() != 0) {
                const DWORD rate = input.converter->SamplingRate();
                // Converted samples are written as DVD LPCM, which allows only 48 and 96 kHz, and
                // nothing here resamples.
                if (rate != 48000 && rate != 96000)
                    throw CBuildStop { DVDV_E_STREAM };
                input.lpcmFramer = std::make_unique<CAudioFramer>(CAudioCoding::Lpcm, rate,
                    input.converter->Channels(), 16);
            }
            if (input.lpcmFramer == nullptr)
                continue;
            input.lpcmFramer->Feed(pcm.data(), pcm.size());
            CAudioUnit block;
            bool any = false;
            // Converted frames and LPCM blocks differ in length, so one decoded frame may complete
            // no block, one or several. With none, the loop goes on to the next frame.
            while (input.lpcmFramer->Take(block)) {
                QueueAudio(input, block);
                any = true;
            }
            if (any)
                return true;
            continue;
        }
        // The first pass after the end flushes the framer and loops so that what it still holds
        // can be taken; the next pass finds `finished` set and returns false.
        if (input.ended) {
            if (input.finished)
                return false;
            input.finished = true;
            framer.Finish();
            if (input.lpcmFramer != nullptr) {
                // The conversion's last partial block follows the frames still held.
                while (framer.Take(frame)) {
                    std::vector<BYTE> pcm;
                    input.converter->Decode(frame, pcm);
                    input.lpcmFramer->Feed(pcm.data(), pcm.size());
                }
                input.lpcmFramer->Finish();
                CAudioUnit block;
                bool any = false;
                while (input.lpcmFramer->Take(block)) {
                    QueueAudio(input, block);
                    any = true;
                }
                return any;
            }
            continue;
        }
        if (vob.system) {
            // Video held unread past the look-ahead: the audio is missing for now.
            if (systemEnded || splitter.HeldBytes() > kSystemLookAheadBytes || !ReadSystemBytes())
                return false;
            continue;
        }
        DvdvReadRecord record;
        record.user = input.source.user;
        if (!input.source.callback(&record))
            throw CBuildStop { DVDV_S_READ_STOPPED };
        if (record.size == 0 || record.data == nullptr) {
            if ((record.flags & DVDV_READ_LATER) != 0)
                return false;
            input.ended = true;
            continue;
        }
        if (input.firstGiven == DVDV_NO_TIME)
            input.firstGiven = record.pts;
        framer.Feed(record.data, record.size);
    }
}

// Stamps a unit by the number of samples before it and queues it. For converted audio the format
// is that of the LPCM framer, since `input.framer` describes the MPEG source.
void CVobWriter::CState::QueueAudio(CAudioInput& input, CAudioUnit& frame)
{
    CMuxStream& stream = streams[input.stream];
    const CAudioFramer& format = input.lpcmFramer != nullptr ? *input.lpcmFramer : *input.framer;
    const LONGLONG rate = format.SamplingRate();
    if (!input.offsetKnown) {
        input.offsetKnown = true;
        if (originKnown && input.firstGiven != DVDV_NO_TIME)
            input.offset27 = input.firstGiven - origin27;
        if (stream.kind == CStreamKind::Lpcm) {
            stream.groupBytes = format.GroupBytes();
            const DWORD channels = format.Channels();
            // The maximum guards the division against a channel count of zero. Four group bytes
            // for two channels at 48 kHz give two bytes a sample and a format byte of 0x01.
            const DWORD sampleBytes = stream.groupBytes / std::max<DWORD>(1, channels);
            const BYTE quantisation = sampleBytes == 3 ? 0x80 : 0x00;
            stream.lpcmFormat = static_cast<BYTE>(quantisation | (rate == 96000 ? 0x10 : 0x00) | ((channels - 1) & 0x07));
        }
    }
    // Computed from the total sample count each time, so rounding errors do not add up. After one
    // frame of 1536 samples at 48 kHz it is 864000 ticks, or 2880 in 90 kHz.
    const LONGLONG t27 = input.offset27 + input.samples * 27000000 / rate;
    // Counted before the test below, so that units dropped for lying before the first picture
    // still move the time on.
    input.samples += frame.samples;
    if (t27 < 0)
        return; // before the first picture
    CUnit unit;
    unit.bytes = std::move(frame.bytes);
    unit.pts = base90 + t27 / 300;
    unit.dts = unit.pts;
    input.lastPts = unit.pts;
    stream.units.push_back(std::move(unit));
}

// Reads one image, encodes it and queues it as a single unit. A source that is exhausted, or
// answers with an empty record, gives false and is not asked again.
bool CVobWriter::CState::ReadSubPicture(CSubPictureInput& input)
{
    if (input.ended)
        return false;
    DvdvSubPictureReadRecord record;
    record.user = input.source.user;
    if (!input.source.callback(&record))
        throw CBuildStop { DVDV_S_READ_STOPPED };
    if (record.size == 0 || record.data == nullptr) {
        input.ended = true;
        return false;
    }
    // Only two-bit images are encoded, and the record must really hold all the lines it claims
    // before the encoder reads them.
    if (record.bitsPerPixel != 2 || record.lines == 0 || record.width == 0
        || static_cast<size_t>(record.bytesPerLine) * record.lines > record.size)
        throw CBuildStop { DVDV_E_STREAM };
    CSubPictureImage image;
    image.pixels = record.data;
    image.width = record.width;
    image.lines = record.lines;
    image.bytesPerLine = record.bytesPerLine;
    image.colour = record.colour;
    image.contrast = record.contrast;
    // Menu sub-pictures carry the button graphics, so they are marked to show even when the viewer
    // has sub-pictures switched off.
    image.forced = vob.inMenu;
    CUnit unit;
    unit.bytes = EncodeSubPictureUnit(image);
    if (unit.bytes.empty())
        throw CBuildStop { DVDV_E_STREAM };
    if (unit.bytes.size() > kMaxSubPictureUnit)
        throw CBuildStop { DVDV_E_TOO_LARGE };
    const LONGLONG t27 = record.pts - (originKnown ? origin27 : 0);
    // An image timed before the first picture is moved to it, where audio that early is dropped.
    unit.pts = base90 + std::max<LONGLONG>(0, t27) / 300;
    unit.dts = unit.pts;
    input.lastPts = unit.pts;
    streams[input.stream].units.push_back(std::move(unit));
    return true;
}

// True once every picture has been turned into a queued unit, sent or not. The pending picture and
// a half-read GOP count as unfinished, so neither is lost at the end.
bool CVobWriter::CState::VideoDone() const
{
    return videoEnded && !pendingPicture && building.empty() && !splitter.HasPicture();
}

bool CVobWriter::CState::InputsEnded() const
{
    return VideoDone() && std::all_of(audio.begin(), audio.end(), [](const CAudioInput& a) { return a.finished; })
        && std::all_of(subPictures.begin(), subPictures.end(), [](const CSubPictureInput& s) { return s.ended; });
}

// Audio and sub-pictures are read up to the later of the video read and
// the clock of the packs written: once the video has ended or is late,
// they follow the packs and are not read to their end.
LONGLONG CVobWriter::CState::ReadHorizon() const { return std::max(videoHorizon, scr / 300); }

// Reads what the look-ahead allows; before the first GOP (`beforeVideo`)
// audio and sub-pictures are read on while the video is late. True when
// anything was read.
bool CVobWriter::CState::Refill(bool beforeVideo)
{
    bool read = false;
    while (queuedGops < kLookAheadGops && !VideoDone()) {
        if (!ReadGop())
            break;
        read = true;
    }
    const bool videoDone = VideoDone();
    if (videoDone && !endCodeAdded && !streams[0].units.empty()) {
        // The last picture closes the sequence, as players expect of a still.
        CUnit& last = streams[0].units.back();
        // A picture that already closes the sequence itself gets no second end code.
        if (!last.endsSequence) {
            const BYTE endCode[4] = { 0x00, 0x00, 0x01, 0xB7 };
            last.bytes.insert(last.bytes.end(), endCode, endCode + 4);
            last.endsSequence = true;
        }
        endCodeAdded = true;
    }
    const LONGLONG horizon = ReadHorizon();
    // A stream with nothing queued reads on, so that the packs never wait
    // for a stream beyond the horizon.
    for (CAudioInput& input : audio) {
        // A live reference to the queue, so the loop sees what ReadAudioFrame adds. It stays valid
        // because `streams` does not grow after Setup.
        const std::deque<CUnit>& queued = streams[input.stream].units;
        // Audio is read half a second past the horizon, so a late answer from a source does not at
        // once leave its queue empty.
        while (!input.finished && (beforeVideo || queued.empty() || input.lastPts < horizon + kAudioLead)) {
            if (!ReadAudioFrame(input))
                break;
            read = true;
            if (beforeVideo)
                break;
        }
    }
    for (CSubPictureInput& input : subPictures) {
        const std::deque<CUnit>& queued = streams[input.stream].units;
        while (!input.ended && (beforeVideo || queued.empty() || input.lastPts <= horizon)) {
            if (!ReadSubPicture(input))
                break;
            read = true;
            if (beforeVideo)
                break;
        }
    }
    return read;
}

namespace {

// Nothing could be read and nothing is queued, but a stream has not ended:
// every callback answered "later". Give the producers a moment.
void WaitForLateStreams() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

} // namespace

// Moves the buffer model up to the present clock by removing what has been decoded by now. Entries
// are in 90 kHz and the clock in 27 MHz, hence the factor of 300. Write calls it before judging
// whether another pack fits.
void CVobWriter::CState::Drain(CMuxStream& stream)
{
    while (!stream.inBuffer.empty() && stream.inBuffer.front().first * 300 <= scr) {
        stream.occupancy -= stream.inBuffer.front().second;
        stream.inBuffer.pop_front();
    }
}

// Reserves the sector that opens a VOBU. Its data depends on VOBUs not yet written, so only the
// headers go out now. The picture at the front of the video queue must be the one that opens the
// VOBU.
void CVobWriter::CState::WriteNavPack()
{
    const CUnit& opener = streams[0].units.front();
    CVobuRecord record;
    record.scr = scr;
    record.gop = opener.gop;
    record.audioSync.assign(audio.size(), -1);
    record.subPictureSync.assign(subPictures.size(), -1);
    pack.fill(0);
    PutNavPackHeaders(pack.data(), scr);
    record.sector = files.Append(pack.data());
    // The navigation pack takes its share of the mux rate like any other, so the clock moves on
    // here too.
    scr += kPackTicks;
    vobus.push_back(std::move(record));
    progress(picturesSent);
}

// Sends one pack from the front of a queue. It works out how many bytes fit beside the headers,
// writes them, records what the navigation data will need and takes them off the queue. A VOBU
// must already be open.
void CVobWriter::CState::WritePack(CMuxStream& stream)
{
    const bool privateStream = stream.pesId == 0xBD;
    size_t subHeader = 0;
    // The bytes ahead of the payload in a private packet, which must match what is written below:
    // the sub-stream number alone, with a unit count and a two-byte pointer for audio, and three
    // more format bytes for LPCM.
    if (privateStream)
        subHeader = stream.kind == CStreamKind::Lpcm ? 7 : (stream.kind == CStreamKind::Ac3 ? 4 : 1);
    const bool video = stream.kind == CStreamKind::Video;

    // Where units begin within the bytes still to send.
    const CUnit& front = stream.units.front();
    const bool startsHere = stream.offset == 0;
    const size_t firstStart = startsHere ? 0 : front.bytes.size() - stream.offset;
    const bool startExists = startsHere || stream.units.size() > 1;
    // A time stamp belongs to the first unit that begins in the packet, which is the second in the
    // queue when the front one has been partly sent.
    const CUnit& stamped = startsHere ? front : (stream.units.size() > 1 ? stream.units[1] : front);
    const bool withDts = video && stamped.dts != stamped.pts;
    const size_t stampBytes = withDts ? 10 : 5;
    const size_t fixed = 14 + 9 + subHeader;
    const size_t capacityStamped = kSectorBytes - fixed - stampBytes;
    const size_t capacityPlain = kSectorBytes - fixed;
    // A stamp uses up room, so a unit may begin within the plain capacity but beyond the stamped
    // one. For video with both stamps these are 2025 and 2015 bytes.
    bool stamp = startExists && firstStart < capacityStamped;
    size_t capacity = stamp ? capacityStamped : capacityPlain;
    // With a start at byte 2018, for example, only 2018 bytes are sent now and the 7 left over are
    // stuffed, so the next unit does not begin in a pack without its stamp.
    if (!stamp && startExists && firstStart < capacityPlain)
        capacity = firstStart; // the next unit starts in the next pack, stamped

    // Bytes to send: video and sub-pictures stop at the end of a VOBU or a
    // unit; audio runs on over frame ends.
    size_t payload = 0;
    std::vector<std::pair<size_t, size_t>> pieces; // unit index, bytes
    size_t unitsStarting = 0;
    {
        size_t index = 0;
        size_t offset = stream.offset;
        while (payload < capacity && index < stream.units.size()) {
            const CUnit& unit = stream.units[index];
            // A new VOBU needs its navigation pack first, so its opening picture may not share a
            // pack with the end of the previous VOBU.
            if (index > 0 && (stream.kind == CStreamKind::SubPicture || (video && unit.opensVobu)))
                break;
            if (offset == 0)
                ++unitsStarting;
            const size_t take = std::min(capacity - payload, unit.bytes.size() - offset);
            pieces.emplace_back(index, take);
            payload += take;
            offset += take;
            if (offset < unit.bytes.size())
                break;
            ++index;
            offset = 0;
        }
    }
    // LPCM goes out in whole sample groups, so the surplus is taken off the end again and stays
    // queued. Of 2013 bytes with groups of 4, 2012 are sent.
    if (stream.kind == CStreamKind::Lpcm && payload > stream.groupBytes) {
        const size_t aligned = payload / stream.groupBytes * stream.groupBytes;
        size_t cut = payload - aligned;
        while (cut > 0) {
            auto& last = pieces.back();
            const size_t drop = std::min(cut, last.second);
            last.second -= drop;
            cut -= drop;
            payload -= drop;
            if (last.second == 0) {
                // A piece trimmed to nothing no longer counts as a start. One from the front unit
                // had counted only if nothing of that unit was sent before.
                const bool began = last.first == 0 ? stream.offset == 0 : true;
                if (began)
                    --unitsStarting;
                pieces.pop_back();
            }
        }
    }
    // No unit began after all, for instance because the next one opens a VOBU, so the stamp goes
    // and its bytes become room to fill.
    if (unitsStarting == 0)
        stamp = false;
    const size_t headerStamp = stamp ? stampBytes : 0;
    const size_t room = kSectorBytes - 14 - 9 - subHeader - headerStamp;
    size_t stuffing = 0;
    size_t padding = 0;
    if (payload < room) {
        const size_t left = room - payload;
        // A padding packet needs six bytes for its own start code and length, so a small gap is
        // filled with stuffing inside the packet header and only a larger one gets a packet of its
        // own.
        if (left <= 7)
            stuffing = left;
        else
            padding = left;
    }

    pack.fill(0);
    PutPackHeader(pack.data(), scr);
    BYTE* p = pack.data() + 14;
    // Counts everything after the length field itself. A full video pack with both stamps has 3 +
    // 10 + 2015 = 2028, and with the 14 and 6 bytes before it comes to 2048.
    const size_t pesLength = 3 + headerStamp + stuffing + subHeader + payload;
    p[0] = 0x00; p[1] = 0x00; p[2] = 0x01; p[3] = stream.pesId;
    p[4] = static_cast<BYTE>(pesLength >> 8);
    p[5] = static_cast<BYTE>(pesLength);
    p[6] = 0x81;
    p[7] = stamp ? (withDts ? 0xC0 : 0x80) : 0x00;
    p[8] = static_cast<BYTE>(headerStamp + stuffing);
    size_t at = 9;
    if (stamp) {
        WriteTimeStamp(p + at, withDts ? 3 : 2, stamped.pts);
        at += 5;
        if (withDts) {
            WriteTimeStamp(p + at, 1, stamped.dts);
            at += 5;
        }
    }
    std::memset(p + at, 0xFF, stuffing);
    at += stuffing;
    if (privateStream) {
        p[at++] = stream.subId;
        if (stream.kind == CStreamKind::Ac3 || stream.kind == CStreamKind::Lpcm) {
            // The pointer counts from its own last byte, so a unit at the very start of the
            // payload gives 1 for AC-3, and 4 for LPCM because of the three format bytes between.
            // Zero means that no unit begins here.
            const size_t pointer = unitsStarting == 0 ? 0 : firstStart + 1 + (stream.kind == CStreamKind::Lpcm ? 3 : 0);
            p[at++] = static_cast<BYTE>(unitsStarting);
            p[at++] = static_cast<BYTE>(pointer >> 8);
            p[at++] = static_cast<BYTE>(pointer);
            if (stream.kind == CStreamKind::Lpcm) {
                p[at++] = static_cast<BYTE>(stream.frameNumber & 0x1F);
                p[at++] = stream.lpcmFormat;
                p[at++] = 0x80;
            }
        }
    }
    // The payload, with the buffer model told what arrives.
    const DWORD sectorNumber = files.Count();
    CVobuRecord& vobu = vobus.back();
    for (const auto& [index, bytes] : pieces) {
        CUnit& unit = stream.units[index];
        const size_t offset = index == 0 ? stream.offset : 0;
        std::memcpy(p + at, unit.bytes.data() + offset, bytes);
        at += bytes;
        stream.occupancy += bytes;
        // The rest of a unit joins the entry its beginning made, so both leave the buffer
        // together. A new entry is needed if Drain has already removed that one.
        if (stream.inBuffer.empty() || offset == 0)
            stream.inBuffer.emplace_back(unit.dts, bytes);
        else
            stream.inBuffer.back().second += bytes;
        if (video && offset + bytes == unit.bytes.size()) {
            if ((unit.type == 1 || unit.type == 2) && vobu.referenceEnds.size() < 3)
                vobu.referenceEnds.push_back(sectorNumber);
            if (unit.bytes.size() >= 4 && unit.bytes[unit.bytes.size() - 1] == 0xB7
                && unit.bytes[unit.bytes.size() - 2] == 0x01)
                vobu.sequenceEnd = true;
        }
    }
    if (padding > 0)
        WritePaddingPacket(p + at, padding);
    // Only the first stamped pack of each stream in the VOBU is noted, as its distance from the
    // navigation pack.
    if (stamp) {
        if (stream.kind == CStreamKind::MpegAudio || stream.kind == CStreamKind::Ac3 || stream.kind == CStreamKind::Lpcm) {
            LONG& sync = vobu.audioSync[stream.index];
            if (sync < 0)
                sync = static_cast<LONG>(sectorNumber - vobu.sector);
        } else if (stream.kind == CStreamKind::SubPicture) {
            LONG& sync = vobu.subPictureSync[stream.index];
            if (sync < 0)
                sync = static_cast<LONG>(sectorNumber - vobu.sector);
        }
    }
    files.Append(pack.data());
    scr += kPackTicks;

    // Units sent whole leave the queue.
    size_t sent = payload;
    // `front` and `stamped` refer into this queue and must not be used once units are popped here.
    while (sent > 0) {
        CUnit& unit = stream.units.front();
        const size_t left = unit.bytes.size() - stream.offset;
        if (sent < left) {
            stream.offset += sent;
            break;
        }
        sent -= left;
        if (video) {
            ++picturesSent;
        }
        stream.units.pop_front();
        stream.offset = 0;
    }
    if (stream.kind == CStreamKind::Lpcm)
        stream.frameNumber += static_cast<DWORD>(unitsStarting);
}

// Runs the whole multiplex. It may be called only once on a writer, since the state is built up
// and never cleared.
void CVobWriter::Write()
{
    CState& s = *m_state;
    s.vob.layout = CVobLayout();
    s.Setup();
    // The first VOBU opens with video: what comes before it waits in the queues.
    while (s.gops.empty() && !s.VideoDone()) {
        if (!s.Refill(true) && s.gops.empty())
            WaitForLateStreams();
    }
    if (s.gops.empty())
        throw CBuildStop { DVDV_E_STREAM }; // a video stream without a picture

    for (;;) {
        const bool read = s.Refill();
        // The stream whose front unit is decoded earliest goes next. The comparison is strict, so
        // on equal times the earlier stream wins, video before audio and audio before
        // sub-pictures.
        CMuxStream* best = nullptr;
        bool anyData = false;
        LONGLONG wake = DVDV_NO_TIME;
        for (CMuxStream& stream : s.streams) {
            if (stream.units.empty())
                continue;
            // Until the first VOBU is open, only video may go.
            if (s.vobus.empty() && stream.kind != CStreamKind::Video)
                continue;
            anyData = true;
            s.Drain(stream);
            // Room is judged for a whole sector, however little payload the pack will carry. With
            // 4096 bytes of buffer, 2010 held lets another pack in and 4020 does not. An empty
            // buffer always accepts one.
            if (stream.occupancy > 0 && stream.occupancy + kSectorBytes > stream.bufferSize) {
                if (!stream.inBuffer.empty())
                    wake = std::min(wake, stream.inBuffer.front().first * 300);
                continue;
            }
            if (best == nullptr || stream.units.front().dts < best->units.front().dts)
                best = &stream;
        }
        if (!anyData) {
            if (s.InputsEnded())
                break;
            if (!read)
                WaitForLateStreams();
            continue;
        }
        // Every stream with data has a full buffer. The clock jumps to the earliest time at which
        // one of them gives up bytes, and Drain then makes room on the next pass, so the loop
        // cannot stall.
        if (best == nullptr) {
            s.scr = std::max(s.scr, wake);
            continue;
        }
        // Counting the GOP as begun here lets the next Refill read another one. The navigation
        // pack has to go out before the picture that WritePack sends.
        if (best->kind == CStreamKind::Video && best->offset == 0 && best->units.front().opensVobu) {
            if (s.queuedGops > 0)
                --s.queuedGops;
            s.WriteNavPack();
        }
        s.WritePack(*best);
    }
    s.Finish();
}

// Turns the recorded VOBUs into the layout that FillNavPack reads. It runs after the last pack,
// since the final VOBU ends at the file's last sector.
void CVobWriter::CState::Finish()
{
    CVobLayout& layout = vob.layout;
    layout.pictures = static_cast<LONGLONG>(pictureCount);
    // A still's end comes with the call that ended its stream.
    if (pictureCount == 1 && videoEndPts != DVDV_NO_TIME && originKnown) {
        const LONGLONG end27 = videoEndPts - origin27;
        // A lone picture is otherwise one frame long. With an origin of 0 and an end time of
        // 270000000 it lasts ten seconds; an earlier end never shortens it.
        if (end27 > gops.back().end27)
            gops.back().end27 = end27;
    }
    layout.vobus.clear();
    for (size_t i = 0; i < vobus.size(); ++i) {
        CVobuLayout entry;
        entry.sector = vobus[i].sector;
        // A VOBU runs up to the sector before the next navigation pack, and the last one to the
        // end of what was written.
        entry.lastSector = (i + 1 < vobus.size() ? vobus[i + 1].sector : files.Count()) - 1;
        const CGop& gop = gops[vobus[i].gop];
        entry.startPts = base90 + gop.start27 / 300;
        entry.endPts = base90 + gop.end27 / 300;
        entry.cell = gop.cell;
        layout.vobus.push_back(entry);
    }
    layout.cells.assign(cellCount, CCellLayout());
    for (size_t i = 0; i < layout.vobus.size(); ++i) {
        const CVobuLayout& entry = layout.vobus[i];
        CCellLayout& cell = layout.cells[entry.cell];
        // A cell's VOBUs lie next to each other because the cell number only rises from GOP to
        // GOP. The first sets the cell's start, and each later one moves its end.
        if (cell.vobuCount == 0) {
            cell.firstVobu = i;
            cell.firstSector = entry.sector;
            cell.startPts = entry.startPts;
        }
        ++cell.vobuCount;
        cell.lastVobuSector = entry.sector;
        cell.lastSector = entry.lastSector;
        cell.endPts = entry.endPts;
    }
    layout.written = true;
}

// Builds the PCI and DSI data of one VOBU from the finished layout and copies them behind the
// headers already in `sector`. Offsets in the two writers count from kPci and kDsi.
void CVobWriter::CState::FillNavPack(size_t index, std::array<BYTE, kSectorBytes>& sector)
{
    const CVobLayout& layout = vob.layout;
    const CVobuLayout& entry = layout.vobus[index];
    const CVobuRecord& record = vobus[index];
    const CCellLayout& cell = layout.cells[entry.cell];
    const bool pal = layout.pal;

    CByteWriter pci(979);
    pci.Put32(0, entry.sector);
    pci.Put32(12, static_cast<DWORD>(entry.startPts));
    pci.Put32(16, static_cast<DWORD>(entry.endPts));
    // Zero unless a sequence end code was sent in this VOBU, in which case the pictures end with
    // it.
    pci.Put32(20, record.sequenceEnd ? static_cast<DWORD>(entry.endPts) : 0);
    pci.Put32(24, DvdTime(entry.startPts - cell.startPts, pal));
    if (vob.highlight) {
        const DvdvHighlightInfo& h = *vob.highlight;
        // Highlight times come in 27 MHz from the start of the video and go out in 90 kHz with
        // base90 added: 27000000 becomes base90 + 90000. 0xFFFFFFFF selects the default, which is
        // the cell's start for the first time and no limit for the others.
        const auto time = [this](DWORD value, DWORD whole) {
            return value == 0xFFFFFFFF ? whole : static_cast<DWORD>(base90 + value / 300);
        };
        // The cell's first VOBU announces a new highlight and later ones its continuation, though
        // all of them carry the full button data.
        pci.Put16(96, index == cell.firstVobu ? 1 : 2);
        pci.Put32(98, time(h.times[0], static_cast<DWORD>(cell.startPts)));
        pci.Put32(102, time(h.times[1], 0xFFFFFFFF));
        pci.Put32(106, time(h.times[2], 0xFFFFFFFF));
        const DWORD groups = std::clamp<DWORD>(h.groups, 1, 2);
        pci.Put16(110, (groups << 12) | (GroupDisplayType(h.displayType[0]) << 8)
                | (groups > 1 ? GroupDisplayType(h.displayType[1]) << 4 : 0));
        // With two groups each has its own block of 18 slots, so more buttons would run into the
        // other group. A single group may go up to 32.
        const DWORD perGroup = std::min<DWORD>(h.buttonsPerGroup, groups == 1 ? 32 : 18);
        pci.Put8(112, h.buttonOffset);
        pci.Put8(113, perGroup);
        pci.Put8(114, std::min<DWORD>(h.numericSelectable, perGroup));
        pci.Put8(116, h.forceSelected);
        pci.Put8(117, h.forceActivated);
        for (int scheme = 0; scheme < 3; ++scheme) {
            const DvdvColourScheme& c = h.schemes[scheme];
            pci.Put32(118 + scheme * 8, (NibblesOf(c.selectedColour) << 16) | NibblesOf(c.selectedContrast));
            pci.Put32(118 + scheme * 8 + 4, (NibblesOf(c.activatedColour) << 16) | NibblesOf(c.activatedContrast));
        }
        for (DWORD group = 0; group < groups; ++group) {
            for (DWORD k = 0; k < perGroup; ++k) {
                const DWORD slot = group * 18 + k;
                const DvdvButton& b = h.buttons[slot];
                const size_t at = 142 + slot * 18;
                // The corners have ten bits each in the table, so larger values are held at 1023
                // rather than spilling into their neighbours.
                const DWORD x0 = std::min<DWORD>(b.left, 1023), x1 = std::min<DWORD>(b.right, 1023);
                const DWORD y0 = std::min<DWORD>(b.top, 1023), y1 = std::min<DWORD>(b.bottom, 1023);
                // Two flag bits and two ten-bit numbers share three bytes, with two bits unused.
                // Colour scheme 1 with left 100 and right 300 gives 46 41 2C. The vertical pair
                // below is packed the same way.
                pci.Put8(at, ((b.colourScheme & 3) << 6) | (x0 >> 4));
                pci.Put8(at + 1, ((x0 & 0x0F) << 4) | (x1 >> 8));
                pci.Put8(at + 2, x1 & 0xFF);
                pci.Put8(at + 3, ((b.autoAction & 3) << 6) | (y0 >> 4));
                pci.Put8(at + 4, ((y0 & 0x0F) << 4) | (y1 >> 8));
                pci.Put8(at + 5, y1 & 0xFF);
                pci.Put8(at + 6, b.up & 0x3F);
                pci.Put8(at + 7, b.down & 0x3F);
                pci.Put8(at + 8, b.leftNeighbour & 0x3F);
                pci.Put8(at + 9, b.rightNeighbour & 0x3F);
                pci.PutBytes(at + 10, b.command.data(), 8);
            }
        }
    }

    CByteWriter dsi(1017);
    const DWORD vobuEnd = entry.lastSector - entry.sector;
    dsi.Put32(0, static_cast<DWORD>(record.scr / 300));
    dsi.Put32(4, entry.sector);
    dsi.Put32(8, vobuEnd);
    for (size_t i = 0; i < 3; ++i) {
        // Relative to the navigation pack; places for reference pictures the VOBU does not have
        // stay zero.
        const DWORD end = i < record.referenceEnds.size() ? record.referenceEnds[i] - entry.sector : 0;
        dsi.Put32(12 + 4 * i, end);
    }
    dsi.Put16(24, vob.id);
    dsi.Put8(27, entry.cell + 1);
    dsi.Put32(28, DvdTime(entry.startPts - cell.startPts, pal));
    dsi.Put32(44, static_cast<DWORD>(layout.vobus.front().startPts));
    dsi.Put32(48, static_cast<DWORD>(layout.vobus.back().endPts));

    const size_t first = cell.firstVobu;
    const size_t last = cell.firstVobu + cell.vobuCount - 1;
    // Gives a distance in sectors without a sign, as the table it goes into tells the direction.
    // From sector 500 to 620 it is 0x80000078 with the flag. Targets stay within the cell, and
    // where there is none kNoEntry is written instead.
    const auto offsetTo = [&](size_t target) {
        const DWORD a = layout.vobus[target].sector, b = entry.sector;
        return (a > b ? a - b : b - a) | kVideoFlag;
    };
    dsi.Put32(234, index < last ? offsetTo(index + 1) : kNoEntry);
    dsi.Put32(314, index < last ? offsetTo(index + 1) : kNoEntry);
    dsi.Put32(318, index > first ? offsetTo(index - 1) : kNoEntry);
    dsi.Put32(398, index > first ? offsetTo(index - 1) : kNoEntry);
    for (int i = 0; i < 19; ++i) {
        // The steps are in half seconds, and 45000 ticks of the 90 kHz clock make one.
        const LONGLONG step = kSearchSteps[i] * 45000LL;
        // Forward: the last VOBU that starts by the time `step` later.
        DWORD forward = kNoEntry;
        if (entry.startPts + step < cell.endPts) {
            size_t j = index;
            while (j < last && layout.vobus[j + 1].startPts <= entry.startPts + step)
                ++j;
            // A step shorter than this VOBU would find no other, so it leads to the next one: with
            // VOBUs of 0.6 seconds the half-second step still moves on.
            if (j == index && index < last)
                j = index + 1;
            if (j != index)
                forward = offsetTo(j);
        }
        dsi.Put32(238 + 4 * i, forward);
        DWORD backward = kNoEntry;
        if (entry.startPts - step >= cell.startPts) {
            size_t j = index;
            // Walks back to the nearest VOBU that starts at or before the wanted time. The test
            // above ensures that the cell reaches back that far.
            while (j > first && layout.vobus[j].startPts > entry.startPts - step)
                --j;
            if (j != index)
                backward = offsetTo(j);
        }
        // The backward table runs from the shortest step to the longest.
        dsi.Put32(322 + 4 * (18 - i), backward);
    }
    for (size_t a = 0; a < 8; ++a) {
        // A stream without a stamped pack in this VOBU gets 0x3FFF, while a stream number that
        // does not exist gets 0. Sub-pictures below use 0 for both.
        const LONG sync = a < record.audioSync.size() ? record.audioSync[a] : -1;
        dsi.Put16(402 + 2 * a, sync < 0 ? (a < record.audioSync.size() ? 0x3FFF : 0) : static_cast<DWORD>(sync));
    }
    for (size_t sp = 0; sp < 32; ++sp) {
        const LONG sync = sp < record.subPictureSync.size() ? record.subPictureSync[sp] : -1;
        dsi.Put32(418 + 4 * sp, sync < 0 ? 0 : static_cast<DWORD>(sync));
    }
    std::memcpy(sector.data() + kPci, pci.Bytes().data(), 979);
    std::memcpy(sector.data() + kDsi, dsi.Bytes().data(), 1017);
}

// Fills in every navigation pack once the layout is complete, so it may run only after Write. Each
// sector is rebuilt from zero rather than read back, which works because its headers depend on
// nothing but the recorded clock.
void CVobWriter::UpdateNavigation(const CPercentProgress& progress)
{
    CState& s = *m_state;
    // A value no percentage can have, so the first one is always reported; after that the callback
    // runs only when the number changes.
    DWORD lastPercent = 101;
    for (size_t i = 0; i < s.vobus.size(); ++i) {
        const DWORD percent = static_cast<DWORD>(i * 100 / s.vobus.size());
        if (percent != lastPercent) {
            progress(percent);
            lastPercent = percent;
        }
        std::array<BYTE, kSectorBytes> sector {};
        PutNavPackHeaders(sector.data(), s.vobus[i].scr);
        s.FillNavPack(i, sector);
        s.files.Rewrite(s.vobus[i].sector, sector.data());
    }
    progress(100);
}
