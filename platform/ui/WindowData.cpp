/*
 * Hands a window a block of bytes to fill and returns its reply, the length it left and the
 * answer. A window of the calling thread is called directly on a local block, where the timeout
 * plays no part; any other goes through BusDataRequest. Both paths end in Answered, so one length
 * check covers both.
 */
#include "platform/ui/WindowData.h"

#include "platform/kernel/Threads.h"
#include "platform/ui/MessageBus.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr DWORD kMaxCapacity = 16u << 20;

CWindowDataReply Answered(LRESULT reply, DWORD length, DWORD capacity, const BYTE* bytes, std::size_t size)
{
    CWindowDataReply out;
    out.reply = reply;
    if (reply == 0)
        return out;
    out.length = length;
    // With capacity 16, a length of 20 is still reported, but lengthFits stays false and the
    // answer empty. The size test covers fewer bytes arriving than the length claims.
    out.lengthFits = length <= capacity && size >= length;
    if (out.lengthFits)
        out.answer.assign(bytes, bytes + length);
    return out;
}

} // namespace

CWindowDataReply RequestWindowData(HWND hwnd, UINT message, WPARAM command, DWORD capacity,
    std::span<const BYTE> payload, DWORD timeout)
{
    if (capacity > kMaxCapacity || payload.size() > capacity) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return {};
    }
    if (IsWindow(hwnd) && GetWindowThreadProcessId(hwnd, nullptr) == GetCurrentThreadId()) {
        // With capacity 8 and a payload of 3 bytes the block has 12: the capacity, the payload,
        // then 5 zeros.
        std::vector<BYTE> block(std::size_t { capacity } + 4, 0);
        std::memcpy(block.data(), &capacity, 4);
        std::copy(payload.begin(), payload.end(), block.begin() + 4);
        const LRESULT reply = SendMessageW(hwnd, message, command, reinterpret_cast<LPARAM>(block.data()));
        DWORD length = 0;
        std::memcpy(&length, block.data(), 4);
        return Answered(reply, length, capacity, block.data() + 4, capacity);
    }
    const std::optional<CBusDataAnswer> answer =
        BusDataRequest(hwnd, message, command, capacity, std::vector<BYTE>(payload.begin(), payload.end()), timeout);
    if (!answer)
        return {};
    return Answered(answer->reply, answer->length, capacity, answer->bytes.data(), answer->bytes.size());
}
