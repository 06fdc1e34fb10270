#pragma once
// Frameforge, the maker's AVCHD-to-AVI library: a quick check of an input
// before anything is converted ("Frameforge"), and the conversion of one
// camera transport stream into one AVI of KX video and 16-bit PCM
// ("FrameforgeEx"). The converters load "Frameforge.dll" from the
// program's folder and call the two entries by name; what each argument
// means here is in docs/makerlib-frameforge.md.

#include "platform/base/WinTypes.h"

#include <cstdint>
#include <string>

// The entries' result: 1 success, -1 cancelled through the callback, other
// negative values errors.
using ResultCode = int32_t;

constexpr ResultCode FRAMEFORGE_OK = 1;
constexpr ResultCode FRAMEFORGE_CANCELED = -1;
constexpr ResultCode FRAMEFORGE_E_MEMORY = -2;
constexpr ResultCode FRAMEFORGE_E_OPEN_INPUT = -3;
constexpr ResultCode FRAMEFORGE_E_CREATE_OUTPUT = -4;
constexpr ResultCode FRAMEFORGE_E_SEEK = -5;
constexpr ResultCode FRAMEFORGE_E_WRITE = -6;        // disk full or write error
constexpr ResultCode FRAMEFORGE_E_END_OF_INPUT = -7; // the input ends before its first picture is whole
constexpr ResultCode FRAMEFORGE_E_BAD_STREAM = -8;
constexpr ResultCode FRAMEFORGE_E_FORMAT = -9;
constexpr ResultCode FRAMEFORGE_E_PARAMETER = -10;
constexpr ResultCode FRAMEFORGE_E_DECODE = -16;
constexpr ResultCode FRAMEFORGE_E_ENCODE = -17;
constexpr ResultCode FRAMEFORGE_E_H264_DECODE = -18;
constexpr ResultCode FRAMEFORGE_E_AC3_DECODE = -19;
constexpr ResultCode FRAMEFORGE_E_INTERNAL = -99;

// The progress callback: `type` 0 with `a` and `b` pointing to the
// position and the length (unsigned 32-bit, one unit); its answer 0 cancels.
// Type 1: a text in `a`, `b` null. Other types may come; answer 1 to them.
using FrameforgeProgress = int (*)(int type, void* a, void* b, void* reserved);

constexpr int FRAMEFORGE_PROGRESS = 0;
constexpr int FRAMEFORGE_MESSAGE = 1;

// Preparation: reads the start of `input` only. The other eight arguments
// are zero.
ResultCode Frameforge(const char* input, intptr_t reserved2, intptr_t reserved3, intptr_t reserved4,
    intptr_t reserved5, intptr_t reserved6, intptr_t reserved7, intptr_t reserved8, intptr_t reserved9);

// Conversion of `input` into the AVI `output`. `sampleBits` 16; `audioMix`
// "2/0" (a stereo down-mix) or "3/2" (the source's channels); `audioMode`
// 2 or 1 with them; `threads` 0 for one, 256 for every core online, else
// the count; `threadHint` (0 or 2) and the reserved arguments are taken and
// change nothing.
ResultCode FrameforgeEx(const char* input, const char* output, int32_t sampleBits, const char* audioMix,
    int32_t audioMode, int32_t reserved6, int32_t threads, int32_t threadHint, FrameforgeProgress progress,
    intptr_t reserved10, intptr_t reserved11);

using FrameforgeEntry = decltype(&Frameforge);
using FrameforgeExEntry = decltype(&FrameforgeEx);

constexpr const char16_t* kFrameforgeModuleName = u"Frameforge.dll";

// Registers "Frameforge.dll" with both entries in `folder` (native), by
// default the program's.
HMODULE RegisterFrameforgeModule();
HMODULE RegisterFrameforgeModule(const std::u16string& folder);
