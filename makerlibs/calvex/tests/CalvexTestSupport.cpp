/*
 * Runs ffmpeg in the media folder to make test video, audio and menu stills, then cuts the files
 * into units that CTestStream and CTestSubPicture hand out through static read callbacks. A
 * callback finds its object through the record's user pointer and moves a cursor in it, so a
 * stream serves one build and must stay at its address until that build is over. The description
 * and attribute helpers return values that agree with the ffmpeg options used here. MakeMenuPage
 * has to run before AddMenuPage, which registers the page's own members. The probing helpers turn
 * ffprobe's output into maps.
 */
#include "makerlibs/calvex/tests/CalvexTestSupport.h"

#include "platform/testing/TempDir.h"
#include "platform/testing/TestMedia.h"

#include <dvdnav/dvdnav.h>

#include <cstring>
#include <sstream>
#include <stdexcept>

namespace {

// The NTSC rate is kept as an exact fraction; a rounded 29.97 would drift from the 3003-tick frame
// period used elsewhere.
std::string Rate(bool pal) { return pal ? "25" : "30000/1001"; }
std::string Size(bool pal) { return pal ? "720x576" : "720x480"; }

// Gives the running time that belongs to the frame count, so the sound ends with the picture: 60
// NTSC frames are 60 * 1001 / 30000 = 2.002 s, and 50 PAL frames are 2 s.
std::string Seconds(const CTestMedia& media)
{
    const double seconds = media.frames * (media.pal ? 1.0 / 25 : 1001.0 / 30000);
    return std::to_string(seconds);
}

std::vector<std::string> VideoOptions(const CTestMedia& media)
{
    // Closed GOPs (+cgop) let a cell begin at any GOP without needing pictures from the one
    // before. The huge scene-change threshold keeps the encoder from starting extra GOPs, so
    // media.gop alone sets their length. The 6M maximum is the bitrate that VideoDescription
    // declares.
    return { "-c:v", "mpeg2video", "-g", std::to_string(media.gop), "-bf", "2", "-flags", "+cgop", "-sc_threshold", "1000000000", "-b:v", "3M",
        "-maxrate", "6M", "-bufsize", "1835008", "-aspect", media.wide ? "16:9" : "4:3", "-pix_fmt", "yuv420p" };
}

std::vector<std::string> AudioOptions(const std::string& coding)
{
    if (coding == "ac3")
        return { "-c:a", "ac3", "-b:a", "192k", "-ar", "48000", "-ac", "2" };
    // Any coding other than "ac3" ends up here, so a caller that wants LPCM has to branch off
    // first, as MakeAudioUnits does.
    return { "-c:a", "mp2", "-b:a", "192k", "-ar", "48000", "-ac", "2" };
}

void Run(const CTestMedia& media, const std::string& name, std::vector<std::string> arguments)
{
    // These options must precede the inputs. With -y a name can be used again in the same folder,
    // and -nostdin keeps ffmpeg from waiting for input during a test run.
    arguments.insert(arguments.begin(), { "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y" });
    RunTestProgram(arguments, media.folder / ("ffmpeg-" + name + ".log"));
}

// Asks ffprobe for one section per line and returns each as a map. The line "pos=0|size=576"
// becomes { pos: 0, size: 576 }. The name keeps the output and log files of different probes in
// one folder apart.
std::vector<std::map<std::string, std::string>> ProbeSections(const std::filesystem::path& folder,
    const std::filesystem::path& file, const std::vector<std::string>& what, const std::string& name)
{
    const std::filesystem::path out = folder / ("probe-" + name + ".txt");
    std::vector<std::string> arguments { "ffprobe", "-v", "error" };
    arguments.insert(arguments.end(), what.begin(), what.end());
    arguments.insert(arguments.end(), { "-of", "compact=p=0", file.string() });
    RunTestProgram(arguments, folder / ("probe-" + name + ".log"), out);
    std::vector<std::map<std::string, std::string>> sections;
    std::istringstream lines(ReadWholeFile(out));
    std::string line;
    while (std::getline(lines, line)) {
        std::map<std::string, std::string> section;
        std::istringstream fields(line);
        std::string field;
        while (std::getline(fields, field, '|')) {
            // Only the first '=' separates key from value, so a value may contain more of them. A
            // field without one is dropped.
            const size_t equals = field.find('=');
            if (equals != std::string::npos)
                section[field.substr(0, equals)] = field.substr(equals + 1);
        }
        if (!section.empty())
            sections.push_back(std::move(section));
    }
    return sections;
}

// Uses the byte position and size ffprobe reports for a packet to copy it out of the file. This
// suits elementary audio files, where a frame lies in one piece. A packet without a position or
// size raises an exception instead of giving a wrong unit. The times stay at DVDV_NO_TIME.
std::vector<CTestUnit> CutByPackets(const std::filesystem::path& folder, const std::filesystem::path& file,
    const std::string& name)
{
    const std::string bytes = ReadWholeFile(file);
    std::vector<CTestUnit> units;
    for (const auto& packet : ProbeSections(folder, file, { "-show_entries", "packet=pos,size" }, name)) {
        const size_t pos = std::stoul(packet.at("pos"));
        const size_t size = std::stoul(packet.at("size"));
        units.push_back({ bytes.substr(pos, size) });
    }
    return units;
}

} // namespace

// One frame in 27 MHz ticks: 27000000 / 25 = 1080000 for PAL, 27000000 * 1001 / 30000 = 900900 for
// NTSC.
LONGLONG FramePeriod27(bool pal) { return pal ? 1080000 : 900900; }

BOOL CTestStream::Read(DvdvReadRecord* record)
{
    auto* self = static_cast<CTestStream*>(record->user);
    // The count is taken before the comparison, so stopAtCall is zero-based: 0 refuses the very
    // first call, and the default of -1 never matches.
    const int call = self->calls++;
    if (call == self->stopAtCall)
        return FALSE;
    // The call that first reports the end is not counted, because `ended` is set further down. The
    // counter stays 0 for a reader that stops at the end marker.
    if (self->ended)
        ++self->callsAfterEnd;
    // The end of the stream is a successful answer with no data and the end times; FALSE is kept
    // for stopping the build.
    if (self->next >= self->units.size()) {
        self->ended = true;
        record->data = nullptr;
        record->size = 0;
        record->pts = self->endPts;
        record->dts = self->endDts;
        return TRUE;
    }
    const CTestUnit& unit = self->units[self->next++];
    // The record points into the unit's own string, so `units` must not be changed while a reader
    // may still use the data.
    record->data = reinterpret_cast<const BYTE*>(unit.bytes.data());
    record->size = static_cast<DWORD>(unit.bytes.size());
    record->pts = unit.pts;
    record->dts = unit.dts;
    return TRUE;
}

BOOL CTestSubPicture::Read(DvdvSubPictureReadRecord* record)
{
    auto* self = static_cast<CTestSubPicture*>(record->user);
    record->pts = 0;
    record->dts = -1;
    // Nothing here sets `sent` back, so a second build needs a fresh object, such as MakeMenuPage
    // creates.
    if (self->sent) {
        record->data = nullptr;
        record->size = 0;
        return TRUE;
    }
    self->sent = true;
    record->data = self->pixels.data();
    record->size = static_cast<DWORD>(self->pixels.size());
    record->lines = self->lines;
    record->width = self->width;
    // Four 2-bit pixels share a byte and a partly used byte counts in full: 720 pixels take 180
    // bytes, 721 would take 181. MakeMenuPage lays out its lines with a fixed 180, which holds for
    // the default width only.
    record->bytesPerLine = (self->width + 3) / 4;
    record->bitsPerPixel = 2;
    record->colour = self->colour;
    record->contrast = self->contrast;
    return TRUE;
}

// Encodes a test pattern, finds its pictures and GOPs in the byte stream and cuts it so that the
// units joined together are the file again. Units follow the coded order, which differs from the
// display order where there are B pictures.
std::vector<CTestUnit> MakeVideoUnits(const CTestMedia& media, const std::string& name, std::vector<int>* gopFrames)
{
    const std::filesystem::path file = media.folder / (name + ".m2v");
    std::vector<std::string> arguments { "-f", "lavfi", "-i", "testsrc=size=" + Size(media.pal) + ":rate=" + Rate(media.pal),
        "-frames:v", std::to_string(media.frames) };
    const auto video = VideoOptions(media);
    arguments.insert(arguments.end(), video.begin(), video.end());
    arguments.insert(arguments.end(), { "-f", "mpeg2video", file.string() });
    Run(media, name, arguments);
    const std::string bytes = ReadWholeFile(file);
    const TestVideoLayout layout = ReadTestVideoLayout(bytes);
    if (gopFrames != nullptr) {
        gopFrames->clear();
        for (const TestVideoGop& g : layout.gops)
            gopFrames->push_back(g.firstFrame);
    }
    std::vector<size_t> starts;
    size_t gop = 0;
    for (const TestVideoPicture& picture : layout.pictures) {
        size_t start = picture.offset;
        // Moves through the GOPs in step with the pictures. A GOP that starts before this picture
        // pulls the cut back to its headers, so they travel with the picture they lead and not at
        // the tail of the previous unit.
        while (gop < layout.gops.size() && layout.gops[gop].offset < picture.offset) {
            start = std::min(start, layout.gops[gop].headerOffset);
            ++gop;
        }
        // The first unit starts at byte 0 whatever precedes its picture, so no leading bytes are
        // lost.
        starts.push_back(starts.empty() ? 0 : start);
    }
    std::vector<CTestUnit> units;
    for (size_t i = 0; i < starts.size(); ++i) {
        const size_t end = i + 1 < starts.size() ? starts[i + 1] : bytes.size();
        units.push_back({ bytes.substr(starts[i], end - starts[i]) });
    }
    // Only the first unit carries a time, 13500000 ticks or half a second; the others keep
    // DVDV_NO_TIME.
    if (!units.empty())
        units.front().pts = kFirstTime;
    return units;
}

std::vector<CTestUnit> MakeAudioUnits(const CTestMedia& media, const std::string& name)
{
    const std::string coding = media.audio;
    std::vector<std::string> arguments { "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", Seconds(media) };
    std::vector<CTestUnit> units;
    if (coding == "lpcm") {
        const std::filesystem::path file = media.folder / (name + ".pcm");
        arguments.insert(arguments.end(), { "-ac", "2", "-ar", "48000", "-f", "s16be", file.string() });
        Run(media, name, arguments);
        const std::string bytes = ReadWholeFile(file);
        // 480 samples of two channels with two bytes each make 1920 bytes. The last block may be
        // shorter, since substr stops at the end of the data.
        constexpr size_t kBlock = 480 * 4;
        for (size_t at = 0; at < bytes.size(); at += kBlock)
            units.push_back({ bytes.substr(at, kBlock) });
    } else {
        // The coding doubles as file extension and ffmpeg format name, so "none" must be filtered
        // out by the caller.
        const std::filesystem::path file = media.folder / (name + "." + coding);
        const auto audio = AudioOptions(coding);
        arguments.insert(arguments.end(), audio.begin(), audio.end());
        arguments.insert(arguments.end(), { "-f", coding, file.string() });
        Run(media, name, arguments);
        units = CutByPackets(media.folder, file, name);
    }
    // The same start time as in MakeVideoUnits makes sound and picture begin together.
    if (!units.empty())
        units.front().pts = kFirstTime;
    return units;
}

// Cuts at fixed byte counts without regard to pack borders, so a reader has to join packs across
// units. `chunk` must be above zero, or the loop would not advance. The units carry no times, as
// the program stream has its own time stamps.
std::vector<CTestUnit> MakeSystemUnits(const CTestMedia& media, const std::string& name, size_t chunk)
{
    const std::filesystem::path file = media.folder / (name + ".mpg");
    std::vector<std::string> arguments { "-f", "lavfi", "-i", "testsrc=size=" + Size(media.pal) + ":rate=" + Rate(media.pal),
        "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-frames:v", std::to_string(media.frames), "-t",
        Seconds(media) };
    const auto video = VideoOptions(media);
    arguments.insert(arguments.end(), video.begin(), video.end());
    const auto audio = AudioOptions(media.audio);
    arguments.insert(arguments.end(), audio.begin(), audio.end());
    arguments.insert(arguments.end(), { "-f", "dvd", file.string() });
    Run(media, name, arguments);
    const std::string bytes = ReadWholeFile(file);
    std::vector<CTestUnit> units;
    for (size_t at = 0; at < bytes.size(); at += chunk)
        units.push_back({ bytes.substr(at, chunk) });
    return units;
}

std::string MakeStillPicture(const CTestMedia& media, const std::string& name)
{
    const std::filesystem::path file = media.folder / (name + ".m2v");
    std::vector<std::string> arguments { "-f", "lavfi", "-i", "testsrc=size=" + Size(media.pal) + ":rate=" + Rate(media.pal),
        "-frames:v", "1", "-c:v", "mpeg2video", "-q:v", "4", "-aspect", media.wide ? "16:9" : "4:3", "-f", "mpeg2video",
        file.string() };
    Run(media, name, arguments);
    return ReadWholeFile(file);
}

DvdvVideoDescription VideoDescription(bool pal, bool wide)
{
    DvdvVideoDescription video;
    video.height = pal ? 576 : 480;
    video.bitrate = 6000000;
    // Ticks of 90 kHz: 90000 / 25 = 3600 and 90000 * 1001 / 30000 = 3003. Multiplied by 300 they
    // equal FramePeriod27.
    video.frameTicks = pal ? 3600 : 3003;
    video.aspectX = wide ? 16 : 4;
    video.aspectY = wide ? 9 : 3;
    video.profile = 4;
    video.level = 8;
    video.fieldOrder = 2;
    return video;
}

DvdvAudioDescription AudioDescription(const std::string& coding)
{
    DvdvAudioDescription audio;
    if (coding == "ac3") {
        audio.streamType = DVDV_AUDIO_AC3;
        // AC-3 and LPCM both travel in private stream 1 (0xBD), so the sub-stream number is what
        // tells them apart; MPEG audio has a stream number of its own.
        audio.streamId = 0xBD;
        audio.subStreamId = 0x80;
        audio.bitrate = 192000;
        audio.channelLayout = 2;
    } else if (coding == "lpcm") {
        audio.streamType = DVDV_AUDIO_LPCM;
        audio.streamId = 0xBD;
        audio.subStreamId = 0xA0;
        audio.bitsPerSample = 16;
        // 48000 samples * 2 channels * 16 bits = 1536000 bits per second.
        audio.bitrate = 48000 * 2 * 16;
    } else {
        audio.streamType = DVDV_AUDIO_MPEG;
        audio.streamId = 0xC0;
        audio.bitrate = 192000;
        audio.mpegVersion = 1;
        audio.layer = 2;
    }
    return audio;
}

DvdvVtsAttributes TitleAttributes(bool pal, bool wide, const std::string& coding, bool toLpcm)
{
    DvdvVtsAttributes attributes;
    attributes.video.mpeg2 = 1;
    attributes.video.pal = pal ? 1 : 0;
    attributes.video.wide = wide ? 1 : 0;
    if (coding != "none") {
        attributes.audioCount = 1;
        DvdvAudioAttributes& audio = attributes.audio[0];
        // AC-3 is tested first and stays 0 even with toLpcm set. "mp2" gives 2, or 4 when it is to
        // be converted, and the sample size below then follows from the coding chosen here.
        audio.coding = coding == "ac3" ? 0 : (coding == "lpcm" || toLpcm ? 4 : 2);
        audio.samplingRate = 48000;
        audio.channels = 2;
        audio.bitsPerSample = audio.coding == 4 ? 16 : 0;
    }
    return attributes;
}

DvdvMenuAttributes MenuAttributes(bool pal, bool wide)
{
    DvdvMenuAttributes attributes;
    attributes.video.mpeg2 = 1;
    attributes.video.pal = pal ? 1 : 0;
    attributes.video.wide = wide ? 1 : 0;
    attributes.video.permittedDisplay = wide ? 2 : 0;
    // The count is 1 for wide menus too, although MakeMenuPage prepares two pictures for them:
    // these are the wide and letterbox forms of one logical stream.
    attributes.subPictureCount = 1;
    return attributes;
}

// Sixteen entries of four bytes. Entry 3 is 19, 131, 125, 0, so a swapped component or a shifted
// entry shows up in a comparison.
std::vector<BYTE> TestPalette()
{
    std::vector<BYTE> palette;
    for (int n = 0; n < 16; ++n) {
        palette.push_back(static_cast<BYTE>(16 + n));
        palette.push_back(static_cast<BYTE>(128 + n));
        palette.push_back(static_cast<BYTE>(128 - n));
        palette.push_back(0);
    }
    return palette;
}

// Takes up to eight values; bytes not given stay 0.
std::array<BYTE, 8> Command(std::initializer_list<int> bytes)
{
    std::array<BYTE, 8> command {};
    size_t i = 0;
    for (int b : bytes)
        command[i++] = static_cast<BYTE>(b);
    return command;
}

void MakeMenuPage(CTestMenuPage& page, const CTestMedia& media, const std::string& name,
    const std::vector<CTestButton>& buttons)
{
    const std::string still = MakeStillPicture(media, name);
    page.still.units = { { still, 3003LL * 300, 0 } };
    const LONGLONG period90 = media.pal ? 3600 : 3003;
    // One second of stills: 25 * 3600 = 90000 or 30 * 3003 = 90090 ticks, times 300 for 27 MHz.
    // AddMenuPage recognises PAL by this exact value, so change both together.
    page.still.endDts = (media.pal ? 90000 : 90090) * 300LL;
    page.still.endPts = page.still.endDts + period90 * 300;
    const DWORD lines = (media.pal ? 576 : 480) - 2;
    const int streams = media.wide ? 2 : 1;
    // New objects clear the `sent` flags. The cursor in page.still is not reset, so pass a page
    // that has not been served yet.
    page.subPictures.assign(streams, CTestSubPicture());
    for (CTestSubPicture& sub : page.subPictures) {
        sub.lines = lines;
        sub.pixels.assign(180 * lines, 0);
        for (size_t b = 0; b < buttons.size(); ++b) {
            const CTestButton& button = buttons[b];
            for (DWORD y = button.top; y <= button.bottom && y - 2 < lines; ++y)
                for (DWORD x = button.left; x <= button.right; ++x) {
                    BYTE& byte = sub.pixels[(y - 2) * 180 + x / 4];
                    // The leftmost pixel sits in the top two bits. For the second button at x = 5
                    // the byte is 5 / 4 = 1 and the shift 6 - 2 = 4, giving 2 << 4 = 0x20.
                    // Overlapping buttons of both values would merge to 3.
                    byte = static_cast<BYTE>(byte | ((b % 2 == 0 ? 1 : 2) << (6 - 2 * (x % 4))));
                }
        }
    }
    DvdvHighlightInfo& h = page.highlight;
    h = DvdvHighlightInfo();
    h.groups = static_cast<BYTE>(streams);
    h.displayType = { static_cast<BYTE>(media.wide ? DVDV_DISPLAY_WIDE : DVDV_DISPLAY_4_3),
        static_cast<BYTE>(media.wide ? DVDV_DISPLAY_LETTERBOX : 0) };
    h.buttonsPerGroup = static_cast<BYTE>(buttons.size());
    h.numericSelectable = static_cast<BYTE>(buttons.size());
    h.forceSelected = 1;
    for (auto& scheme : h.schemes)
        scheme = { 0x0000000B, 0x0F0F000F, 0x00000009, 0x0F0F000F };
    const size_t n = buttons.size();
    for (int group = 0; group < streams; ++group) {
        for (size_t k = 0; k < n; ++k) {
            // A group owns 18 slots, so the letterbox copies start at index 18 and a wide page can
            // hold at most 18 buttons.
            DvdvButton& b = h.buttons[group * 18 + k];
            b.left = buttons[k].left;
            b.right = buttons[k].right;
            b.top = buttons[k].top;
            b.bottom = buttons[k].bottom;
            // Neighbours are numbered from 1 and wrap round. With three buttons the first has 3
            // above and 2 below, the last 2 above and 1 below; a single button points to itself.
            b.up = b.leftNeighbour = static_cast<BYTE>(k == 0 ? n : k);
            b.down = b.rightNeighbour = static_cast<BYTE>(k + 1 == n ? 1 : k + 2);
            b.command = buttons[k].command;
        }
    }
}

// Hands the library pointers into `page`, so neither the page nor its sub-picture vector may move
// before the build ends. `wide` must match the media given to MakeMenuPage, which decided how many
// pictures there are.
void AddMenuPage(DVDVHANDLE menu, DVDVHANDLE pgc, CTestMenuPage& page, bool wide)
{
    DVDVHANDLE vob = 0;
    if (DvdvMenu_AddVob(menu, &vob) != DVDV_OK)
        throw std::runtime_error("DvdvMenu_AddVob");
    // 27000000 is the PAL end time set by MakeMenuPage; NTSC has 27027000.
    const bool pal = page.still.endDts == 90000LL * 300;
    DvdvVideoDescription video = VideoDescription(pal, wide);
    video.bitrate = 8000000;
    video.fieldOrder = 1;
    DvdvVob_SetVideoStream(vob, &CTestStream::Read, &page.still, &video);
    DvdvSubPictureDescription description;
    for (CTestSubPicture& sub : page.subPictures)
        DvdvVob_AddSubPictureStream(vob, &CTestSubPicture::Read, &sub, &description);
    DvdvVob_AddHighlightInfo(vob, &page.highlight);
    DVDVHANDLE program = 0, cell = 0;
    DvdvPgc_AddProgram(pgc, &program);
    DvdvPg_AddCellInfo(program, vob, 1, &cell);
    if (wide) {
        DvdvPgc_SetSpstCtl(pgc, 0, -1, 0, 1, 0);
        DvdvPgc_SetSpstCtl(pgc, 1, -1, -1, -1, -1);
    }
    DvdvCell_SetStillTime(cell, DVDV_STILL_ENDLESS);
}

BOOL CProgressLog::Record(DvdvProgress* progress)
{
    auto* self = static_cast<CProgressLog*>(progress->user);
    self->records.push_back(*progress);
    // The record is stored before the answer is chosen, so the one at index stopAt is still in the
    // log; -1 never matches.
    return static_cast<int>(self->records.size()) - 1 == self->stopAt ? FALSE : TRUE;
}

std::vector<std::map<std::string, std::string>> ProbeFile(const std::filesystem::path& folder,
    const std::filesystem::path& file)
{
    // Counting frames makes ffprobe decode the whole file, which is what fills nb_read_frames.
    auto streams = ProbeSections(folder, file, { "-show_streams", "-count_frames" }, file.filename().string());
    // After this, codec_type is present in the remaining maps, and CountVideoFrames relies on
    // that.
    std::erase_if(streams, [](const auto& stream) { return stream.count("codec_type") == 0 || stream.at("codec_type") == "data"; });
    return streams;
}

int CountVideoFrames(const std::vector<std::map<std::string, std::string>>& streams)
{
    for (const auto& stream : streams)
        if (stream.at("codec_type") == "video")
            return std::stoi(stream.at("nb_read_frames"));
    // Tells a file without video apart from one whose video decodes to 0 frames.
    return -1;
}

int CountVideoFrames(const std::filesystem::path& folder, const std::filesystem::path& file)
{
    return CountVideoFrames(ProbeFile(folder, file));
}

bool NoVideoTsLeft(const std::filesystem::path& folder)
{
    std::error_code error;
    // With the error code, a folder that cannot be opened yields an empty listing and so counts as
    // having nothing left.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        // rfind with position 0 tests for a prefix, so work folders match whatever follows
        // ".VIDEO_TS".
        if (name == "VIDEO_TS" || name.rfind(".VIDEO_TS", 0) == 0)
            return false;
    }
    return true;
}
