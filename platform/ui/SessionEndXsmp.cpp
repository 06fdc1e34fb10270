// The process as a client of the X session manager that SESSION_MANAGER
// names (XSMP over ICE, libSM). One thread of its own holds the connection:
// libSM is not thread-safe, so every call on it is made there. The windows
// are asked on a second thread, so that a die or a cancel still comes
// through while a window shows a message box.

#include "platform/ui/SessionEnd.h"
#include "platform/ui/SessionSources.h"

#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <csignal>

#include <fcntl.h>
#include <pthread.h>
#include <poll.h>
#include <pwd.h>
#include <unistd.h>

namespace {

enum class EXsmpState {
    Idle,
    AwaitingInteraction, // asked the manager for interaction
    Querying,            // the windows are being asked
    AwaitingDie,         // the windows allowed the shutdown
};

struct CXsmpClient {
    SmcConn conn { nullptr };
    IceConn ice { nullptr };
    int wake[2] { -1, -1 };
    EXsmpState state { EXsmpState::Idle };
    bool cancelledWhileQuerying { false };
    std::thread query;
};

// What the manager or the transport sends wrong is ignored: libICE's and
// libSM's own handlers would end the program.
void IgnoreIceError(IceConn, Bool, int, unsigned long, int, int, IcePointer) { }
void IgnoreIoError(IceConn) { }
void IgnoreSmcError(SmcConn, Bool, int, unsigned long, int, int, SmPointer) { }

void SaveDone(CXsmpClient& client)
{
    SmcSaveYourselfDone(client.conn, True);
    client.state = EXsmpState::Idle;
}

void OnSaveYourself(SmcConn, SmPointer data, int, Bool shutdown, int interactStyle, Bool)
{
    auto& client = *static_cast<CXsmpClient*>(data);
    if (client.state == EXsmpState::Querying || client.state == EXsmpState::AwaitingInteraction)
        return; // one at a time; a manager that asks again meanwhile is not followed
    if (!shutdown || interactStyle == SmInteractStyleNone) {
        // A plain save sends nothing. A shutdown that allows no interaction
        // cannot be refused: the windows hear of it at die, as at a forced end.
        SaveDone(client);
        if (shutdown)
            client.state = EXsmpState::AwaitingDie;
        return;
    }
    const int dialog = interactStyle == SmInteractStyleErrors ? SmDialogError : SmDialogNormal;
    if (!SmcInteractRequest(client.conn, dialog,
            [](SmcConn, SmPointer d) {
                auto& c = *static_cast<CXsmpClient*>(d);
                if (c.state != EXsmpState::AwaitingInteraction)
                    return;
                c.state = EXsmpState::Querying;
                c.cancelledWhileQuerying = false;
                if (c.query.joinable())
                    c.query.join();
                c.query = std::thread([&c] {
                    const char allowed = QuerySessionEnd(ENDSESSION_LOGOFF) ? 1 : 0;
                    [[maybe_unused]] const ssize_t n = write(c.wake[1], &allowed, 1);
                });
            },
            data)) {
        SaveDone(client);
        return;
    }
    client.state = EXsmpState::AwaitingInteraction;
}

void OnQueryAnswered(CXsmpClient& client, bool allowed)
{
    if (client.query.joinable())
        client.query.join();
    if (client.state != EXsmpState::Querying)
        return;
    if (client.cancelledWhileQuerying) {
        // The windows that allowed learn that the session goes on; a refusal
        // has told them already.
        if (allowed)
            EndSession(FALSE, ENDSESSION_LOGOFF);
        SaveDone(client);
        return;
    }
    SmcInteractDone(client.conn, allowed ? False : True);
    SaveDone(client);
    if (allowed)
        client.state = EXsmpState::AwaitingDie;
}

void OnDie(SmcConn, SmPointer data)
{
    auto& client = *static_cast<CXsmpClient*>(data);
    EndSession(TRUE, ENDSESSION_LOGOFF);
    SmcCloseConnection(client.conn, 0, nullptr);
    EndProcessForSession(0);
}

void OnShutdownCancelled(SmcConn, SmPointer data)
{
    auto& client = *static_cast<CXsmpClient*>(data);
    switch (client.state) {
    case EXsmpState::AwaitingInteraction:
        SaveDone(client);
        break;
    case EXsmpState::Querying:
        client.cancelledWhileQuerying = true;
        break;
    case EXsmpState::AwaitingDie:
        client.state = EXsmpState::Idle;
        EndSession(FALSE, ENDSESSION_LOGOFF);
        break;
    case EXsmpState::Idle:
        break;
    }
}

void OnSaveComplete(SmcConn, SmPointer) { }

SmPropValue TextValue(const std::string& text)
{
    return SmPropValue { static_cast<int>(text.size()), const_cast<char*>(text.data()) };
}

// The manager need not restart us: the programs start from the editor or
// the user, never from a saved session.
void SetProperties(SmcConn conn)
{
    const std::string program = program_invocation_name;
    const std::string name = program_invocation_short_name;
    const std::string pid = std::to_string(getpid());
    std::string user = std::to_string(getuid());
    if (const passwd* entry = getpwuid(getuid()))
        user = entry->pw_name;
    char never = SmRestartNever;

    SmPropValue commandValue = TextValue(program);
    SmPropValue nameValue = TextValue(name);
    SmPropValue userValue = TextValue(user);
    SmPropValue pidValue = TextValue(pid);
    SmPropValue hintValue { 1, &never };
    SmProp restart { const_cast<char*>(SmRestartCommand), const_cast<char*>(SmLISTofARRAY8), 1, &commandValue };
    SmProp clone { const_cast<char*>(SmCloneCommand), const_cast<char*>(SmLISTofARRAY8), 1, &commandValue };
    SmProp programProp { const_cast<char*>(SmProgram), const_cast<char*>(SmARRAY8), 1, &nameValue };
    SmProp userProp { const_cast<char*>(SmUserID), const_cast<char*>(SmARRAY8), 1, &userValue };
    SmProp pidProp { const_cast<char*>(SmProcessID), const_cast<char*>(SmARRAY8), 1, &pidValue };
    SmProp hint { const_cast<char*>(SmRestartStyleHint), const_cast<char*>(SmCARD8), 1, &hintValue };
    SmProp* props[] = { &restart, &clone, &programProp, &userProp, &pidProp, &hint };
    SmcSetProperties(conn, static_cast<int>(std::size(props)), props);
}

void Run(CXsmpClient& client)
{
    // libICE writes with write(): a manager that went would end the whole
    // program with SIGPIPE. Blocked on this thread, the write fails instead.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    SmcCallbacks callbacks {};
    callbacks.save_yourself.callback = OnSaveYourself;
    callbacks.save_yourself.client_data = &client;
    callbacks.die.callback = OnDie;
    callbacks.die.client_data = &client;
    callbacks.save_complete.callback = OnSaveComplete;
    callbacks.save_complete.client_data = &client;
    callbacks.shutdown_cancelled.callback = OnShutdownCancelled;
    callbacks.shutdown_cancelled.client_data = &client;
    char* id = nullptr;
    char error[256] {};
    client.conn = SmcOpenConnection(nullptr, &client, SmProtoMajor, SmProtoMinor,
        SmcSaveYourselfProcMask | SmcDieProcMask | SmcSaveCompleteProcMask | SmcShutdownCancelledProcMask,
        &callbacks, nullptr, &id, sizeof error, error);
    std::free(id);
    if (!client.conn)
        return; // no manager we can reach: the session is not ours to follow
    client.ice = SmcGetIceConnection(client.conn);
    SetProperties(client.conn);
    for (;;) {
        pollfd fds[2] { { IceConnectionNumber(client.ice), POLLIN, 0 }, { client.wake[0], POLLIN, 0 } };
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[1].revents & POLLIN) {
            char allowed = 0;
            if (read(client.wake[0], &allowed, 1) == 1)
                OnQueryAnswered(client, allowed != 0);
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            if (IceProcessMessages(client.ice, nullptr, nullptr) != IceProcessMessagesSuccess)
                break;
        }
    }
    // The manager went: the program runs on without it.
    if (client.query.joinable())
        client.query.join();
    IceSetShutdownNegotiation(client.ice, False);
    SmcCloseConnection(client.conn, 0, nullptr);
}

} // namespace

void StartXsmpSessionClient()
{
    const char* address = std::getenv("SESSION_MANAGER");
    if (!address || !*address)
        return;
    auto* client = new CXsmpClient; // lives as long as its thread
    if (pipe2(client->wake, O_CLOEXEC) != 0) {
        delete client;
        return;
    }
    IceSetErrorHandler(IgnoreIceError);
    IceSetIOErrorHandler(IgnoreIoError);
    SmcSetErrorHandler(IgnoreSmcError);
    std::thread([client] {
        Run(*client);
        // Nothing else holds the client once the connection is gone: the
        // query thread was joined, and only it writes to the wake pipe.
        close(client->wake[0]);
        close(client->wake[1]);
        delete client;
    }).detach();
}
