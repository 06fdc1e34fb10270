#pragma once
// Bulk memory operations on plain pointers and byte counts. Source and
// destination never overlap; nothing is checked. Fills repeat their
// pattern from the first byte written, low byte first, whatever the
// destination's alignment.

#include "platform/base/WinTypes.h"

void CopyMemoryAligned8(void* destination, const void* source, DWORD count);
void FillMemory8(void* destination, BYTE value, DWORD count);
// Copies 16-bit words with their two bytes exchanged; an odd last byte is
// copied as it is.
void CopyMemorySwap16(void* destination, const void* source, DWORD count);
void FillMemory16(void* destination, WORD value, DWORD count);
void FillMemory32(void* destination, DWORD value, DWORD count);

// Row by row: `rowBytes` each, then the destination (and source) move on
// by the skip, the gap after each row (not the pitch). Each row of a fill
// starts its pattern afresh.
void CopyMemory2D(void* destination, const void* source, DWORD rows, DWORD rowBytes, LONG destinationSkip,
    LONG sourceSkip);
void FillMemory2D8(void* destination, BYTE value, DWORD rows, DWORD rowBytes, LONG destinationSkip);
void FillMemory2D16(void* destination, WORD value, DWORD rows, DWORD rowBytes, LONG destinationSkip);
void FillMemory2D32(void* destination, DWORD value, DWORD rows, DWORD rowBytes, LONG destinationSkip);
