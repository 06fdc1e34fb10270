/*
 * Counts inotify events for one file by draining the queue.
 */
#include "platform/testing/OpenWatch.h"

#include <sys/inotify.h>
#include <unistd.h>

COpenWatch::COpenWatch(const std::filesystem::path& file)
    : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
{
    if (m_fd >= 0)
        m_watch = inotify_add_watch(m_fd, file.c_str(), IN_OPEN | IN_ACCESS);
}

COpenWatch::~COpenWatch()
{
    if (m_fd >= 0)
        close(m_fd);
}

int COpenWatch::Take()
{
    int events = 0;
    alignas(inotify_event) char buffer[4096];
    // The descriptor does not block, so an empty queue ends the loop.
    for (ssize_t got; (got = read(m_fd, buffer, sizeof buffer)) > 0;) {
        // Records vary in length: a header plus len bytes of name.
        for (ssize_t at = 0; at < got; ++events)
            at += static_cast<ssize_t>(sizeof(inotify_event) + reinterpret_cast<inotify_event*>(buffer + at)->len);
    }
    return events;
}
