// A session manager on libSM's manager side, for tests of the window layer's
// session client. It listens on a local socket in the runtime folder, prints
// the SESSION_MANAGER address its clients need, and is scripted through
// standard input (docs/peer-sessionman.md).

#include <X11/ICE/ICElib.h>
#include <X11/ICE/ICEutil.h>
#include <X11/SM/SMlib.h>

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

struct CClient {
    SmsConn conn { nullptr };
    std::string id;
};

// Registered clients only: OnRegister adds an entry, and OnClose or the I/O error branch in main
// removes it.
std::map<SmsConn, CClient> g_clients;
// Open ICE connections, including those whose client has not registered. main polls them and
// RunCommand flushes them.
std::vector<IceConn> g_iceConns;
int g_nextClient { 1 };

// Flushed line by line, because stdout is fully buffered on a pipe and a waiting test would not
// see the report.
void Report(const std::string& line)
{
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// Uses find rather than operator[], so that asking about an unknown connection adds no entry for
// ForEachClient to visit.
std::string IdOf(SmsConn conn)
{
    const auto it = g_clients.find(conn);
    return it == g_clients.end() ? std::string("?") : it->second.id;
}

// libICE calls this as connections open and close, so g_iceConns can change while main is handling
// events.
void WatchConnection(IceConn conn, IcePointer, Bool opening, IcePointer*)
{
    if (opening)
        g_iceConns.push_back(conn);
    else
        std::erase(g_iceConns, conn);
}

Status OnRegister(SmsConn conn, SmPointer, char* previousId)
{
    // The result is allocated and may be null; the fallback names are then "client-1", "client-2"
    // and so on. A previous id is freed without being looked up, so a client that wants to resume
    // gets a new id too.
    char* id = SmsGenerateClientID(conn);
    const std::string name = id ? id : "client-" + std::to_string(g_nextClient++);
    std::free(id);
    if (previousId)
        std::free(previousId);
    g_clients[conn].conn = conn;
    g_clients[conn].id = name;
    // The reply takes a non-const char*, hence the writable, terminated copy.
    std::vector<char> copy(name.begin(), name.end());
    copy.push_back('\0');
    SmsRegisterClientReply(conn, copy.data());
    Report("registered " + name);
    // A new client is asked for a save at once, as the protocol wants.
    SmsSaveYourself(conn, SmSaveLocal, False, SmInteractStyleNone, False);
    return 1;
}

// Interaction is granted at once, so a client does not wait for another one's OnInteractDone.
void OnInteractRequest(SmsConn conn, SmPointer, int dialogType)
{
    Report("interact-request " + IdOf(conn) + " " + (dialogType == SmDialogError ? "error" : "normal"));
    SmsInteract(conn);
}

void OnInteractDone(SmsConn conn, SmPointer, Bool cancel)
{
    Report("interact-done " + IdOf(conn) + " cancel=" + (cancel ? "1" : "0"));
}

// Only reported: the request itself starts no save.
void OnSaveRequest(SmsConn conn, SmPointer, int, Bool, int, Bool, Bool)
{
    Report("save-request " + IdOf(conn));
}

// Granted without waiting for the other clients to finish their first phase.
void OnPhase2Request(SmsConn conn, SmPointer)
{
    SmsSaveYourselfPhase2(conn);
}

// Only reported; after a shutdown save the script decides what follows, with "die" or "cancel".
void OnSaveDone(SmsConn conn, SmPointer, Bool success)
{
    Report("save-done " + IdOf(conn) + " success=" + (success ? "1" : "0"));
}

// The report comes first, while IdOf still finds the client, and the ICE connection is fetched
// before SmsCleanUp frees conn. With negotiation off, the close does not ask the other side for
// its consent.
void OnClose(SmsConn conn, SmPointer, int count, char** reasons)
{
    Report("closed " + IdOf(conn));
    SmFreeReasons(count, reasons);
    IceConn ice = SmsGetIceConnection(conn);
    g_clients.erase(conn);
    SmsCleanUp(conn);
    IceSetShutdownNegotiation(ice, False);
    IceCloseConnection(ice);
}

// A CARD8 property is shown as the number in its first byte, so a byte of 2 gives "2". Others are
// joined with spaces: "xterm" and "-ls" give "xterm -ls". Values are appended by length, since
// they need not end in a null.
std::string PropertyValue(const SmProp& prop)
{
    if (std::strcmp(prop.type, SmCARD8) == 0 && prop.num_vals > 0 && prop.vals[0].length > 0)
        return std::to_string(static_cast<unsigned char*>(prop.vals[0].value)[0]);
    std::string text;
    for (int i = 0; i < prop.num_vals; ++i) {
        if (i)
            text += ' ';
        text.append(static_cast<const char*>(prop.vals[i].value), static_cast<std::size_t>(prop.vals[i].length));
    }
    return text;
}

void OnSetProperties(SmsConn conn, SmPointer, int count, SmProp** props)
{
    for (int i = 0; i < count; ++i) {
        Report("property " + IdOf(conn) + " " + props[i]->name + "=" + PropertyValue(*props[i]));
        // The callback owns the properties and the array that holds them, so both are freed.
        SmFreeProperty(props[i]);
    }
    std::free(props);
}

void OnDeleteProperties(SmsConn, SmPointer, int count, char** names)
{
    for (int i = 0; i < count; ++i)
        std::free(names[i]);
    std::free(names);
}

// Properties are reported when set but not stored, so the answer is an empty list.
void OnGetProperties(SmsConn conn, SmPointer)
{
    SmsReturnProperties(conn, 0, nullptr);
}

// libSM calls this for a new client to learn its handlers. A handler needs both its bit in the
// mask and its pointer below, so change the two together. The data pointers stay unset, as the
// handlers ignore their SmPointer.
Status OnNewClient(SmsConn, SmPointer, unsigned long* mask, SmsCallbacks* callbacks, char**)
{
    *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask
        | SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask | SmsSaveYourselfDoneProcMask
        | SmsCloseConnectionProcMask | SmsSetPropertiesProcMask | SmsDeletePropertiesProcMask
        | SmsGetPropertiesProcMask;
    callbacks->register_client.callback = OnRegister;
    callbacks->interact_request.callback = OnInteractRequest;
    callbacks->interact_done.callback = OnInteractDone;
    callbacks->save_yourself_request.callback = OnSaveRequest;
    callbacks->save_yourself_phase2_request.callback = OnPhase2Request;
    callbacks->save_yourself_done.callback = OnSaveDone;
    callbacks->close_connection.callback = OnClose;
    callbacks->set_properties.callback = OnSetProperties;
    callbacks->delete_properties.callback = OnDeleteProperties;
    callbacks->get_properties.callback = OnGetProperties;
    return 1;
}

// By returning, it leaves the error to main, where IceProcessMessages gives
// IceProcessMessagesIOError and the client is dropped.
void IgnoreIoError(IceConn) { }

// Every client must show the cookie written to the ICE authority file, as
// under a real manager: the listening socket alone admits nobody.
bool SetUpAuthentication(int count, IceListenObj* listeners)
{
    char* file = IceAuthFileName();
    if (!file)
        return false;
    FILE* out = std::fopen(file, "a");
    if (!out)
        return false;
    // Restricted to the owner before the cookie goes in, since whoever can read it can connect.
    chmod(file, 0600);
    std::vector<IceAuthDataEntry> entries;
    std::vector<std::string> keep;
    char* cookie = IceGenerateMagicCookie(16);
    for (int i = 0; i < count; ++i) {
        char* network = IceGetListenConnectionString(listeners[i]);
        // A client authenticates twice, once for the ICE connection and once for XSMP on top of
        // it, so each listener needs both entries: two listeners make four. The file entry is what
        // clients read; the data entry is what this process checks them against.
        for (const char* protocol : { "ICE", "XSMP" }) {
            IceAuthFileEntry entry {};
            entry.protocol_name = const_cast<char*>(protocol);
            entry.network_id = network;
            entry.auth_name = const_cast<char*>("MIT-MAGIC-COOKIE-1");
            entry.auth_data = cookie;
            entry.auth_data_length = 16;
            IceWriteAuthFileEntry(out, &entry);
            IceAuthDataEntry data {};
            data.protocol_name = const_cast<char*>(protocol);
            data.network_id = network;
            data.auth_name = const_cast<char*>("MIT-MAGIC-COOKIE-1");
            data.auth_data = cookie;
            data.auth_data_length = 16;
            entries.push_back(data);
        }
    }
    std::fclose(out);
    IceSetPaAuthData(static_cast<int>(entries.size()), entries.data());
    return true;
}

// The action must not add or remove clients, because the map is being walked. The Sms calls in
// RunCommand only send messages; removal follows later, when the client's answer is processed.
void ForEachClient(void (*action)(SmsConn))
{
    for (auto& [conn, client] : g_clients)
        action(conn);
}

// Returns false at quit.
bool RunCommand(const std::string& line)
{
    // The three shutdown commands differ only in the interaction they allow: any, errors only or
    // none. "save" asks for a local save without a shutdown. "ping 7" answers "pong 7", and as
    // commands run in order, that pong shows that the earlier ones have been carried out.
    if (line == "shutdown")
        ForEachClient([](SmsConn c) { SmsSaveYourself(c, SmSaveBoth, True, SmInteractStyleAny, False); });
    else if (line == "shutdown-errors")
        ForEachClient([](SmsConn c) { SmsSaveYourself(c, SmSaveBoth, True, SmInteractStyleErrors, False); });
    else if (line == "shutdown-none")
        ForEachClient([](SmsConn c) { SmsSaveYourself(c, SmSaveBoth, True, SmInteractStyleNone, False); });
    else if (line == "save")
        ForEachClient([](SmsConn c) { SmsSaveYourself(c, SmSaveLocal, False, SmInteractStyleAny, False); });
    else if (line == "die")
        ForEachClient([](SmsConn c) { SmsDie(c); });
    else if (line == "cancel")
        ForEachClient([](SmsConn c) { SmsShutdownCancelled(c); });
    else if (line.starts_with("ping"))
        Report("pong" + line.substr(4));
    else if (line == "quit")
        return false;
    else
        Report("unknown " + line);
    // Leaves no message in an ICE buffer while main sleeps in poll.
    for (IceConn conn : g_iceConns)
        IceFlush(conn);
    return true;
}

} // namespace

int main()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime) {
        std::fprintf(stderr, "sessionman_peer: XDG_RUNTIME_DIR is not set\n");
        return 2;
    }
    IceSetIOErrorHandler(IgnoreIoError);
    char error[256] {};
    if (!SmsInitialize("suite", "1.0", OnNewClient, nullptr, nullptr, sizeof error, error)) {
        std::fprintf(stderr, "sessionman_peer: %s\n", error);
        return 2;
    }
    // Added before listening starts, so that g_iceConns misses no connection.
    IceAddConnectionWatch(WatchConnection, nullptr);
    // A full path as the port puts the socket there rather than in /tmp.
    std::string path = std::string(runtime) + "/sessionman-" + std::to_string(getpid());
    int count = 0;
    IceListenObj* listeners = nullptr;
    if (!IceListenForWellKnownConnections(path.data(), &count, &listeners, sizeof error, error) || count == 0) {
        std::fprintf(stderr, "sessionman_peer: cannot listen: %s\n", error);
        return 2;
    }
    if (!SetUpAuthentication(count, listeners)) {
        std::fprintf(stderr, "sessionman_peer: cannot write the ICE authority file\n");
        return 2;
    }
    // Reported only now that the cookie is in the authority file, since a test may start its
    // client as soon as it reads this line.
    char* address = IceComposeNetworkIdList(count, listeners);
    Report(std::string("address ") + address);
    std::free(address);

    // Holds an incomplete command line between reads.
    std::string input;
    for (;;) {
        // Rebuilt on every pass: stdin at 0, then the listeners, then the connections. With two
        // listeners, connection 1 is at 1 + 2 + 1 = 4.
        std::vector<pollfd> fds;
        fds.push_back({ STDIN_FILENO, POLLIN, 0 });
        for (int i = 0; i < count; ++i)
            fds.push_back({ IceGetListenConnectionNumber(listeners[i]), POLLIN, 0 });
        // A copy, because callbacks change g_iceConns during the pass and the positions in fds
        // must keep matching.
        const std::vector<IceConn> conns = g_iceConns;
        for (IceConn conn : conns)
            fds.push_back({ IceConnectionNumber(conn), POLLIN, 0 });
        if (poll(fds.data(), fds.size(), -1) < 0)
            continue;
        for (int i = 0; i < count; ++i) {
            if (!(fds[1 + i].revents & POLLIN))
                continue;
            IceAcceptStatus status;
            IceConn conn = IceAcceptConnection(listeners[i], &status);
            if (!conn)
                continue;
            // Finish the connection setup.
            while (IceConnectionStatus(conn) == IceConnectPending) {
                if (IceProcessMessages(conn, nullptr, nullptr) != IceProcessMessagesSuccess)
                    break;
            }
            // Setup failed or was refused, so the connection is dropped before a client could
            // register on it.
            if (IceConnectionStatus(conn) != IceConnectAccepted) {
                IceSetShutdownNegotiation(conn, False);
                IceCloseConnection(conn);
            }
        }
        for (std::size_t i = 0; i < conns.size(); ++i) {
            // Hang-ups and errors count too: processing the messages is what turns them into the
            // I/O error handled below.
            if (!(fds[1 + count + i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            if (IceProcessMessages(conns[i], nullptr, nullptr) == IceProcessMessagesIOError) {
                // A client that vanished sent no close message, so OnClose did not run; its report
                // and cleanup are done here. The loop must stop after erase, which invalidates the
                // iterator. A connection that never registered matches nothing and is just closed.
                for (auto it = g_clients.begin(); it != g_clients.end(); ++it) {
                    if (SmsGetIceConnection(it->first) == conns[i]) {
                        Report("closed " + it->second.id);
                        SmsCleanUp(it->first);
                        g_clients.erase(it);
                        break;
                    }
                }
                IceSetShutdownNegotiation(conns[i], False);
                IceCloseConnection(conns[i]);
            }
        }
        // POLLHUP is included because a closed input may show no POLLIN. The read then returns 0
        // and ends the loop.
        if (fds[0].revents & (POLLIN | POLLHUP)) {
            char buffer[512];
            const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
            if (n <= 0)
                break;
            input.append(buffer, static_cast<std::size_t>(n));
            // One read can bring several commands; they run in order, and those after "quit" are
            // not run.
            for (std::size_t end; (end = input.find('\n')) != std::string::npos;) {
                const std::string line = input.substr(0, end);
                input.erase(0, end + 1);
                if (!RunCommand(line)) {
                    unlink(path.c_str());
                    return 0;
                }
            }
        }
    }
    // The end of the input stops the peer just as "quit" does, removing its socket file.
    unlink(path.c_str());
    return 0;
}
