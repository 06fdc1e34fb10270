#pragma once
// Presscore, the maker's segment encoder: one input media file becomes one
// MPEG-2 video elementary stream of the size, rate, aspect, bit rate and
// GOP length its command line asks for, every GOP closed, so that the
// segments of one export join byte for byte into one stream. The grammar
// is in docs/makerlib-presscore.md.
//
// "Presscore.dll" exports its one entry by ordinal 100 (RegisterPresscoreModule).

#include "makerlibs/presscore/PresscoreArgs.h"
#include "platform/base/WinTypes.h"

#include <string>

// Results of the entry.
constexpr int32_t PRESSCORE_OK = 0;
constexpr int32_t PRESSCORE_E_USAGE = 1;  // no block, a block of another size, or a line that does not parse
constexpr int32_t PRESSCORE_E_INPUT = 2;  // the input is not a local file, does not open or holds no picture
constexpr int32_t PRESSCORE_E_OUTPUT = 3; // the output cannot be created or written
constexpr int32_t PRESSCORE_E_ENCODE = 4; // libavcodec cannot decode, scale or encode
constexpr int32_t PRESSCORE_E_MEMORY = 5;

int32_t PresscoreEncode(const PresscoreArgs* args);

// Registers the module in `folder` (native), by default the program's.
HMODULE RegisterPresscoreModule();
HMODULE RegisterPresscoreModule(const std::u16string& folder);
