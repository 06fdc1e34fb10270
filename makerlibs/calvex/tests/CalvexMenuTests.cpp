// Menus: a 4:3 title menu in the VMG and a 16:9 chapter menu reached
// through a command-only root menu, each a still with sub-pictures and
// buttons. libdvdread reads the menu tables back; libdvdnav starts at first
// play, presses the buttons and plays what they name.

#include "makerlibs/calvex/tests/CalvexTestSupport.h"

#include "platform/base/TextConv.h"
#include "platform/testing/TempDir.h"

#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>
#include <dvdread/nav_read.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

// unique_ptr does not call its deleter on null, so a failed open needs no special care. The reader
// is declared before the IFO handles taken from it, so it is closed after them.
struct CDvdClose {
    void operator()(dvd_reader_t* dvd) const { DVDClose(dvd); }
};
struct CIfoClose {
    void operator()(ifo_handle_t* ifo) const { ifoClose(ifo); }
};

// The pages and streams are members because the build reads them through pointers. BuildDisc ends
// its instance before it returns, so the tests see nothing but the files under Out().
class CalvexMenuTest : public ::testing::Test {
protected:
    CTempDir m_temp;
    CTestMenuPage m_titleMenu;
    CTestMenuPage m_chapterMenu;
    CTestStream m_video[2];
    CTestStream m_audio[2];
    std::filesystem::path Out() const { return m_temp.Path() / "disc"; }

    // VMGM PGC 1 is the title menu: button 1 goes to title set 1's root
    // menu, button 2 plays title 2. Title set 1's root menu jumps to its
    // chapter menu, whose button 1 plays chapter 2 of its title.
    void BuildDisc(std::vector<BYTE> bigPgc = {})
    {
        CTestMedia media;
        media.folder = m_temp.Path();
        media.frames = 60;
        // A button is given as first and last column, first and last line, both ends included, and
        // then its 8-byte command.
        MakeMenuPage(m_titleMenu, media, "title-menu",
            { { 100, 299, 100, 179, Command({ 0x30, 0x06, 0x00, 0x01, 0x01, 0x83, 0x00, 0x00 }) },
                { 400, 599, 300, 379, Command({ 0x30, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00 }) } });
        // Only the copy is wide; the title menu and both titles keep the 4:3 settings.
        CTestMedia wide = media;
        wide.wide = true;
        MakeMenuPage(m_chapterMenu, wide, "chapter-menu",
            { { 60, 259, 200, 279, Command({ 0x30, 0x05, 0x00, 0x02, 0x00, 0x01, 0x00, 0x00 }) },
                { 400, 599, 200, 279, Command({ 0x30, 0x05, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00 }) } });
        // The seed names differ per title, giving each title set its own clip.
        for (int n = 0; n < 2; ++n) {
            m_video[n].units = MakeVideoUnits(media, "title" + std::to_string(n));
            m_audio[n].units = MakeAudioUnits(media, "title-audio" + std::to_string(n));
        }

        DVDVHANDLE instance = 0;
        ASSERT_EQ(Dvdv_Initialize(&instance), DVDV_OK);
        const DvdvMenuAttributes vmgAttributes = MenuAttributes(false, false);
        DVDVHANDLE vmgm = 0, lu = 0, unit = 0, pgc = 0;
        ASSERT_EQ(Dvdv_CreateMenu(instance, &vmgAttributes, &vmgm), DVDV_OK);
        ASSERT_EQ(DvdvMenu_AddMenuLu(vmgm, DVDV_LANGUAGE_DEFAULT, &lu), DVDV_OK);
        ASSERT_EQ(DvdvMenuLu_AddMenuUnit(lu, DVDV_MENU_TITLE, &unit), DVDV_OK);
        ASSERT_EQ(DvdvMenuUnit_AddPgc(unit, &pgc), DVDV_OK);
        const std::vector<BYTE> palette = TestPalette();
        ASSERT_EQ(DvdvPgc_SetColorPalette(pgc, palette.data()), DVDV_OK);
        AddMenuPage(vmgm, pgc, m_titleMenu, false);
        DVDVHANDLE chain = 0, chainPgc = 0;
        // This PGC belongs to no menu kind and no button leads to it. It serves to carry a long
        // command list and to show how a PGC without an entry is written.
        ASSERT_EQ(DvdvMenuLu_AddMenuUnit(lu, DVDV_MENU_NONE, &chain), DVDV_OK);
        ASSERT_EQ(DvdvMenuUnit_AddPgc(chain, &chainPgc), DVDV_OK);
        DWORD number = 0;
        ASSERT_EQ(DvdvPgc_GetPgcn(chainPgc, &number), DVDV_OK);
        // PGC numbers count from 1 within the language unit, across its menu units: the title menu
        // took 1, so this one is 2.
        EXPECT_EQ(number, 2u);
        if (!bigPgc.empty()) {
            // The size must be a multiple of 8, since the division drops an incomplete last
            // command. With the default empty list the PGC is left without commands.
            ASSERT_EQ(DvdvPgc_SetNvCmd(chainPgc, DVDV_PRE_COMMANDS, static_cast<DWORD>(bigPgc.size() / 8), bigPgc.data()),
                DVDV_OK);
        }

        for (int n = 0; n < 2; ++n) {
            const DvdvVtsAttributes attributes = TitleAttributes(false, false, "mp2", false);
            DVDVHANDLE vts = 0, vob = 0, title = 0, titlePgc = 0;
            ASSERT_EQ(Dvdv_AddVts(instance, &attributes, &vts), DVDV_OK);
            // Only the first title set gets menus; the second shows what is written for a set that
            // has none.
            if (n == 0) {
                // The chapter menu's record is all zero: its attributes come from its VOB.
                const DvdvMenuAttributes none {};
                DVDVHANDLE vtsm = 0, vtsLu = 0, root = 0, rootPgc = 0, chapters = 0, chapterPgc = 0;
                ASSERT_EQ(DvdvVts_CreateMenu(vts, &none, &vtsm), DVDV_OK);
                ASSERT_EQ(DvdvMenu_AddMenuLu(vtsm, DVDV_LANGUAGE_DEFAULT, &vtsLu), DVDV_OK);
                ASSERT_EQ(DvdvMenuLu_AddMenuUnit(vtsLu, DVDV_MENU_ROOT, &root), DVDV_OK);
                ASSERT_EQ(DvdvMenuUnit_AddPgc(root, &rootPgc), DVDV_OK);
                const BYTE toChapters[8] = { 0x30, 0x06, 0x00, 0x01, 0x00, 0x87, 0x00, 0x00 };
                // The root PGC is given no page, so this command is all it does: a player sent
                // here goes straight on to the chapter menu.
                ASSERT_EQ(DvdvPgc_SetNvCmd(rootPgc, DVDV_PRE_COMMANDS, 1, toChapters), DVDV_OK);
                ASSERT_EQ(DvdvMenuLu_AddMenuUnit(vtsLu, DVDV_MENU_CHAPTER, &chapters), DVDV_OK);
                ASSERT_EQ(DvdvMenuUnit_AddPgc(chapters, &chapterPgc), DVDV_OK);
                ASSERT_EQ(DvdvPgc_SetColorPalette(chapterPgc, palette.data()), DVDV_OK);
                AddMenuPage(vtsm, chapterPgc, m_chapterMenu, true);
            }
            ASSERT_EQ(DvdvVts_AddVob(vts, &vob), DVDV_OK);
            const DvdvVideoDescription video = VideoDescription(false, false);
            const DvdvAudioDescription audio = AudioDescription("mp2");
            ASSERT_EQ(DvdvVob_SetVideoStream(vob, &CTestStream::Read, &m_video[n], &video), DVDV_OK);
            ASSERT_EQ(DvdvVob_AddAudioStream(vob, &CTestStream::Read, &m_audio[n], &audio, FALSE), DVDV_OK);
            // The second cell starts at frame 30 of 60, which splits the clip into two halves.
            // AddPrograms turns them into the chapters, and without the split there would be no
            // chapter 2 for the menu button to play.
            const LONGLONG cells[] = { 0, 30 * FramePeriod27(false) };
            ASSERT_EQ(DvdvVob_SetCellPosition(vob, 2, cells), DVDV_OK);
            ASSERT_EQ(DvdvVts_AddTitle(vts, &title), DVDV_OK);
            ASSERT_EQ(DvdvTitle_AddPgc(title, &titlePgc), DVDV_OK);
            ASSERT_EQ(DvdvPgc_AddPrograms(titlePgc, vob), DVDV_OK);
        }
        const BYTE firstPlay[8] = { 0x30, 0x06, 0x00, 0x00, 0x00, 0x42, 0x00, 0x00 };
        // First play leads to the title menu, which is why the player test meets that menu's
        // buttons first.
        ASSERT_EQ(Dvdv_SetFirstPlayCmd(instance, 0, 1, firstPlay), DVDV_OK);
        std::u16string folder;
        Utf8ToUtf16(Out().string(), folder);
        // The build reads all the streams and pages before it returns, so the instance can be
        // ended right after it and the disc read from its files alone.
        ASSERT_EQ(Dvdv_Build(instance, folder.c_str(), nullptr, nullptr), DVDV_OK);
        ASSERT_EQ(Dvdv_Terminate(instance), DVDV_OK);
    }
};

TEST_F(CalvexMenuTest, MenuTablesReadBack)
{
    std::vector<BYTE> commands;
    for (int i = 0; i < 127; ++i) {
        // Byte 5 holds the command's own number, so a lost or shifted command shows when the table
        // is read back. The list is 127 * 8 = 1016 bytes long.
        const auto command = Command({ 0x71, 0x00, 0x00, 0x01, 0x00, i, 0x00, 0x00 });
        commands.insert(commands.end(), command.begin(), command.end());
    }
    BuildDisc(commands);
    std::unique_ptr<dvd_reader_t, CDvdClose> dvd(DVDOpen(Out().string().c_str()));
    ASSERT_NE(dvd, nullptr);
    // Number 0 opens the IFO of the whole disc, and 1 and 2 open those of the title sets.
    std::unique_ptr<ifo_handle_t, CIfoClose> vmg(ifoOpen(dvd.get(), 0));
    ASSERT_NE(vmg, nullptr);
    ASSERT_NE(vmg->pgci_ut, nullptr);
    ASSERT_EQ(vmg->pgci_ut->nr_of_lus, 1);
    // The mask has a bit for each menu kind present. The title menu sets 0x80 here, and the PGC
    // without a kind adds nothing.
    EXPECT_EQ(vmg->pgci_ut->lu[0].exists, 0x80);
    const pgcit_t* table = vmg->pgci_ut->lu[0].pgcit;
    ASSERT_EQ(table->nr_of_pgci_srp, 2);
    // An entry PGC has the high bit set and its menu kind in the low bits: 2 for title, and
    // further down 3 for root and 7 for chapter. The chained PGC is no entry, so its id is 0.
    EXPECT_EQ(table->pgci_srp[0].entry_id, 0x82);
    EXPECT_EQ(table->pgci_srp[1].entry_id, 0x00);
    const pgc_t* menu = table->pgci_srp[0].pgc;
    ASSERT_EQ(menu->nr_of_cells, 1);
    // A still time of 255 holds the picture without limit, so the menu waits for a button.
    EXPECT_EQ(menu->cell_playback[0].still_time, 255);
    EXPECT_EQ(menu->palette[3], (19u << 16) | (131u << 8) | 125u);
    // The top bit marks the stream as present; the stream numbers below it are all 0, because a
    // 4:3 page needs only one version of its picture.
    EXPECT_EQ(menu->subp_control[0], 0x80000000u);
    const pgc_t* chain = table->pgci_srp[1].pgc;
    ASSERT_NE(chain->command_tbl, nullptr);
    ASSERT_EQ(chain->command_tbl->nr_of_pre, 127);
    // The last command must be the last one supplied, number 126, so the list was neither cut
    // short nor moved.
    EXPECT_EQ(chain->command_tbl->pre_cmds[126].bytes[5], 126);
    EXPECT_EQ(chain->nr_of_programs, 0);
    EXPECT_EQ(vmg->vmgi_mat->nr_of_vmgm_subp_streams, 1);
    EXPECT_EQ(vmg->vmgi_mat->vmgm_video_attr.display_aspect_ratio, 0);
    // Both address tables describe the menu's VOB, so they must be there as soon as one menu has a
    // page.
    ASSERT_NE(vmg->menu_c_adt, nullptr);
    ASSERT_NE(vmg->menu_vobu_admap, nullptr);

    std::unique_ptr<ifo_handle_t, CIfoClose> vts(ifoOpen(dvd.get(), 1));
    ASSERT_NE(vts, nullptr);
    ASSERT_NE(vts->pgci_ut, nullptr);
    EXPECT_EQ(vts->pgci_ut->lu[0].exists, 0x80 | 0x08);
    const pgcit_t* vtsTable = vts->pgci_ut->lu[0].pgcit;
    ASSERT_EQ(vtsTable->nr_of_pgci_srp, 2);
    // The table keeps the order in which the units were added, root before chapter.
    EXPECT_EQ(vtsTable->pgci_srp[0].entry_id, 0x83);
    EXPECT_EQ(vtsTable->pgci_srp[1].entry_id, 0x87);
    EXPECT_EQ(vtsTable->pgci_srp[0].pgc->nr_of_cells, 0);
    // The root menu, commands only, carries the one stream the menu
    // declares, not the second stream of the wide page's VOB.
    EXPECT_EQ(vtsTable->pgci_srp[0].pgc->subp_control[0], 0x80000000u);
    EXPECT_EQ(vtsTable->pgci_srp[0].pgc->subp_control[1], 0u);
    const pgc_t* chapters = vtsTable->pgci_srp[1].pgc;
    // The all-zero record: 16:9 and a sub-picture stream, from the page's VOB.
    EXPECT_EQ(vts->vtsi_mat->vtsm_video_attr.display_aspect_ratio, 3);
    EXPECT_EQ(vts->vtsi_mat->nr_of_vtsm_subp_streams, 1);
    EXPECT_EQ(chapters->subp_control[0], 0x80000100u); // wide: stream 0, letterbox: stream 1
    // The page has one logical sub-picture stream in two versions. Stream 1 is named only in the
    // letterbox field of entry 0, so entry 1 stays empty, and the IFO declares one stream although
    // the VOB holds two.
    EXPECT_EQ(chapters->subp_control[1], 0u);
    std::unique_ptr<ifo_handle_t, CIfoClose> second(ifoOpen(dvd.get(), 2));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->vtsi_mat->vtsm_vobs, 0u);

    // The chapter menu's navigation pack holds two groups of two buttons.
    dvd_file_t* file = DVDOpenFile(dvd.get(), 1, DVD_READ_MENU_VOBS);
    ASSERT_NE(file, nullptr);
    std::vector<unsigned char> block(DVD_VIDEO_LB_LEN);
    // A VOB starts with a navigation pack, so the first 2048-byte block is the one to parse.
    ASSERT_EQ(DVDReadBlocks(file, 0, 1, block.data()), 1);
    DVDCloseFile(file);
    pci_t pci;
    // The PCI data starts after the pack header (14 bytes), the system header (24), the packet
    // header (6) and the substream number (1), together 45. It is 979 bytes long, so the DSI data,
    // behind another 6 + 1 bytes, starts at 1031.
    navRead_PCI(&pci, block.data() + 45);
    EXPECT_EQ(pci.hli.hl_gi.hli_ss, 1);
    EXPECT_EQ(pci.hli.hl_gi.btngr_ns, 2);
    EXPECT_EQ(pci.hli.hl_gi.btn_ns, 2);
    EXPECT_EQ(pci.hli.hl_gi.fosl_btnn, 1);
    const btni_t& first = pci.hli.btnit[0];
    EXPECT_EQ(first.x_start, 60u);
    EXPECT_EQ(first.x_end, 259u);
    EXPECT_EQ(first.y_start, 200u);
    EXPECT_EQ(first.y_end, 279u);
    // Both buttons lie on the same lines, yet up and down still lead from one to the other, so no
    // key is dead.
    EXPECT_EQ(first.up, 2u);
    EXPECT_EQ(first.down, 2u);
    // This is the fourth byte of the first button's command as given in BuildDisc.
    EXPECT_EQ(first.cmd.bytes[3], 0x02);
    // The 36 button slots are shared out evenly, so with two groups the second starts at slot 18.
    // The columns are the same there as in group 1.
    EXPECT_EQ(pci.hli.btnit[18].x_start, 60u); // group 2
    EXPECT_EQ(pci.hli.btn_colit.btn_coli[0][0], 0xFF0Fu | (0x000Bu << 16));
    dsi_t dsi;
    navRead_DSI(&dsi, block.data() + 1031);
    // This value says that no further VOBU follows in the cell: the still is a single one.
    EXPECT_EQ(dsi.vobu_sri.next_vobu, 0x3FFFFFFFu);
    EXPECT_EQ(dsi.dsi_gi.vobu_c_idn, 1);

    // ffprobe sees the still, and both sub-picture streams of the chapter menu.
    const auto streams = ProbeFile(m_temp.Path(), Out() / "VIDEO_TS" / "VTS_01_0.VOB");
    int subtitles = 0;
    for (const auto& stream : streams)
        subtitles += stream.at("codec_name") == "dvd_subtitle" ? 1 : 0;
    EXPECT_EQ(subtitles, 2);
    // The menu shows a single picture although the media settings ask for 60 frames.
    EXPECT_EQ(CountVideoFrames(m_temp.Path(), Out() / "VIDEO_TS" / "VIDEO_TS.VOB"), 1);
}

TEST_F(CalvexMenuTest, PlayerFollowsTheButtons)
{
    BuildDisc();
    // Title menu button 1, through the root menu, to the chapter menu; its
    // button 1 plays chapter 2 of title 1.
    const CNavOutcome toChapter = NavigateDisc(Out(), { 1, 1 });
    ASSERT_FALSE(toChapter.error) << toChapter.message;
    EXPECT_EQ(toChapter.stillsInMenus, (std::vector<int> { 0, 1 }));
    EXPECT_EQ(toChapter.title, 1);
    EXPECT_EQ(toChapter.part, 2);

    // Button 2 skips the title set menus, so there is one still only, and title 2 starts from its
    // first chapter.
    const CNavOutcome toTitle = NavigateDisc(Out(), { 2 });
    ASSERT_FALSE(toTitle.error) << toTitle.message;
    EXPECT_EQ(toTitle.stillsInMenus, (std::vector<int> { 0 }));
    EXPECT_EQ(toTitle.title, 2);
    EXPECT_EQ(toTitle.part, 1);
}

} // namespace
