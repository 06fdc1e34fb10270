/*
 * Builds the menu side of the disc's navigation: program chains (PGCs), their palettes and the
 * virtual machine commands that link them. Each Build adds a language unit and then its PGCs in a
 * fixed order through AddPgc; a menu with pages goes through BuildMenuPgc, one without gets a
 * single command instead. These commands form a fallback path: a title menu without pages leads to
 * the root menu of title set 1, the root to the chapter menu, and a chapter menu without pages to
 * the title itself. The VMG menu also writes the title chain, which picks the next title from
 * GPRM0.
 */
#include "discwright/engine/CDvdvMenu.h"

#include "discwright/engine/CDvdvAuthor.h"
#include "discwright/engine/CalvexLibrary.h"
#include "discwright/engine/CMovieItem.h"
#include "discwright/engine/CPinoDocModel.h"

#include <algorithm>

namespace {

// Titles the title chain tests in one PGC: 2N + 1 commands must fit in 128.
constexpr int kTitlesInOneChain = 63;

} // namespace

std::vector<BYTE> DvdvCommandBytes(const std::vector<DvdvCommand>& commands)
{
    std::vector<BYTE> bytes;
    for (const DvdvCommand& command : commands)
        bytes.insert(bytes.end(), command.begin(), command.end());
    return bytes;
}

// Black gives 16, 128, 128 and pure red 81, 90, 240: red's luma is 0.299 * 219 + 16 = 81.48, cut
// to 81.
std::array<BYTE, 3> DvdvYCbCrOf(BYTE red, BYTE green, BYTE blue)
{
    const double r = red, g = green, b = blue;
    const auto truncated = [](double value) { return static_cast<BYTE>(std::clamp(static_cast<int>(value), 0, 255)); };
    return { truncated((0.299 * r + 0.587 * g + 0.114 * b) * 219.0 / 255.0 + 16.0),
        truncated((0.5 * b - 0.169 * r - 0.331 * g) * 224.0 / 255.0 + 128.0),
        truncated((0.5 * r - 0.419 * g - 0.081 * b) * 224.0 / 255.0 + 128.0) };
}

// The chroma pair changes places here, since DvdvYCbCrOf returns Cb before Cr. Red, 0x0000FF,
// becomes 81, 240, 90, 0.
std::array<BYTE, 4> DvdvPaletteEntry(DWORD rgb)
{
    const std::array<BYTE, 3> ycc =
        DvdvYCbCrOf(static_cast<BYTE>(rgb & 0xFF), static_cast<BYTE>((rgb >> 8) & 0xFF), static_cast<BYTE>((rgb >> 16) & 0xFF));
    return { ycc[0], ycc[2], ycc[1], 0 };
}

// Needs an author, so the building methods may run just on a menu that has one; IsWide and
// FillMenuAttributes also accept a menu without.
CCalvexLibrary& CDvdvMenu::Library() const { return GetAuthor()->Library(); }

BOOL CDvdvMenu::IsWide() const
{
    const CDvdvAuthor* author = GetAuthor();
    return author != nullptr && author->m_pMenuDocument != nullptr && author->m_pMenuDocument->IsWide();
}

BOOL CDvdvMenu::IsNtscTitle(const CDvdvTitle* title)
{
    if (title == nullptr || title->m_pModel == nullptr)
        return TRUE;
    const CMovieItem* movie = title->m_pModel->GetFirstMovie();
    return movie == nullptr || movie->m_video.frameTicks == 3003 ? TRUE : FALSE;
}

void CDvdvMenu::FillMenuAttributes(DvdvMenuAttributes& attributes) const
{
    attributes = DvdvMenuAttributes {};
    const CDvdvAuthor* author = GetAuthor();
    if (author == nullptr || author->m_pMenuDocument == nullptr)
        return;
    const bool wide = IsWide() != FALSE;
    attributes.video.mpeg2 = 1;
    attributes.video.pal = IsNtsc() ? 0 : 1;
    attributes.video.wide = wide ? 1 : 0;
    attributes.video.permittedDisplay = wide ? 2 : 0;
    attributes.subPictureCount = 1;
}

// Each call makes a unit of its own, so PGCs are created in the order of the calls. Build relies
// on this, because kFirstPlay and kJumpTitleChain name PGCs 2 and 3 by number.
DVDVHANDLE CDvdvMenu::AddPgc(DVDVHANDLE languageUnit, DWORD menuType, DVDVHANDLE* unitOut) const
{
    CCalvexLibrary& calvex = Library();
    DVDVHANDLE unit = 0;
    CheckCalvex(calvex.MenuLuAddMenuUnit(languageUnit, menuType, &unit));
    DVDVHANDLE pgc = 0;
    CheckCalvex(calvex.MenuUnitAddPgc(unit, &pgc));
    if (unitOut != nullptr)
        *unitOut = unit;
    return pgc;
}

void CDvdvMenu::SetPreCommands(DVDVHANDLE pgc, const std::vector<DvdvCommand>& commands) const
{
    const std::vector<BYTE> bytes = DvdvCommandBytes(commands);
    // The count is in commands, not bytes: three commands pass 3 with 24 bytes of data.
    CheckCalvex(Library().PgcSetNvCmd(pgc, DVDV_PRE_COMMANDS, static_cast<DWORD>(commands.size()), bytes.data()));
}

void CDvdvMenu::BuildMenuPgc(DVDVHANDLE menu, DVDVHANDLE pgc)
{
    CCalvexLibrary& calvex = Library();
    std::array<BYTE, 64> palette {};
    for (size_t i = 0; i < m_palette.size(); ++i) {
        const std::array<BYTE, 4> entry = DvdvPaletteEntry(m_palette[i]);
        std::copy(entry.begin(), entry.end(), palette.begin() + static_cast<ptrdiff_t>(4 * i));
    }
    CheckCalvex(calvex.PgcSetColorPalette(pgc, palette.data()));
    const bool wide = IsWide() != FALSE;
    for (const auto& page : m_pages) {
        // The VOB has to exist before the cell below can refer to it.
        const DVDVHANDLE vob = page->CreateVob(*this, menu);
        DVDVHANDLE program = 0;
        CheckCalvex(calvex.PgcAddProgram(pgc, &program));
        DVDVHANDLE cell = 0;
        CheckCalvex(calvex.PgAddCellInfo(program, vob, 1, &cell));
        // Pages of a wide menu carry two subpicture streams, one for wide and one for letterbox
        // display, so the PGC gets settings for them. The values are the same for each page.
        if (wide) {
            CheckCalvex(calvex.PgcSetSpstCtl(pgc, 0, -1, 0, 1, 0));
            CheckCalvex(calvex.PgcSetSpstCtl(pgc, 1, -1, -1, -1, -1));
        }
        CheckCalvex(calvex.CellSetStillTime(cell, DVDV_STILL_ENDLESS));
    }
}

BOOL CDvdvVmgMenu::IsNtsc() const
{
    // Title 1 sets the standard for the whole VMG menu; a disc without titles counts as NTSC.
    const CDvdvTitle* first = m_pOwner != nullptr && !m_pOwner->m_titles.empty() ? m_pOwner->m_titles.front().get() : nullptr;
    return IsNtscTitle(first);
}

std::vector<DvdvCommand> CDvdvVmgMenu::TitlePairs(int from, int to)
{
    // The pair for i = 4 loads 4 into GPRM1 and jumps to title 5 if GPRM0 is 4, that is, when
    // title 4 has just ended.
    std::vector<DvdvCommand> commands;
    for (int i = from; i < to; ++i) {
        commands.push_back({ 0x71, 0x00, 0x00, 0x01, 0x00, static_cast<BYTE>(i), 0x00, 0x00 });
        commands.push_back({ 0x30, 0x22, 0x00, 0x00, 0x00, static_cast<BYTE>(i + 1), 0x00, 0x01 });
    }
    return commands;
}

DvdvCommand CDvdvVmgMenu::EndCommand(DWORD afterLastTitle)
{
    switch (afterLastTitle) {
    case 0:
        return DvdvCommands::kJumpTitleMenu;
    case 1:
        return DvdvCommands::kJumpTitle1;
    default:
        return DvdvCommands::kExit;
    }
}

void CDvdvVmgMenu::Build(DVDVHANDLE menu)
{
    CCalvexLibrary& calvex = Library();
    DVDVHANDLE languageUnit = 0;
    CheckCalvex(calvex.MenuAddMenuLu(menu, DVDV_LANGUAGE_DEFAULT, &languageUnit));

    // PGC 1, the title menu.
    const DVDVHANDLE titleMenu = AddPgc(languageUnit, DVDV_MENU_TITLE);
    if (!m_pages.empty())
        BuildMenuPgc(menu, titleMenu);
    else
        SetPreCommands(titleMenu, { DvdvCommands::kJumpVts1RootMenu });

    // PGC 2, where the first-play command leads.
    const DVDVHANDLE entry = AddPgc(languageUnit, DVDV_MENU_NONE);
    SetPreCommands(entry, { m_pOwner->m_bFirstPlay ? DvdvCommands::kJumpTitleChain : DvdvCommands::kJumpTitleMenu });

    // PGC 3, the title chain: GPRM0 holds the number of the title that
    // just ended (0 at the start), so the chain plays the next one.
    DVDVHANDLE chainUnit = 0;
    const DVDVHANDLE chain = AddPgc(languageUnit, DVDV_MENU_NONE, &chainUnit);
    const int titles = static_cast<int>(m_pOwner->m_titles.size());
    const DvdvCommand end = EndCommand(m_pOwner->m_nAfterLastTitle);
    // 63 titles give 126 pair commands and the end command, 127 in all. The end command is reached
    // when no pair matched.
    if (titles <= kTitlesInOneChain) {
        std::vector<DvdvCommand> commands = TitlePairs(0, titles);
        commands.push_back(end);
        SetPreCommands(chain, commands);
        return;
    }
    // With 99 titles the halves hold 49 and 50 titles, 98 and 100 commands. They carry no end
    // command, because the chain enters a half just when one of its pairs will match.
    const int firstHalf = titles / 2;
    DVDVHANDLE halves[2] {};
    DWORD numbers[2] {};
    for (int half = 0; half < 2; ++half) {
        // The halves come after PGC 3, so the numbers in the fixed commands stay right, and their
        // own numbers are asked for rather than assumed.
        CheckCalvex(calvex.MenuUnitAddPgc(chainUnit, &halves[half]));
        CheckCalvex(calvex.PgcGetPgcn(halves[half], &numbers[half]));
        SetPreCommands(halves[half], half == 0 ? TitlePairs(0, firstHalf) : TitlePairs(firstHalf, titles));
    }
    const auto jumpBelow = [](DWORD pgcNumber) {
        return DvdvCommand { 0x30, 0x76, static_cast<BYTE>(pgcNumber >> 8), static_cast<BYTE>(pgcNumber & 0xFF), 0x00,
            0xC0, 0x00, 0x01 };
    };
    // The second test relies on the first having failed. With 99 titles, GPRM0 = 48 enters the
    // first half and plays title 49, 49 enters the second and plays title 50, and 99 passes both
    // tests and reaches the end command.
    SetPreCommands(chain,
        { DvdvCommand { 0x71, 0x00, 0x00, 0x01, 0x00, static_cast<BYTE>(firstHalf), 0x00, 0x00 }, jumpBelow(numbers[0]),
            DvdvCommand { 0x71, 0x00, 0x00, 0x01, 0x00, static_cast<BYTE>(titles), 0x00, 0x00 }, jumpBelow(numbers[1]),
            end });
}

BOOL CDvdvVtsMenu::IsNtsc() const { return IsNtscTitle(m_pOwner); }

CDvdvAuthor* CDvdvVtsMenu::GetAuthor() const { return m_pOwner != nullptr ? m_pOwner->m_pAuthor : nullptr; }

void CDvdvVtsMenu::Build(DVDVHANDLE menu)
{
    CCalvexLibrary& calvex = Library();
    DVDVHANDLE languageUnit = 0;
    CheckCalvex(calvex.MenuAddMenuLu(menu, DVDV_LANGUAGE_DEFAULT, &languageUnit));
    const DVDVHANDLE root = AddPgc(languageUnit, DVDV_MENU_ROOT);
    SetPreCommands(root, { DvdvCommands::kJumpChapterMenu });
    const DVDVHANDLE chapters = AddPgc(languageUnit, DVDV_MENU_CHAPTER);
    if (!m_pages.empty())
        BuildMenuPgc(menu, chapters);
    else
        SetPreCommands(chapters, { DvdvCommands::kPlayVtsTitle1 });
}
