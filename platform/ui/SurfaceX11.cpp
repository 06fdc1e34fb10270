// The X11 back end's pictures: each window shown from its surface, put on
// the server from shared memory or sent with XPutImage, the moment's
// changes gathered into one put.
#include "platform/ui/DisplayBackendX11.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

void OnSurfaceDrawn(const std::shared_ptr<CWindowSurface>& surface, const RECT& area)
{
    if (g_display != nullptr)
        g_display->Present(surface, area);
}

// The server lets go of the segment before this process unmaps it. XDestroyImage frees the pixels
// of a plain image but not shared memory, which needs its own shmdt. The reset at the end makes a
// second call harmless and has MakeImage start afresh.
void CX11Display::FreeImage(CPutImage& put)
{
    if (put.image == nullptr)
        return;
    if (put.shared) {
        XShmDetach(m_display, &put.shm);
        XDestroyImage(put.image);
        shmdt(put.shm.shmaddr);
    } else {
        XDestroyImage(put.image);
    }
    put = CPutImage {};
}

// Makes sure `put` holds an image of exactly this size, reusing the present one if it fits. Shared
// memory is tried first; any failure there clears m_shm, so later images go straight to ordinary
// memory. False means that no image could be made, and `put` is then empty.
bool CX11Display::MakeImage(CPutImage& put, LONG width, LONG height)
{
    if (put.image != nullptr && put.width == width && put.height == height)
        return true;
    FreeImage(put);
    if (m_shm) {
        XImage* image = XShmCreateImage(m_display, m_visual, static_cast<unsigned>(m_depth), ZPixmap, nullptr, &put.shm,
            static_cast<unsigned>(width), static_cast<unsigned>(height));
        if (image != nullptr) {
            put.shm.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * height, IPC_CREAT | 0600);
            if (put.shm.shmid >= 0) {
                put.shm.shmaddr = image->data = static_cast<char*>(shmat(put.shm.shmid, nullptr, 0));
                put.shm.readOnly = False;
                // A server that offers the extension may still refuse the
                // segment (one on another machine): then XPutImage.
                const unsigned errors = g_protocolErrors;
                bool attached = put.shm.shmaddr != reinterpret_cast<char*>(-1) && XShmAttach(m_display, &put.shm);
                // XShmAttach only queues a request, so a refusal arrives later as a protocol
                // error. The round trip brings it in before the error counts are compared.
                XSync(m_display, False);
                attached = attached && g_protocolErrors == errors;
                // Marked for removal at once: it goes when both sides detach,
                // also when the program dies.
                shmctl(put.shm.shmid, IPC_RMID, nullptr);
                if (attached) {
                    put.image = image;
                    put.shared = true;
                    put.width = width;
                    put.height = height;
                    return true;
                }
                if (put.shm.shmaddr != reinterpret_cast<char*>(-1)) {
                    XShmDetach(m_display, &put.shm);
                    shmdt(put.shm.shmaddr);
                }
            }
            // The data pointer is cleared because the segment is already unmapped, or was never
            // there; only the image structure is left to destroy.
            image->data = nullptr;
            XDestroyImage(image);
        }
        m_shm = false;
    }
    // Four bytes a pixel with no padding: 10 pixels make a row of 40 bytes.
    const size_t stride = static_cast<size_t>(width) * 4;
    // This must come from the malloc family, since XDestroyImage releases it with free. Until
    // XCreateImage succeeds the buffer is still ours to free.
    char* pixels = static_cast<char*>(std::calloc(stride * static_cast<size_t>(height), 1));
    if (pixels == nullptr)
        return false;
    put.image = XCreateImage(m_display, m_visual, static_cast<unsigned>(m_depth), ZPixmap, 0, pixels,
        static_cast<unsigned>(width), static_cast<unsigned>(height), 32, static_cast<int>(stride));
    if (put.image == nullptr) {
        std::free(pixels);
        return false;
    }
    put.width = width;
    put.height = height;
    return true;
}

// Runs with m_lock held, as FlushLocked calls it. Copies the changed part of the surface into the
// window's image and sends just that part, so the rest of a newly made image need not be filled.
void CX11Display::PutLocked(CX11Window& window, const RECT& area)
{
    if (!window.mapped || window.surface == nullptr)
        return;
    const SIZE size = window.surface->Size();
    if (!MakeImage(window.put, size.cx, size.cy))
        return;
    // Clipped to the surface: an area of -5, -5, 50, 50 on a surface of 40 x 30 becomes 0, 0, 40,
    // 30. One wholly outside comes out empty and is left.
    const RECT cut { std::max<LONG>(area.left, 0), std::max<LONG>(area.top, 0), std::min(area.right, size.cx),
        std::min(area.bottom, size.cy) };
    if (cut.left >= cut.right || cut.top >= cut.bottom)
        return;
    XImage* image = window.put.image;
    CopySurfacePixels(*window.surface, cut, reinterpret_cast<BYTE*>(image->data),
        static_cast<size_t>(image->bytes_per_line));
    const GC gc = DefaultGC(m_display, m_screen);
    const auto w = static_cast<unsigned>(cut.right - cut.left), h = static_cast<unsigned>(cut.bottom - cut.top);
    if (window.put.shared) {
        XShmPutImage(m_display, window.xid, gc, image, cut.left, cut.top, cut.left, cut.top, w, h, False);
        // The segment is ours again only when the server has read it.
        XSync(m_display, False);
    } else {
        XPutImage(m_display, window.xid, gc, image, cut.left, cut.top, cut.left, cut.top, w, h);
        XFlush(m_display);
    }
    // Waiting for the server can move arriving events into Xlib's own queue, where they no longer
    // show on the connection.
    NudgeIfQueued();
}

// Only records the area and wakes the event thread; nothing is drawn here. A surface that belongs
// to no window, or an empty area, is ignored.
void CX11Display::Present(const std::shared_ptr<CWindowSurface>& surface, const RECT& area)
{
    {
        std::lock_guard lock(m_lock);
        const auto found = std::find_if(m_windows.begin(), m_windows.end(),
            [&](const auto& entry) { return entry.second->surface == surface; });
        if (found == m_windows.end() || area.left >= area.right || area.top >= area.bottom)
            return;
        CX11Window& window = *found->second;
        if (!window.hasPending) {
            window.pending = area;
            window.hasPending = true;
        } else {
            // One rectangle around both: 0, 0, 10, 10 and 50, 50, 60, 60 give 0, 0, 60, 60.
            window.pending = RECT { std::min(window.pending.left, area.left), std::min(window.pending.top, area.top),
                std::max(window.pending.right, area.right), std::max(window.pending.bottom, area.bottom) };
        }
    }
    // A painting thread goes on drawing its other windows while the event
    // thread puts: what they draw meanwhile joins the same put.
    if (!m_flushAsked.exchange(true)) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = write(m_wake[1], &byte, 1);
    }
}

void CX11Display::FlushLocked()
{
    // Cleared under the lock, so an area recorded after this pass asks for a new wake-up.
    m_flushAsked = false;
    for (auto& [hwnd, window] : m_windows)
        if (window->hasPending) {
            window->hasPending = false;
            PutLocked(*window, window->pending);
        }
}

// Puts what is pending from the calling thread and returns only once the server has handled it.
void CX11Display::Flush()
{
    std::lock_guard lock(m_lock);
    FlushLocked();
    XSync(m_display, False);
    NudgeIfQueued();
}
