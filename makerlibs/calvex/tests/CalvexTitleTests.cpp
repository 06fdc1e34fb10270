// Titles written through the calls and read back: libdvdread opens every
// information file and finds the values given; ffprobe reads every VOB with
// its streams and every picture.

#include "makerlibs/calvex/tests/CalvexTestSupport.h"

#include "platform/base/TextConv.h"
#include "platform/testing/TempDir.h"

#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

// One title set for Build, with its source streams and the values a test checks afterwards. The
// tests hold it through unique_ptr because Build registers the addresses of `video` and `audio`,
// which must not change when the vector of titles grows.
struct CTitle {
    CTestMedia media;
    // Cell starts in 27 MHz ticks, counted from the title's first picture and not from kFirstTime;
    // the first is 0.
    std::vector<LONGLONG> cells { 0 };
    // Display number of the first picture in each GOP, filled in by Prepare for separate streams
    // only; it stays empty for a system stream.
    std::vector<int> gops;
    bool toLpcm { false };
    // When set, `video` carries the multiplexed program stream and `audio` stays empty.
    bool system { false };
    std::vector<std::array<BYTE, 8>> post;
    CTestStream video;
    CTestStream audio;
};

// The tests declare the reader before the information files opened from it. Destruction runs in
// reverse, so the files are closed while their reader still exists.
struct CDvdClose {
    void operator()(dvd_reader_t* dvd) const { DVDClose(dvd); }
};
struct CIfoClose {
    void operator()(ifo_handle_t* ifo) const { ifoClose(ifo); }
};
using CDvdPtr = std::unique_ptr<dvd_reader_t, CDvdClose>;
using CIfoPtr = std::unique_ptr<ifo_handle_t, CIfoClose>;

// Turns a DVD time into a frame count. The digits are BCD, and the top two bits of frame_u give
// the rate. 45 NTSC frames are stored as second 0x01 and frame_u 0xD5: rate bits 3, frames 0x15,
// so 1 * 30 + 15 = 45. In PAL the same count is second 0x01 and frame_u 0x60, 1 * 25 + 20. NTSC
// counts with a whole 30 frames per second, so no rounding enters the comparison.
int Frames(const dvd_time_t& time)
{
    const auto bcd = [](uint8_t v) { return (v >> 4) * 10 + (v & 0x0F); };
    const int fps = (time.frame_u >> 6) == 1 ? 25 : 30;
    return ((bcd(time.hour) * 60 + bcd(time.minute)) * 60 + bcd(time.second)) * fps + bcd(time.frame_u & 0x3F);
}

class CalvexTitleTest : public ::testing::Test {
protected:
    CTempDir m_temp;
    // A folder of its own below the temporary one, so a test can delete the disc while the
    // generated media stays.
    std::filesystem::path Out() const { return m_temp.Path() / "disc"; }

    // Must run before Build, which registers streams but does not fill them. A test that derives
    // cell positions from `gops` sets them between the two calls.
    void Prepare(CTitle& title, const std::string& name)
    {
        title.media.folder = m_temp.Path();
        if (title.system) {
            // 5000 bytes is not a multiple of the 2048-byte DVD pack: a unit ends 904 bytes into
            // its third pack, so the demultiplexer has to carry partial packs over to the next
            // read.
            title.video.units = MakeSystemUnits(title.media, name, 5000);
        } else {
            title.video.units = MakeVideoUnits(title.media, name + "-video", &title.gops);
            if (title.media.audio != "none")
                title.audio.units = MakeAudioUnits(title.media, name + "-audio");
        }
    }

    // Builds a disc with one title set, VOB, title and PGC per entry and returns the status of
    // Dvdv_Build for the caller to judge. The setup calls use EXPECT, not ASSERT, so a failed one
    // is reported and Dvdv_Terminate is still reached. The streams are used up by the build, so a
    // second one needs newly prepared titles.
    DWORD Build(std::vector<std::unique_ptr<CTitle>>& titles, std::vector<std::array<BYTE, 8>> firstPlay = {},
        CProgressLog* log = nullptr)
    {
        DVDVHANDLE instance = 0;
        EXPECT_EQ(Dvdv_Initialize(&instance), DVDV_OK);
        for (auto& title : titles) {
            const CTestMedia& m = title->media;
            const DvdvVtsAttributes attributes = TitleAttributes(m.pal, m.wide, m.audio, title->toLpcm);
            DVDVHANDLE vts = 0, vob = 0, t = 0, pgc = 0;
            EXPECT_EQ(Dvdv_AddVts(instance, &attributes, &vts), DVDV_OK);
            EXPECT_EQ(DvdvVts_AddVob(vts, &vob), DVDV_OK);
            const DvdvVideoDescription video = VideoDescription(m.pal, m.wide);
            const DvdvAudioDescription audio = AudioDescription(m.audio);
            if (title->system) {
                EXPECT_EQ(DvdvVob_SetSystemStream(vob, 0, &CTestStream::Read, &title->video, &video, &audio,
                              title->toLpcm),
                    DVDV_OK);
            } else {
                EXPECT_EQ(DvdvVob_SetVideoStream(vob, &CTestStream::Read, &title->video, &video), DVDV_OK);
                if (m.audio != "none") {
                    EXPECT_EQ(DvdvVob_AddAudioStream(vob, &CTestStream::Read, &title->audio, &audio, title->toLpcm),
                        DVDV_OK);
                }
            }
            // Sets the cell borders on the VOB before DvdvPgc_AddPrograms below turns the VOB into
            // programs; ChaptersBecomeProgramsOfTheGivenLengths expects one program per cell.
            EXPECT_EQ(DvdvVob_SetCellPosition(vob, static_cast<DWORD>(title->cells.size()), title->cells.data()),
                DVDV_OK);
            EXPECT_EQ(DvdvVts_AddTitle(vts, &t), DVDV_OK);
            EXPECT_EQ(DvdvTitle_AddPgc(t, &pgc), DVDV_OK);
            EXPECT_EQ(DvdvPgc_AddPrograms(pgc, vob), DVDV_OK);
            const BYTE pre[8] = { 0x61, 0x00, 0x00, 0x00, 0x00, 0x84, 0x00, 0x00 };
            // Exactly one pre command goes into each PGC, the count that the coding test reads
            // back.
            EXPECT_EQ(DvdvPgc_SetNvCmd(pgc, DVDV_PRE_COMMANDS, 1, pre), DVDV_OK);
            // front() needs at least one element. The arrays lie one after another in the vector,
            // so a pointer to the first gives the library a run of 8 bytes per command.
            if (!title->post.empty()) {
                EXPECT_EQ(DvdvPgc_SetNvCmd(pgc, DVDV_POST_COMMANDS, static_cast<DWORD>(title->post.size()),
                              title->post.front().data()),
                    DVDV_OK);
            }
        }
        if (!firstPlay.empty()) {
            EXPECT_EQ(Dvdv_SetFirstPlayCmd(instance, 0, static_cast<DWORD>(firstPlay.size()), firstPlay.front().data()),
                DVDV_OK);
        }
        std::u16string folder;
        Utf8ToUtf16(Out().string(), folder);
        // The log serves as the callback's user pointer; without one no callback is passed at all.
        const DWORD status = Dvdv_Build(instance, folder.c_str(), log != nullptr ? &CProgressLog::Record : nullptr, log);
        EXPECT_EQ(Dvdv_Terminate(instance), DVDV_OK);
        return status;
    }
};

// `ifoFormat` is the audio_format expected in the information file and `probeCodec` the name
// ffprobe should report for the same stream. With toLpcm set, both differ from the source coding
// in `audio`.
struct CCodingCase {
    const char* name;
    bool pal;
    bool wide;
    const char* audio;
    bool toLpcm;
    int ifoFormat;
    const char* probeCodec;
};

TEST_F(CalvexTitleTest, EachAudioCodingAndFrameFormatReadsBack)
{
    const CCodingCase cases[] = {
        { "ntsc-mp2", false, false, "mp2", false, 2, "mp2" },
        { "pal-ac3", true, true, "ac3", false, 0, "ac3" },
        { "ntsc-lpcm", false, true, "lpcm", false, 4, "pcm_dvd" },
        { "pal-mp2-to-lpcm", true, false, "mp2", true, 4, "pcm_dvd" },
    };
    for (const CCodingCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one output folder, so the previous disc has to go before the next is
        // built.
        std::filesystem::remove_all(Out());
        std::vector<std::unique_ptr<CTitle>> titles;
        titles.push_back(std::make_unique<CTitle>());
        titles[0]->media.pal = c.pal;
        titles[0]->media.wide = c.wide;
        titles[0]->media.audio = c.audio;
        titles[0]->media.frames = 45;
        titles[0]->toLpcm = c.toLpcm;
        Prepare(*titles[0], c.name);
        ASSERT_EQ(Build(titles), DVDV_OK);
        EXPECT_TRUE(std::filesystem::is_directory(Out() / "AUDIO_TS"));

        CDvdPtr dvd(DVDOpen(Out().string().c_str()));
        ASSERT_NE(dvd, nullptr);
        // Number 0 opens the video manager; title sets are opened by their own number from 1.
        CIfoPtr vmg(ifoOpen(dvd.get(), 0));
        ASSERT_NE(vmg, nullptr);
        ASSERT_NE(vmg->tt_srpt, nullptr);
        ASSERT_EQ(vmg->tt_srpt->nr_of_srpts, 1);
        EXPECT_EQ(vmg->tt_srpt->title[0].title_set_nr, 1);
        EXPECT_EQ(vmg->tt_srpt->title[0].nr_of_ptts, 1);
        ASSERT_NE(vmg->vts_atrt, nullptr);
        // In the information files 3 stands for 16:9 and 0 for 4:3.
        EXPECT_EQ(vmg->vts_atrt->vts[0].vtstt_vobs_video_attr.display_aspect_ratio, c.wide ? 3 : 0);

        CIfoPtr vts(ifoOpen(dvd.get(), 1));
        ASSERT_NE(vts, nullptr);
        const video_attr_t& video = vts->vtsi_mat->vts_video_attr;
        EXPECT_EQ(video.mpeg_version, 1);
        EXPECT_EQ(video.video_format, c.pal ? 1 : 0);
        EXPECT_EQ(video.display_aspect_ratio, c.wide ? 3 : 0);
        ASSERT_EQ(vts->vtsi_mat->nr_of_vts_audio_streams, 1);
        EXPECT_EQ(vts->vtsi_mat->vts_audio_attr[0].audio_format, c.ifoFormat);
        // The field holds the channel count less one, so 1 is stereo.
        EXPECT_EQ(vts->vtsi_mat->vts_audio_attr[0].channels, 1);
        // AC-3's quantization/DRC field is binary 11; MPEG audio says 00 (no DRC).
        if (c.ifoFormat == 0 || c.ifoFormat == 2) {
            EXPECT_EQ(vts->vtsi_mat->vts_audio_attr[0].quantization, c.ifoFormat == 0 ? 3 : 0);
        }
        ASSERT_NE(vts->vts_pgcit, nullptr);
        const pgc_t* pgc = vts->vts_pgcit->pgci_srp[0].pgc;
        // The top bit marks an entry PGC and the lower bits hold the title number: 0x80 | 1.
        EXPECT_EQ(vts->vts_pgcit->pgci_srp[0].entry_id, 0x81);
        EXPECT_EQ(Frames(pgc->playback_time), 45);
        ASSERT_EQ(pgc->nr_of_cells, 1);
        // The top bit says that the audio stream is present; the stream number below it is 0.
        EXPECT_EQ(pgc->audio_control[0], 0x8000);
        ASSERT_NE(pgc->command_tbl, nullptr);
        EXPECT_EQ(pgc->command_tbl->nr_of_pre, 1);
        ASSERT_NE(vts->vts_c_adt, nullptr);
        ASSERT_NE(vts->vts_vobu_admap, nullptr);
        // last_byte is the offset of the table's final byte, behind a 4-byte header and 4 bytes
        // per entry. Three entries end at byte 15, and (15 + 1 - 4) / 4 = 3.
        EXPECT_EQ((vts->vts_vobu_admap->last_byte + 1 - 4) / 4, titles[0]->gops.size()); // one VOBU per GOP
        // The title has a single cell, so the cell address table and the PGC must name the same
        // final sector.
        EXPECT_EQ(vts->vts_c_adt->cell_adr_table[0].last_sector, pgc->cell_playback[0].last_sector);
        ASSERT_NE(vts->vts_tmapt, nullptr);
        EXPECT_EQ(vts->vts_tmapt->nr_of_tmaps, 1);

        const std::filesystem::path vob = Out() / "VIDEO_TS" / "VTS_01_1.VOB";
        const auto streams = ProbeFile(m_temp.Path(), vob);
        // One video and one audio stream; ProbeFile has already removed the navigation data, which
        // would otherwise be counted as well.
        ASSERT_EQ(streams.size(), 2u);
        EXPECT_EQ(streams[0].at("codec_name"), "mpeg2video");
        EXPECT_EQ(streams[1].at("codec_name"), c.probeCodec);
        EXPECT_EQ(CountVideoFrames(streams), 45);
    }
}

TEST_F(CalvexTitleTest, ChaptersBecomeProgramsOfTheGivenLengths)
{
    std::vector<std::unique_ptr<CTitle>> titles;
    titles.push_back(std::make_unique<CTitle>());
    titles[0]->media.frames = 75;
    Prepare(*titles[0], "chapters");
    // Chapters a picture after GOPs 1, 2 and 4 start there.
    const std::vector<int>& g = titles[0]->gops;
    // The positions below read g[4], so the test cannot go on with fewer than five GOPs.
    ASSERT_GE(g.size(), 5u);
    const LONGLONG period = FramePeriod27(false);
    // A position inside a GOP must move back to that GOP's first picture. If GOP 1 starts at
    // picture 15, the request is 16 * 900900 = 14414400 ticks, and the cell is still expected to
    // begin at picture 15.
    titles[0]->cells = { 0, (g[1] + 1) * period, (g[2] + 1) * period, (g[4] + 1) * period };
    ASSERT_EQ(Build(titles), DVDV_OK);

    CDvdPtr dvd(DVDOpen(Out().string().c_str()));
    ASSERT_NE(dvd, nullptr);
    CIfoPtr vmg(ifoOpen(dvd.get(), 0));
    ASSERT_NE(vmg, nullptr);
    EXPECT_EQ(vmg->tt_srpt->title[0].nr_of_ptts, 4);
    CIfoPtr vts(ifoOpen(dvd.get(), 1));
    ASSERT_NE(vts, nullptr);
    ASSERT_NE(vts->vts_ptt_srpt, nullptr);
    ASSERT_EQ(vts->vts_ptt_srpt->title[0].nr_of_ptts, 4);
    const pgc_t* pgc = vts->vts_pgcit->pgci_srp[0].pgc;
    ASSERT_EQ(pgc->nr_of_programs, 4);
    ASSERT_EQ(pgc->nr_of_cells, 4);
    // Lengths run between the GOP starts chosen above, the last one to the end of the title. With
    // GOPs at 0, 15, 30, 45 and 60 they are 15, 15, 30 and 15, which add up to the 75 frames
    // checked below.
    const int expected[] = { g[1], g[2] - g[1], g[4] - g[2], 75 - g[4] };
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(vts->vts_ptt_srpt->title[0].ptt[i].pgn, i + 1);
        EXPECT_EQ(pgc->program_map[i], i + 1);
        EXPECT_EQ(Frames(pgc->cell_playback[i].playback_time), expected[i]) << "cell " << i + 1;
        EXPECT_EQ(pgc->cell_position[i].cell_nr, i + 1);
        if (i > 0) {
            // Cells must follow one another on disc without a gap or overlap.
            EXPECT_EQ(pgc->cell_playback[i].first_sector, pgc->cell_playback[i - 1].last_sector + 1);
        }
    }
    EXPECT_EQ(Frames(pgc->playback_time), 75);

    // Every navigation pack names its own sector and cell.
    dvd_file_t* file = DVDOpenFile(dvd.get(), 1, DVD_READ_TITLE_VOBS);
    ASSERT_NE(file, nullptr);
    const uint32_t entries = (vts->vts_vobu_admap->last_byte + 1 - 4) / 4;
    for (uint32_t i = 0; i < entries; ++i) {
        const uint32_t sector = vts->vts_vobu_admap->vobu_start_sectors[i];
        std::vector<unsigned char> block(DVD_VIDEO_LB_LEN);
        ASSERT_EQ(DVDReadBlocks(file, static_cast<int>(sector), 1, block.data()), 1);
        // The sector number is a big-endian 32-bit value at byte 45, behind the pack header (14
        // bytes), the system header (24), the packet start (6) and the sub-stream number (1). It
        // counts from the start of the title VOBs, as do the address map and DVDReadBlocks, so the
        // two can be compared directly.
        const uint32_t lbn = (block[45] << 24) | (block[46] << 16) | (block[47] << 8) | block[48];
        EXPECT_EQ(lbn, sector);
    }
    DVDCloseFile(file);
}

TEST_F(CalvexTitleTest, SeveralTitleSetsWithFirstPlayAndPostCommands)
{
    std::vector<std::unique_ptr<CTitle>> titles;
    for (int n = 0; n < 2; ++n) {
        titles.push_back(std::make_unique<CTitle>());
        titles[n]->media.frames = 30;
        titles[n]->media.audio = n == 0 ? "mp2" : "ac3";
        titles[n]->post = { Command({ 0x30, 0x08, 0x00, 0x03, 0x01, 0xC0, 0x00, 0x00 }) };
        Prepare(*titles[n], "set" + std::to_string(n));
    }
    // Only the second title gets another post command, so the count of 2 read back below also
    // shows that the sets do not share their command tables.
    titles[1]->post.push_back(Command({ 0x30, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00 }));
    const auto firstPlay = std::vector<std::array<BYTE, 8>> { Command({ 0x30, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00 }) };
    ASSERT_EQ(Build(titles, firstPlay), DVDV_OK);

    CDvdPtr dvd(DVDOpen(Out().string().c_str()));
    ASSERT_NE(dvd, nullptr);
    CIfoPtr vmg(ifoOpen(dvd.get(), 0));
    ASSERT_NE(vmg, nullptr);
    EXPECT_EQ(vmg->vmgi_mat->vmg_nr_of_title_sets, 2);
    ASSERT_EQ(vmg->tt_srpt->nr_of_srpts, 2);
    EXPECT_EQ(vmg->tt_srpt->title[1].title_set_nr, 2);
    // vts_ttn counts within the title set, so it is 1 here although this is title 2 of the disc.
    EXPECT_EQ(vmg->tt_srpt->title[1].vts_ttn, 1);
    EXPECT_GT(vmg->tt_srpt->title[1].title_set_sector, vmg->tt_srpt->title[0].title_set_sector);
    ASSERT_EQ(vmg->vts_atrt->nr_of_vtss, 2);
    EXPECT_EQ(vmg->vts_atrt->vts[1].vtstt_audio_attr[0].audio_format, 0);
    ASSERT_NE(vmg->first_play_pgc, nullptr);
    ASSERT_NE(vmg->first_play_pgc->command_tbl, nullptr);
    ASSERT_EQ(vmg->first_play_pgc->command_tbl->nr_of_pre, 1);
    // The sixth byte is the 0x02 given in firstPlay, where the second title's own post command has
    // 0x01 in that place.
    EXPECT_EQ(vmg->first_play_pgc->command_tbl->pre_cmds[0].bytes[5], 0x02);

    CIfoPtr second(ifoOpen(dvd.get(), 2));
    ASSERT_NE(second, nullptr);
    const pgc_command_tbl_t* commands = second->vts_pgcit->pgci_srp[0].pgc->command_tbl;
    ASSERT_EQ(commands->nr_of_post, 2);
    EXPECT_EQ(std::memcmp(commands->post_cmds[0].bytes, titles[1]->post[0].data(), 8), 0);
    EXPECT_EQ(std::memcmp(commands->post_cmds[1].bytes, titles[1]->post[1].data(), 8), 0);
    EXPECT_TRUE(std::filesystem::exists(Out() / "VIDEO_TS" / "VTS_02_0.BUP"));
    // The backup must equal the information file byte for byte.
    EXPECT_EQ(ReadWholeFile(Out() / "VIDEO_TS" / "VTS_02_0.IFO"), ReadWholeFile(Out() / "VIDEO_TS" / "VTS_02_0.BUP"));
}

// Covers both ways audio can leave a program stream: MP2 is decoded to LPCM, AC-3 is passed on in
// its own coding. The full picture count shows that nothing was lost where packs were split
// between reads.
TEST_F(CalvexTitleTest, SystemStreamsAreDemultiplexed)
{
    for (const char* audio : { "mp2", "ac3" }) {
        SCOPED_TRACE(audio);
        std::filesystem::remove_all(Out());
        std::vector<std::unique_ptr<CTitle>> titles;
        titles.push_back(std::make_unique<CTitle>());
        titles[0]->media.frames = 45;
        titles[0]->media.audio = audio;
        titles[0]->system = true;
        titles[0]->toLpcm = std::string(audio) == "mp2";
        Prepare(*titles[0], std::string("system-") + audio);
        ASSERT_EQ(Build(titles), DVDV_OK);
        const std::filesystem::path vob = Out() / "VIDEO_TS" / "VTS_01_1.VOB";
        const auto streams = ProbeFile(m_temp.Path(), vob);
        ASSERT_EQ(streams.size(), 2u);
        EXPECT_EQ(streams[1].at("codec_name"), std::string(audio) == "mp2" ? "pcm_dvd" : "ac3");
        EXPECT_EQ(CountVideoFrames(streams), 45);
    }
}

} // namespace
