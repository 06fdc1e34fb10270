/*
 * Checks how the buffered stream over a file hands out bytes: refills, skips, byte order, texts,
 * the end of the data, aborts and failing files. Most tests build a LocalStream, which writes
 * known bytes to a temporary file, opens it through CCountingFile and puts a CByteStream on top.
 * The counters in that file show whether a call was served from the buffer or reached the file,
 * and its piece size forces short reads. The stream and the file share one file position, so tests
 * take the counters just before the step they check.
 */
#include "serverlink/engine/ByteStream.h"

#include "platform/base/WinError.h"
#include "platform/testing/TempDir.h"
#include "serverlink/engine/FtpLib.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The term i * 7 alone repeats every 256 bytes, so i / 251 is added to shift it. Byte 0 is 0, but
// byte 256 is (1792 + 1) & 0xFF = 1. A read that lands a whole 256 bytes off is therefore noticed.
std::string Pattern(size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

void WriteFile(const std::string& path, const std::string& bytes, bool append = false)
{
    std::ofstream out(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
    out << bytes;
}

// The exception is thrown as a pointer in the MFC manner, so the catcher must call Delete or it
// leaks. Exceptions of other types pass through and fail the test.
bool ThrowsStreamException(const std::function<void()>& call)
{
    try {
        call();
    } catch (CByteStreamException* e) {
        e->Delete();
        return true;
    }
    return false;
}

// A local file that counts what the stream asks of it and can hand out
// its bytes in small pieces, as a network share does.
class CCountingFile : public CFile {
public:
    // Handing out at most piece bytes gives the caller less than it asked for although the file
    // has not ended, which it must not take for the end.
    UINT Read(void* buffer, UINT count) override
    {
        ++reads;
        return CFile::Read(buffer, std::min(count, piece));
    }
    ULONGLONG Seek(LONGLONG offset, UINT from) override
    {
        ++seeks;
        return CFile::Seek(offset, from);
    }
    // The largest UINT never cuts a request, so files are read normally unless a test sets a
    // smaller piece.
    UINT piece { UINT_MAX };
    int reads { 0 };
    int seeks { 0 };
};

struct LocalStream {
    // The bytes must be on disk before the file is opened, and piece is set before the stream
    // exists, so that it holds from the first read on.
    explicit LocalStream(const std::string& bytes, UINT piece = UINT_MAX)
    {
        WriteFile(dir.Narrow("source.bin"), bytes);
        file = std::make_shared<CCountingFile>();
        file->piece = piece;
        EXPECT_TRUE(file->Open(dir.Wide("source.bin").c_str(), CFile::modeRead | CFile::shareDenyNone));
        stream = std::make_shared<CByteStream>(file);
    }
    // Declared first and so destroyed last: the stream and the open file are gone before the
    // folder that holds source.bin.
    CTempDir dir;
    std::shared_ptr<CCountingFile> file;
    std::shared_ptr<CByteStream> stream;
};

TEST(ByteStream, RefillKeepsTheUnreadBytesInFront)
{
    const std::string bytes = Pattern(2024);
    LocalStream local(bytes);
    const BYTE* p = nullptr;
    ASSERT_EQ(local.stream->Read(1022, &p), 1022u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), 1022), bytes.substr(0, 1022));
    // Two of these four bytes, 1022 and 1023, are still in the buffer, and the other two need a
    // refill. The refill has to move the unread pair to the front so that p can point at four
    // bytes in a row.
    ASSERT_EQ(local.stream->Read(4, &p), 4u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), 4), bytes.substr(1022, 4));
    // The position counts the bytes handed out (1022 + 4), not those already fetched from the
    // file.
    EXPECT_EQ(local.stream->GetPosition(), 1026u);
    // The rest of the block came with that refill: the next reads are served
    // from the buffer.
    const int reads = local.file->reads;
    ASSERT_EQ(local.stream->Read(500, &p), 500u);
    EXPECT_EQ(local.file->reads, reads);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), 500), bytes.substr(1026, 500));
    // A request larger than the block grows the buffer; the end gives less.
    ASSERT_EQ(local.stream->Read(5000, &p), 498u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), 498), bytes.substr(1526));
    // The caller may look at all 5000 bytes it asked for: the buffer has that size, and what the
    // file could not fill is zero.
    EXPECT_TRUE(std::all_of(p + 498, p + 5000, [](BYTE b) { return b == 0; }));
}

TEST(ByteStream, ShortFileReadsAreRepeatedUntilTheBytesAreThere)
{
    const std::string bytes = Pattern(3000);
    LocalStream local(bytes, 7);
    const BYTE* p = nullptr;
    ASSERT_EQ(local.stream->Read(2000, &p), 2000u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), 2000), bytes.substr(0, 2000));
    // The shifted bytes are added up as int, and byte 2000 is 0xB7, so the sum has its sign bit
    // set. Adding 0u makes it unsigned for the comparison with ReadU32BE.
    EXPECT_EQ(local.stream->ReadU32BE(), 0u + (BYTE(bytes[2000]) << 24 | BYTE(bytes[2001]) << 16 |
                                                  BYTE(bytes[2002]) << 8 | BYTE(bytes[2003])));
    // 2000 + 4 bytes are gone, so 996 empty the file. The read after that gives 0 and does not
    // throw.
    ASSERT_EQ(local.stream->Read(996, &p), 996u);
    EXPECT_EQ(local.stream->Read(10, &p), 0u);
}

TEST(ByteStream, TypedReadsTakeTheOrderAskedFor)
{
    struct Case {
        std::string bytes;
        std::function<ULONGLONG(CByteStream&)> read;
        ULONGLONG expected;
    };
    // The length is given because a plain literal would end at the first NUL, here at once.
    const std::string b1 = std::string("\x00\x00\x01\xBC", 4);
    const std::string b8 = std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8);
    // FALSE asks for the least significant byte first: 00 00 01 BC reads as 0xBC010000, while the
    // BE read of the same bytes gives 0x1BC.
    const std::vector<Case> cases {
        { b1, [](CByteStream& s) { return s.ReadU32BE(); }, 0x1BC },
        { b1, [](CByteStream& s) { return s.ReadU32(FALSE); }, 0xBC010000 },
        { b1, [](CByteStream& s) { return s.ReadU16BE(); }, 0 },
        { b1.substr(2), [](CByteStream& s) { return s.ReadU16(FALSE); }, 0xBC01 },
        { b8, [](CByteStream& s) { return s.ReadU64BE(); }, 0x0102030405060708ULL },
        { b8, [](CByteStream& s) { return s.ReadU64(FALSE); }, 0x0807060504030201ULL },
        { b8, [](CByteStream& s) { return s.ReadByte(); }, 1 },
        // Past the end the missing bytes read as zeros.
        { std::string("\xAB\xCD", 2), [](CByteStream& s) { return s.ReadU32BE(); }, 0xABCD0000 },
        { std::string(), [](CByteStream& s) { return s.ReadU64(FALSE); }, 0 },
    };
    // Each case gets a new stream, so its read starts at byte 0.
    for (size_t i = 0; i < cases.size(); ++i) {
        LocalStream local(cases[i].bytes);
        EXPECT_EQ(cases[i].read(*local.stream), cases[i].expected) << "case " << i;
    }
}

TEST(ByteStream, ReadsAtTheEndNeverSeeOlderBytes)
{
    // 1030 bytes: the second refill holds 6 bytes where the first held 1024.
    LocalStream local(std::string(1024, '\xFF') + std::string("\x11\x22\x33\x44\x55\x66", 6));
    const BYTE* p = nullptr;
    ASSERT_EQ(local.stream->Read(1023, &p), 1023u);
    ASSERT_EQ(local.stream->Read(2, &p), 2u);
    ASSERT_EQ(local.stream->Read(1, &p), 1u);
    // 1026 bytes are gone, and 33 44 55 66 are left for an eight-byte read. The lower half must be
    // zeros; an 0xFF there would be left over from the first refill.
    EXPECT_EQ(local.stream->ReadU64BE(), 0x3344556600000000ULL);
    EXPECT_EQ(local.stream->ReadU32BE(), 0u);
}

TEST(ByteStream, SkipInsideTheBufferLeavesTheFileAlone)
{
    const std::string bytes = Pattern(5000);
    LocalStream local(bytes);
    const BYTE* p = nullptr;
    local.stream->Read(16, &p);
    const int seeks = local.file->seeks;
    const int reads = local.file->reads;
    EXPECT_EQ(local.stream->Skip(500), 500);
    EXPECT_EQ(local.stream->Skip(-100), -100);
    EXPECT_EQ(local.file->seeks, seeks);
    // 16 + 500 - 100 = 416, all within what the first read had fetched, so neither counter moves.
    EXPECT_EQ(local.stream->ReadByte(), BYTE(bytes[416]));
    EXPECT_EQ(local.file->reads, reads);
    // Past the buffered bytes, and before them: the file is repositioned.
    local.stream->Skip(3000);
    // The byte just read put the position at 417, so skipping 3000 leads to 3417. The skip only
    // moves the file there; the bytes are fetched by the next read.
    EXPECT_EQ(local.file->seeks, seeks + 1);
    EXPECT_EQ(local.file->GetPosition(), 3417u);
    EXPECT_EQ(local.stream->ReadByte(), BYTE(bytes[3417]));
    local.stream->Skip(-2000);
    EXPECT_EQ(local.file->seeks, seeks + 2);
    // 3418 - 2000 = 1418. The file itself has moved on by a whole refill, so a skip relative to
    // the file's position instead of the stream's would miss.
    EXPECT_EQ(local.stream->GetPosition(), 1418u);
    EXPECT_EQ(local.stream->ReadByte(), BYTE(bytes[1418]));

    local.stream->Seek(10);
    EXPECT_EQ(local.stream->ReadByte(), BYTE(bytes[10]));
    // Only 10 of the 20 bytes asked for lie between 4990 and the end at 5000.
    ASSERT_EQ(local.stream->ReadAt(4990, 20, &p), 10u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), 10), bytes.substr(4990));
}

TEST(ByteStream, TextsEndAtTheirNulAndStopAt255Bytes)
{
    const std::string t255(255, 'x');
    // The first text is UTF-8: ten bytes and its NUL, with each é taking two bytes. The second has
    // the longest allowed length. The third has 300 characters and so no NUL within the limit.
    LocalStream local(std::string("clip \xC3\xA9t\xC3\xA9\0", 11) + t255 + std::string(1, '\0') +
        std::string(300, 'y') + std::string(1, '\0'));
    CString text;
    local.stream->ReadString(text);
    EXPECT_EQ(text, CString(u"clip \u00e9t\u00e9"));
    local.stream->ReadString(text);
    EXPECT_EQ(text.GetLength(), 255);
    EXPECT_TRUE(ThrowsStreamException([&] { local.stream->ReadString(text); }));
    // The failed read still used up 256 bytes, as many as the longest text with its NUL, so the
    // stream stands inside the third text.
    EXPECT_EQ(local.stream->GetPosition(), 11u + 256u + 256u);

    // The end of the data closes a text as a NUL does; it is not an error.
    LocalStream unterminated(std::string("end", 3));
    unterminated.stream->ReadString(text);
    EXPECT_EQ(text, CString(u"end"));
}

// Nothing waits for a file that grows, growing flag or not: a read ends
// where the data end. An abort fails every later read until Detach.
TEST(ByteStream, ReadsEndWhereTheDataEndAndAnAbortFailsThem)
{
    LocalStream local(Pattern(100));
    local.stream->SetGrowing(TRUE);
    EXPECT_EQ(local.stream->WaitForData(10000), S_OK);
    const BYTE* p = nullptr;
    EXPECT_EQ(local.stream->Read(150, &p), 100u);
    local.stream->Abort();
    EXPECT_EQ(local.stream->WaitForData(0), E_FAIL);
    EXPECT_TRUE(ThrowsStreamException([&] { local.stream->Read(1, &p); }));
    // Detach lets go of the file as well as clearing the abort, so the length is 0 afterwards
    // while waiting works again.
    EXPECT_EQ(local.stream->Detach(), 0);
    EXPECT_EQ(local.stream->GetLength(), 0u);
    EXPECT_EQ(local.stream->WaitForData(0), S_OK);
}

TEST(ByteStream, ClosedFileFailsTheReadNotTheProcess)
{
    LocalStream local(Pattern(100));
    local.file->Close();
    const BYTE* p = nullptr;
    bool failed = false;
    // The catch takes the base class, as the error may come from the file and need not be the
    // stream's own exception type.
    try {
        local.stream->Read(10, &p);
    } catch (CException* e) {
        failed = true;
        e->Delete();
    }
    EXPECT_TRUE(failed);
}

} // namespace
