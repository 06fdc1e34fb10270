/*
 * Checks the byte layout CBlobStream writes, the reading back of nested records and the refusal of
 * damaged ones. Records are saved through SaveRecord, whose callback describes the fields once and
 * serves both to count the bytes and to store them; CChild and CParent do this for a record nested
 * in another. Damaged input is built by hand with Words() and handed over by Attach(), which
 * expects a length word in front of the payload. Exceptions are compared by the message id
 * ThrownPinoId() returns, and the tests that expect one register the resources first.
 */
#include "discwright/common/DiscwrightResources.h"
#include "discwright/engine/CBlobStream.h"
#include "discwright/engine/EngineExceptions.h"
#include "discwright/engine/tests/ThrownException.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// GetSize() covers the payload without the leading length word. The stream must have a buffer: one
// that has only counted reports a size but has no data to copy.
std::vector<BYTE> Bytes(const CBlobStream& s) { return std::vector<BYTE>(s.GetData(), s.GetData() + s.GetSize()); }

// A child record and a parent that nests it, as the serialisers write them.
struct CChild {
    CString name { u"ab" };
    DWORD SaveToBlob(CBlobStream* p, BOOL write) const
    {
        return CBlobStream::SaveRecord(p, write, [this](CBlobStream& s) {
            s.WriteHeader(0x1010, 0x205);
            s.WriteString(name);
        });
    }
};

struct CParent {
    CChild child;
    LONG value { -2 };
    RECT rect { 1, 2, 3, 4 };
    DWORD SaveToBlob(CBlobStream* p, BOOL write) const
    {
        // The child goes through a stream of its own, opened with the same write flag, and is then
        // embedded by WriteBlock(). In a counting call the local stream has a size but no buffer,
        // which is enough to count the block.
        return CBlobStream::SaveRecord(p, write, [this, write](CBlobStream& s) {
            s.WriteHeader(0x1000, 0x205);
            s.WriteInt(value);
            s.WriteRect(rect);
            CBlobStream local(write);
            child.SaveToBlob(&local, write);
            s.WriteBlock(local);
        });
    }
};

// Lays out the words low byte first, so 0x00420041 becomes 41 00 42 00, the UTF-16LE text "AB"
// with no NUL behind it.
std::vector<BYTE> Words(std::initializer_list<DWORD> words)
{
    std::vector<BYTE> out;
    for (DWORD w : words)
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<BYTE>(w >> (8 * i)));
    return out;
}

} // namespace

TEST(BlobStream, EncodesByteForByte)
{
    const BYTE five[] = { 1, 2, 3, 4, 5 };
    const BYTE eight[] = { 1, 2, 3, 4, 5, 6, 7, 8 };
    CBlobStream s;
    const auto writes = [&](CBlobStream& p) {
        p.WriteString(CString());
        p.WriteString(u"A\u00E9");
        p.WriteBytes(five, 5);
        p.WriteBytes(eight, 8);
        p.WriteBytes(nullptr, 0);
        p.WriteInt(-1);
    };
    // Texts and byte runs are a length word, the data and padding to four bytes: the empty text
    // takes 4 + 2 + 2, the two-letter text 4 + 6 + 2, five bytes 4 + 5 + 3 and eight bytes 4 + 8.
    // The absent source is its length word alone, and the integer adds 4, which makes 52 for
    // counting and storing alike.
    EXPECT_EQ(CBlobStream::SaveRecord(&s, FALSE, writes), 8u + 12u + 12u + 12u + 4u + 4u);
    ASSERT_EQ(CBlobStream::SaveRecord(&s, TRUE, writes), 52u);
    const std::vector<BYTE> expected = {
        2, 0, 0, 0, 0, 0, 0, 0,                 // an empty text: its NUL and padding
        6, 0, 0, 0, 'A', 0, 0xE9, 0, 0, 0, 0, 0, // UTF-16LE
        5, 0, 0, 0, 1, 2, 3, 4, 5, 0, 0, 0,
        8, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8,
        0, 0, 0, 0,                             // an absent source
        0xFF, 0xFF, 0xFF, 0xFF,
    };
    EXPECT_EQ(Bytes(s), expected);
}

TEST(BlobStream, NestedRecordsRoundTrip)
{
    ASSERT_TRUE(RegisterDiscwrightResources());
    CParent parent;
    parent.child.name = u"Title 1";
    CBlobStream sizing;
    const DWORD counted = parent.SaveToBlob(&sizing, FALSE);
    CBlobStream record;
    ASSERT_EQ(parent.SaveToBlob(&record, TRUE), counted);
    EXPECT_EQ(counted % 4, 0u);

    record.Rewind();
    EXPECT_EQ(record.ReadHeader(0x1000), 0x205u);
    EXPECT_EQ(record.ReadInt(), -2);
    EXPECT_EQ(record.ReadRect(), (RECT { 1, 2, 3, 4 }));
    // The nested record is lifted into its own stream, so ReadHeader() there starts at the child's
    // tag. Reading does not shrink the parent, as the size check below shows.
    CBlobStream local(TRUE);
    local.ReadBlock(record);
    EXPECT_EQ(local.ReadHeader(0x1010), 0x205u);
    EXPECT_EQ(local.ReadString(), u"Title 1");
    EXPECT_EQ(record.GetSize(), counted);

    // Two snapshots of the same object are equal; a changed one is not.
    CBlobStream again;
    parent.SaveToBlob(&again, TRUE);
    EXPECT_TRUE(record.IsEqual(&again));
    parent.value = 3;
    CBlobStream changed;
    parent.SaveToBlob(&changed, TRUE);
    EXPECT_FALSE(record.IsEqual(&changed));
    EXPECT_FALSE(record.IsEqual(nullptr));
    CBlobStream bufferless(TRUE);
    EXPECT_FALSE(record.IsEqual(&bufferless)); // sizes differ
    CBlobStream counting;
    parent.SaveToBlob(&counting, FALSE);
    EXPECT_TRUE(counting.IsEqual(&record)); // same size, one without a buffer
}

TEST(BlobStream, InconsistentRecordsFailWhole)
{
    // A missing source that claims a length cannot be written as counted.
    CBlobStream s;
    // Counting accepts the claimed ten bytes, but storing has no source to copy. The record is
    // given up whole, with result 0 and no buffer, even though its first word could have been
    // written.
    EXPECT_EQ(CBlobStream::SaveRecord(&s, TRUE, [](CBlobStream& p) {
        p.WriteUInt(1);
        p.WriteBytes(nullptr, 10);
    }),
        0u);
    EXPECT_EQ(s.GetData(), nullptr);

    // A nested record whose buffer is missing in the writing pass.
    CBlobStream parent;
    // The child writes its word while counting and nothing while storing, so the storing pass
    // meets an empty block where a word was counted.
    EXPECT_EQ(CBlobStream::SaveRecord(&parent, TRUE, [](CBlobStream& p) {
        p.WriteUInt(1);
        CBlobStream child(p.IsStoring());
        if (!p.IsStoring())
            child.WriteUInt(0); // counted, but never allocated when storing
        p.WriteBlock(child);
    }),
        0u);
    EXPECT_EQ(CBlobStream::SaveRecord(nullptr, TRUE, [](CBlobStream&) {}), 0u);
}

TEST(BlobStream, BufferlessReadsGiveNothingAndDoNotMove)
{
    // With nothing attached or saved there is no buffer, and that is not an error: numbers read as
    // 0, texts as empty, and nothing is thrown.
    CBlobStream s(TRUE);
    EXPECT_EQ(s.ReadUInt(), 0u);
    EXPECT_EQ(s.ReadString(), u"");
    EXPECT_EQ(s.ReadRect(), RECT {});
    CBlobStream destination(TRUE);
    destination.ReadBlock(s);
    EXPECT_EQ(destination.GetData(), nullptr);
}

TEST(BlobStream, DamagedRecordsAreRefusedAndLeaveTheStreamAsItWas)
{
    ASSERT_TRUE(RegisterDiscwrightResources());
    enum class Read { Word, String, Rect };
    // After the 9, each case asks for more than is left or for a text that does not end in a NUL.
    // 0xFFFFFFFD matters because rounding it up to four bytes wraps: 0xFFFFFFFD + 3 is 0 in 32
    // bits, so a check on the padded length alone would let it pass.
    struct Case {
        const char* what;
        std::vector<BYTE> bytes; // the record: a first word 9, then the damage
        Read read;
    } cases[] = {
        { "word cut short", { 9, 0, 0, 0, 2, 0 }, Read::Word },
        { "string longer than the record", Words({ 9, 40, 0x41 }), Read::String },
        { "string without its NUL", Words({ 9, 4, 0x00420041 }), Read::String },
        { "length near 4 GiB", Words({ 9, 0xFFFFFFFD, 0 }), Read::String },
        { "rectangle cut short", Words({ 9, 1, 2, 3 }), Read::Rect },
    };
    for (const auto& c : cases) {
        // Attach() wants the payload's length in front, so the damage lies inside a frame that is
        // itself consistent.
        std::vector<BYTE> framed = Words({ static_cast<DWORD>(c.bytes.size()) });
        framed.insert(framed.end(), c.bytes.begin(), c.bytes.end());
        CBlobStream s(TRUE);
        s.Attach(framed.data(), static_cast<DWORD>(framed.size()));
        ASSERT_EQ(s.ReadUInt(), 9u);
        const UINT id = ThrownPinoId([&] {
            switch (c.read) {
            case Read::Word: s.ReadUInt(); break;
            case Read::String: s.ReadString(); break;
            case Read::Rect: s.ReadRect(); break;
            }
        });
        EXPECT_EQ(id, IDS_NOT_DVD_MENU_PROJECT) << c.what;
        // Nothing moved: reading again starts where the bad read did.
        s.Rewind();
        EXPECT_EQ(s.ReadUInt(), 9u) << c.what;
    }

    // A block longer than its parent: the destination keeps what it had.
    std::vector<BYTE> parentBytes = Words({ 12, 100, 1, 2 });
    // The 12 is the parent's own length; its first payload word, 100, is then taken as the block's
    // length with 8 bytes behind it. The 7 and the 100 read afterwards show that neither the
    // destination's buffer nor the parent's position has changed.
    CBlobStream parent(TRUE);
    parent.Attach(parentBytes.data(), static_cast<DWORD>(parentBytes.size()));
    CBlobStream destination(TRUE);
    const std::vector<BYTE> kept = Words({ 4, 7 });
    destination.Attach(kept.data(), static_cast<DWORD>(kept.size()));
    EXPECT_EQ(ThrownPinoId([&] { destination.ReadBlock(parent); }), IDS_NOT_DVD_MENU_PROJECT);
    EXPECT_EQ(destination.ReadUInt(), 7u);
    EXPECT_EQ(parent.ReadUInt(), 100u);

    // Attach refuses a length word beyond what is there.
    const std::vector<BYTE> shortRecord = Words({ 16, 1 });
    // The word 16 promises more than the 4 bytes behind it. The second call passes 3 bytes, too
    // few even for the length word.
    CBlobStream attached(TRUE);
    EXPECT_EQ(ThrownPinoId([&] { attached.Attach(shortRecord.data(), 8); }), IDS_NOT_DVD_MENU_PROJECT);
    EXPECT_EQ(attached.GetData(), nullptr);
    EXPECT_EQ(ThrownPinoId([&] { attached.Attach(shortRecord.data(), 3); }), IDS_NOT_DVD_MENU_PROJECT);
}

TEST(BlobStream, HeadersCheckTagAndMajorVersion)
{
    ASSERT_TRUE(RegisterDiscwrightResources());
    // The version's high byte decides: 1 and 2 are accepted, 0 and 3 are refused. A thrown value
    // of 0 stands for no exception.
    struct Case {
        DWORD tag;
        DWORD version;
        UINT thrown;
    } cases[] = {
        { 0x1400, 0x205, 0 },
        { 0x1400, 0x100, 0 },
        { 0x1401, 0x205, IDS_NOT_DVD_MENU_PROJECT },
        { 0x1400, 0x305, IDS_DVD_MENU_PROJECT_VERSION },
        { 0x1400, 0x005, IDS_DVD_MENU_PROJECT_VERSION },
    };
    for (const auto& c : cases) {
        CBlobStream s;
        CBlobStream::SaveRecord(&s, TRUE, [&](CBlobStream& p) { p.WriteHeader(c.tag, c.version); });
        EXPECT_EQ(ThrownPinoId([&] { s.ReadHeader(0x1400); }), c.thrown) << c.tag << " " << c.version;
    }
}

TEST(BlobStream, TakeMovesTheBuffer)
{
    CChild child;
    CBlobStream source;
    // The size is kept from the save, because the source reports 0 once its buffer has moved.
    const DWORD bytes = child.SaveToBlob(&source, TRUE);
    CBlobStream destination(TRUE);
    destination.Take(source);
    EXPECT_EQ(destination.GetSize(), bytes);
    EXPECT_EQ(source.GetData(), nullptr);
    EXPECT_EQ(source.GetSize(), 0u);
    EXPECT_EQ(destination.ReadHeader(0x1010), 0x205u);
}
