// The FTP client's control replies: the input is all the server ever says
// (greeting, login, and the replies to PWD, CWD and a raw command), sent by
// a server on loopback that then closes its side. Replies of any code,
// multi-line ones, lines cut short, never ended or too long must each end
// the call with a result: no hang, no read past a line, and the last
// response and the folder within their buffers.
#include "platform/net/WinInet.h"

#include <atomic>
#include <cstring>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

struct CLoopbackServer {
    int listener { -1 };
    INTERNET_PORT port { 0 };

    CLoopbackServer()
    {
        listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || listen(listener, 4) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            __builtin_trap();
        port = ntohs(address.sin_port);
    }
};

// Accepts the client, says the input, closes its side and waits (a while
// at most) until the client is gone.
void Serve(int listener, const uint8_t* data, size_t size)
{
    pollfd waiting { listener, POLLIN, 0 };
    if (poll(&waiting, 1, 5000) != 1)
        return;
    const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return;
    for (size_t done = 0; done < size;) {
        const ssize_t n = send(fd, data + done, size - done, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    shutdown(fd, SHUT_WR);
    char sink[4096];
    for (pollfd client { fd, POLLIN, 0 }; poll(&client, 1, 5000) == 1 && recv(fd, sink, sizeof sink, 0) > 0;) {
    }
    close(fd);
}

void CheckLastResponse()
{
    char small[4] = {};
    DWORD error = 0, length = sizeof small;
    if (!InternetGetLastResponseInfoA(&error, small, &length) && length <= sizeof small)
        __builtin_trap(); // a short buffer must be told the size it needs
    char whole[70000] = {};
    length = sizeof whole;
    if (InternetGetLastResponseInfoA(&error, whole, &length) && (length >= sizeof whole || whole[length] != 0))
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CLoopbackServer server;
    static const HINTERNET internet = [] {
        const HINTERNET handle = InternetOpenW(u"fuzz", 0, nullptr, nullptr, 0);
        DWORD timeout = 3000;
        if (handle == nullptr
            || !InternetSetOptionW(handle, INTERNET_OPTION_RECEIVE_TIMEOUT, &timeout, sizeof timeout))
            __builtin_trap();
        return handle;
    }();

    std::thread talking(Serve, server.listener, data, size);
    const HINTERNET connection
        = InternetConnectW(internet, u"127.0.0.1", server.port, u"user", u"secret", INTERNET_SERVICE_FTP, 0, 0);
    CheckLastResponse();
    if (connection != nullptr) {
        char folder[MAX_PATH] = {};
        DWORD length = sizeof folder;
        if (FtpGetCurrentDirectoryA(connection, folder, &length) && (length >= sizeof folder || folder[length] != 0))
            __builtin_trap();
        char tiny[3] = {};
        length = sizeof tiny;
        if (FtpGetCurrentDirectoryA(connection, tiny, &length) && (length >= sizeof tiny || tiny[length] != 0))
            __builtin_trap();
        FtpSetCurrentDirectoryA(connection, "/clips");
        CheckLastResponse();
        FtpCommandA(connection, FALSE, FTP_TRANSFER_TYPE_BINARY, "SIZE clip.gxf", 0, nullptr);
        CheckLastResponse();
        InternetCloseHandle(connection);
    }
    talking.join();
    return 0;
}
