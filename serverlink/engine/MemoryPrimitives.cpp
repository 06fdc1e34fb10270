/*
 * Copies and fills byte ranges through memcpy and memset, with counts given in bytes throughout.
 * The two-dimensional forms run a linear one for each row through ForEachRow, so zero counts and
 * rows that cut a pattern short behave alike in both. The two-byte and four-byte fills meet in
 * FillPattern. No state is kept between calls.
 */
#include "serverlink/engine/MemoryPrimitives.h"

#include <cstring>

namespace {

// The pattern of `width` bytes of `value`, low byte first, from byte 0.
void FillPattern(BYTE* out, DWORD value, unsigned width, DWORD count)
{
    BYTE pattern[4];
    for (unsigned i = 0; i < width; ++i)
        pattern[i] = static_cast<BYTE>(value >> (8 * i));
    // A count below the width writes only the low bytes: 0x1234 with count 1 writes just 0x34.
    const DWORD head = count < width ? count : width;
    std::memcpy(out, pattern, head);
    // Double the written run each pass: the pattern's phase carries over.
    for (DWORD done = head; done < count;) {
        // The chunk never exceeds what is written, so source and target cannot overlap. Width 4
        // and count 11 copy 4, then 4, then the last 3 bytes.
        const DWORD chunk = done < count - done ? done : count - done;
        std::memcpy(out + done, out, chunk);
        done += chunk;
    }
}

template <class Row>
void ForEachRow(void* destination, DWORD rows, DWORD rowBytes, LONG skip, Row row)
{
    auto* out = static_cast<BYTE*>(destination);
    for (DWORD i = 0; i < rows; ++i) {
        row(out);
        // The sum is signed and pointer-wide, so a negative skip can walk upwards: 720 row bytes
        // with skip -1440 start each row 720 bytes before the previous one.
        out += static_cast<std::ptrdiff_t>(rowBytes) + skip;
    }
}

} // namespace

void CopyMemoryAligned8(void* destination, const void* source, DWORD count)
{
    if (count != 0)
        std::memcpy(destination, source, count);
}

void FillMemory8(void* destination, BYTE value, DWORD count)
{
    if (count != 0)
        std::memset(destination, value, count);
}

void CopyMemorySwap16(void* destination, const void* source, DWORD count)
{
    auto* out = static_cast<BYTE*>(destination);
    const auto* in = static_cast<const BYTE*>(source);
    DWORD i = 0;
    // Comparing i + 1 avoids count - 1, which would wrap for a zero count. Count 5 swaps two pairs
    // and leaves byte 4 for the line after the loop.
    for (; i + 1 < count; i += 2) {
        out[i] = in[i + 1];
        out[i + 1] = in[i];
    }
    if (i < count)
        out[i] = in[i];
}

void FillMemory16(void* destination, WORD value, DWORD count)
{
    if (count != 0)
        FillPattern(static_cast<BYTE*>(destination), value, 2, count);
}

void FillMemory32(void* destination, DWORD value, DWORD count)
{
    if (count != 0)
        FillPattern(static_cast<BYTE*>(destination), value, 4, count);
}

void CopyMemory2D(void* destination, const void* source, DWORD rows, DWORD rowBytes, LONG destinationSkip,
    LONG sourceSkip)
{
    const auto* in = static_cast<const BYTE*>(source);
    // The lambda holds the source pointer by reference, so it advances in step with the
    // destination but by its own skip.
    ForEachRow(destination, rows, rowBytes, destinationSkip, [&](BYTE* out) {
        CopyMemoryAligned8(out, in, rowBytes);
        in += static_cast<std::ptrdiff_t>(rowBytes) + sourceSkip;
    });
}

void FillMemory2D8(void* destination, BYTE value, DWORD rows, DWORD rowBytes, LONG destinationSkip)
{
    ForEachRow(destination, rows, rowBytes, destinationSkip, [&](BYTE* out) { FillMemory8(out, value, rowBytes); });
}

void FillMemory2D16(void* destination, WORD value, DWORD rows, DWORD rowBytes, LONG destinationSkip)
{
    ForEachRow(destination, rows, rowBytes, destinationSkip, [&](BYTE* out) { FillMemory16(out, value, rowBytes); });
}

void FillMemory2D32(void* destination, DWORD value, DWORD rows, DWORD rowBytes, LONG destinationSkip)
{
    ForEachRow(destination, rows, rowBytes, destinationSkip, [&](BYTE* out) { FillMemory32(out, value, rowBytes); });
}
