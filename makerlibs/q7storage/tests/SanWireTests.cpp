/*
 * Checks the reading side of the storage wire format against bytes built by hand or by the writer.
 * Frames go from CSanWriter through MakeSanFrame into a growing buffer, from which TakeSanFrame
 * lifts them and CSanReader unpacks the body. Answers skip the framing and go straight to
 * ReadSanAnswer as raw bodies. Pictures come from MakeBmpFile and are then damaged byte by byte
 * for IsBmpFile.
 */
#include "makerlibs/q7storage/SanWire.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Lowest byte first, as the size words and counts below need it: 100 becomes 64 00 00 00 in hex.
std::vector<BYTE> Word(DWORD value)
{
    return { static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value >> 16),
        static_cast<BYTE>(value >> 24) };
}

std::vector<BYTE> Bmp(LONG width, LONG height, WORD bits) { return MakeBmpFile(width, height, bits); }

TEST(SanWire, FramesArriveWholeFromPieces)
{
    CSanWriter body;
    body.Int(-7).Text("Bin1\\Clip01").Text(std::nullopt);
    const std::vector<BYTE> bytes = MakeSanFrame(5, 42, body.Body());
    std::vector<BYTE> buffer;
    CSanFrame frame;
    // Every proper prefix must ask for more, including those that end inside the size word, so the
    // last byte is held back.
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
        buffer.push_back(bytes[i]);
        ASSERT_EQ(TakeSanFrame(buffer, frame), SanTake::NeedMore) << i;
    }
    buffer.push_back(bytes.back());
    buffer.push_back(0x99); // the start of the next frame stays
    ASSERT_EQ(TakeSanFrame(buffer, frame), SanTake::Frame);
    EXPECT_EQ(buffer.size(), 1u);
    EXPECT_EQ(frame.kind, 5u);
    EXPECT_EQ(frame.serial, 42u);
    // Fields have no names on the wire, so they are read in the order they were written. The
    // absent text must come back as absent, not as an empty string.
    CSanReader reader(frame.body);
    LONG value = 0;
    std::optional<std::u16string> path, none;
    EXPECT_TRUE(reader.Int(value) && reader.WideText(path) && reader.WideText(none));
    EXPECT_TRUE(reader.AtEnd());
    EXPECT_EQ(value, -7);
    EXPECT_EQ(path, u"Bin1\\Clip01");
    EXPECT_FALSE(none.has_value());
}

TEST(SanWire, SizeWordsOutsideTheCapsAreInvalid)
{
    // Only the four size bytes are in the buffer: the refusal must come from the size word itself,
    // without waiting for a body.
    for (const DWORD size : { DWORD { 0 }, DWORD { 7 }, DWORD(kSanMaxFrame + 1), 0xFFFFFFFFu }) {
        std::vector<BYTE> buffer = Word(size);
        CSanFrame frame;
        EXPECT_EQ(TakeSanFrame(buffer, frame), SanTake::Invalid) << size;
    }
}

TEST(SanWire, AnswersThatDoNotReadAreRefused)
{
    // Builds a body of a zero result, a byte count and the bytes, so "x" gives 4 + 4 + 1 = 9
    // bytes.
    const auto text = [](std::string_view bytes) {
        std::vector<BYTE> body = Word(0);
        const std::vector<BYTE> count = Word(static_cast<DWORD>(bytes.size()));
        body.insert(body.end(), count.begin(), count.end());
        body.insert(body.end(), bytes.begin(), bytes.end());
        return body;
    };
    CSanAnswer answer;
    EXPECT_TRUE(ReadSanAnswer(SanOp::GetProperty, text("Keywords: news"), answer));
    EXPECT_EQ(answer.text, u"Keywords: news");
    const struct {
        const char* what;
        std::vector<BYTE> body;
    } cases[] = {
        { "empty", {} },
        { "no text after the result", Word(0) },
        { "invalid UTF-8", text("\xC0\xAF") },
        { "a zero byte", text(std::string_view("a\0b", 3)) },
        { "over the text cap", text(std::string(kSanMaxText + 1, 'x')) },
        { "trailing bytes", [&] { auto b = text("x"); b.push_back(0); return b; }() },
        { "count past the end", [] { auto b = Word(0); auto c = Word(100); b.insert(b.end(), c.begin(), c.end()); return b; }() },
    };
    // The same answer object is reused after the successful read above, so an empty text here
    // shows that a refused body also clears what an earlier one left.
    for (const auto& c : cases) {
        EXPECT_FALSE(ReadSanAnswer(SanOp::GetProperty, c.body, answer)) << c.what;
        EXPECT_FALSE(answer.text.has_value()) << c.what;
    }
    // A listing may be longer than a property, up to its own cap.
    EXPECT_TRUE(ReadSanAnswer(SanOp::GetListing, text(std::string(kSanMaxText + 1, 'x')), answer));
}

TEST(SanWire, BmpFilesAreCheckedAgainstTheirHeaders)
{
    EXPECT_TRUE(IsBmpFile(Bmp(4, 3, 24)));
    EXPECT_TRUE(IsBmpFile(Bmp(5, -2, 24)));
    EXPECT_TRUE(IsBmpFile(Bmp(8, 8, 32)));
    std::vector<BYTE> truncated = Bmp(16, 16, 24);
    truncated.resize(truncated.size() - 1);
    EXPECT_FALSE(IsBmpFile(truncated));
    std::vector<BYTE> png = Bmp(4, 3, 24);
    png[0] = 0x89;
    png[1] = 'P';
    EXPECT_FALSE(IsBmpFile(png));
    EXPECT_FALSE(IsBmpFile(Bmp(0, 3, 24)));
    EXPECT_FALSE(IsBmpFile(Bmp(4, 0, 24)));
    EXPECT_FALSE(IsBmpFile(Bmp(4, 3, 7)));
    std::vector<BYTE> huge = Bmp(4, 3, 24);
    // The width is stored lowest byte first from byte 18, so these three bytes turn 4 into
    // 0x00FFFFFF, or 16777215.
    huge[18] = 0xFF;
    huge[19] = 0xFF;
    huge[20] = 0xFF; // width far past the pixels there are
    EXPECT_FALSE(IsBmpFile(huge));
    EXPECT_FALSE(IsBmpFile({}));
}

} // namespace
