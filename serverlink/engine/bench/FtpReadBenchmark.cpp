// Downloads one large generated file from a loopback FTP server through
// CFtpLibInternetFile and through Python's ftplib (active mode too), and
// prints both times and their ratio. Not a test: run it by hand
// (docs/serverlink-engine.md has the figures).
//
//   ftp_read_benchmark [megabytes]   (default 256)

#include "serverlink/engine/FtpLib.h"

#include "platform/net/InternetException.h"
#include "platform/net/tests/FtpTestServer.h"
#include "serverlink/engine/bench/PlainFtpClient.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Takes the port as an argument and the credentials as two input lines, and prints the byte total
// and the seconds in the order main scans them. Its clock starts after the login, and its block
// size of 262144 equals main's 256 * 1024 buffer, so both sides are timed alike.
const char kPlainClient[] = R"(
import ftplib, sys, time
port, user, password = int(sys.argv[1]), sys.stdin.readline().rstrip("\n"), sys.stdin.readline().rstrip("\n")
ftp = ftplib.FTP()
ftp.connect("127.0.0.1", port)
ftp.login(user, password)
ftp.set_pasv(False)
total = 0
def take(block):
    global total
    total += len(block)
start = time.monotonic()
ftp.retrbinary("RETR /big.bin", take, blocksize=262144)
print(total, time.monotonic() - start)
ftp.quit()
)";

} // namespace

int main(int argc, char** argv)
{
    size_t megabytes = argc > 1 ? static_cast<size_t>(std::atol(argv[1])) : 256;
    CFtpTestServer server;
    if (!server.Running()) {
        std::fprintf(stderr, "the FTP test server did not start\n");
        return 1;
    }
    {
        std::ofstream out(server.Root() / "root" / "big.bin", std::ios::binary);
        // The fixed seed gives the same file contents for the same size on every run.
        std::mt19937 random(7);
        std::vector<char> block(1 << 20);
        for (size_t i = 0; i < megabytes; ++i) {
            for (char& c : block)
                c = static_cast<char>(random());
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    }
    // Each round above wrote one block of 1 << 20 bytes, so 256 rounds make 256 << 20 = 268435456
    // bytes.
    const size_t expected = megabytes << 20;

    CFtpLibSession session;
    HRESULT hr = session.Connect(u"127.0.0.1", Utf8ToText(server.User().c_str()),
        Utf8ToText(server.Password().c_str()), FALSE, 10000);
    if (hr != S_OK) {
        std::fprintf(stderr, "connect failed: 0x%08X\n", static_cast<unsigned>(hr));
        return 1;
    }
    // Connecting stays outside the measured time; opening, reading and deleting the file object
    // are inside it.
    auto start = Clock::now();
    CFtpLibInternetFile* file = session.OpenFile(u"/big.bin");
    size_t total = 0;
    std::vector<char> buffer(256 * 1024);
    try {
        // A null file skips the loop and leaves the total at 0; otherwise a read of 0 bytes ends
        // it.
        for (UINT got; file != nullptr && (got = file->Read(buffer.data(), static_cast<UINT>(buffer.size()))) > 0;)
            total += got;
    } catch (CInternetException* e) {
        std::fprintf(stderr, "read failed: %u\n", e->m_dwError);
        // The exception arrives by pointer and must be freed here. The run then goes on with the
        // bytes counted so far, and the comparison with the expected size reports the shortfall.
        e->Delete();
    }
    delete file;
    double ours = Seconds(Clock::now() - start);

    // The plain client, with the credentials on its standard input.
    const std::string answer = RunPlainFtpClient(server, kPlainClient, "");
    size_t plainTotal = 0;
    double plain = 0;
    // Both numbers must be read: a script that ended before its print leaves no answer to scan,
    // and no ratio is worked out.
    if (std::sscanf(answer.c_str(), "%zu %lf", &plainTotal, &plain) != 2) {
        std::fprintf(stderr, "the plain client failed\n");
        return 1;
    }
    std::printf("file: %zu MiB\n", megabytes);
    std::printf("CFtpLibInternetFile: %.3f s (%zu bytes%s)\n", ours, total, total == expected ? "" : ", SHORT");
    std::printf("ftplib:              %.3f s (%zu bytes%s)\n", plain, plainTotal, plainTotal == expected ? "" : ", SHORT");
    // Below 1 means CFtpLibInternetFile took less time: 0.5 s against 1.0 s prints 0.50.
    std::printf("ratio (ours / ftplib): %.2f\n", ours / plain);
    // The exit status depends on both byte counts being whole, not on which side was faster.
    return total == expected && plainTotal == expected ? 0 : 1;
}
