/*
 * Reads files from a local FTP test server through CFtpByteStream and checks how a forward-only
 * download serves as a byte stream. ServedFile puts the bytes on the server and connects, SERVE
 * ends the test if either failed, and the opened file goes to the stream. Forward moves read and
 * drop data, backward moves work only within the current buffer, and a Read shorter than asked
 * marks the end of the file.
 */
#include "serverlink/engine/ByteStream.h"

#include "platform/net/tests/FtpTestServer.h"
#include "platform/net/tests/NetNamespace.h"
#include "serverlink/engine/FtpLib.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Keeps the sizes the stream reads itself in.
class CRecordingFtpStream : public CFtpByteStream {
public:
    using CFtpByteStream::CFtpByteStream;
    UINT Read(UINT n, const BYTE** data) override
    {
        // Records the requested size, and does so for the test's own calls too, so the tests clear
        // the list before the step they measure.
        reads.push_back(n);
        return CFtpByteStream::Read(n, data);
    }
    std::vector<UINT> reads;
};

struct ServedFile {
    explicit ServedFile(const std::string& bytes)
    {
        // Leaves hr at E_FAIL, so a server that did not start cannot pass for a connection.
        if (!server.Running())
            return;
        server.AddFile("clips/clip.gxf", bytes);
        hr = session.Connect(u"127.0.0.1", Utf8ToText(server.User().c_str()), Utf8ToText(server.Password().c_str()),
            FALSE, 2500);
    }
    std::shared_ptr<CFtpLibInternetFile> Open()
    {
        return std::shared_ptr<CFtpLibInternetFile>(session.OpenFile(u"clips/clip.gxf"));
    }
    // Declared before the session, so the session is destroyed while the server still exists.
    CFtpTestServer server;
    CFtpLibSession session;
    HRESULT hr { E_FAIL };
};

// A macro, because ASSERT must return from the test itself and the served file must live in the
// test's scope.
#define SERVE(name, bytes)              \
    SUITE_NEEDS_ICMP();                 \
    ServedFile name { bytes };          \
    ASSERT_TRUE(name.server.Running()); \
    ASSERT_EQ(name.hr, S_OK)

std::string Got(const BYTE* p, UINT count) { return std::string(reinterpret_cast<const char*>(p), count); }

TEST(FtpByteStream, ForwardSkipReadsAndDropsInMebibyteChunks)
{
    const std::string bytes = RandomBytes(3 * 1048576 + 4096, 52);
    SERVE(served, bytes);
    auto file = served.Open();
    ASSERT_TRUE(file);
    CRecordingFtpStream stream(file);
    EXPECT_FALSE(stream.CanSeek());
    const BYTE* p = nullptr;
    ASSERT_EQ(stream.Read(16, &p), 16u);
    stream.reads.clear();
    EXPECT_EQ(stream.Skip(3 * 1048576 + 5), 3 * 1048576 + 5);
    EXPECT_EQ(stream.reads, (std::vector<UINT> { 1048576, 1048576, 1048576, 5 }));
    EXPECT_EQ(stream.GetPosition(), 16u + 3 * 1048576 + 5);
    ASSERT_EQ(stream.Read(8, &p), 8u);
    EXPECT_EQ(Got(p, 8), bytes.substr(16 + 3 * 1048576 + 5, 8));
    // A skip inside the buffer only moves; ReadAt forward reads and drops.
    stream.reads.clear();
    stream.Skip(3);
    EXPECT_TRUE(stream.reads.empty());
    // Asks for 100 bytes where 10 are left and gets those 10 without an error.
    ASSERT_EQ(stream.ReadAt(bytes.size() - 10, 100, &p), 10u);
    EXPECT_EQ(Got(p, 10), bytes.substr(bytes.size() - 10));
    EXPECT_EQ(stream.WaitForData(1ULL << 40), S_OK);
}

TEST(FtpByteStream, GoesBackOnlyOverTheBufferedBytesAlreadyRead)
{
    const std::string bytes = RandomBytes(5000, 7);
    SERVE(served, bytes);
    auto file = served.Open();
    ASSERT_TRUE(file);
    CFtpByteStream stream(file);
    const BYTE* p = nullptr;
    ASSERT_EQ(stream.Read(16, &p), 16u);
    stream.Seek(0);
    EXPECT_EQ(stream.GetPosition(), 0u);
    ASSERT_EQ(stream.Read(16, &p), 16u);
    EXPECT_EQ(Got(p, 16), bytes.substr(0, 16));
    stream.Seek(16);
    // Together with the first 16 bytes this uses up 1024, so the next Read has to fill a new
    // buffer that starts at 1024.
    ASSERT_EQ(stream.Read(1008, &p), 1008u);
    // A fresh buffer with 4 bytes read: 10 back is out of reach.
    ASSERT_EQ(stream.Read(4, &p), 4u);
    EXPECT_EQ(Got(p, 4), bytes.substr(1024, 4));
    // Both moves aim at 1018 from position 1028, six bytes before the buffer's start.
    for (auto move : { +[](CFtpByteStream& s) { s.Seek(1018); }, +[](CFtpByteStream& s) { s.Skip(-10); } }) {
        bool thrown = false;
        try {
            move(stream);
        } catch (CByteStreamException* e) {
            thrown = true;
            // The exception is thrown by pointer, so the catcher has to free it.
            e->Delete();
        }
        EXPECT_TRUE(thrown);
    }
    EXPECT_EQ(stream.GetPosition(), 1028u);
    // 1025 lies inside the buffer. The four bytes then read run past the old position, as byte
    // 1028 had not been read before.
    stream.Seek(1025);
    EXPECT_EQ(stream.ReadU32BE(), DWORD(BYTE(bytes[1025])) << 24 | DWORD(BYTE(bytes[1026])) << 16 |
            DWORD(BYTE(bytes[1027])) << 8 | BYTE(bytes[1028]));
}

TEST(FtpByteStream, WholeFileComesThroughInAnySizeOfRead)
{
    const std::string bytes = RandomBytes(300000, 3);
    SERVE(served, bytes);
    auto file = served.Open();
    ASSERT_TRUE(file);
    CFtpByteStream stream(file);
    std::string got;
    const BYTE* p = nullptr;
    // One round of sizes takes 75100 bytes. After three rounds and the four small reads of the
    // fourth, 69600 bytes remain, so the read of 70000 comes back short and ends the loop.
    const UINT sizes[] { 1, 3, 1000, 4096, 70000 };
    for (size_t i = 0;; ++i) {
        const UINT n = sizes[i % 5];
        const UINT count = stream.Read(n, &p);
        got += Got(p, count);
        if (count < n)
            break;
    }
    EXPECT_EQ(got, bytes);
    EXPECT_EQ(stream.Read(10, &p), 0u);
}

} // namespace
