// Lists a folder of many files on a loopback FTP server through
// CFtpLibSession::FindFirstFile and FindNextFile (every entry read, as a
// document reads it) and through Python's ftplib (LIST in active mode,
// every line taken), in turns, and prints each run and the ratio of the
// medians. Not a test: run it by hand (docs/serverlink-engine.md has the
// figures).
//
//   ftp_list_benchmark [files] [runs]   (default 5000 and 7)

#include "serverlink/engine/FtpLib.h"

#include "platform/net/tests/FtpTestServer.h"
#include "serverlink/engine/bench/PlainFtpClient.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

const char kPlainClient[] = R"(
import ftplib, sys, time
port, runs = int(sys.argv[1]), int(sys.argv[2])
user, password = sys.stdin.readline().rstrip("\n"), sys.stdin.readline().rstrip("\n")
ftp = ftplib.FTP()
ftp.connect("127.0.0.1", port)
ftp.login(user, password)
ftp.set_pasv(False)
for run in range(runs):
    lines = []
    start = time.monotonic()
    ftp.retrlines("LIST /many", lines.append)
    print(len(lines), time.monotonic() - start, flush=True)
ftp.quit()
)";

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    const int files = argc > 1 ? std::atoi(argv[1]) : 5000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 7;
    CFtpTestServer server;
    if (!server.Running() || files <= 0 || runs <= 0) {
        std::fprintf(stderr, "the FTP test server did not start\n");
        return 1;
    }
    for (int i = 0; i < files; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "many/clip%05d.gxf", i);
        server.AddFile(name, std::string(static_cast<size_t>(i % 97), 'x'));
    }
    CFtpLibSession session;
    const HRESULT hr = session.Connect(u"127.0.0.1", Utf8ToText(server.User().c_str()),
        Utf8ToText(server.Password().c_str()), FALSE, 10000);
    if (hr != S_OK) {
        std::fprintf(stderr, "connect failed: 0x%08X\n", static_cast<unsigned>(hr));
        return 1;
    }
    std::vector<double> ours, theirs;
    bool whole = true;
    for (int run = 0; run < runs; ++run) {
        // Each run lists once through both, the first in turns, so that
        // neither always comes right after the other's process.
        double listed = 0;
        int entries = 0;
        const auto listOurs = [&] {
            const auto start = Clock::now();
            CFtpLibFileFind* find = session.FindFirstFile(u"/many/*");
            listed = Seconds(Clock::now() - start);
            for (BOOL more = find != nullptr; more;) {
                more = find->FindNextFile();
                if (!find->GetFileName().IsEmpty())
                    ++entries;
            }
            session.CloseFind(find);
            ours.push_back(Seconds(Clock::now() - start));
        };
        int lines = 0;
        double seconds = 0;
        const auto listTheirs = [&] {
            // One listing of the plain client's, in its own session.
            const std::string answer = RunPlainFtpClient(server, kPlainClient, "1");
            if (std::sscanf(answer.c_str(), "%d %lf", &lines, &seconds) != 2)
                lines = -1;
            theirs.push_back(seconds);
        };
        if (run % 2 == 0) {
            listOurs();
            listTheirs();
        } else {
            listTheirs();
            listOurs();
        }
        if (lines < 0) {
            std::fprintf(stderr, "the plain client failed\n");
            return 1;
        }
        whole = whole && entries == files && lines == files;
        std::printf("run %d: FindFirstFile %.4f s, with FindNextFile %.4f s (%d entries); ftplib %.4f s (%d lines)\n",
            run + 1, listed, ours.back(), entries, seconds, lines);
    }
    std::printf("files: %d, runs: %d\n", files, runs);
    std::printf("median: ours %.4f s, ftplib %.4f s\n", Median(ours), Median(theirs));
    std::printf("ratio (ours / ftplib): %.2f\n", Median(ours) / Median(theirs));
    return whole ? 0 : 1;
}
