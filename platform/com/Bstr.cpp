/*
 * Makes, measures and frees BSTRs as single heap blocks: a 4-byte count of bytes, the units, then
 * a zero unit. Callers hold a pointer to the first unit, and freeing and measuring step back from
 * it to the start of the block. A pointer passed to them must therefore be null or come from the
 * allocation functions here.
 */
#include "platform/com/Bstr.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

constexpr size_t kPrefixBytes = sizeof(std::uint32_t);

std::byte* Block(BSTR text) { return reinterpret_cast<std::byte*>(text) - kPrefixBytes; }

} // namespace

BSTR SysAllocString(LPCOLESTR text)
{
    if (!text)
        return nullptr;
    size_t length = 0;
    while (text[length] != 0)
        ++length;
    if (length > std::numeric_limits<UINT>::max())
        return nullptr;
    return SysAllocStringLen(text, static_cast<UINT>(length));
}

// The block comes from malloc and goes back through SysFreeString: BSTRs
// cross interfaces by hand, so no owner type can follow them.
BSTR SysAllocStringLen(LPCOLESTR text, UINT length)
{
    // The largest length whose prefix, units and closing zero together still fit 32 bits, so the
    // byte count is never cut short in the prefix.
    constexpr size_t kMaxUnits = (std::numeric_limits<std::uint32_t>::max() - kPrefixBytes) / sizeof(OLECHAR) - 1;
    if (length > kMaxUnits)
        return nullptr;
    const size_t bytes = size_t { length } * sizeof(OLECHAR);
    // For 2 units this is 4 + 4 + 2 = 10 bytes, with 4 stored as the prefix.
    auto* block = static_cast<std::byte*>(std::malloc(kPrefixBytes + bytes + sizeof(OLECHAR)));
    if (!block)
        return nullptr;
    const auto prefix = static_cast<std::uint32_t>(bytes);
    std::memcpy(block, &prefix, kPrefixBytes);
    BSTR result = reinterpret_cast<BSTR>(block + kPrefixBytes);
    if (text)
        std::memcpy(result, text, bytes);
    else
        std::memset(result, 0, bytes);
    result[length] = 0;
    return result;
}

void SysFreeString(BSTR text)
{
    if (text)
        std::free(Block(text));
}

UINT SysStringByteLen(BSTR text)
{
    if (!text)
        return 0;
    std::uint32_t prefix = 0;
    std::memcpy(&prefix, Block(text), kPrefixBytes);
    return prefix;
}

UINT SysStringLen(BSTR text) { return SysStringByteLen(text) / sizeof(OLECHAR); }
