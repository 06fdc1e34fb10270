/*
 * Produces window handle values by counting up a LONG in a named file mapping. The first
 * AllocateWindowHandle call opens the counter, and each call then increments it atomically, so
 * callers in different processes sharing the mapping draw different numbers.
 */
#include "platform/ui/WindowHandles.h"

#include "platform/base/WinError.h"
#include "platform/kernel/FileMapping.h"
#include "platform/kernel/Interlocked.h"

#include <mutex>

namespace {

// Handles start above the special values of SetWindowPos and messages
// (HWND_BOTTOM, HWND_BROADCAST, ...); the base itself is the desktop.
constexpr std::uint32_t kDesktopValue = 0x00010000;
constexpr std::uint32_t kLastValue = 0xFFFFFF00;

// The counter stays mapped for the life of the process.
class CHandleCounter {
public:
    CHandleCounter()
    {
        m_mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(LONG),
            u"suite.ui.hwnd-counter");
        if (m_mapping)
            m_counter = static_cast<LONG*>(MapViewOfFile(m_mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
        // The counter is opened once and not retried, so the error is kept for Next to report on
        // each later call.
        if (!m_counter)
            m_error = GetLastError();
    }
    ~CHandleCounter()
    {
        if (m_counter)
            UnmapViewOfFile(m_counter);
        if (m_mapping)
            CloseHandle(m_mapping);
    }
    CHandleCounter(const CHandleCounter&) = delete;
    CHandleCounter& operator=(const CHandleCounter&) = delete;

    HWND Next()
    {
        if (!m_counter) {
            SetLastError(m_error);
            return nullptr;
        }
        const auto n = static_cast<std::uint32_t>(InterlockedIncrement(m_counter));
        // Read unsigned, the count runs past the LONG's sign change. The first, 1, gives
        // 0x00010001; the last accepted, 0xFFFEFF00, gives kLastValue. Zero would be the desktop's
        // value.
        if (n == 0 || n > kLastValue - kDesktopValue) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        return WindowHandleFromValue(kDesktopValue + n);
    }

private:
    HANDLE m_mapping { nullptr };
    LONG* m_counter { nullptr };
    DWORD m_error { ERROR_SUCCESS };
};

} // namespace

HWND AllocateWindowHandle()
{
    static CHandleCounter counter;
    return counter.Next();
}

HWND DesktopWindowHandle() { return WindowHandleFromValue(kDesktopValue); }
