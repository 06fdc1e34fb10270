#pragma once
// Stalwick, the maker's audio stream library, as the programs call it: it
// decodes a movie file's audio on a thread of its own and hands the
// samples, interleaved signed 16-bit, to the caller's callback in blocks;
// a null block (or one of length 0) ends the stream. The eight entries are
// exported by name from the module "Stalwick.dll" (RegisterStalwickModule).
// Only Init and DeInit do anything; the other six answer that nothing was
// done.

#include "platform/base/WinTypes.h"

// One block of samples: the bytes and their count.
struct StalwickSampleBlock {
    const BYTE* samples { nullptr };
    DWORD length { 0 };
};

// Called on Stalwick's thread; returns 1.
using StalwickSampleCallback = int (*)(void* context, const StalwickSampleBlock* block);

// What Init is started with, and what it reports back.
struct StalwickStartRecord {
    DWORD reserved0 { 0 };
    const char16_t* path { nullptr };
    StalwickSampleCallback callback { nullptr };
    DWORD reserved1 { 0 };
    void* context { nullptr };
    DWORD reserved2 { 0 };
    DWORD frameSize { 1152 };   // sample frames per block, the last may be shorter; 0 means 1152
    ULONGLONG bitsPerSample { 0 }; // reported: 16, in the low word
    ULONGLONG channels { 0 };   // reported: the stream's channel count, in the low word
    DWORD sampleRate { 0 };     // reported: Hz
    DWORD reserved3 { 0 };
};

// A reader handle, or null when the file has no audio Stalwick can decode
// (or is not a local file). The callback runs from then on.
HANDLE Stalwick_Init(StalwickStartRecord* record);
// Stops the reader and returns once its thread has ended (the end block
// has been delivered by then, or the stream was cut short and no end block
// follows); the callback is not called again. From inside the callback it
// returns at once and the thread ends when the callback returns.
void Stalwick_DeInit(HANDLE reader);
DWORD Stalwick_GetLastError();
DWORD Stalwick_GetResultData(HANDLE reader, void* buffer, DWORD size);
DWORD Stalwick_SetBlockTime(HANDLE reader, DWORD milliseconds);
DWORD Stalwick_Reset(HANDLE reader);
DWORD Stalwick_SendStream(HANDLE reader, const void* data, DWORD length);
DWORD Stalwick_ReceiveStream(HANDLE reader, void* buffer, DWORD size);

// Registers "Stalwick.dll" in the program's folder with the eight entries.
HMODULE RegisterStalwickModule();
