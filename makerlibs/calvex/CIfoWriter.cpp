/*
 * Turns the model, with the sector positions found while the VOBs were written, into the bytes of
 * the title-set and disc information files. Programs are resolved to laid-out cells, and small
 * builders then make each table with offsets counted from its own start. AppendTable puts a table
 * on a sector boundary, and the sector number goes into a field near the front of the file. Fields
 * that depend on the finished length are filled in last. BuildVmgIfo copies from finished
 * title-set files, so BuildVtsIfo has to run before it for each title set.
 */
#include "makerlibs/calvex/CIfoWriter.h"

#include "makerlibs/calvex/CByteWriter.h"
#include "makerlibs/calvex/CSectorFiles.h"
#include "makerlibs/calvex/CVobWriter.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace {

// The fixed part of a PGC ends with four 16-bit offsets at 228 to 234, so the first optional table
// can start at 236.
constexpr size_t kPgcHeader = 236;
// BuildTimeMap widens its time unit until a map fits in this many entries.
constexpr size_t kMaxTimeMapEntries = 2048;

// Points into the model's VOBs and their layouts without owning them, so the layouts must not
// change while resolved programs are in use.
struct CResolvedCell {
    const CVobModel* vob { nullptr };
    const CCellLayout* cell { nullptr };
    DWORD cellNumber { 1 };
    DWORD stillTime { 0 };
};

struct CResolvedProgram {
    std::vector<CResolvedCell> cells;
};

// Turns cell numbers, which count from 1, into layout records. A null VOB, one not yet written,
// number 0 or a number past the last cell stops the build with DVDV_E_SEQUENCE, so the builders
// below can follow the pointers without testing them.
std::vector<CResolvedProgram> ResolvePrograms(const CPgcModel& pgc)
{
    std::vector<CResolvedProgram> programs;
    const auto cellOf = [](const CVobModel* vob, DWORD number) {
        if (vob == nullptr || !vob->layout.written || number == 0 || number > vob->layout.cells.size())
            throw CBuildStop { DVDV_E_SEQUENCE };
        return &vob->layout.cells[number - 1];
    };
    // Makes one program of each cell of that VOB, ahead of the programs listed singly: five cells
    // give five programs.
    if (pgc.programsOf != nullptr) {
        const CVobModel* vob = pgc.programsOf;
        for (DWORD n = 1; n <= vob->layout.cells.size(); ++n)
            programs.push_back({ { CResolvedCell { vob, cellOf(vob, n), n, 0 } } });
    }
    for (const auto& program : pgc.programs) {
        CResolvedProgram resolved;
        for (const auto& cell : program->cells)
            resolved.cells.push_back({ cell->vob, cellOf(cell->vob, cell->cellNumber), cell->cellNumber, cell->stillTime });
        // A program without cells is dropped and later ones move up: programs of 2, 0 and 1 cells
        // become programs 1 and 2. Chapter numbers follow this resolved count, not the model's
        // list.
        if (!resolved.cells.empty())
            programs.push_back(std::move(resolved));
    }
    return programs;
}

// A title set's PGCs resolved once for the tables that list their programs,
// each when a table first asks, so that the first fault found stays the one
// reported.
class CResolvedPgcs {
public:
    const std::vector<CResolvedProgram>& Of(const CPgcModel& pgc)
    {
        // Keyed by the PGC's address. A std::map does not move its elements when it grows, so a
        // reference handed out earlier stays valid while other PGCs are added.
        auto it = m_programs.find(&pgc);
        if (it == m_programs.end())
            it = m_programs.emplace(&pgc, ResolvePrograms(pgc)).first;
        return it->second;
    }

private:
    std::map<const CPgcModel*, std::vector<CResolvedProgram>> m_programs;
};

// Video attributes as two bytes: coding, standard, aspect, permitted display; captions, size, letterbox, film.
void PutVideoAttributes(CByteWriter& out, size_t at, const DvdvVideoAttributes& v)
{
    // MPEG-2, PAL and 16:9 with permittedDisplay 0 give 0x40 | 0x10 | 0x0C = 0x5C.
    out.Put8(at, ((v.mpeg2 ? 1u : 0u) << 6) | ((v.pal ? 1u : 0u) << 4) | ((v.wide ? 3u : 0u) << 2) | (v.permittedDisplay & 3));
    // The two line21 bits change places: bit 0 goes to bit 7 and bit 1 to bit 6, so a value of 1
    // gives 0x80.
    out.Put8(at + 1, ((v.line21 & 1) << 7) | (((v.line21 >> 1) & 1) << 6) | ((v.constantRate & 1) << 4)
            | ((v.pictureSize & 3) << 2) | ((v.letterboxed & 1) << 1) | (v.filmMode & 1));
}

// Fills the first four bytes of an eight-byte record; the rest stay zero. AC-3 in stereo at 48 kHz
// gives a second byte of 0xC1, and 16-bit LPCM with the same channels and rate gives 0x01.
void PutAudioAttributes(CByteWriter& out, size_t at, const DvdvAudioAttributes& a)
{
    // LPCM: the sample size; AC-3 always says 11.
    DWORD quantisation = 0;
    if (a.coding == 4)
        quantisation = a.bitsPerSample == 24 ? 2u : (a.bitsPerSample == 20 ? 1u : 0u);
    else if (a.coding == 0)
        quantisation = 3;
    const DWORD frequency = a.samplingRate == 96000 ? 1u : 0u;
    // The field holds channels minus one in three bits. Taking 0 as 1 keeps the subtraction from
    // wrapping, and the cap of 8 keeps it inside the field.
    const DWORD channels = a.channels == 0 ? 1 : std::min<DWORD>(a.channels, 8);
    out.Put8(at, ((a.coding & 7) << 5) | ((a.language != 0 ? 1u : 0u) << 2) | (a.application & 3));
    out.Put8(at + 1, (quantisation << 6) | (frequency << 4) | (channels - 1));
    // The low byte goes first, so 0x6E65 is stored as 0x65 0x6E, the letters "en".
    out.Put8(at + 2, a.language & 0xFF);
    out.Put8(at + 3, (a.language >> 8) & 0xFF);
}

void PutSubPictureAttributes(CByteWriter& out, size_t at, const DvdvSubPictureAttributes& s)
{
    out.Put8(at, ((s.coding & 7) << 5) | (s.language != 0 ? 1u : 0u));
    out.Put8(at + 2, s.language & 0xFF);
    out.Put8(at + 3, (s.language >> 8) & 0xFF);
}

// The video, audio and sub-picture attributes of a domain at `at`, in the
// layout both information files and the attribute table use (the menu form
// holds one stream of each).
void PutMenuAttributes(CByteWriter& out, size_t at, const DvdvMenuAttributes& m)
{
    PutVideoAttributes(out, at, m.video);
    // This form has room for one stream, so a higher count is cut to 1. A count of 0 leaves the
    // stream's record zero.
    out.Put8(at + 3, std::min<DWORD>(m.audioCount, 1));
    if (m.audioCount > 0)
        PutAudioAttributes(out, at + 4, m.audio);
    out.Put8(at + 85, std::min<DWORD>(m.subPictureCount, 1));
    if (m.subPictureCount > 0)
        PutSubPictureAttributes(out, at + 86, m.subPicture);
}

void PutTitleAttributes(CByteWriter& out, size_t at, const DvdvVtsAttributes& t)
{
    PutVideoAttributes(out, at, t.video);
    // The caps also keep the fields apart: 8 audio records of 8 bytes end at offset 68, before the
    // count at 85, and 32 sub-picture records of 6 bytes end at 278.
    const DWORD audio = std::min<DWORD>(t.audioCount, 8);
    out.Put8(at + 3, audio);
    for (DWORD i = 0; i < audio; ++i)
        PutAudioAttributes(out, at + 4 + 8 * i, t.audio[i]);
    const DWORD subPictures = std::min<DWORD>(t.subPictureCount, 32);
    out.Put8(at + 85, subPictures);
    for (DWORD i = 0; i < subPictures; ++i)
        PutSubPictureAttributes(out, at + 86 + 6 * i, t.subPicture[i]);
}

// Carries the stream counts of a domain, from which BuildPgc switches on streams the PGC does not
// set itself.
struct CPgcContext {
    bool pal { false };
    DWORD audioStreams { 0 };
    DWORD subPictureStreams { 0 };
};

// Lays out one PGC: the fixed part, then commands, program map, cell playback and cell position.
// Offsets count from the PGC's own start, so the result can be copied anywhere, and the offset of
// a table left out stays zero.
std::vector<BYTE> BuildPgc(const CPgcModel& pgc, const std::vector<CResolvedProgram>& programs,
    const CPgcContext& context, LONGLONG* duration = nullptr)
{
    // A flat list in playing order: the cell tables run across programs, and the program map alone
    // marks where each program begins.
    std::vector<const CResolvedCell*> cells;
    for (const CResolvedProgram& program : programs)
        for (const CResolvedCell& cell : program.cells)
            cells.push_back(&cell);
    // Both counts are stored in a single byte, and DVD-Video allows at most 99 programs in a PGC.
    if (programs.size() > 99 || cells.size() > 255)
        throw CBuildStop { DVDV_E_TOO_LARGE };

    CByteWriter out(kPgcHeader);
    out.Put8(2, static_cast<DWORD>(programs.size()));
    out.Put8(3, static_cast<DWORD>(cells.size()));
    LONGLONG total = 0;
    for (const CResolvedCell* cell : cells)
        total += cell->cell->endPts - cell->cell->startPts;
    const bool pal = cells.empty() ? context.pal : cells.front()->vob->layout.pal;
    out.Put32(4, cells.empty() ? 0 : DvdTime(total, pal));
    // The top bit marks the stream as present and the bits from 8 up give its number: stream 2
    // becomes 0x8200.
    for (DWORD i = 0; i < std::min<DWORD>(context.audioStreams, 8); ++i)
        out.Put16(12 + 2 * i, 0x8000 | (i << 8));
    for (DWORD i = 0; i < 32; ++i) {
        // A control word set on the PGC wins, even for a stream past the domain's count. Otherwise
        // streams within the count get a default: stream 2 becomes 0x82020202, the same number for
        // each display mode.
        if ((pgc.subPictureControlSet >> i) & 1)
            out.Put32(28 + 4 * i, pgc.subPictureControl[i]);
        else if (i < context.subPictureStreams) // stream i on every display
            out.Put32(28 + 4 * i, 0x80000000 | (i << 24) | (i << 16) | (i << 8) | i);
    }
    if (pgc.palette) {
        for (int i = 0; i < 16; ++i) {
            const BYTE* entry = pgc.palette->data() + 4 * i; // Y, Cr, Cb, 0
            // Entries move down by one byte: Y, Cr, Cb, 0 in the model become 0, Y, Cr, Cb in the
            // file.
            out.Put32(164 + 4 * i, (static_cast<DWORD>(entry[0]) << 16) | (static_cast<DWORD>(entry[1]) << 8) | entry[2]);
        }
    }
    size_t at = kPgcHeader;
    if (!pgc.pre.empty() || !pgc.post.empty()) {
        out.Put16(228, static_cast<DWORD>(at));
        const size_t count = pgc.pre.size() + pgc.post.size();
        out.Put16(at, static_cast<DWORD>(pgc.pre.size()));
        out.Put16(at + 2, static_cast<DWORD>(pgc.post.size()));
        // Offset of the table's last byte, counted from its own start: one pre and two post
        // commands give 8 + 24 - 1 = 31. The 16 bits at +4, between the counts and this field,
        // stay zero, so no cell commands are declared.
        out.Put16(at + 6, static_cast<DWORD>(8 + 8 * count - 1));
        size_t command = at + 8;
        for (const CNavCommand& c : pgc.pre) {
            out.PutBytes(command, c.data(), c.size());
            command += 8;
        }
        for (const CNavCommand& c : pgc.post) {
            out.PutBytes(command, c.data(), c.size());
            command += 8;
        }
        at = command;
    }
    if (!programs.empty()) {
        out.Put16(230, static_cast<DWORD>(at));
        // The map holds the number of each program's first cell: programs of 2, 1 and 3 cells give
        // 1, 3, 4.
        DWORD entryCell = 1;
        for (const CResolvedProgram& program : programs) {
            out.Put8(at++, entryCell);
            entryCell += static_cast<DWORD>(program.cells.size());
        }
        // The map has one byte a program, so an odd count is padded to an even offset: 239 becomes
        // 240. The byte skipped reads as zero, because the writer fills with zeros when it grows.
        at = (at + 1) & ~size_t(1);
        out.Put16(232, static_cast<DWORD>(at));
        // Null at the start, so the first cell is marked as a new VOB as well.
        const CVobModel* previous = nullptr;
        for (const CResolvedCell* cell : cells) {
            const CCellLayout& c = *cell->cell;
            // A new VOB restarts the time stamps.
            out.Put8(at, cell->vob != previous ? 0x02 : 0x00);
            out.Put8(at + 2, cell->stillTime);
            out.Put32(at + 4, DvdTime(c.endPts - c.startPts, cell->vob->layout.pal));
            out.Put32(at + 8, c.firstSector);
            // Start sector of the cell's last VOBU, while the next field is the last sector of the
            // whole cell. The four bytes at +12 stay zero.
            out.Put32(at + 16, c.lastVobuSector);
            out.Put32(at + 20, c.lastSector);
            previous = cell->vob;
            at += 24;
        }
        out.Put16(234, static_cast<DWORD>(at));
        // Goes over the same cells in the same order, because entry n here belongs to playback
        // entry n above. It names the VOB and cell that the sectors came from.
        for (const CResolvedCell* cell : cells) {
            out.Put16(at, cell->vob->id);
            out.Put8(at + 3, cell->cellNumber);
            at += 4;
        }
    }
    if (duration != nullptr)
        *duration = total;
    return out.Bytes();
}

// A PGC information table: search pointers with entry ids, then the PGCs.
std::vector<BYTE> BuildPgcTable(const std::vector<std::pair<BYTE, std::vector<BYTE>>>& pgcs)
{
    // Offsets count from the table's start. Two PGCs of 236 and 300 bytes have a header of 8 + 16
    // = 24, so they lie at 24 and 260, and the last byte is 559.
    CByteWriter out(8 + 8 * pgcs.size());
    out.Put16(0, static_cast<DWORD>(pgcs.size()));
    size_t at = out.Size();
    for (size_t i = 0; i < pgcs.size(); ++i) {
        out.Put8(8 + 8 * i, pgcs[i].first);
        out.Put32(8 + 8 * i + 4, static_cast<DWORD>(at));
        out.PutBytes(at, pgcs[i].second.data(), pgcs[i].second.size());
        at += pgcs[i].second.size();
    }
    out.Put32(4, static_cast<DWORD>(out.Size() - 1));
    return out.Bytes();
}

// One bit for each kind of menu, joined by the caller into a language unit's byte: a root and a
// chapter menu give 0x80 | 0x08 = 0x88. In the disc's own menu domain the title menu is the one
// kind with a bit.
BYTE ExistsBit(DWORD type, bool vmg)
{
    if (vmg)
        return type == DVDV_MENU_TITLE ? 0x80 : 0;
    switch (type) {
    case DVDV_MENU_ROOT: return 0x80;
    case DVDV_MENU_SUBPICTURE: return 0x40;
    case DVDV_MENU_AUDIO: return 0x20;
    case DVDV_MENU_ANGLE: return 0x10;
    case DVDV_MENU_CHAPTER: return 0x08;
    default: return 0;
    }
}

std::vector<BYTE> BuildMenuUnitTable(const CMenuModel& menu, const CPgcContext& context)
{
    // A menu without a title set belongs to the disc itself.
    const bool vmg = menu.vts == nullptr;
    std::vector<std::vector<BYTE>> tables;
    std::vector<BYTE> exists;
    for (const auto& lu : menu.languageUnits) {
        std::vector<const CPgcModel*> pgcs;
        for (const auto& unit : lu->units)
            for (const CPgcModel* pgc : unit->pgcs)
                pgcs.push_back(pgc);
        // Other tables and commands name a PGC by its place in this table, so the order has to
        // follow the numbers and not the units.
        std::sort(pgcs.begin(), pgcs.end(), [](const CPgcModel* a, const CPgcModel* b) { return a->number < b->number; });
        std::vector<std::pair<BYTE, std::vector<BYTE>>> entries;
        BYTE bits = 0;
        for (const CPgcModel* pgc : pgcs) {
            const CMenuUnitModel& unit = *pgc->unit;
            BYTE entry = 0;
            // The first PGC of a typed unit is the one a player enters for that menu, so it alone
            // carries the 0x80 mark and sets the unit's bit. The unit's other PGCs get an id of 0.
            if (unit.type != DVDV_MENU_NONE && unit.pgcs.front() == pgc) {
                entry = static_cast<BYTE>(0x80 | unit.type);
                bits = static_cast<BYTE>(bits | ExistsBit(unit.type, vmg));
            }
            entries.emplace_back(entry, BuildPgc(*pgc, ResolvePrograms(*pgc), context));
        }
        tables.push_back(BuildPgcTable(entries));
        exists.push_back(bits);
    }
    CByteWriter out(8 + 8 * tables.size());
    out.Put16(0, static_cast<DWORD>(tables.size()));
    size_t at = out.Size();
    for (size_t i = 0; i < tables.size(); ++i) {
        const DWORD code = menu.languageUnits[i]->code;
        // The first letter goes into the high byte here, so that big-endian storage gives "en". An
        // unset language is written as English.
        out.Put16(8 + 8 * i, code == DVDV_LANGUAGE_DEFAULT ? ('e' << 8 | 'n') : code);
        out.Put8(8 + 8 * i + 3, exists[i]);
        out.Put32(8 + 8 * i + 4, static_cast<DWORD>(at));
        out.PutBytes(at, tables[i].data(), tables[i].size());
        at += tables[i].size();
    }
    out.Put32(4, static_cast<DWORD>(out.Size() - 1));
    return out.Bytes();
}

// One 12-byte entry a cell, with VOBs in the order given. The count at the front is of VOBs, not
// cells; the number of entries follows from the end offset, so one VOB with three cells gives
// count 1 and end offset 8 + 36 - 1 = 43.
std::vector<BYTE> BuildCellAddresses(const std::vector<std::unique_ptr<CVobModel>>& vobs)
{
    CByteWriter out(8);
    out.Put16(0, static_cast<DWORD>(vobs.size()));
    size_t at = 8;
    for (const auto& vob : vobs) {
        for (size_t c = 0; c < vob->layout.cells.size(); ++c) {
            out.Put16(at, vob->id);
            out.Put8(at + 2, static_cast<DWORD>(c + 1));
            out.Put32(at + 4, vob->layout.cells[c].firstSector);
            out.Put32(at + 8, vob->layout.cells[c].lastSector);
            at += 12;
        }
    }
    out.Put32(4, static_cast<DWORD>(out.Size() - 1));
    return out.Bytes();
}

std::vector<BYTE> BuildVobuMap(const std::vector<std::unique_ptr<CVobModel>>& vobs)
{
    // No count is stored; a reader gets it from the end offset. Three VOBUs make 16 bytes and an
    // end offset of 15, and (15 + 1 - 4) / 4 = 3.
    CByteWriter out(4);
    size_t at = 4;
    for (const auto& vob : vobs) {
        for (const CVobuLayout& vobu : vob->layout.vobus) {
            out.Put32(at, vobu.sector);
            at += 4;
        }
    }
    out.Put32(0, static_cast<DWORD>(out.Size() - 1));
    return out.Bytes();
}

// Time map of one PGC: the VOBU playing at every time unit of it. The
// seconds are those of the cell and PGC playback times, whole frame counts
// at 25 or 30 a second, so that on NTSC a second is 30 frames of 3003 ticks.
std::vector<BYTE> BuildTimeMap(const std::vector<CResolvedProgram>& programs)
{
    bool pal = false;
    struct CTimed {
        LONGLONG start;
        DWORD sector;
    };
    // VOBUs on the PGC's own time line, which starts at 0 and runs on through its cells whatever
    // time stamps their VOBs use. With 900000 ticks elapsed, a VOBU 45000 ticks into the next cell
    // starts at 945000.
    std::vector<CTimed> vobus;
    LONGLONG elapsed = 0;
    for (const CResolvedProgram& program : programs) {
        for (const CResolvedCell& cell : program.cells) {
            const CVobLayout& layout = cell.vob->layout;
            pal = layout.pal;
            for (size_t i = cell.cell->firstVobu; i < cell.cell->firstVobu + cell.cell->vobuCount; ++i)
                vobus.push_back({ elapsed + layout.vobus[i].startPts - cell.cell->startPts, layout.vobus[i].sector });
            elapsed += cell.cell->endPts - cell.cell->startPts;
        }
    }
    const LONGLONG second = pal ? 90000 : 30 * 3003;
    const LONGLONG seconds = elapsed / second;
    // Takes the smallest whole number of seconds that fits the map: for 5000 seconds, unit 2 would
    // need 2500 entries, so unit 3 is used with 1666. A PGC shorter than one second gets a map
    // with no entries.
    DWORD unit = 1;
    while (seconds / unit > static_cast<LONGLONG>(kMaxTimeMapEntries))
        ++unit;
    const DWORD entries = static_cast<DWORD>(std::min<LONGLONG>(seconds / unit, kMaxTimeMapEntries));
    CByteWriter out(4 + 4 * entries);
    out.Put8(0, std::min<DWORD>(unit, 255));
    out.Put16(2, entries);
    // Moves only forward, which works because both the VOBU starts and the times asked for rise.
    size_t v = 0;
    for (DWORD e = 1; e <= entries; ++e) {
        // Entry 1 stands for the time one unit in, not for time 0. The VOBU chosen is the last one
        // starting at or before t: with unit 3 on PAL, t is 270000, and a VOBU starting exactly
        // there is taken.
        const LONGLONG t = static_cast<LONGLONG>(e) * unit * second;
        while (v + 1 < vobus.size() && vobus[v + 1].start <= t)
            ++v;
        out.Put32(4 + 4 * (e - 1), vobus.empty() ? 0 : vobus[v].sector);
    }
    return out.Bytes();
}

// Appends a table at the next sector of the file; gives its sector.
DWORD AppendTable(CByteWriter& file, const std::vector<BYTE>& table)
{
    // Tables are found by sector number, so each must start on a boundary. With 2048-byte sectors,
    // a 3000-byte table added to a file of 2048 bytes lies at sector 1, and the next table lies at
    // sector 3.
    file.Align(kSectorBytes);
    const size_t at = file.Size();
    file.PutBytes(at, table.data(), table.size());
    return static_cast<DWORD>(at / kSectorBytes);
}

DWORD SubPictureStreams(const std::vector<std::unique_ptr<CVobModel>>& vobs)
{
    // The largest count and not the sum, as stream numbers begin again in each VOB.
    size_t most = 0;
    for (const auto& vob : vobs)
        most = std::max(most, vob->subPictures.size());
    return static_cast<DWORD>(most);
}

// The sub-picture streams a menu's PGCs carry by default: what its
// attributes declare (a menu declares at most one) and its VOBs hold. A 16:9
// menu's VOBs hold a stream per display mode, which its pages map through
// their own control words; a PGC of commands alone only carries the one.
DWORD DeclaredMenuSubPictures(const DvdvMenuAttributes& attributes, const std::vector<std::unique_ptr<CVobModel>>& vobs)
{
    return std::min<DWORD>(std::min<DWORD>(attributes.subPictureCount, 1), SubPictureStreams(vobs));
}

// The menu attributes to write: the record, or when it is all zero what
// the menu's VOBs (or else the disc's titles) show.
DvdvMenuAttributes EffectiveMenuAttributes(const CMenuModel& menu, const CInstanceModel& instance)
{
    const DvdvMenuAttributes zero {};
    // Compares the record byte by byte, so a single field set by the caller makes the whole record
    // count and nothing is derived.
    if (std::memcmp(&menu.attributes, &zero, sizeof zero) != 0)
        return menu.attributes;
    DvdvMenuAttributes result;
    const CVobModel* vob = nullptr;
    for (const auto& candidate : menu.vobs) {
        // The first VOB with a picture source stands for all of the menu's VOBs.
        if (candidate->video || candidate->system) {
            vob = candidate.get();
            break;
        }
    }
    if (vob != nullptr) {
        const DvdvVideoDescription& d = vob->system ? vob->systemStream.description : vob->video->description;
        result.video.mpeg2 = d.mpegVersion == 2 ? 1 : 0;
        // A written VOB's layout says which standard was used; before that the frame length
        // decides, 3600 ticks being 90000 / 25.
        result.video.pal = (vob->layout.written ? vob->layout.pal : d.frameTicks == 3600) ? 1 : 0;
        // Cross-multiplied to avoid rounding: 16 by 9 gives 144 on both sides. A zero aspectY
        // counts as not wide.
        result.video.wide = d.aspectY != 0 && d.aspectX * 9 == d.aspectY * 16 ? 1 : 0;
        // Width decides for 720 and 704, otherwise height does: 352 by 480 gives 2, while 352 by
        // 240 and 352 by 288 give 3.
        result.video.pictureSize = d.width == 720 ? 0 : (d.width == 704 ? 1 : (d.height >= 480 ? 2 : 3));
        result.subPictureCount = SubPictureStreams(menu.vobs) > 0 ? 1 : 0;
        const CAudioSource* audio = !vob->audio.empty() ? &vob->audio.front() : (vob->systemAudio ? &*vob->systemAudio : nullptr);
        if (audio != nullptr) {
            result.audioCount = 1;
            const DvdvAudioDescription& a = audio->description;
            // Audio to be converted counts as LPCM whatever the source is; a type that is neither
            // LPCM nor AC-3 gets 2, the MPEG coding.
            result.audio.coding = audio->toLpcm || a.streamType == DVDV_AUDIO_LPCM ? 4 : (a.streamType == DVDV_AUDIO_AC3 ? 0 : 2);
            result.audio.samplingRate = a.samplingRate;
            result.audio.channels = a.channels;
            // A source's own sample size holds only when it is LPCM already; converted audio, or a
            // size of 0, gives 16.
            result.audio.bitsPerSample = result.audio.coding == 4 ? (a.bitsPerSample != 0 && !audio->toLpcm ? a.bitsPerSample : 16) : 0;
        }
        return result;
    }
    // With no picture in the menu, the video attributes come from its own title set, or for the
    // disc's menu from the first one. Audio and sub-pictures are not taken over.
    const CVtsModel* vts = menu.vts != nullptr ? menu.vts
                                               : (instance.titleSets.empty() ? nullptr : instance.titleSets.front().get());
    if (vts != nullptr)
        result.video = vts->attributes.video;
    return result;
}

} // namespace

// Tests what the builders rely on: at least one title set, a title in each, a first PGC with cells
// in each title, and a picture source in each VOB. Cell numbers are left to ResolvePrograms, since
// layouts do not exist yet.
void CheckTree(const CInstanceModel& instance)
{
    if (instance.titleSets.empty())
        throw CBuildStop { DVDV_E_SEQUENCE };
    for (const auto& vts : instance.titleSets) {
        if (vts->titles.empty())
            throw CBuildStop { DVDV_E_SEQUENCE };
        for (const auto& title : vts->titles) {
            if (title->pgcs.empty())
                throw CBuildStop { DVDV_E_SEQUENCE };
            const CPgcModel& entry = *title->pgcs.front();
            // A PGC that takes its programs from a VOB passes without a look at the cells, which
            // are known only after writing.
            bool cells = entry.programsOf != nullptr;
            for (const auto& program : entry.programs)
                cells = cells || !program->cells.empty();
            if (!cells)
                throw CBuildStop { DVDV_E_SEQUENCE };
        }
        for (const auto& vob : vts->vobs)
            if (!vob->video && !vob->system)
                throw CBuildStop { DVDV_E_SEQUENCE };
    }
    const auto checkMenu = [](const CMenuModel* menu) {
        if (menu == nullptr)
            return;
        for (const auto& vob : menu->vobs)
            if (!vob->video && !vob->system)
                throw CBuildStop { DVDV_E_SEQUENCE };
    };
    checkMenu(instance.vmgMenu.get());
    for (const auto& vts : instance.titleSets)
        checkMenu(vts->menu.get());
}

std::vector<BYTE> BuildVtsIfo(const CVtsModel& vts, DWORD menuSectors, DWORD titleSectors)
{
    // The first sector is reserved for the fixed fields, so tables appended later start at sector
    // 1 or beyond.
    CByteWriter file(kSectorBytes);
    file.PutText(0, "DVDVIDEO-VTS");
    file.Put8(33, 0x11);
    file.Put32(128, 0x3FF);

    // Has no title sets, so the fallback for menu attributes can use only the menu's own title
    // set.
    const CInstanceModel noInstance;
    CResolvedPgcs resolved;
    const bool pal = vts.attributes.video.pal != 0;
    const DvdvMenuAttributes menuAttributes =
        vts.menu != nullptr ? EffectiveMenuAttributes(*vts.menu, noInstance) : DvdvMenuAttributes {};
    if (vts.menu != nullptr)
        PutMenuAttributes(file, 256, menuAttributes);
    PutTitleAttributes(file, 512, vts.attributes);

    // Part-of-title table: every program of a title's first PGC is a chapter.
    {
        // Offsets first, then four bytes a chapter: PGC number and program number. Two titles with
        // 3 and 2 chapters have a header of 16 bytes, start at 16 and 28, and end at byte 35.
        CByteWriter table(8 + 4 * vts.titles.size());
        table.Put16(0, static_cast<DWORD>(vts.titles.size()));
        size_t at = table.Size();
        for (size_t t = 0; t < vts.titles.size(); ++t) {
            table.Put32(8 + 4 * t, static_cast<DWORD>(at));
            const CPgcModel& entry = *vts.titles[t]->pgcs.front();
            const size_t programs = resolved.Of(entry).size();
            for (size_t p = 1; p <= programs; ++p) {
                table.Put16(at, entry.number);
                table.Put16(at + 2, static_cast<DWORD>(p));
                at += 4;
            }
        }
        table.Put32(4, static_cast<DWORD>(table.Size() - 1));
        file.Put32(200, AppendTable(file, table.Bytes()));
    }

    CPgcContext titleContext;
    titleContext.pal = pal;
    titleContext.audioStreams = std::min<DWORD>(vts.attributes.audioCount, 8);
    // Takes the larger of what is declared and what the VOBs hold, so that a stream present but
    // not declared is still switched on. Menus take the smaller instead.
    titleContext.subPictureStreams = std::max(std::min<DWORD>(vts.attributes.subPictureCount, 32), SubPictureStreams(vts.vobs));
    std::vector<const CPgcModel*> titlePgcs;
    for (const auto& title : vts.titles)
        for (const auto& pgc : title->pgcs)
            titlePgcs.push_back(pgc.get());
    // The chapter table names PGCs by number and a player looks them up by position, so the list
    // must stand in number order. The time maps below use the same list and stay in step with it.
    std::sort(titlePgcs.begin(), titlePgcs.end(), [](const CPgcModel* a, const CPgcModel* b) { return a->number < b->number; });
    {
        std::vector<std::pair<BYTE, std::vector<BYTE>>> entries;
        for (const CPgcModel* pgc : titlePgcs) {
            const bool entry = pgc->title->pgcs.front().get() == pgc;
            // The first PGC of a title has the top bit set over the title number: for title 3 it
            // gets 0x83, and the title's other PGCs get 0x03.
            entries.emplace_back(static_cast<BYTE>((entry ? 0x80 : 0) | pgc->title->number), BuildPgc(*pgc, resolved.Of(*pgc), titleContext));
        }
        file.Put32(204, AppendTable(file, BuildPgcTable(entries)));
    }
    if (vts.menu != nullptr && !vts.menu->languageUnits.empty()) {
        CPgcContext menuContext;
        menuContext.pal = menuAttributes.video.pal != 0;
        menuContext.audioStreams = menuAttributes.audioCount;
        menuContext.subPictureStreams = DeclaredMenuSubPictures(menuAttributes, vts.menu->vobs);
        file.Put32(208, AppendTable(file, BuildMenuUnitTable(*vts.menu, menuContext)));
    }
    {
        // One map for each title PGC, even one too short for entries, so that map n belongs to PGC
        // n.
        CByteWriter table(8 + 4 * titlePgcs.size());
        table.Put16(0, static_cast<DWORD>(titlePgcs.size()));
        size_t at = table.Size();
        for (size_t i = 0; i < titlePgcs.size(); ++i) {
            table.Put32(8 + 4 * i, static_cast<DWORD>(at));
            const std::vector<BYTE> map = BuildTimeMap(resolved.Of(*titlePgcs[i]));
            table.PutBytes(at, map.data(), map.size());
            at += map.size();
        }
        table.Put32(4, static_cast<DWORD>(table.Size() - 1));
        file.Put32(212, AppendTable(file, table.Bytes()));
    }
    // Without menu VOBs both pointers stay zero, which means there is no such table.
    if (vts.menu != nullptr && !vts.menu->vobs.empty()) {
        file.Put32(216, AppendTable(file, BuildCellAddresses(vts.menu->vobs)));
        file.Put32(220, AppendTable(file, BuildVobuMap(vts.menu->vobs)));
    }
    file.Put32(224, AppendTable(file, BuildCellAddresses(vts.vobs)));
    file.Put32(228, AppendTable(file, BuildVobuMap(vts.vobs)));
    file.Align(kSectorBytes);

    // On disc the order is IFO, menu VOBs, title VOBs, backup. With 6, 100 and 5000 sectors, the
    // IFO's last sector is 5, the title set's last is 12 + 5100 - 1 = 5111, menus start at 6 and
    // titles at 106. These wait for the final Align because the length is not settled before it.
    const DWORD ifoSectors = static_cast<DWORD>(file.Size() / kSectorBytes);
    file.Put32(28, ifoSectors - 1);
    file.Put32(12, ifoSectors * 2 + menuSectors + titleSectors - 1);
    file.Put32(192, menuSectors > 0 ? ifoSectors : 0);
    file.Put32(196, ifoSectors + menuSectors);
    return file.Bytes();
}

std::vector<BYTE> BuildVmgIfo(const CInstanceModel& instance, const CDiscLayout& disc,
    const std::vector<std::vector<BYTE>>& titleSetIfos)
{
    CByteWriter file(kSectorBytes);
    file.PutText(0, "DVDVIDEO-VMG");
    file.Put8(33, 0x11);
    // One volume, this being the first, and side one.
    file.Put16(38, 1);
    file.Put16(40, 1);
    file.Put8(42, 1);
    file.Put16(62, static_cast<DWORD>(instance.titleSets.size()));
    file.PutText(64, "CALVEX");

    const CMenuModel* menu = instance.vmgMenu.get();
    DvdvMenuAttributes menuAttributes;
    if (menu != nullptr) {
        menuAttributes = EffectiveMenuAttributes(*menu, instance);
        PutMenuAttributes(file, 256, menuAttributes);
    }

    // First-play PGC: commands only.
    CPgcModel firstPlay;
    // No programs are passed, so the PGC is its fixed part followed by the command table.
    firstPlay.pre = instance.firstPlay;
    const std::vector<BYTE> firstPlayPgc = BuildPgc(firstPlay, {}, CPgcContext {});
    file.PutBytes(0x400, firstPlayPgc.data(), firstPlayPgc.size());
    file.Put32(132, 0x400);
    // Last byte in use: a single command makes the PGC 236 + 16 = 252 bytes, which ends at 1024 +
    // 251 = 1275.
    file.Put32(128, static_cast<DWORD>(0x400 + firstPlayPgc.size() - 1));

    // Title search pointers; each title set's start sector goes in once
    // the file's own size is known.
    std::vector<std::pair<size_t, size_t>> startFields; // offset in the file, title set
    {
        size_t titles = 0;
        for (const auto& vts : instance.titleSets)
            titles += vts->titles.size();
        CByteWriter table(8 + 12 * titles);
        table.Put16(0, static_cast<DWORD>(titles));
        size_t at = 8;
        for (size_t n = 0; n < instance.titleSets.size(); ++n) {
            const CVtsModel& vts = *instance.titleSets[n];
            for (const auto& title : vts.titles) {
                const CPgcModel& entry = *title->pgcs.front();
                // Looks at all of the title's PGCs and not just the entry one, as a command in a
                // later PGC can jump too.
                bool commands = false;
                for (const auto& pgc : title->pgcs)
                    commands = commands || !pgc->pre.empty() || !pgc->post.empty();
                table.Put8(at, commands ? 0x14 : 0x00); // jumps in pre/post commands and in the title domain
                table.Put8(at + 1, 1);
                // Has to equal the number of chapters the title set's own table lists for this
                // title; both count the resolved programs of the first PGC.
                table.Put16(at + 2, static_cast<DWORD>(ResolvePrograms(entry).size()));
                table.Put8(at + 6, vts.number);
                table.Put8(at + 7, title->number);
                startFields.emplace_back(at + 8, n);
                at += 12;
            }
        }
        table.Put32(4, static_cast<DWORD>(table.Size() - 1));
        const DWORD sector = AppendTable(file, table.Bytes());
        file.Put32(196, sector);
        // The positions were noted from the table's start and become file offsets once its sector
        // is known: the first title's field at 16 moves to 2064 when the table lies at sector 1.
        for (auto& field : startFields)
            field.first += sector * kSectorBytes;
    }
    if (menu != nullptr && !menu->languageUnits.empty()) {
        CPgcContext context;
        context.pal = menuAttributes.video.pal != 0;
        context.audioStreams = menuAttributes.audioCount;
        context.subPictureStreams = DeclaredMenuSubPictures(menuAttributes, menu->vobs);
        file.Put32(200, AppendTable(file, BuildMenuUnitTable(*menu, context)));
    }
    // Title-set attributes: each title set's menu and title attributes as its IFO holds them.
    {
        const size_t count = instance.titleSets.size();
        CByteWriter table(8 + 4 * count);
        table.Put16(0, static_cast<DWORD>(count));
        size_t at = table.Size();
        for (size_t n = 0; n < count; ++n) {
            table.Put32(8 + 4 * n, static_cast<DWORD>(at));
            // A record is 542 bytes, and this is the offset of its last one: 4 bytes here, 4 left
            // zero, then 534 of attributes.
            table.Put32(at, 541);
            // Bytes 256 to 789 of the title set's IFO, from the start of the menu attributes to
            // the end of the last title sub-picture record at 512 + 278. The IFOs must come in the
            // same order as the title sets.
            table.PutBytes(at + 8, titleSetIfos[n].data() + 256, 534);
            at += 542;
        }
        table.Put32(4, static_cast<DWORD>(table.Size() - 1));
        file.Put32(208, AppendTable(file, table.Bytes()));
    }
    if (menu != nullptr && !menu->vobs.empty()) {
        file.Put32(216, AppendTable(file, BuildCellAddresses(menu->vobs)));
        file.Put32(220, AppendTable(file, BuildVobuMap(menu->vobs)));
    }
    file.Align(kSectorBytes);
    const DWORD ifoSectors = static_cast<DWORD>(file.Size() / kSectorBytes);
    file.Put32(28, ifoSectors - 1);
    // The same sums as for a title set, without title VOBs.
    file.Put32(12, ifoSectors * 2 + disc.vmgMenuSectors - 1);
    file.Put32(192, disc.vmgMenuSectors > 0 ? ifoSectors : 0);

    // The title sets follow VIDEO_TS: this file, the menu VOBs and the copy.
    std::vector<DWORD> starts;
    // With 4 sectors of IFO and 50 of menus, the first title set starts at 8 + 50 = 58; if it
    // takes 5112 sectors, the second starts at 5170. The sizes must stand in title-set order, one
    // for each.
    DWORD start = ifoSectors * 2 + disc.vmgMenuSectors;
    for (const DWORD sectors : disc.titleSetSectors) {
        starts.push_back(start);
        start += sectors;
    }
    // Titles of one title set share its start sector. Only fields already in the file are
    // overwritten, so the length that the sums above used stays the same.
    for (const auto& field : startFields)
        file.Put32(field.first, starts[field.second]);
    return file.Bytes();
}
