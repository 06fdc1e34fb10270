/*
 * Lays out a DVD-Video disc image that ISO 9660 and UDF readers can both open, and streams it
 * without writing it to disk. Plan checks the folder, sorts its files, gives each one a start
 * sector and calls BuildRecords, which fills m_head with every record before the file data and
 * m_tail with the closing anchor. Read then walks m_position through head, files and tail,
 * fetching file bytes through ReadFileBytes. Both file systems point at the same file sectors, so
 * the numbers set in Plan bind all the records. Read needs a Plan that returned true.
 */
#include "makerlibs/scribewell/CDvdVideoImage.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Where the records lie. Sectors 16 and 17 hold the ISO 9660 descriptors,
// 18 to 20 the UDF recognition sequence, 32 and 48 the two copies of the
// volume descriptor sequence, 64 the integrity descriptor and 256 the first
// anchor; the partition starts right after it and holds every other record
// of both file systems, then the files.
constexpr DWORD kIsoPrimarySector = 16;
constexpr DWORD kRecognitionSector = 18;
constexpr DWORD kMainSequenceSector = 32;
constexpr DWORD kReserveSequenceSector = 48;
// The room kept for each copy of the sequence. The anchors state this length, though only the
// first six sectors of each copy are filled.
constexpr DWORD kSequenceSectors = 16;
constexpr DWORD kIntegritySector = 64;
constexpr DWORD kAnchorSector = 256;
// UDF records inside the partition give block numbers relative to this sector, while the ISO 9660
// records give absolute sectors. Block 2, for example, is sector 259.
constexpr DWORD kPartitionStart = 257;

// Blocks of the partition, counted from its start.
constexpr DWORD kFileSetBlock = 0;
// Block 1 holds the terminating descriptor of the file set, so the root starts at 2.
constexpr DWORD kRootEntryBlock = 2;
constexpr DWORD kRootFidBlock = 3;
constexpr DWORD kAudioEntryBlock = 4;
constexpr DWORD kAudioFidBlock = 5;
constexpr DWORD kVideoEntryBlock = 6;
// The last fixed block. The VIDEO_TS identifiers may run over several blocks, so the file entries
// behind them are placed from m_videoTsFidBlocks instead of a constant.
constexpr DWORD kVideoFidBlock = 7;

// The longest extent one allocation descriptor holds, in whole sectors.
constexpr ULONGLONG kMaxExtent = 0x3FFFF800;

// UDF tag identifiers.
constexpr WORD kTagPrimaryVolume = 1;
constexpr WORD kTagAnchor = 2;
constexpr WORD kTagImplementationUse = 4;
constexpr WORD kTagPartition = 5;
constexpr WORD kTagLogicalVolume = 6;
constexpr WORD kTagUnallocatedSpace = 7;
constexpr WORD kTagTerminating = 8;
constexpr WORD kTagIntegrity = 9;
constexpr WORD kTagFileSet = 256;
constexpr WORD kTagFileIdentifier = 257;
constexpr WORD kTagFileEntry = 261;

constexpr const char* kImplementation = "*Orvane Scribewell";
constexpr WORD kUdfRevision = 0x0102;

// Rounds up, so one byte takes a whole sector and zero bytes take none. An empty file therefore
// shares its start sector with whatever follows it.
DWORD SectorsFor(ULONGLONG bytes) { return static_cast<DWORD>((bytes + kImageSectorSize - 1) / kImageSectorSize); }

bool IsDCharacter(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

// An 8.3 name of d-characters with one dot.
bool IsDvdFileName(const std::string& name)
{
    // The name needs 1 to 8 characters before the dot and 1 to 3 after it, which keeps names
    // within 12 characters.
    const size_t dot = name.find('.');
    if (dot == std::string::npos || dot == 0 || dot > 8 || name.size() - dot - 1 > 3 || name.size() - dot - 1 == 0)
        return false;
    // Only the first dot is skipped, so a second one fails here as it is not a d-character.
    for (size_t i = 0; i < name.size(); ++i)
        if (i != dot && !IsDCharacter(name[i]))
            return false;
    return true;
}

// The position of a file in DVD order: the VMG's IFO, menu VOB and BUP,
// then each title set's IFO, menu VOB, title VOBs and BUP; other names last.
std::pair<int, std::string> DvdOrder(const std::string& name)
{
    static const char* const vmg[] = { "VIDEO_TS.IFO", "VIDEO_TS.VOB", "VIDEO_TS.BUP" };
    for (int i = 0; i < 3; ++i)
        if (name == vmg[i])
            return { i, {} };
    if (name.size() == 12 && name.compare(0, 4, "VTS_") == 0 && std::isdigit(static_cast<unsigned char>(name[4]))
        && std::isdigit(static_cast<unsigned char>(name[5])) && name[6] == '_'
        && std::isdigit(static_cast<unsigned char>(name[7])) && name[8] == '.') {
        // The digits were checked above, so the subtractions give 0 to 9 each.
        const int set = (name[4] - '0') * 10 + (name[5] - '0');
        const int part = name[7] - '0';
        const std::string ext = name.substr(9);
        int rank = -1;
        if (part == 0 && ext == "IFO")
            rank = 0;
        else if (ext == "VOB")
            rank = 1 + part;
        else if (part == 0 && ext == "BUP")
            rank = 11;
        // A set has the ranks 0 to 11, which the step of 12 keeps apart from the next set.
        // VTS_01_0.IFO gets 22, VTS_01_0.VOB 23, VTS_01_1.VOB 24, VTS_01_9.VOB 32 and VTS_01_0.BUP
        // 33; VTS_02_0.IFO follows with 34. Set 00 is not a title set and falls through to the
        // other names.
        if (set >= 1 && rank >= 0)
            return { 10 + set * 12 + rank, {} };
    }
    // The largest number above is 1209, for set 99, so these names sort last, and among themselves
    // by name.
    return { 100000, name };
}

// The CRC that UDF descriptor tags use: polynomial 0x1021, highest bit first, starting from zero.
WORD Crc16(const unsigned char* data, size_t size)
{
    WORD crc = 0;
    for (size_t i = 0; i < size; ++i) {
        crc ^= static_cast<WORD>(data[i]) << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? static_cast<WORD>((crc << 1) ^ 0x1021) : static_cast<WORD>(crc << 1);
    }
    return crc;
}

// The dates written below all state an offset of zero, so the fields must be in UTC whatever the
// time zone of the machine.
std::tm Utc(std::time_t when)
{
    std::tm t {};
    gmtime_r(&when, &t);
    return t;
}

// Little-endian, big-endian and both-endian fields in a sector buffer.
class CRecord {
public:
    // The record only borrows the memory and checks no bounds: offsets and lengths must fit the
    // buffer the caller passes.
    explicit CRecord(unsigned char* at) : m_at(at) { }
    void U8(size_t o, unsigned v) { m_at[o] = static_cast<unsigned char>(v); }
    void U16(size_t o, unsigned v) { U8(o, v & 0xFF); U8(o + 1, (v >> 8) & 0xFF); }
    // Takes the low 32 bits and drops the rest, which U64 uses to write its two halves.
    void U32(size_t o, ULONGLONG v) { for (int i = 0; i < 4; ++i) U8(o + i, (v >> (8 * i)) & 0xFF); }
    void U64(size_t o, ULONGLONG v) { U32(o, v & 0xFFFFFFFF); U32(o + 4, v >> 32); }
    void U16Be(size_t o, unsigned v) { U8(o, (v >> 8) & 0xFF); U8(o + 1, v & 0xFF); }
    void U32Be(size_t o, ULONGLONG v) { for (int i = 0; i < 4; ++i) U8(o + i, (v >> (8 * (3 - i))) & 0xFF); }
    void U16Both(size_t o, unsigned v) { U16(o, v); U16Be(o + 2, v); }
    // ISO 9660 stores such numbers twice in a row: 42 becomes 2A 00 00 00 00 00 00 2A in hex.
    void U32Both(size_t o, ULONGLONG v) { U32(o, v); U32Be(o + 4, v); }
    // Copies the characters alone, with no terminator or padding; the bytes around them must have
    // been set already.
    void Bytes(size_t o, const std::string& text) { std::memcpy(m_at + o, text.data(), text.size()); }
    // A text padded with spaces to `width`.
    void Padded(size_t o, const std::string& text, size_t width)
    {
        std::memset(m_at + o, ' ', width);
        std::memcpy(m_at + o, text.data(), std::min(text.size(), width));
    }
    unsigned char* At(size_t o) { return m_at + o; }

    // UDF: a d-string of 8-bit characters in a field of `width` bytes.
    void DString(size_t o, const std::string& text, size_t width)
    {
        std::memset(m_at + o, 0, width);
        if (text.empty())
            return;
        // One byte goes to the leading character-size mark and one to the length at the end, so a
        // label of 32 letters is cut to 30 in a field of 32.
        const size_t n = std::min(text.size(), width - 2);
        U8(o, 8);
        std::memcpy(m_at + o + 1, text.data(), n);
        // The length counts the mark too. The label DISC in a field of 32 gives 8 in byte 0, the
        // letters in bytes 1 to 4 and 5 in byte 31.
        U8(o + width - 1, static_cast<unsigned>(n + 1));
    }
    void CharSpec(size_t o)
    {
        // The zero left in byte 0 is the character set type that goes with this name.
        std::memset(m_at + o, 0, 64);
        Bytes(o + 1, "OSTA Compressed Unicode");
    }
    // An entity identifier; the suffix holds the UDF revision, or the
    // revision and the system class (Unix) for implementation use.
    void RegId(size_t o, const std::string& id, bool domain)
    {
        std::memset(m_at + o, 0, 32);
        // Byte 0 holds flags and stays zero; the name may take the 23 bytes up to the suffix at
        // byte 24.
        Bytes(o + 1, id.substr(0, 23));
        U16(o + 24, kUdfRevision);
        if (!domain)
            U8(o + 26, 4);
    }
    void ImplementationId(size_t o)
    {
        std::memset(m_at + o, 0, 32);
        Bytes(o + 1, kImplementation);
        U8(o + 24, 4); // system class: Unix
    }
    // Month, day, hour, minute and second, one byte each: both file
    // systems' dates hold them so.
    void MonthToSecond(size_t o, const std::tm& t)
    {
        const int fields[5] = { t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec };
        for (int i = 0; i < 5; ++i)
            U8(o + i, fields[i]);
    }
    void Timestamp(size_t o, std::time_t when)
    {
        const std::tm t = Utc(when);
        // The top four bits hold the type, 1 for local time, and the lower twelve the offset in
        // minutes.
        U16(o, 0x1000); // local time, offset 0 from UTC
        U16(o + 2, static_cast<unsigned>(t.tm_year + 1900));
        MonthToSecond(o + 4, t);
        U8(o + 9, 0);
        U8(o + 10, 0);
        U8(o + 11, 0);
    }
    // Length in bytes, then block and partition number. The partition is 0 throughout because the
    // volume has just one.
    void LongAd(size_t o, DWORD length, DWORD block)
    {
        std::memset(m_at + o, 0, 16);
        U32(o, length);
        U32(o + 4, block);
        U16(o + 8, 0);
    }
    // The descriptor tag over `length` bytes, for the record at `location`.
    void Tag(WORD id, DWORD location, size_t length)
    {
        // Tag must come after every other write to the record: the CRC covers the bytes from 16 up
        // to `length`, and a field changed later would no longer match it. `length` must be at
        // least 16. `location` is an absolute sector for volume records and a partition block for
        // those of the file system.
        U16(0, id);
        U16(2, 2);
        U8(5, 0);
        U16(6, 0);
        U16(8, Crc16(m_at + 16, length - 16));
        U16(10, static_cast<unsigned>(length - 16));
        U32(12, location);
        // The checksum is the sum of the 16 tag bytes without its own byte 4, so it comes last,
        // once CRC and location are in place.
        unsigned sum = 0;
        for (int i = 0; i < 16; ++i)
            if (i != 4)
                sum += m_at[i];
        U8(4, sum & 0xFF);
    }

    // ISO 9660: the 7-byte date of a directory record and the 17-byte one
    // of the volume descriptor.
    void IsoShortDate(size_t o, std::time_t when)
    {
        const std::tm t = Utc(when);
        // The format counts years from 1900, just as tm_year does, so no correction is needed
        // here.
        U8(o, t.tm_year);
        MonthToSecond(o + 1, t);
        U8(o + 6, 0);
    }
    void IsoLongDate(size_t o, std::time_t when)
    {
        const std::tm t = Utc(when);
        char text[64];
        std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d00", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
            t.tm_hour, t.tm_min, t.tm_sec);
        // The text is 4 + 5 * 2 + 2 = 16 digits, the last two being hundredths of a second. Its
        // terminator is left out because byte 17 of the field is a binary time zone offset.
        std::memcpy(m_at + o, text, 16);
        U8(o + 16, 0);
    }

private:
    unsigned char* m_at;
};

// One ISO 9660 directory record; its length.
size_t IsoRecord(unsigned char* at, DWORD sector, ULONGLONG size, bool folder, std::time_t when,
    const std::string& id)
{
    // Records must have an even length. The fixed part is 33 bytes, so an identifier of even
    // length gets one zero byte behind it: "AUDIO_TS" gives 33 + 8 + 1 = 42, the one-byte root
    // identifier 34.
    const size_t length = 33 + id.size() + (id.size() % 2 == 0 ? 1 : 0);
    CRecord r(at);
    std::memset(at, 0, length);
    r.U8(0, static_cast<unsigned>(length));
    r.U32Both(2, sector);
    r.U32Both(10, size);
    r.IsoShortDate(18, when);
    r.U8(25, folder ? 2 : 0);
    r.U16Both(28, 1);
    r.U8(32, static_cast<unsigned>(id.size()));
    r.Bytes(33, id);
    return length;
}

// The same sum as in IsoRecord, for use before a record is written; the two must change together.
size_t IsoRecordLength(const std::string& id) { return 33 + id.size() + (id.size() % 2 == 0 ? 1 : 0); }

// ISO 9660 file identifiers carry a version number, here 1 throughout. UDF names go without it.
std::string IsoFileId(const std::string& name) { return name + ";1"; }

// 38 fixed bytes, then the name with its leading character-size byte, rounded up to a multiple of
// 4. No name gives 40, AUDIO_TS 48 and a name of 12 characters 52.
size_t FidLength(const std::string& name) { return (38 + (name.empty() ? 0 : name.size() + 1) + 3) & ~size_t { 3 }; }

// A file identifier descriptor at byte `offset` of a directory that starts
// at partition block `firstBlock`.
size_t WriteFid(unsigned char* at, size_t offset, DWORD firstBlock, const std::string& name, bool folder,
    bool parent, DWORD entryBlock)
{
    const size_t length = FidLength(name);
    CRecord r(at + offset);
    std::memset(at + offset, 0, length);
    r.U16(16, 1);
    // Bit 1 marks a directory and bit 3 the entry that leads to the parent, which has no name.
    r.U8(18, (folder ? 0x02 : 0) | (parent ? 0x08 : 0));
    r.U8(19, name.empty() ? 0 : static_cast<unsigned>(name.size() + 1));
    r.LongAd(20, kImageSectorSize, entryBlock);
    r.U16(36, 0);
    if (!name.empty()) {
        r.U8(38, 8);
        r.Bytes(39, name);
    }
    // The tag names the block in which the descriptor starts, even when its end lies in the next
    // one.
    r.Tag(kTagFileIdentifier, firstBlock + static_cast<DWORD>(offset / kImageSectorSize), length);
    return length;
}

} // namespace

CDvdVideoImage::~CDvdVideoImage() { CloseFile(); }

bool CDvdVideoImage::Plan(const std::string& folder, const std::string& label, CImageError& error)
{
    namespace fs = std::filesystem;
    error = CImageError {};
    // Drops the former plan's files and closes the open one first: m_openIndex is an index into
    // m_files and would otherwise point at the wrong file.
    m_files.clear();
    m_position = 0;
    CloseFile();
    if (label.size() > 32 || !std::all_of(label.begin(), label.end(), IsDCharacter)) {
        error = { DR_RESULT_BAD_PARAMETER, 0, "The volume label \"" + label + "\" is not made of 0-9, A-Z and _ within 32 letters." };
        return false;
    }
    m_label = label;
    // Set once and then kept, so planning again with the same object gives the same dates and the
    // same serial in the volume set name.
    if (m_created == 0)
        m_created = std::time(nullptr);

    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        error = { DR_RESULT_NO_FILE, ec.value(), "The folder " + folder + " is not found." };
        return false;
    }
    fs::directory_iterator it(folder, ec);
    // An error while stepping ends the loop with ec set, and the check behind the loop tells it
    // from a normal end.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // stat follows symbolic links, so a link to a plain file is accepted and its target's size
        // and time are used.
        struct stat info {};
        if (::stat(it->path().c_str(), &info) != 0) {
            error = { DR_RESULT_READ_ERROR, errno, "The file " + it->path().string() + " cannot be read: " + std::strerror(errno) };
            return false;
        }
        if (!S_ISREG(info.st_mode)) {
            error = { DR_RESULT_FAILED, 0, "The entry " + it->path().string() + " of VIDEO_TS is not a plain file." };
            return false;
        }
        if (!IsDvdFileName(name)) {
            error = { DR_RESULT_FAILED, 0, "The file name " + name + " is not allowed on a DVD-Video disc." };
            return false;
        }
        // The size field of an ISO 9660 directory record has 32 bits, so 4294967295 bytes is the
        // most it can state.
        if (static_cast<ULONGLONG>(info.st_size) >= (ULONGLONG { 1 } << 32)) {
            error = { DR_RESULT_FAILED, 0, "The file " + name + " is 4 GiB or larger." };
            return false;
        }
        m_files.push_back(CFile { name, it->path().string(), static_cast<ULONGLONG>(info.st_size), 0, info.st_mtime });
    }
    if (ec) {
        error = { DR_RESULT_READ_ERROR, ec.value(), "The folder " + folder + " cannot be read: " + ec.message() };
        return false;
    }
    if (std::none_of(m_files.begin(), m_files.end(), [](const CFile& f) { return f.name == "VIDEO_TS.IFO"; })) {
        error = { DR_RESULT_NO_FILE, 0, "The file VIDEO_TS.IFO is not found in " + folder + "." };
        return false;
    }
    // This order decides where the files lie on the disc, and it is also the order of the UDF file
    // entries and identifiers. It must not change after the sectors are handed out below.
    std::sort(m_files.begin(), m_files.end(),
        [](const CFile& a, const CFile& b) { return DvdOrder(a.name) < DvdOrder(b.name); });

    // The VIDEO_TS directory's sizes in both file systems.
    size_t fidBytes = FidLength({});
    size_t isoBytes = IsoRecordLength(std::string(1, '\0')) * 2;
    DWORD isoSectors = 1;
    for (const CFile& file : m_files) {
        // UDF identifiers are packed without gaps, even across blocks, so a plain sum is enough
        // for them.
        fidBytes += FidLength(file.name);
        const size_t record = IsoRecordLength(IsoFileId(file.name));
        if (isoBytes % kImageSectorSize + record > kImageSectorSize) {
            ++isoSectors;
            isoBytes = (isoBytes / kImageSectorSize + 1) * kImageSectorSize;
        }
        isoBytes += record;
    }
    m_videoTsFidBlocks = SectorsFor(fidBytes);
    m_videoTsIsoSectors = isoSectors;

    // The ISO 9660 tables follow the file entries; then the files.
    const DWORD afterEntries = kVideoFidBlock + m_videoTsFidBlocks + static_cast<DWORD>(m_files.size());
    // The 4 stands for the two path tables and the root and AUDIO_TS directories. With three files
    // of 12-character names and one sector for each VIDEO_TS directory, the entries end before
    // block 7 + 1 + 3 = 11, and the data starts at sector 257 + 11 + 4 + 1 = 273.
    m_firstDataSector = kPartitionStart + afterEntries + 4 + m_videoTsIsoSectors;
    DWORD sector = m_firstDataSector;
    for (CFile& file : m_files) {
        file.sector = sector;
        sector += SectorsFor(file.size);
    }
    // The one extra sector is the closing anchor held in m_tail.
    m_sectorCount = sector + 1;
    BuildRecords();
    return true;
}

void CDvdVideoImage::BuildRecords()
{
    // Starts from zeros, so the code below writes only the fields that differ from zero and leaves
    // reserved ones alone. It relies on the sectors and sizes that Plan has just set.
    m_head.assign(size_t { m_firstDataSector } * kImageSectorSize, 0);
    m_tail.assign(kImageSectorSize, 0);
    const auto sectorAt = [this](DWORD sector) { return m_head.data() + size_t { sector } * kImageSectorSize; };
    const auto blockAt = [&](DWORD block) { return sectorAt(kPartitionStart + block); };
    const DWORD lastSector = m_sectorCount - 1;
    // The partition ends before the last sector, so the closing anchor lies outside it.
    const DWORD partitionLength = lastSector - kPartitionStart;
    const DWORD entriesBlock = kVideoFidBlock + m_videoTsFidBlocks;
    const DWORD isoBase = kPartitionStart + entriesBlock + static_cast<DWORD>(m_files.size());
    const DWORD pathTableL = isoBase, pathTableM = isoBase + 1;
    const DWORD isoRoot = isoBase + 2, isoAudio = isoBase + 3, isoVideo = isoBase + 4;

    // ISO 9660: the primary volume descriptor and the set terminator.
    {
        CRecord r(sectorAt(kIsoPrimarySector));
        r.U8(0, 1);
        r.Bytes(1, "CD001");
        r.U8(6, 1);
        r.Padded(8, "", 32);
        r.Padded(40, m_label, 32);
        r.U32Both(80, m_sectorCount);
        r.U16Both(120, 1);
        r.U16Both(124, 1);
        r.U16Both(128, kImageSectorSize);
        // The size of a path table in bytes: 10 for the root and 16 for each of the two folders,
        // which matches the offsets 0, 10 and 26 used below.
        r.U32Both(132, 42);
        r.U32(140, pathTableL);
        r.U32Be(148, pathTableM);
        // The descriptor embeds the root's own directory record, 34 bytes that end right where the
        // next field starts at 190. The string is built with a count because a literal holding a
        // zero byte would come out empty.
        IsoRecord(r.At(156), isoRoot, kImageSectorSize, true, m_created, std::string(1, '\0'));
        r.Padded(190, m_label, 128);
        r.Padded(318, "", 128);
        r.Padded(446, "", 128);
        r.Padded(574, "SCRIBEWELL", 128);
        r.Padded(702, "", 37 * 3);
        r.IsoLongDate(813, m_created);
        r.IsoLongDate(830, m_created);
        // Sixteen digits of '0' with a zero byte behind them mean that no expiration or effective
        // date is given.
        std::memset(r.At(847), '0', 16);
        std::memset(r.At(864), '0', 16);
        r.U8(881, 1);
        CRecord t(sectorAt(kIsoPrimarySector + 1));
        t.U8(0, 255);
        t.Bytes(1, "CD001");
        t.U8(6, 1);
    }
    // The path tables: root, AUDIO_TS, VIDEO_TS.
    for (const bool little : { true, false }) {
        CRecord r(sectorAt(little ? pathTableL : pathTableM));
        const auto entry = [&](size_t o, const std::string& id, DWORD sector) {
            r.U8(o, static_cast<unsigned>(id.size()));
            little ? r.U32(o + 2, sector) : r.U32Be(o + 2, sector);
            // The parent is given as a path table number, and the root is number 1, also as its
            // own parent.
            little ? r.U16(o + 6, 1) : r.U16Be(o + 6, 1);
            r.Bytes(o + 8, id);
        };
        entry(0, std::string(1, '\0'), isoRoot);
        entry(10, "AUDIO_TS", isoAudio);
        entry(26, "VIDEO_TS", isoVideo);
    }
    // The ISO 9660 directories.
    {
        unsigned char* root = sectorAt(isoRoot);
        // Each directory opens with a record for itself, identifier byte 0, and one for its
        // parent, identifier byte 1. The root is its own parent.
        size_t o = IsoRecord(root, isoRoot, kImageSectorSize, true, m_created, std::string(1, '\0'));
        o += IsoRecord(root + o, isoRoot, kImageSectorSize, true, m_created, std::string(1, '\1'));
        o += IsoRecord(root + o, isoAudio, kImageSectorSize, true, m_created, "AUDIO_TS");
        IsoRecord(root + o, isoVideo, ULONGLONG { m_videoTsIsoSectors } * kImageSectorSize, true, m_created, "VIDEO_TS");
        unsigned char* audio = sectorAt(isoAudio);
        o = IsoRecord(audio, isoAudio, kImageSectorSize, true, m_created, std::string(1, '\0'));
        IsoRecord(audio + o, isoRoot, kImageSectorSize, true, m_created, std::string(1, '\1'));

        // Directory records sort by name, then extension; the extents keep DVD order.
        std::vector<const CFile*> byName;
        for (const CFile& f : m_files)
            byName.push_back(&f);
        // Comparing whole names gives the order by name and then extension, since a dot sorts
        // before digits, letters and the underscore: A.IFO comes before A1.IFO.
        std::sort(byName.begin(), byName.end(), [](const CFile* a, const CFile* b) { return a->name < b->name; });
        unsigned char* video = sectorAt(isoVideo);
        const ULONGLONG videoSize = ULONGLONG { m_videoTsIsoSectors } * kImageSectorSize;
        o = IsoRecord(video, isoVideo, videoSize, true, m_created, std::string(1, '\0'));
        o += IsoRecord(video + o, isoRoot, kImageSectorSize, true, m_created, std::string(1, '\1'));
        for (const CFile* f : byName) {
            const std::string id = IsoFileId(f->name);
            if (o % kImageSectorSize + IsoRecordLength(id) > kImageSectorSize)
                o = (o / kImageSectorSize + 1) * kImageSectorSize;
            o += IsoRecord(video + o, f->sector, f->size, false, f->modified, id);
        }
    }

    // UDF: the volume recognition sequence.
    for (DWORD i = 0; i < 3; ++i) {
        static const char* const ids[] = { "BEA01", "NSR02", "TEA01" };
        CRecord r(sectorAt(kRecognitionSector + i));
        r.Bytes(1, ids[i]);
        r.U8(6, 1);
    }
    // The volume descriptor sequence, twice.
    char serial[20];
    // Sixteen hexadecimal digits and the terminator take 17 of the 20 bytes. They open the volume
    // set name, so that volumes made at different seconds differ in it.
    std::snprintf(serial, sizeof serial, "%016llX", static_cast<unsigned long long>(m_created));
    for (const DWORD base : { kMainSequenceSector, kReserveSequenceSector }) {
        // Numbering starts again for the second copy, so the two copies differ only in their tags'
        // locations and checksums.
        DWORD number = 0;
        {
            CRecord r(sectorAt(base));
            r.U32(16, number++);
            r.U32(20, 0);
            r.DString(24, m_label, 32);
            r.U16(56, 1);
            r.U16(58, 1);
            r.U16(60, 2);
            r.U16(62, 2);
            r.U32(64, 1);
            r.U32(68, 1);
            r.DString(72, std::string(serial) + (m_label.empty() ? "" : " " + m_label), 128);
            r.CharSpec(200);
            r.CharSpec(264);
            r.ImplementationId(388);
            r.Timestamp(376, m_created);
            r.Tag(kTagPrimaryVolume, base, 512);
        }
        {
            CRecord r(sectorAt(base + 1));
            r.U32(16, number++);
            r.RegId(20, "*UDF LV Info", false);
            r.CharSpec(52);
            r.DString(116, m_label, 128);
            r.ImplementationId(352);
            r.Tag(kTagImplementationUse, base + 1, 512);
        }
        {
            CRecord r(sectorAt(base + 2));
            r.U32(16, number++);
            r.U16(20, 1);
            r.U16(22, 0);
            r.RegId(24, "+NSR02", true);
            // RegId has put the UDF revision in the suffix, which does not belong to this
            // identifier, so it is cleared again.
            std::memset(r.At(24 + 24), 0, 8);
            r.U32(184, 1); // read only
            r.U32(188, kPartitionStart);
            r.U32(192, partitionLength);
            r.ImplementationId(196);
            r.Tag(kTagPartition, base + 2, 512);
        }
        {
            CRecord r(sectorAt(base + 3));
            r.U32(16, number++);
            r.CharSpec(20);
            r.DString(84, m_label, 128);
            r.U32(212, kImageSectorSize);
            r.RegId(216, "*OSTA UDF Compliant", true);
            // Two sectors: the file set descriptor and the terminating descriptor behind it.
            r.LongAd(248, 2 * kImageSectorSize, kFileSetBlock);
            r.U32(264, 6);
            r.U32(268, 1);
            r.ImplementationId(272);
            r.U32(432, 2 * kImageSectorSize);
            r.U32(436, kIntegritySector);
            r.U8(440, 1);
            r.U8(441, 6);
            r.U16(442, 1);
            r.U16(444, 0);
            // 440 fixed bytes and the single partition map of 6 bytes, the length also given at
            // 264.
            r.Tag(kTagLogicalVolume, base + 3, 446);
        }
        {
            CRecord r(sectorAt(base + 4));
            r.U32(16, number++);
            r.U32(20, 0);
            // No extents are listed, so the record ends after its 24 fixed bytes.
            r.Tag(kTagUnallocatedSpace, base + 4, 24);
        }
        CRecord(sectorAt(base + 5)).Tag(kTagTerminating, base + 5, 512);
    }
    // The integrity descriptor: closed, with the counts of the volume.
    const ULONGLONG nextUniqueId = 16 + m_files.size() + 2;
    {
        CRecord r(sectorAt(kIntegritySector));
        r.Timestamp(16, m_created);
        r.U32(28, 1);
        r.U64(40, nextUniqueId);
        r.U32(72, 1);
        // The implementation part from byte 88: a 32-byte identifier, two counts of 4 bytes and
        // three revisions of 2 make 46, so the record ends at 134.
        r.U32(76, 46);
        r.U32(80, 0);
        r.U32(84, partitionLength);
        r.ImplementationId(88);
        r.U32(120, static_cast<DWORD>(m_files.size()));
        // The directories are the root, AUDIO_TS and VIDEO_TS.
        r.U32(124, 3);
        r.U16(128, kUdfRevision);
        r.U16(130, kUdfRevision);
        r.U16(132, kUdfRevision);
        r.Tag(kTagIntegrity, kIntegritySector, 134);
        CRecord(sectorAt(kIntegritySector + 1)).Tag(kTagTerminating, kIntegritySector + 1, 512);
    }
    // The anchors, at sector 256 and in the last sector.
    for (unsigned char* at : { sectorAt(kAnchorSector), m_tail.data() }) {
        CRecord r(at);
        r.U32(16, kSequenceSectors * kImageSectorSize);
        r.U32(20, kMainSequenceSector);
        r.U32(24, kSequenceSectors * kImageSectorSize);
        r.U32(28, kReserveSequenceSector);
        // Both anchors point at the same two sequences; just the location in the tag differs, as
        // it must name the sector the anchor itself is in.
        r.Tag(kTagAnchor, at == m_tail.data() ? lastSector : kAnchorSector, 512);
    }

    // The file set.
    {
        CRecord r(blockAt(kFileSetBlock));
        r.Timestamp(16, m_created);
        r.U16(28, 3);
        r.U16(30, 3);
        r.U32(32, 1);
        r.U32(36, 1);
        r.CharSpec(48);
        r.DString(112, m_label, 128);
        r.CharSpec(240);
        r.DString(304, m_label, 32);
        r.LongAd(400, kImageSectorSize, kRootEntryBlock);
        r.RegId(416, "*OSTA UDF Compliant", true);
        // From here on tags carry partition blocks instead of absolute sectors.
        r.Tag(kTagFileSet, kFileSetBlock, 512);
        CRecord(blockAt(kFileSetBlock + 1)).Tag(kTagTerminating, kFileSetBlock + 1, 512);
    }
    // A file entry: its data in short allocation descriptors of at most kMaxExtent.
    const auto fileEntry = [&](DWORD block, bool folder, WORD links, ULONGLONG size, DWORD dataBlock,
                               std::time_t when, ULONGLONG uniqueId) {
        CRecord r(blockAt(block));
        r.U16(16 + 4, 4);
        r.U16(16 + 8, 1);
        r.U8(16 + 11, folder ? 4 : 5);
        r.U16(16 + 18, 0); // short allocation descriptors
        // All bits set in the user and group fields means that no owner is given.
        r.U32(36, 0xFFFFFFFF);
        r.U32(40, 0xFFFFFFFF);
        r.U32(44, folder ? 0x14A5 : 0x1084); // read (and search for folders) for all
        r.U16(48, links);
        r.U64(56, size);
        r.U64(64, SectorsFor(size));
        r.Timestamp(72, when);
        r.Timestamp(84, when);
        r.Timestamp(96, when);
        r.U32(108, 1);
        r.ImplementationId(128);
        r.U64(160, uniqueId);
        size_t ads = 0;
        // A descriptor's length has only 30 bits for the size, so large files are split. A file of
        // 4294967295 bytes takes four full extents and a fifth of 8191 bytes. Each full extent is
        // a whole number of sectors, which lets the next one start on a block boundary. An empty
        // file gets no descriptor.
        for (ULONGLONG done = 0; done < size; done += kMaxExtent, ++ads) {
            const ULONGLONG length = std::min(kMaxExtent, size - done);
            r.U32(176 + ads * 8, length);
            r.U32(176 + ads * 8 + 4, dataBlock + static_cast<DWORD>(done / kImageSectorSize));
        }
        r.U32(172, static_cast<DWORD>(ads * 8));
        // The CRC must take in the allocation descriptors, so the length grows with them and the
        // tag is written after the loop.
        r.Tag(kTagFileEntry, block, 176 + ads * 8);
    };
    const ULONGLONG rootFids = FidLength({}) + FidLength("AUDIO_TS") + FidLength("VIDEO_TS");
    fileEntry(kRootEntryBlock, true, 2, rootFids, kRootFidBlock, m_created, 0);
    {
        unsigned char* at = blockAt(kRootFidBlock);
        size_t o = WriteFid(at, 0, kRootFidBlock, {}, true, true, kRootEntryBlock);
        o += WriteFid(at, o, kRootFidBlock, "AUDIO_TS", true, false, kAudioEntryBlock);
        WriteFid(at, o, kRootFidBlock, "VIDEO_TS", true, false, kVideoEntryBlock);
    }
    // AUDIO_TS is present but empty: its data is the parent identifier alone.
    fileEntry(kAudioEntryBlock, true, 1, FidLength({}), kAudioFidBlock, m_created, 16);
    WriteFid(blockAt(kAudioFidBlock), 0, kAudioFidBlock, {}, true, true, kRootEntryBlock);
    {
        // FIDs may cross block boundaries: they are written into one run
        // of blocks and tagged with the block each starts in.
        unsigned char* at = blockAt(kVideoFidBlock);
        // Identifier i points at the file entry in block entriesBlock + i, so this loop and the
        // one at the end must walk m_files in the same order.
        size_t o = WriteFid(at, 0, kVideoFidBlock, {}, true, true, kRootEntryBlock);
        for (size_t i = 0; i < m_files.size(); ++i)
            o += WriteFid(at, o, kVideoFidBlock, m_files[i].name, false, false, entriesBlock + static_cast<DWORD>(i));
        // Comes after the loop because `o` is only now the full size of the directory in bytes.
        fileEntry(kVideoEntryBlock, true, 1, o, kVideoFidBlock, m_created, 17);
    }
    for (size_t i = 0; i < m_files.size(); ++i) {
        const CFile& f = m_files[i];
        // The ISO 9660 record holds f.sector itself; here it is turned into a partition block, so
        // both lead to the same data.
        fileEntry(entriesBlock + static_cast<DWORD>(i), false, 1, f.size, f.sector - kPartitionStart, f.modified,
            18 + i);
    }
}

void CDvdVideoImage::CloseFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    // The -1 makes a second call harmless and tells ReadFileBytes to open a file again.
    m_fd = -1;
}

long CDvdVideoImage::ReadFileBytes(size_t index, ULONGLONG offset, unsigned char* buffer, size_t size)
{
    const CFile& file = m_files[index];
    // One file is kept open at a time, so reading in sequence opens each file once rather than for
    // every chunk.
    if (m_fd < 0 || m_openIndex != index) {
        CloseFile();
        // Non-blocking, so that a FIFO put in a file's place fails here
        // instead of hanging the burn.
        m_fd = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        struct stat info {};
        if (m_fd < 0 || ::fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode)
            || static_cast<ULONGLONG>(info.st_size) != file.size) {
            // The error code is saved first, as closing may change errno. A code of 0 stands for a
            // file that opened but no longer matches what Plan saw.
            const int code = m_fd < 0 ? errno : 0;
            CloseFile();
            m_readError = { DR_RESULT_READ_ERROR, code,
                "The file " + file.path + (code != 0 ? " cannot be read: " + std::string(std::strerror(code)) : " has changed.") };
            return -1;
        }
        m_openIndex = index;
        m_fdOffset = 0;
    }
    size_t done = 0;
    while (done < size) {
        // pread takes its own offset, so nothing depends on the descriptor's position, and a short
        // read just continues from where it stopped.
        const ssize_t n = ::pread(m_fd, buffer + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        // A read of zero bytes means that the file has become shorter than planned. That is an
        // error too, since the records already state the old size.
        if (n <= 0) {
            const int code = n < 0 ? errno : 0;
            m_readError = { DR_RESULT_READ_ERROR, code,
                "The file " + file.path + (code != 0 ? " cannot be read: " + std::string(std::strerror(code)) : " has changed.") };
            return -1;
        }
        done += static_cast<size_t>(n);
    }
    return static_cast<long>(done);
}

long CDvdVideoImage::Read(unsigned char* buffer, size_t size)
{
    const ULONGLONG end = ByteCount();
    const ULONGLONG headEnd = m_head.size();
    const ULONGLONG tailStart = end - kImageSectorSize;
    // Cuts the request to what is left of the image, so a read at the end returns 0.
    size = static_cast<size_t>(std::min<ULONGLONG>(size, end - m_position));
    size_t done = 0;
    size_t index = 0;
    // Each turn copies from a single source, the head, one file, its padding or the tail, and cuts
    // the chunk at that source's end. One call may therefore span several files.
    while (done < size) {
        const ULONGLONG at = m_position;
        size_t chunk = size - done;
        if (at < headEnd) {
            chunk = static_cast<size_t>(std::min<ULONGLONG>(chunk, headEnd - at));
            std::memcpy(buffer + done, m_head.data() + at, chunk);
        } else if (at >= tailStart) {
            std::memcpy(buffer + done, m_tail.data() + (at - tailStart), chunk);
        } else {
            // Find the file whose sectors hold `at`; the rest of its last
            // sector is zero.
            while (index + 1 < m_files.size() && ULONGLONG { m_files[index + 1].sector } * kImageSectorSize <= at)
                ++index;
            // The search above also steps past empty files, which share a start sector with the
            // next one. An empty file at the very end never gets here, as its sector is the
            // tail's.
            const CFile& file = m_files[index];
            const ULONGLONG start = ULONGLONG { file.sector } * kImageSectorSize;
            // A file of 5000 bytes takes three sectors of 2048, so the bytes from 5000 up to 6144
            // are filled with zeros.
            const ULONGLONG padEnd = start + ULONGLONG { SectorsFor(file.size) } * kImageSectorSize;
            if (at < start + file.size) {
                chunk = static_cast<size_t>(std::min<ULONGLONG>(chunk, start + file.size - at));
                if (ReadFileBytes(index, at - start, buffer + done, chunk) < 0)
                    return -1;
                // Closes the file as soon as its last byte is out, so no descriptor stays open
                // through the padding and the tail.
                if (at + chunk == start + file.size)
                    CloseFile();
            } else {
                chunk = static_cast<size_t>(std::min<ULONGLONG>(chunk, padEnd - at));
                std::memset(buffer + done, 0, chunk);
            }
        }
        done += chunk;
        // Moves with every chunk, since the next turn picks its source by this position.
        m_position += chunk;
    }
    return static_cast<long>(done);
}
