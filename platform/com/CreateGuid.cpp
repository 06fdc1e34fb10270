/*
 * Fills 16 bytes from getrandom, stamps the version and variant bits on them and copies them into
 * the GUID's fields.
 */
#include "platform/com/CreateGuid.h"

#include <cerrno>
#include <cstring>

#include <sys/random.h>

HRESULT CoCreateGuid(GUID* guid)
{
    if (guid == nullptr)
        return E_INVALIDARG;
    BYTE bytes[16] {};
    size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return E_FAIL;
        got += static_cast<size_t>(n);
    }
    // RFC 4122: version 4, variant 10xx.
    bytes[7] = static_cast<BYTE>((bytes[7] & 0x0F) | 0x40);
    bytes[8] = static_cast<BYTE>((bytes[8] & 0x3F) | 0x80);
    // The copies keep the machine's byte order: on a little-endian one bytes[7] is the high byte
    // of Data3, which then reads 0x4xxx.
    std::memcpy(&guid->Data1, bytes, 4);
    std::memcpy(&guid->Data2, bytes + 4, 2);
    std::memcpy(&guid->Data3, bytes + 6, 2);
    std::memcpy(guid->Data4, bytes + 8, 8);
    return S_OK;
}
