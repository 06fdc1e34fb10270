// Sleep through logind on the system bus (sd-bus): a delay inhibitor held
// while the process has a top-level window, and PrepareForSleep delivered as
// WM_POWERBROADCAST. One thread of its own owns the bus connection.

#include "platform/ui/SessionEnd.h"
#include "platform/ui/SessionSources.h"
#include "platform/ui/WindowObject.h"

#include <systemd/sd-bus.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

constexpr const char* kLogind = "org.freedesktop.login1";
constexpr const char* kLogindPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";

struct CLogindWatch {
    sd_bus* bus { nullptr };
    int wake[2] { -1, -1 };
    int inhibitor { -1 };
    bool sleeping { false };
};

std::atomic<CLogindWatch*> g_watch { nullptr };

bool HasWindows()
{
    std::lock_guard lock(WindowLock());
    return HasSessionWindows();
}

void TakeInhibitor(CLogindWatch& watch)
{
    if (watch.inhibitor >= 0)
        return;
    sd_bus_error error {}; // SD_BUS_ERROR_NULL, without the C compound literal
    sd_bus_message* reply = nullptr;
    if (sd_bus_call_method(watch.bus, kLogind, kLogindPath, kManager, "Inhibit", &error, &reply, "ssss", "sleep",
            program_invocation_short_name, "Saves its settings before the machine sleeps", "delay")
        >= 0) {
        int fd = -1;
        if (sd_bus_message_read(reply, "h", &fd) >= 0 && fd >= 0)
            watch.inhibitor = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
}

void ReleaseInhibitor(CLogindWatch& watch)
{
    if (watch.inhibitor >= 0)
        close(watch.inhibitor);
    watch.inhibitor = -1;
}

void FollowWindows(CLogindWatch& watch)
{
    if (watch.sleeping)
        return;
    if (HasWindows())
        TakeInhibitor(watch);
    else
        ReleaseInhibitor(watch);
}

int OnPrepareForSleep(sd_bus_message* message, void* data, sd_bus_error*)
{
    auto& watch = *static_cast<CLogindWatch*>(data);
    int going = 0;
    if (sd_bus_message_read(message, "b", &going) < 0)
        return 0; // malformed: ignored
    if (going) {
        if (watch.sleeping)
            return 0;
        watch.sleeping = true;
        // logind has decided: the windows are told, not asked.
        BroadcastPowerEvent(PBT_APMSUSPEND);
        ReleaseInhibitor(watch);
    } else {
        if (!watch.sleeping)
            return 0;
        watch.sleeping = false;
        BroadcastPowerEvent(PBT_APMRESUMESUSPEND);
        FollowWindows(watch);
    }
    return 0;
}

void Run(CLogindWatch& watch)
{
    if (sd_bus_match_signal(watch.bus, nullptr, kLogind, kLogindPath, kManager, "PrepareForSleep", OnPrepareForSleep,
            &watch)
        < 0)
        return;
    FollowWindows(watch);
    for (;;) {
        int r = 0;
        while ((r = sd_bus_process(watch.bus, nullptr)) > 0) {
        }
        if (r < 0)
            break; // the bus went: the program runs on without it
        std::uint64_t timeout = UINT64_MAX;
        sd_bus_get_timeout(watch.bus, &timeout);
        int wait = -1;
        if (timeout != UINT64_MAX) {
            timespec now {};
            clock_gettime(CLOCK_MONOTONIC, &now);
            const std::uint64_t nowUs = static_cast<std::uint64_t>(now.tv_sec) * 1000000u + now.tv_nsec / 1000;
            wait = timeout > nowUs ? static_cast<int>((timeout - nowUs + 999) / 1000) : 0;
        }
        pollfd fds[2] { { sd_bus_get_fd(watch.bus), static_cast<short>(sd_bus_get_events(watch.bus)), 0 },
            { watch.wake[0], POLLIN, 0 } };
        if (poll(fds, 2, wait) < 0 && errno != EINTR)
            break;
        if (fds[1].revents & POLLIN) {
            char bytes[64];
            while (read(watch.wake[0], bytes, sizeof bytes) > 0) {
            }
            FollowWindows(watch);
        }
    }
    // The watch stays in g_watch for the process's life: a window change
    // may be writing to its wake pipe now. Nobody reads the pipe any more;
    // it does not block, so once full such writes just fail.
    ReleaseInhibitor(watch);
    sd_bus_flush_close_unref(watch.bus);
}

} // namespace

void StartLogindSleepWatch()
{
    auto* watch = new CLogindWatch; // lives as long as the process
    if (pipe2(watch->wake, O_CLOEXEC | O_NONBLOCK) != 0 || sd_bus_open_system(&watch->bus) < 0) {
        delete watch;
        return; // no system bus: no sleep events, nothing else changes
    }
    g_watch = watch;
    std::thread([watch] { Run(*watch); }).detach();
}

void LogindWindowsChanged()
{
    if (CLogindWatch* watch = g_watch.load()) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = write(watch->wake[1], &byte, 1);
    }
}
