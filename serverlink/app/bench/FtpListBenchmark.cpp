// The FTP document over a bin of 5 000 files on the real FTP server on
// loopback: from the login until the background task has listed the bin
// and read every file's exact size with SIZE on its own session, against
// Python's ftplib in active mode doing one LIST and a SIZE per file on the
// same server. The program prints both times and their ratio. Not a test:
// docs/serverlink-ftp.md keeps the figure.
#include "serverlink/app/ConnDocList.h"
#include "serverlink/app/FtpConnMan.h"
#include "serverlink/app/FtpDoc.h"

#include "serverlink/app/bench/BenchmarkSupport.h"
#include "serverlink/app/tests/FtpTestSupport.h"

#include "platform/net/tests/FtpTestServer.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

namespace {

constexpr int kFiles = 5000;

// Every file item's exact size is known.
bool AllSized(CFtpDocConnMan& manager)
{
    const auto files = manager.GetItemsOfKind(kConnItemFile);
    if (files.size() != static_cast<size_t>(kFiles))
        return false;
    const auto lock = manager.LockItems();
    for (const auto& item : files) {
        if (FtpFileData(item.get())->size == kFtpSizeUnknown)
            return false;
    }
    return true;
}

const char* kFtplibScript = R"(
import ftplib, sys, time
port, user, password = int(sys.argv[1]), sys.stdin.readline().strip(), sys.stdin.readline().strip()
start = time.monotonic()
ftp = ftplib.FTP()
ftp.connect("127.0.0.1", port)
ftp.login(user, password)
ftp.set_pasv(False)
ftp.cwd("/GXF")
lines = []
ftp.retrlines("LIST", lines.append)
ftp.voidcmd("TYPE I")
sizes = 0
for line in lines:
    name = line.split(None, 8)[8]
    if ftp.sendcmd("SIZE " + name).startswith("213"):
        sizes += 1
ftp.quit()
print(sizes, time.monotonic() - start)
)";

} // namespace

int main()
{
    CBenchmarkSetup setup;
    if (!setup.ready)
        return 1;
    CFtpTestServer server;
    if (!server.Running()) {
        std::fprintf(stderr, "no FTP server\n");
        return 1;
    }
    for (int i = 0; i < kFiles; ++i)
        server.AddFile("GXF/clip" + std::to_string(i) + ".gxf", std::to_string(i));

    HWND list = setup.windows.Create(u"list", WS_OVERLAPPED, nullptr, 0, RECT { 0, 0, 300, 200 });
    setup.windows.SetHook([list](HWND window, UINT message, WPARAM wp, LPARAM) -> std::optional<LRESULT> {
        if (window == list && message == UM_LISTREFRESH)
            TakeItemChanges(wp);
        return std::nullopt;
    });
    boost::shared_ptr<CQ7ConnDoc> doc;
    AddConnDoc(&setup.services.documents, doc, kConnDocFtp);
    auto* manager = doc ? dynamic_cast<CFtpDocConnMan*>(doc->GetConnMan().get()) : nullptr;
    if (manager == nullptr) {
        std::fprintf(stderr, "no FTP document\n");
        return 1;
    }
    auto& param = static_cast<CFtpProp*>(doc->GetProp().get())->m_param;
    SetTestLogin(param, server);
    manager->SetListWindow(list);

    const auto start = std::chrono::steady_clock::now();
    if (manager->Connect() != S_OK) {
        std::fprintf(stderr, "the login failed\n");
        return 1;
    }
    while (!AllSized(*manager)) {
        user::Pump();
        if (Seconds(start) > 600) {
            std::fprintf(stderr, "the sizes did not all come\n");
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const double ours = Seconds(start);
    manager->Disconnect(TRUE);
    setup.windows.SetHook(nullptr);

    // The login comes on standard input, from a file of the benchmark's own.
    const std::string script = setup.dir.Narrow("ftplib.py");
    const std::string login = setup.dir.Narrow("login");
    std::ofstream(script) << kFtplibScript;
    std::ofstream(login) << server.User() << "\n" << server.Password() << "\n";
    const std::string command = std::string(kDebianPython) + " -I '" + script + "' " + std::to_string(server.Port())
        + " < '" + login + "'";
    FILE* python = popen(command.c_str(), "r");
    char output[256] = {};
    const bool read = python != nullptr && std::fgets(output, sizeof output, python) != nullptr;
    const int status = python != nullptr ? pclose(python) : -1;
    int sized = 0;
    double theirs = 0;
    if (!read || status != 0 || std::sscanf(output, "%d %lf", &sized, &theirs) != 2 || sized != kFiles) {
        std::fprintf(stderr, "ftplib: %s\n", output);
        return 1;
    }
    std::printf("files %d\nserverlink listing and sizes %.3f s\nftplib LIST and SIZE %.3f s\nratio %.2f\n", kFiles,
        ours, theirs, ours / theirs);
    return 0;
}
